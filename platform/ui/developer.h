// Developer-only content: an object tagged "DeveloperOnly", with everything beneath it, is for the
// developer overlay (debug texts, statistics). The window draws it only while the overlay is on;
// it stays in the scene, so scripts still read it, and the page dump marks it.
#pragma once

#include <string_view>

#include "platform/core/object.h"

namespace sk::ui {

inline constexpr std::string_view kDeveloperOnlyTag = "DeveloperOnly";

// The object or one of its ancestors is tagged "DeveloperOnly".
inline bool isDeveloperOnly(const Object& o) {
    for (const Object* at = &o; at != nullptr; at = at->parent())
        if (at->tag == kDeveloperOnlyTag) return true;
    return false;
}

}  // namespace sk::ui
