// The checks on video players: the frame shown and the frame count.
#include "platform/host/headless/commands.h"
#include "platform/media/video_player.h"

namespace sk::host {

namespace {

// Reports the failure itself when the object has no player, so callers return on null without a
// second report.
media::VideoPlayer* playerAt(Driver& d, const Words& a, const Target& t) {
    auto* player = t.object->get<media::VideoPlayer>();
    if (player == nullptr) d.fail("no video player on " + a[0]);
    return player;
}

void frameCheck(Driver& d, const Words& a, const Target& t) {
    double want = 0;
    if (!parseDouble(a[1], want)) return d.fail("expect frame takes a frame number");
    auto* player = playerAt(d, a, t);
    if (player == nullptr) return;
    // Both sides are compared as doubles, so the wanted number is never cut to an integer: 2.5
    // does not pass as frame 2.
    d.check(double(player->frame()) == want, "frame " + a[1], std::to_string(player->frame()));
}

void frameCountCheck(Driver& d, const Words& a, const Target& t) {
    double want = 0;
    if (!parseDouble(a[1], want)) return d.fail("expect framecount takes a whole number");
    auto* player = playerAt(d, a, t);
    if (player == nullptr) return;
    d.check(double(player->frameCount()) == want, "frame count " + a[1], std::to_string(player->frameCount()));
}

}  // namespace

// These rows go into the checks, not the commands, so a script reaches them through expect. Both
// require exactly the target and one number, which is why the handlers may read a[1] unchecked.
void addVideoChecks(CommandTable& table) {
    auto& c = table.checks;
    c.push_back({"frame", "frame TARGET N", 2, 2, true, frameCheck,
                 "the video player on TARGET shows frame N"});
    c.push_back({"framecount", "framecount TARGET N", 2, 2, true, frameCountCheck,
                 "the video player on TARGET has N frames"});
}

}  // namespace sk::host
