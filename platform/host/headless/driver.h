// The scripted-session driver: one command a line, acting on the app as a learner would and
// checking what the page shows. Every command and every check is one row of a table
// (commands.h); the driver tokenizes, finds the row, checks the argument count, resolves the
// target and calls the row's handler. Failed checks are reported with their line and the run
// goes on; finish() prints the closing "N passed, N failed" line.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/headless/app_session.h"

namespace sk::host {

// Splits a command line into words; double-quoted strings are one word (\" and \\ escaped).
// Returns false (with a reason) for an unterminated string.
bool tokenize(const std::string& line, std::vector<std::string>& words, std::string& error);

// A script's lines, from a file or a pipe (`--script <(...)`), at most 16 MiB of them, so that a
// device that never ends (/dev/zero) is refused instead of read forever. False with the reason.
bool readScript(const std::string& path, std::vector<std::string>& lines, std::string& error);

// What the window host adds to a scripted session. Hooks that answer a string return "" on
// success and the reason otherwise; without them the commands are refused as headless.
struct WindowHooks {
    std::function<void()> frame;  // one rendered frame, in place of runtime().frame()
    std::function<std::string(const std::string& file)> screenshot;
    std::function<std::string(int x, int y)> clickAt;  // window pixels, origin top-left
    std::function<std::string(int width, int height)> resize;
    std::function<std::string(const std::string& key)> key;  // a key pressed and let go
    std::function<void()> restarted;  // the session built a new runtime
    std::function<std::string()> frameStats;  // a line on frame times since the last call
    // Gestures through SDL's queue, window pixels (origin top-left): the left mouse button
    // ("down", "move", "up"), fingers of a touch screen (held until the next call; those not
    // named are lifted), and Ctrl + mouse wheel (clicks, positive away from the user).
    std::function<std::string(const std::string& what, int x, int y)> mouseAt;
    std::function<std::string(const std::vector<std::pair<int, int>>& fingers)> touchAt;
    std::function<std::string(int x, int y, int clicks)> wheelAt;
};

// What a command's target names: an object, and the component where a reference field says which.
struct Target {
    Object* object = nullptr;
    Component* component = nullptr;
};

// The most frames one command may run (about 19 hours at 60 frames a second); larger counts
// are refused before any conversion to an integer.
inline constexpr double kMaxFrames = 1 << 22;

class Driver {
public:
    Driver(AppSession& session, std::ostream& out) : session_(session), out_(out) {}
    void setWindowHooks(WindowHooks hooks) { window_ = std::move(hooks); }

    // Runs one line; `number` names it in reports.
    void run(const std::string& line, int number);
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    bool quit() const { return quit_ || session_.runtime().quitRequested(); }
    // Prints the closing line; returns the process exit code.
    int finish();

    // For the handlers of the command table.
    AppSession& session() { return session_; }
    Runtime& runtime() { return session_.runtime(); }
    std::ostream& out() { return out_; }
    const WindowHooks& window() const { return window_; }
    void pass() { ++passed_; }
    void fail(const std::string& what);
    // A line that is no command (unknown word, wrong argument count): a failure in a script.
    void refuse(const std::string& what);
    // At the interactive prompt a mistyped line is answered, not counted as a failed check;
    // scripts count it.
    void setInteractive(bool on) { interactive_ = on; }
    void check(bool ok, const std::string& expected, const std::string& found);
    // Runs N frames (through the window when there is one).
    void frames(int n);
    bool resolve(const std::string& spec, Target& out, std::string& error);
    // Index into the log from which `expect log` searches: lines after the last match.
    size_t& logCursor() { return logCursor_; }
    void endPrompt() { quit_ = true; }
    // The 3D object the scripted pointer is over since `hover`; nullptr when none (or it is gone).
    Object* hovered() const { return hovered_ != nullptr && !hoveredLife_.expired() ? hovered_ : nullptr; }
    void setHovered(Object* o) {
        hovered_ = o;
        hoveredLife_ = o != nullptr && !o->components().empty() ? o->components()[0]->lifeToken() : std::weak_ptr<void>();
    }

private:
    AppSession& session_;
    std::ostream& out_;
    WindowHooks window_;
    size_t logCursor_ = 0;
    int line_ = 0;
    int passed_ = 0;
    int failed_ = 0;
    bool quit_ = false;
    bool interactive_ = false;
    Object* hovered_ = nullptr;
    std::weak_ptr<void> hoveredLife_;
};

// The text with control bytes written as escapes (\n, \t, \x00), so a report never prints them raw.
std::string printable(const std::string& text);

// Glob match where '*' stands for any run of characters.
bool globMatch(const std::string& pattern, const std::string& text);

}  // namespace sk::host
