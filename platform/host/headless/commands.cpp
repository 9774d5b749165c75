/*
 * Builds the table of commands and checks and holds the text helpers their handlers share. The
 * table is filled on first use by the add functions and is constant afterwards; name lookup, the
 * nearest-name hint and the help text all walk its rows in the order they were added. The parse
 * helpers report bad input through their return value, so handlers test that before using the
 * output.
 */
#include "platform/host/headless/commands.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace sk::host {

// The static local is filled on the first call. As the rows never change after that, pointers from
// findRow into this table stay valid for the rest of the run.
const CommandTable& commandTable() {
    static const CommandTable table = [] {
        CommandTable t;
        addCoreCommands(t);
        addCoreChecks(t);
        addGestureCommands(t);
        addVideoChecks(t);
        addCameraChecks(t);
        addWidgetCommands(t);
        return t;
    }();
    return table;
}

const Command* findRow(const std::vector<Command>& rows, std::string_view name) {
    for (const auto& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

namespace {

// Levenshtein distance with two rows instead of a full matrix; after each swap prev holds the
// finished row. "clik" to "click" gives 1.
size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

std::string nearestName(const std::vector<Command>& rows, std::string_view word) {
    // Long words are never close to a command name; skip the quadratic work on them.
    if (word.size() > 40) return {};
    std::string best;
    // One above the largest accepted distance, as the test below is strict: 5 letters allow 2
    // edits, 12 letters allow 4. On a tie the earlier row wins.
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const auto& row : rows) {
        const size_t d = editDistance(word, row.name);
        if (d < bestDistance) {
            bestDistance = d;
            best = row.name;
        }
    }
    return best;
}

std::string helpText() {
    const CommandTable& t = commandTable();
    std::string text;
    auto line = [&text](std::string usage, std::string_view about) {
        // Pads to column 36: a usage of 10 characters gets 26 spaces, and one of 34 or more gets
        // two.
        if (!about.empty()) usage.append(usage.size() < 34 ? 36 - usage.size() : 2, ' ').append(about);
        text += usage + '\n';
    };
    for (const auto& row : t.commands) line(std::string(row.usage), row.about);
    for (const auto& row : t.checks) line("expect " + std::string(row.usage), row.about);
    return text;
}

bool parseDouble(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        // Trailing characters ("5x"), infinities and NaN are refused, although stod reads them.
        // The output may already have been written when this returns false.
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

bool parseBool(const std::string& text, bool& out) {
    if (text == "true") return out = true, true;
    // The assignment yields false, so the negation returns true for a successful parse.
    if (text == "false") return !(out = false);
    return false;
}

bool parseCount(const std::string& text, double max, int& out) {
    double v = 0;
    // The caller's max must fit an int, because the cast below relies on this test.
    if (!parseDouble(text, v) || v < 0 || v != std::floor(v) || v > max) return false;
    out = int(v);
    return true;
}

std::string num(double v) {
    std::ostringstream s;
    s.precision(10);
    s << v;
    return s.str();
}

std::string shortened(const std::string& word, size_t max) {
    if (word.size() <= max) return word;
    // Cut on a character boundary, never inside a UTF-8 sequence.
    while (max > 0 && (static_cast<unsigned char>(word[max]) & 0xC0) == 0x80) --max;
    return word.substr(0, max) + "… (" + std::to_string(word.size()) + " characters)";
}

}  // namespace sk::host
