/*
 * Each line goes two ways: into a text buffer for the echo stream, if one is set, and into a ring
 * of the last kKeep lines. The echo folds equal neighbours into one repeat count, while the ring
 * keeps every copy under its own sequence number.
 */
#include "platform/core/log.h"

#include <ostream>
#include <string>

namespace sk {

void Log::write(LogLevel level, std::string text) {
    if (echo_ != nullptr) {
        if (echoedAny_ && level == lastLevel_ && text == lastEchoed_) {
            ++repeats_;
        } else {
            // The count belongs to the previous line, so it must be written before the new one.
            endRepeats();
            pending_ += level == LogLevel::Error ? "[error] " : level == LogLevel::Warning ? "[warning] " : "";
            pending_ += text;
            pending_ += '\n';
            lastEchoed_.assign(text);  // reuses its room: no allocation for a line that fits
            lastLevel_ = level;
            echoedAny_ = true;
            // Errors go out at once; other lines wait for a fuller buffer or a flush().
            if (level == LogLevel::Error || pending_.size() > 8192) flush();
        }
    }
    if (ring_.size() < kKeep) {
        // Room for the whole ring at once: untouched, it costs address space, not memory.
        if (ring_.capacity() == 0) ring_.reserve(kKeep);
        ring_.push_back({level, std::move(text), next_++});
        return;
    }
    // Once the ring is full, oldest_ marks the slot to overwrite and then steps on, wrapping to 0.
    LogLine& slot = ring_[oldest_];
    slot.level = level;
    slot.text = std::move(text);
    slot.sequence = next_++;
    oldest_ = oldest_ + 1 == ring_.size() ? 0 : oldest_ + 1;
}

size_t Log::indexOf(std::uint64_t sequence) const {
    const LogLines kept = lines();
    if (kept.empty() || sequence <= kept.front().sequence) return 0;
    // Sequence numbers have no gaps: with 10 to 14 kept, 12 gives index 2 and 20 gives 5, the end.
    const std::uint64_t offset = sequence - kept.front().sequence;
    return offset >= kept.size() ? kept.size() : size_t(offset);
}

void Log::endRepeats() {
    if (repeats_ == 0) return;
    pending_ += "… repeated " + std::to_string(repeats_) + (repeats_ == 1 ? " time\n" : " times\n");
    repeats_ = 0;
}

void Log::setEcho(std::ostream* out) {
    // The old stream gets its pending count and text before the switch.
    endRepeats();
    flush();
    echo_ = out;
    echoedAny_ = false;
}

void Log::flush() {
    if (echo_ == nullptr || pending_.empty()) return;
    echo_->write(pending_.data(), std::streamsize(pending_.size()));
    echo_->flush();
    pending_.clear();
}

}  // namespace sk
