// sensorkit: the app. With --headless (or where no window can be opened) it runs from a script
// or an interactive prompt; the window host takes over when there is a display.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>

#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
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
    if (!session->openFirstScene()) return 2;
    sk::host::Driver driver(*session, std::cout);
    if (!options.script.empty()) {
        std::ifstream in(options.script);
        if (!in) {
            std::cerr << "sensorkit: cannot read script " << options.script << '\n';
            return 2;
        }
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) driver.run(line, n);
        return driver.finish();
    }
    const bool tty = isatty(STDIN_FILENO) != 0;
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

}  // namespace

int main(int argc, char** argv) {
    sk::host::Options o;
    CLI::App cli{"sensorkit: the sensor-technology training kit's learning app"};
    cli.add_flag("--headless", o.headless, "run without a window, from --script or a prompt");
    cli.add_option("--script", o.script, "scripted session to run (headless)")->check(CLI::ExistingFile);
    cli.add_option("--platform", o.platform, "platform profile")->check(CLI::IsMember({"desktop", "android"}));
    cli.add_option("--app-data-path", o.appDataPath, "where the app's packaged data lies (android: the .obb file)");
    cli.add_option("--data-dir", o.dataDir, "private data folder (default: $XDG_DATA_HOME/sensorkit)");
    cli.add_option("--settings", o.settingsPath, "settings store file (default: in the data folder)");
    cli.add_option("--seed", o.seed, "random seed");
    cli.add_option("--dt", o.dt, "fixed frame step in seconds (headless)")->check(CLI::Range(1e-4, 1.0));
    cli.add_option("--scene", o.scene, "start in this scene instead of the first one");
    cli.add_option("--camera", o.cameras, "NAME=SOURCE: a device camera backed by a video file or a test pattern");
    cli.add_option("--assets", o.assetsDir, "assets folder (default: the one beside the build)");
    cli.add_option("--axis-sensitivity", o.axisSensitivity,
                   "\"Mouse X\"/\"Mouse Y\" axis units per pixel of pointer movement (default 0.1)")
        ->check(CLI::Range(1e-4, 100.0));
    cli.add_option("--screenshot", o.screenshot, "write a PNG of the window after the script (window only)");
    bool quiet = false;
    cli.add_flag("--quiet", quiet, "do not echo the log to standard error");
    bool hasWindow = false;
    cli.add_flag("--has-window", hasWindow, "exit 0 when this build can open a window, 1 otherwise");
    CLI11_PARSE(cli, argc, argv);
    if (hasWindow) return sk::host::hasWindowHost() ? 0 : 1;
    o.echoLog = !quiet;
    // A script runs headless unless a screenshot of the window is wanted.
    if (!o.headless && !o.script.empty() && o.screenshot.empty()) o.headless = true;
    if (!o.cameras.empty()) std::cerr << "sensorkit: device cameras are not available in this build; --camera ignored\n";
    if (!o.headless) {
        if (sk::host::hasWindowHost()) return sk::host::runWindow(o);
        std::cerr << "sensorkit: this build has no window host; running headless\n";
    }
    return runHeadless(o);
}
