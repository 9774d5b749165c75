#include "platform/core/log.h"

#include <ostream>

namespace sk {

void Log::write(LogLevel level, std::string text) {
    if (echo_ != nullptr) {
        const char* prefix = level == LogLevel::Error ? "[error] " : level == LogLevel::Warning ? "[warning] " : "";
        *echo_ << prefix << text << '\n';
    }
    lines_.push_back({level, std::move(text)});
}

}  // namespace sk
