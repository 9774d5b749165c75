// `sensorkit track [--cards DIR] [--sequence] FRAME...`: the card tracker on picture files, one
// line per card found: `FRAME NAME STATE x0,y0 x1,y1 x2,y2 x3,y3`, or `FRAME - none`.
#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>
#include <string>
#include <vector>

namespace sk::host {

struct TrackCommand {
    std::string cards;  // empty: the app's library
    bool sequence = false;
    std::vector<std::string> frames;
    CLI::App* app = nullptr;
};

// Adds the subcommand to the command line; run it when `command.app->parsed()`.
void addTrackCommand(CLI::App& cli, TrackCommand& command);
// Exit status: 0 when every frame was read, 1 when some could not be, 2 when nothing can be tracked.
int runTrackCommand(const TrackCommand& command, std::ostream& out, std::ostream& err);

// The app's reference library: cards/ in the assets folder.
std::string defaultCardsDir();

}  // namespace sk::host
