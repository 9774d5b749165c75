#include "platform/core/log.h"

#include <ostream>

namespace sk {

void Log::write(LogLevel level, std::string text) {
    if (echo_ != nullptr) {
        pending_ += level == LogLevel::Error ? "[error] " : level == LogLevel::Warning ? "[warning] " : "";
        pending_ += text;
        pending_ += '\n';
        if (level == LogLevel::Error || pending_.size() > 8192) flush();
    }
    if (lines_.size() >= kKeep) lines_.pop_front();
    lines_.push_back({level, std::move(text), next_++});
}

size_t Log::indexOf(std::uint64_t sequence) const {
    if (lines_.empty() || sequence <= lines_.front().sequence) return 0;
    const std::uint64_t offset = sequence - lines_.front().sequence;
    return offset >= lines_.size() ? lines_.size() : size_t(offset);
}

void Log::setEcho(std::ostream* out) {
    flush();
    echo_ = out;
}

void Log::flush() {
    if (echo_ == nullptr || pending_.empty()) return;
    echo_->write(pending_.data(), std::streamsize(pending_.size()));
    echo_->flush();
    pending_.clear();
}

}  // namespace sk
