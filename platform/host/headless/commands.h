// The scripted-session language as a table: every acting command and every check is one row
// (name, usage line, argument counts, handler). Dispatch, `help`, the nearest-name hint and the
// README's command list all come from these rows. Each area adds its rows in its own file
// (commands_*.cpp) through one add*() function listed in commandTable().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/headless/driver.h"

namespace sk::host {

using Words = std::vector<std::string>;

struct Command {
    std::string_view name;   // the command word; for a check, the word after "expect"
    std::string_view usage;  // shown by help and on a wrong argument count ("frames N")
    int minArgs = 0;         // words after the name
    int maxArgs = 0;         // -1: no upper bound
    // When set, args[0] is resolved as a target first and a failure to resolve is reported.
    bool target = false;
    // args: the words after the name. `t` is resolved when `target` is set, empty otherwise.
    void (*run)(Driver& d, const Words& args, const Target& t) = nullptr;
    std::string_view about = {};  // what it does, one line, shown by help after the usage
};

struct CommandTable {
    std::vector<Command> commands;  // acting commands: frames, click, ...
    std::vector<Command> checks;    // expect scene, expect text, ...
};

// The whole language, built once.
const CommandTable& commandTable();

// Rows by area. A new area adds a function here and a line in commandTable().
void addCoreCommands(CommandTable& table);
void addCoreChecks(CommandTable& table);
void addGestureCommands(CommandTable& table);
void addVideoChecks(CommandTable& table);
void addCameraChecks(CommandTable& table);
void addWidgetCommands(CommandTable& table);

// The row of that name, or nullptr.
const Command* findRow(const std::vector<Command>& rows, std::string_view name);
// The row name closest to `word` (edit distance), for "did you mean"; "" when none is close.
std::string nearestName(const std::vector<Command>& rows, std::string_view word);
// The help text: one line per row (usage, then what it does), commands first, then checks.
std::string helpText();

// Argument helpers shared by the handlers.
bool parseDouble(const std::string& text, double& out);
bool parseBool(const std::string& text, bool& out);
// A whole number in [0, max]; false for fractions, negatives, overflow and non-numbers.
bool parseCount(const std::string& text, double max, int& out);
std::string num(double v);
// A word cut to a readable length for failure lines.
std::string shortened(const std::string& word, size_t max = 60);

}  // namespace sk::host
