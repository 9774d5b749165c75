// sensorkit: the app. With --headless (or where no window can be opened) it runs from a script
// or an interactive prompt; the window host takes over when there is a display. Without one it
// says so and does what scripts/run.sh does: the prompt on a terminal, else the guided tour.
#include <stdlib.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <filesystem>
#include <iostream>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/host/headless/track_command.h"
#include "platform/host/window.h"

namespace {

int runHeadless(const sk::host::Options& options) {
    std::unique_ptr<sk::host::AppSession> session;
    try {
        session = std::make_unique<sk::host::AppSession>(options, true);
    } catch (const std::exception& e) {
        std::cerr << "sensorkit: " << e.what() << '\n';
        return 2;
    }
    if (!session->openFirstScene()) return session->endOnErrors();
    sk::host::Driver driver(*session, std::cout);
    if (!options.script.empty()) {
        std::vector<std::string> lines;
        if (std::string error; !sk::host::readScript(options.script, lines, error)) {
            std::cerr << "sensorkit: cannot read script: " << error << '\n';
            return 2;
        }
        for (size_t n = 0; n < lines.size(); ++n) driver.run(lines[n], int(n + 1));
        return driver.finish();
    }
    const bool tty = isatty(STDIN_FILENO) != 0;
    driver.setInteractive(tty);
    if (tty) std::cout << "sensorkit headless: one command a line (dump, click /Canvas/Button, frames 60, ...); help lists them, quit or Ctrl-D ends\n";
    std::string line;
    for (int n = 1;; ++n) {
        if (tty) std::cout << "> " << std::flush;
        if (!std::getline(std::cin, line)) break;
        driver.run(line, n);
        if (driver.quit()) break;
    }
    return driver.finish();
}

// CLI11's own range check calls a word that is no number "not in range".
CLI::Validator numberBetween(double low, double high, const std::string& unit) {
    return CLI::Validator(
        [low, high, unit](std::string& text) -> std::string {
            double value = 0;
            const char* end = text.data() + text.size();
            const auto [at, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || at != end) return "'" + text + "' is not a number";
            if (!(value >= low && value <= high))
                return text + " is outside " + CLI::detail::to_string(low) + " to " +
                       CLI::detail::to_string(high) + unit;
            return {};
        },
        "in [" + CLI::detail::to_string(low) + " - " + CLI::detail::to_string(high) + "]");
}

CLI::Validator wholeNumber() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::uint64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [at, ec] = std::from_chars(text.data(), end, value);
            if (text.empty() || ec != std::errc() || at != end) return "'" + text + "' is not a whole number";
            return {};
        },
        "N");
}

// The guided tour that scripts/run.sh plays, from the source tree the assets came from.
std::string guidedTour() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::path& root :
         {fs::path(sk::host::defaultAssetsDir()).parent_path(), fs::path(SK_SOURCE_DIR)})
        if (fs::is_regular_file(root / "scripts" / "guided.tour", ec))
            return (root / "scripts" / "guided.tour").string();
    return {};
}

// Runs headless where there is no display to open the window on: the prompt on a terminal,
// otherwise the guided tour in a data folder of its own (the tour's language choice must not
// become the learner's).
int runWithoutDisplay(sk::host::Options o) {
    namespace fs = std::filesystem;
    o.headless = true;
    if (isatty(STDIN_FILENO) != 0) return runHeadless(o);
    o.script = guidedTour();
    if (o.script.empty()) {
        std::cerr << "sensorkit: the guided tour (scripts/guided.tour) is missing; reading commands from "
                     "standard input\n";
        return runHeadless(o);
    }
    std::string scratch;
    if (o.dataDir.empty() && o.settingsPath.empty()) {
        std::string pattern = (fs::temp_directory_path() / "sensorkit-guided.XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) scratch = o.dataDir = pattern;
    }
    std::cerr << "sensorkit: playing the guided tour " << o.script << '\n';
    const int code = runHeadless(o);
    std::error_code ec;
    if (!scratch.empty()) fs::remove_all(scratch, ec);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    sk::host::Options o;
    CLI::App cli{"sensorkit: the sensor-technology training kit's learning app"};
    cli.add_flag("--headless", o.headless, "run without a window, from --script or a prompt");
    cli.add_option("--script", o.script, "scripted session to run (headless; in the window with --screenshot)")->check(CLI::ExistingFile);
    cli.add_option("--platform", o.platform, "platform profile")->check(CLI::IsMember({"desktop", "android"}));
    cli.add_option("--app-data-path", o.appDataPath, "where the app's packaged data lies (android: the .obb file)");
    cli.add_option("--data-dir", o.dataDir, "private data folder (default: $XDG_DATA_HOME/sensorkit)");
    cli.add_option("--settings", o.settingsPath, "settings store file (default: in the data folder)");
    CLI::Option* seed =
        cli.add_option("--seed", o.seed, "random seed (default: a new one from the system at each start)")
            ->check(wholeNumber());
    cli.add_option("--dt", o.dt, "fixed frame step in seconds (headless)")
        ->check(numberBetween(1e-4, 1.0, " seconds"));
    cli.add_option("--scene", o.scene, "start in this scene instead of the first one");
    cli.add_option("--camera", o.cameras,
                   "NAME=SOURCE: a camera showing a picture, a folder of pictures, a video file or pattern "
                   "(may repeat; listed before the real ones); NAME: the camera the AR pages use; none "
                   "hides the real cameras");
    cli.add_option("--camera-fov", o.cameraFov, "the camera's vertical field of view in degrees (AR pages)")
        ->check(numberBetween(5.0, 170.0, " degrees"));
    cli.add_option("--camera-calibration", o.cameraCalibration,
                   "an OpenCV calibration file (YAML or XML with camera_matrix): the camera's field of view")
        ->check(CLI::ExistingFile);
    cli.add_option("--cards", o.cardsDir, "reference library of task-card pictures (default: the app's)");
    sk::host::TrackCommand track;
    sk::host::addTrackCommand(cli, track);
    cli.add_option("--assets", o.assetsDir, "assets folder (default: the one beside the build)");
    cli.add_option("--axis-sensitivity", o.axisSensitivity,
                   "\"Mouse X\"/\"Mouse Y\" axis units per pixel of pointer movement (default 0.1)")
        ->check(numberBetween(1e-4, 100.0, ""));
    cli.add_option("--screenshot", o.screenshot, "write a PNG of the window after the script (window only)");
    bool quiet = false;
    cli.add_flag("--quiet", quiet, "do not echo the log to standard error (errors that end the run still go there)");
    bool hasWindow = false;
    cli.add_flag("--has-window", hasWindow, "exit 0 when this build can open a window, 1 otherwise");
    CLI11_PARSE(cli, argc, argv);
    o.seedGiven = seed->count() > 0;
    if (hasWindow) return sk::host::hasWindowHost() ? 0 : 1;
    if (track.app->parsed()) {
        if (track.cards.empty()) track.cards = o.cardsDir;
        return sk::host::runTrackCommand(track, std::cout, std::cerr);
    }
    o.echoLog = !quiet;
    // A picture that cannot be written is known before the session runs, not after it.
    if (!o.screenshot.empty()) {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(o.screenshot).parent_path();
        std::error_code ec;
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            std::cerr << "sensorkit: --screenshot " << o.screenshot << ": the folder " << folder.string()
                      << " does not exist\n";
            return 2;
        }
    }
    // A script runs headless unless a screenshot of the window is wanted.
    if (!o.headless && !o.script.empty() && o.screenshot.empty()) o.headless = true;
    if (!o.headless) {
        if (!sk::host::hasWindowHost()) {
            std::cerr << "sensorkit: this build has no window host; running headless\n";
            return runHeadless(o);
        }
        // A scripted window run wants its pictures, and draws them offscreen where there is no
        // display (not on a console's screen); a learner's window is never drawn unseen.
        if (const std::string why = sk::host::noDisplay(); !why.empty()) {
            if (!o.script.empty()) {
                setenv("SDL_VIDEODRIVER", "offscreen", 0);
                return sk::host::runWindow(o);
            }
            std::cerr << "sensorkit: " << why << "; running headless\n";
            return runWithoutDisplay(o);
        }
        return sk::host::runWindow(o);
    }
    return runHeadless(o);
}
