// The platform log: the recent lines a controller or the runtime wrote, kept in order so that
// scripted sessions can check them, and echoed to a stream when the host asks for it. It keeps
// at most kKeep lines (a page that logs every frame must not grow the app without bound); every
// line has a sequence number so that a reader can go on where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <string>
#include <vector>

namespace sk {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
    std::uint64_t sequence = 0;  // 0 for the first line ever written, counting on
};

// The kept lines, oldest first: a view of the log's ring, valid until the next line is written.
class LogLines {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = LogLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const LogLine*;
        using reference = const LogLine&;
        iterator() = default;
        iterator(const std::vector<LogLine>* ring, size_t oldest, size_t i) : ring_(ring), oldest_(oldest), i_(i) {}
        reference operator*() const { return at(*ring_, oldest_, i_); }
        pointer operator->() const { return &at(*ring_, oldest_, i_); }
        reference operator[](difference_type n) const { return at(*ring_, oldest_, size_t(difference_type(i_) + n)); }
        iterator& operator++() { return ++i_, *this; }
        iterator operator++(int) { return {ring_, oldest_, i_++}; }
        iterator& operator--() { return --i_, *this; }
        iterator operator--(int) { return {ring_, oldest_, i_--}; }
        iterator& operator+=(difference_type n) { return i_ = size_t(difference_type(i_) + n), *this; }
        iterator& operator-=(difference_type n) { return *this += -n; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return difference_type(a.i_) - difference_type(b.i_);
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const iterator& a, const iterator& b) { return a.i_ <=> b.i_; }

    private:
        const std::vector<LogLine>* ring_ = nullptr;
        size_t oldest_ = 0;
        size_t i_ = 0;
    };
    using const_iterator = iterator;
    using value_type = LogLine;

    LogLines(const std::vector<LogLine>& ring, size_t oldest) : ring_(&ring), oldest_(oldest) {}
    size_t size() const { return ring_->size(); }
    bool empty() const { return ring_->empty(); }
    const LogLine& operator[](size_t i) const { return at(*ring_, oldest_, i); }
    const LogLine& front() const { return (*this)[0]; }
    const LogLine& back() const { return (*this)[size() - 1]; }
    iterator begin() const { return {ring_, oldest_, 0}; }
    iterator end() const { return {ring_, oldest_, size()}; }

private:
    static const LogLine& at(const std::vector<LogLine>& ring, size_t oldest, size_t i) {
        const size_t k = oldest + i;
        return ring[k < ring.size() ? k : k - ring.size()];
    }
    const std::vector<LogLine>* ring_;
    size_t oldest_;
};

class Log {
public:
    static constexpr size_t kKeep = 20000;

    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log() { setEcho(nullptr); }

    void info(std::string text) { write(LogLevel::Info, std::move(text)); }
    void warning(std::string text) { write(LogLevel::Warning, std::move(text)); }
    void error(std::string text) { write(LogLevel::Error, std::move(text)); }
    void write(LogLevel level, std::string text);

    LogLines lines() const { return {ring_, oldest_}; }
    // Index in lines() of the first kept line with a sequence number >= `sequence`.
    size_t indexOf(std::uint64_t sequence) const;
    // Echo every new line to `out` (nullptr: silent). The echo is buffered and written at the
    // end of each frame, when the buffer fills, and at once for errors. A line written again and
    // again (a page that logs every frame) is echoed once, then "… repeated N times" when another
    // line comes or the echo ends; the kept lines hold every one.
    void setEcho(std::ostream* out);
    void flush();

private:
    // Filled up to kKeep, then each new line takes the oldest one's place: a page that logs every
    // frame allocates nothing for its lines (room for all of them is set aside with the first).
    std::vector<LogLine> ring_;
    size_t oldest_ = 0;
    std::uint64_t next_ = 0;
    void endRepeats();

    std::ostream* echo_ = nullptr;
    std::string pending_;
    std::string lastEchoed_;
    LogLevel lastLevel_ = LogLevel::Info;
    bool echoedAny_ = false;
    std::uint64_t repeats_ = 0;  // echoes of lastEchoed_ held back since it was written
};

}  // namespace sk
