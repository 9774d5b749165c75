// Step-wise routines on C++20 coroutines. A routine is resumed by the runtime in frame step 6;
// it can wait one frame, a number of seconds of scaled time, or until another routine is done.
//
//   Routine Blink() { co_await NextFrame{}; co_await WaitSeconds{1.0}; }
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace sk {

struct RoutineState {
    bool done = false;
};
// Shared view of a running routine: another routine can wait on it.
using RoutineHandle = std::shared_ptr<RoutineState>;

struct NextFrame {};
struct WaitSeconds {
    double seconds;
};

class Routine {
public:
    enum class WaitKind { None, Frame, Seconds, Other };

    struct promise_type {
        WaitKind wait = WaitKind::None;
        std::int64_t waitFrame = 0;   // frame in which a NextFrame wait was entered
        double remaining = 0.0;       // scaled seconds left of a WaitSeconds
        RoutineHandle other;          // routine being waited on
        std::exception_ptr error;
        RoutineHandle state = std::make_shared<RoutineState>();

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always await_transform(NextFrame) {
            wait = WaitKind::Frame;
            waitFrame = -1;  // stamped by the scheduler
            return {};
        }
        std::suspend_always await_transform(WaitSeconds w) {
            wait = WaitKind::Seconds;
            remaining = w.seconds;
            return {};
        }
        std::suspend_always await_transform(RoutineHandle h) {
            wait = WaitKind::Other;
            other = std::move(h);
            return {};
        }
    };

    Routine() = default;
    explicit Routine(std::coroutine_handle<promise_type> h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    std::coroutine_handle<promise_type> handle() const { return handle_; }

private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    std::coroutine_handle<promise_type> handle_;
};

}  // namespace sk
