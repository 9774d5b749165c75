// The platform log: the recent lines a controller or the runtime wrote, kept in order so that
// scripted sessions can check them, and echoed to a stream when the host asks for it. It keeps
// at most kKeep lines (a page that logs every frame must not grow the app without bound); every
// line has a sequence number so that a reader can go on where it stopped.
#pragma once

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>

namespace sk {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
    std::uint64_t sequence = 0;  // 0 for the first line ever written, counting on
};

class Log {
public:
    static constexpr size_t kKeep = 20000;

    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() { flush(); }

    void info(std::string text) { write(LogLevel::Info, std::move(text)); }
    void warning(std::string text) { write(LogLevel::Warning, std::move(text)); }
    void error(std::string text) { write(LogLevel::Error, std::move(text)); }
    void write(LogLevel level, std::string text);

    const std::deque<LogLine>& lines() const { return lines_; }
    // Index in lines() of the first kept line with a sequence number >= `sequence`.
    size_t indexOf(std::uint64_t sequence) const;
    // Echo every new line to `out` (nullptr: silent). The echo is buffered and written at the
    // end of each frame, when the buffer fills, and at once for errors.
    void setEcho(std::ostream* out);
    void flush();

private:
    std::deque<LogLine> lines_;
    std::uint64_t next_ = 0;
    std::ostream* echo_ = nullptr;
    std::string pending_;
};

}  // namespace sk
