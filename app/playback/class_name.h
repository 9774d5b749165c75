// A controller class name as a template argument, so that one implementation serves a family of
// controllers that differ only in their registered name and a few values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace app {

template <std::size_t N>
struct ClassName {
    char text[N]{};
    constexpr ClassName(const char (&name)[N]) { std::copy_n(name, N, text); }  // NOLINT: implicit by design
    constexpr std::string_view view() const { return {text, N - 1}; }
};

}  // namespace app
