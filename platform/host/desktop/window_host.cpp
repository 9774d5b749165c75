// The window host's entry point: the same app as the headless host, in a desktop window and in
// real time; with --script (and --screenshot) the script drives it frame by frame at the fixed step.
#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>

#include "platform/core/runtime.h"
#include "platform/host/desktop/host.h"
#include "platform/host/headless/driver.h"
#include "platform/host/headless/app_session.h"

namespace sk::host {

namespace {

int runScript(AppSession& session, desktop::Host& host, const Options& options) {
    std::ifstream in(options.script);
    if (!in) {
        std::cerr << "sensorkit: cannot read script " << options.script << '\n';
        return 2;
    }
    Driver driver(session, std::cout);
    // Scripts keep the fixed step, so a session plays the same in the window as headless.
    driver.setWindowHooks({.frame = [&] { host.frame(options.dt); },
                           .screenshot = [&](const std::string& file) { return host.screenshot(file); },
                           .clickAt = [&](int x, int y) { return host.clickAt(x, y); },
                           .resize = [&](int w, int h) { return host.resize(w, h); },
                           .key = [&](const std::string& name) { return host.pressKey(name); },
                           .restarted = [&] { host.restarted(); },
                           .frameStats = [&] { return host.frameStats(); },
                           .mouseAt = [&](const std::string& what, int x, int y) { return host.mouseAt(what, x, y); },
                           .touchAt = [&](const std::vector<std::pair<int, int>>& f) { return host.touchAt(f); },
                           .wheelAt = [&](int x, int y, int clicks) { return host.wheelAt(x, y, clicks); }});
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) driver.run(line, n);
    std::string error;
    if (!options.screenshot.empty()) error = host.screenshot(options.screenshot);
    const int code = driver.finish();
    if (!error.empty()) {
        std::cerr << "sensorkit: " << error << '\n';
        return 1;
    }
    return code;
}

int runInteractive(AppSession& session, desktop::Host& host) {
    const double frequency = double(SDL_GetPerformanceFrequency());
    Uint64 last = SDL_GetPerformanceCounter();
    while (!host.closed() && !session.runtime().quitRequested()) {
        const Uint64 now = SDL_GetPerformanceCounter();
        // Real time, but a stall (a dragged window, a debugger) is not replayed as one huge step.
        const double step = std::clamp(double(now - last) / frequency, 1e-4, 0.1);
        last = now;
        host.frame(step);
    }
    return 0;
}

int runWindow(const Options& options) {
    std::unique_ptr<AppSession> session;
    try {
        session = std::make_unique<AppSession>(options, /*recordBrowser=*/false);
    } catch (const std::exception& e) {
        std::cerr << "sensorkit: " << e.what() << '\n';
        return 2;
    }
    if (!session->openFirstScene()) return 2;
    desktop::Host host(*session, !options.script.empty());
    std::string error;
    if (!host.start(error)) {
        std::cerr << "sensorkit: " << error << " (--headless runs without a window)\n";
        return 2;
    }
    return options.script.empty() ? runInteractive(*session, host) : runScript(*session, host, options);
}

}  // namespace

}  // namespace sk::host

// The module's one entry, looked up by name when the executable loads it (window_loader.cpp).
extern "C" __attribute__((visibility("default"))) int sk_window_run(const sk::host::Options* options) {
    return sk::host::runWindow(*options);
}
