/*
 * Turns script text into calls on the running app and keeps the score. A line goes through run,
 * which splits it, looks up its row, resolves a target if the row wants one and hands over to the
 * handler. Handlers come back into the driver to advance time with frames and to report through
 * check or fail. The line number stored by run labels those reports, and the counters they raise
 * decide the exit code in finish. Reading a script, splitting words, matching globs and escaping
 * text are free functions that hold no state.
 */
#include "platform/host/headless/driver.h"

#include <cctype>
#include <fstream>
#include <ostream>

#include "platform/core/controller.h"
#include "platform/host/headless/commands.h"
#include "platform/media/video_player.h"
#include "platform/services/url_fetch.h"

namespace sk::host {

// Matches the whole text, case included. For a*bc against abbc, the star first takes nothing, c
// then fails against the second b, and the retry lets the star take one b, after which bc fits.
bool globMatch(const std::string& pattern, const std::string& text) {
    // Iterative wildcard match with backtracking to the last '*'.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star starts out matching nothing; mark remembers where its run begins, for the
            // retries.
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // The last star swallows one more character and the rest of the pattern is tried
            // again. Earlier stars need no retry, since their parts already matched at the
            // earliest place.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool tokenize(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // A # starts a comment only where a word would start; inside a word, as in a#b, it is an
        // ordinary character.
        if (line[i] == '#') break;
        std::string word;
        // Quotes count only at the start of a word. The closing quote ends the word even without a
        // space after it, and an empty pair still yields an empty word, which counts as an
        // argument.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    // Only n has a special meaning after a backslash; other characters stand for
                    // themselves, which covers the quote and the backslash.
                    word += e == 'n' ? '\n' : e;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

std::string printable(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Without the cast, bytes from 0x80 up could be negative, pass for control bytes and index
        // hex below zero. As it is, they are copied unchanged, so UTF-8 text stays readable, while
        // byte 0x1b becomes \x1b.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        else
            out += ch;
    }
    return out;
}

void Driver::fail(const std::string& what) {
    ++failed_;
    out_ << "line " << line_ << ": " << printable(what) << '\n';
}

void Driver::refuse(const std::string& what) {
    // At the prompt the failure counter is left alone, so a typing mistake does not change the
    // exit code.
    if (!interactive_) return fail(what);
    out_ << printable(what) << '\n';
}

void Driver::check(bool ok, const std::string& expected, const std::string& found) {
    if (ok)
        pass();
    else
        fail("expected " + expected + ", found " + found);
}

void Driver::frames(int n) {
    // Simulated time: background reads and video preparations finish between two frames, the
    // same on every run (also before the commands after the last frame).
    auto settle = [] {
        services::UrlFetch::settleAll(std::chrono::seconds(10));
        media::VideoPlayer::settleAll(std::chrono::seconds(30));
    };
    for (int i = 0; i < n && !session_.runtime().quitRequested(); ++i) {
        settle();
        if (window_.frame)
            window_.frame();
        else
            session_.runtime().frame();
    }
    // Runs even for zero frames or after a quit, so the next check sees finished work.
    settle();
}

bool Driver::resolve(const std::string& spec, Target& out, std::string& error) {
    Runtime& rt = session_.runtime();
    out = {};
    if (rt.scene() == nullptr) {
        error = "no page is loaded";
        return false;
    }
    if (!spec.empty() && spec[0] == '/') {
        out.object = rt.scene()->find(spec);
        if (out.object == nullptr) error = "no object at " + shortened(spec);
        return out.object != nullptr;
    }
    if (spec.size() < 2 || spec[0] != '@') {
        error = "a target is /Object/Path, @Class or @Class.field, not '" + shortened(spec) + "'";
        return false;
    }
    // Splits @Deck.cards[2] into class Deck, field cards and index 2. An index of -1 means that
    // none was given.
    std::string cls = spec.substr(1), field;
    int index = -1;
    if (auto dot = cls.find('.'); dot != std::string::npos) {
        field = cls.substr(dot + 1);
        cls = cls.substr(0, dot);
        if (auto br = field.find('['); br != std::string::npos && field.back() == ']') {
            if (!parseCount(field.substr(br + 1, field.size() - br - 2), 1e6, index)) {
                error = "bad index in " + shortened(spec) + " (a list index is a whole number from 0)";
                return false;
            }
            field = field.substr(0, br);
        }
    }
    Controller* c = rt.findController(cls, false);
    if (c == nullptr) {
        error = "no " + cls + " on page " + rt.scene()->name();
        return false;
    }
    if (field.empty()) {
        out.object = &c->object();
        return true;
    }
    const auto* info = session_.registry().find(cls);
    const auto* f = info != nullptr ? info->field(field) : nullptr;
    if (f == nullptr || !f->refs) {
        error = cls + " has no reference field '" + field + "'";
        return false;
    }
    auto refs = f->refs(*c);
    // A field with a single reference needs no index; with several, leaving it out is an error
    // rather than a silent choice of the first.
    if (index < 0 && refs.size() == 1) index = 0;
    if (index < 0 || size_t(index) >= refs.size()) {
        error = spec + " names no item (the list has " + std::to_string(refs.size()) + ")";
        return false;
    }
    out.object = refs[size_t(index)].object;
    out.component = refs[size_t(index)].component;
    // The index can be valid while the reference in that place is empty, which is reported
    // differently from a missing item.
    if (out.object == nullptr) error = spec + " is not set";
    return out.object != nullptr;
}

void Driver::run(const std::string& line, int number) {
    // Stored before anything can fail, because fail prints it.
    line_ = number;
    Words w;
    std::string error;
    if (!tokenize(line, w, error)) return refuse(error);
    if (w.empty()) return;
    const CommandTable& table = commandTable();
    const bool isCheck = w[0] == "expect";
    if (isCheck && w.size() < 2) return refuse("usage: expect WHAT ...; 'help' lists the checks");
    const auto& rows = isCheck ? table.checks : table.commands;
    const std::string& word = w[isCheck ? 1 : 0];
    const Command* row = findRow(rows, word);
    if (row == nullptr) {
        std::string msg = std::string(isCheck ? "unknown check '" : "unknown command '") + shortened(word) + "'";
        if (auto near = nearestName(rows, word); !near.empty())
            msg += "; did you mean '" + std::string(isCheck ? "expect " : "") + near + "'?";
        return refuse(msg + (interactive_ ? " ('help' lists them)" : ""));
    }
    // The words that chose the row are dropped, so handlers see the same layout for commands and
    // checks.
    const Words args(w.begin() + (isCheck ? 2 : 1), w.end());
    const int argc = int(args.size());
    if (argc < row->minArgs || (row->maxArgs >= 0 && argc > row->maxArgs))
        return refuse(std::string("usage: ") + (isCheck ? "expect " : "") + std::string(row->usage));
    Target t;
    // A target that does not resolve counts as a failure even at the prompt, unlike a mistyped
    // line. Reading args[0] relies on rows with a target asking for at least one argument.
    if (row->target && !resolve(args[0], t, error)) return fail(error);
    row->run(*this, args, t);
}

bool readScript(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    constexpr std::size_t kScriptLimit = 16u * 1024 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "'" + path + "' cannot be opened";
        return false;
    }
    std::string text;
    char chunk[65536];
    // The last read usually comes up short and fails, so the byte count decides whether there is
    // still a piece to add.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, size_t(in.gcount()));
        // Tested after each chunk, so an endless input is dropped at most 64 KiB past the limit.
        if (text.size() > kScriptLimit) {
            error = "'" + path + "' is longer than 16 MiB";
            return false;
        }
    }
    if (in.bad()) {
        error = "'" + path + "' could not be read to its end";
        return false;
    }
    lines.clear();
    // Empty lines are kept so that positions match the line numbers of the script, while a final
    // newline adds no extra line.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return true;
}

int Driver::finish() {
    out_ << passed_ << " passed, " << failed_ << " failed\n";
    return failed_ == 0 ? 0 : 1;
}

}  // namespace sk::host
