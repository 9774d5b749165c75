/*
 * Runs the card tracker over picture files and prints where each card lies. addTrackCommand binds
 * the options to the caller's TrackCommand, which must therefore outlive the parsing;
 * runTrackCommand then reads the library, creates and loads the tracker, and feeds it the frames
 * in the order given. Results go to one stream and complaints to the other, so the results can be
 * read by a program.
 */
#include "platform/host/headless/track_command.h"

#include <cstdio>
#include <ostream>

#include "platform/ar/card_tracker.h"
#include "platform/host/headless/app_session.h"
#include "platform/media/texture.h"

namespace sk::host {

namespace {

// Still pictures of a sequence are taken as 30 frames a second.
constexpr double kSequenceStep = 1.0 / 30.0;

std::string corner(const glm::vec2& p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f,%.1f", double(p.x), double(p.y));
    return buf;
}

}  // namespace

std::string defaultCardsDir() { return (std::filesystem::path(defaultAssetsDir()) / "cards").string(); }

void addTrackCommand(CLI::App& cli, TrackCommand& command) {
    command.app = cli.add_subcommand("track", "find the task cards in picture files and print where they are");
    command.app->add_option("--cards", command.cards, "reference library: card pictures and widths.json (default: the app's)");
    command.app->add_flag("--sequence", command.sequence, "the frames are consecutive video frames: follow the cards between them");
    command.app->add_option("FRAME", command.frames, "picture files (PNG or JPEG)")->required();
}

int runTrackCommand(const TrackCommand& command, std::ostream& out, std::ostream& err) {
    const std::string dir = command.cards.empty() ? defaultCardsDir() : command.cards;
    auto library = ar::readCardLibrary(dir);
    // Problems with single cards are only reported; the run ends early when no tracker can be made
    // or no card is left to track.
    for (const auto& p : library.problems) err << "sensorkit: " << p << '\n';
    std::string why;
    auto tracker = ar::createCardTracker(why);
    if (!tracker) {
        err << "sensorkit: " << why << '\n';
        return 2;
    }
    for (const auto& p : tracker->load(library.cards, library.dir / ".features")) err << "sensorkit: " << p << '\n';
    if (tracker->cards().empty()) {
        err << "sensorkit: no card of " << dir << " can be tracked\n";
        return 2;
    }
    int status = 0;
    double time = 0;
    for (const auto& frame : command.frames) {
        auto picture = media::Texture::loadDecoded(frame, why);
        if (!picture) {
            err << "sensorkit: frame " << why << '\n';  // why names the file
            // The status stays 1 from here on, but the frames that follow are still processed.
            status = 1;
            continue;
        }
        // Without --sequence the pictures are unrelated, so nothing found in one may carry over
        // into the next.
        if (!command.sequence) tracker->reset();
        const auto results = tracker->process({picture->pixels().data(), picture->width(), picture->height()}, time);
        // Only frames that were read move the clock: the third file gets 1/30 s if the second was
        // unreadable, otherwise 2/30 s.
        time += kSequenceStep;
        bool any = false;
        for (const auto& r : results) {
            // A result without a state is a card not found in this frame; if that holds for all of
            // them, the "none" line is printed.
            if (!r.state) continue;
            any = true;
            out << frame << ' ' << r.name << ' ' << ar::toString(*r.state);
            for (const auto& c : r.corners) out << ' ' << corner(c);
            out << '\n';
        }
        if (!any) out << frame << " - none\n";
    }
    return status;
}

}  // namespace sk::host
