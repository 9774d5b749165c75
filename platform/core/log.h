// The platform log: every line a controller or the runtime writes, kept in order so that
// scripted sessions can check them, and echoed to a stream when the host asks for it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sk {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    void info(std::string text) { write(LogLevel::Info, std::move(text)); }
    void warning(std::string text) { write(LogLevel::Warning, std::move(text)); }
    void error(std::string text) { write(LogLevel::Error, std::move(text)); }
    void write(LogLevel level, std::string text);

    const std::vector<LogLine>& lines() const { return lines_; }
    // Echo every new line to `out` (nullptr: silent).
    void setEcho(std::ostream* out) { echo_ = out; }

private:
    std::vector<LogLine> lines_;
    std::ostream* echo_ = nullptr;
};

}  // namespace sk
