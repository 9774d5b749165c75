// Small text helpers the services share.
#pragma once

#include <cstring>
#include <string>

namespace sk::services {

// Whether `s` starts with the lower-case ASCII `prefix`, ignoring the case of `s`.
inline bool startsWithNoCase(const std::string& s, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace sk::services
