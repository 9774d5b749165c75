// A non-owning reference to something callable, for parameters only: unlike std::function it
// never allocates, so walks and hooks that run every frame can take any lambda.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace sk {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                                std::is_invocable_r_v<R, F&, Args...>>>
    FunctionRef(F&& fn) noexcept  // NOLINT: converts like std::function does
        : target_(const_cast<void*>(static_cast<const void*>(std::addressof(fn)))),
          call_([](void* target, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

private:
    void* target_;
    R (*call_)(void*, Args...);
};

}  // namespace sk
