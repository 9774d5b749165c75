/*
 * Turns a relative asset path into a file under the root, judging its text before touching the
 * disk.
 */
#include "platform/core/assets.h"

namespace sk {

std::optional<std::filesystem::path> Assets::resolve(const std::string& relative, std::string& error) const {
    const std::filesystem::path rel(relative);
    // On Windows "C:a.png" has a root name yet is not absolute, and joining it could discard
    // root_.
    if (relative.empty() || rel.is_absolute() || rel.has_root_name()) {
        error = "asset path '" + relative + "' must be relative to the assets folder";
        return std::nullopt;
    }
    for (const auto& part : rel) {
        // Whole steps are compared: "a/../b.png" is refused, "a..b.png" passes.
        if (part == "..") {
            error = "asset path '" + relative + "' may not leave the assets folder";
            return std::nullopt;
        }
    }
    auto full = root_ / rel;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(full, ec)) {
        error = "asset '" + relative + "' not found in " + root_.string();
        return std::nullopt;
    }
    return full;
}

}  // namespace sk
