// The scripted-session driver: one command a line, acting on the app as a learner would and
// checking what the page shows. Failed checks are reported with their line and the run goes on;
// finish() prints the closing "N passed, N failed" line.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/host/headless/app_session.h"

namespace sk::host {

// Splits a command line into words; double-quoted strings are one word (\" and \\ escaped).
// Returns false (with a reason) for an unterminated string.
bool tokenize(const std::string& line, std::vector<std::string>& words, std::string& error);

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
};

class Driver {
public:
    Driver(AppSession& session, std::ostream& out) : session_(session), out_(out) {}
    void setWindowHooks(WindowHooks hooks) { window_ = std::move(hooks); }

    // Runs one line; `number` names it in reports.
    void run(const std::string& line, int number);
    int passed() const { return passed_; }
    int failed() const { return failed_; }
    bool quit() const { return session_.runtime().quitRequested(); }
    // Prints the closing line; returns the process exit code.
    int finish();

private:
    struct Target {
        Object* object = nullptr;
        Component* component = nullptr;
    };
    bool resolve(const std::string& spec, Target& out, std::string& error);
    void pass() { ++passed_; }
    void fail(const std::string& what);
    void check(bool ok, const std::string& expected, const std::string& found);
    void frames(int n);
    void expect(const std::vector<std::string>& w);
    void act(const std::vector<std::string>& w);
    size_t logCursor_ = 0;

    AppSession& session_;
    std::ostream& out_;
    WindowHooks window_;
    int line_ = 0;
    int passed_ = 0;
    int failed_ = 0;
};

// Glob match where '*' stands for any run of characters.
bool globMatch(const std::string& pattern, const std::string& text);

}  // namespace sk::host
