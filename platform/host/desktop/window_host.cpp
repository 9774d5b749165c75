// The window host's entry point: the same app as the headless host, in a desktop window and in
// real time; with --script (and --screenshot) the script drives it frame by frame at the fixed step.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/core/runtime.h"
#include "platform/host/desktop/host.h"
#include "platform/host/headless/driver.h"
#include "platform/host/headless/app_session.h"

namespace sk::host {

namespace {

constexpr double kUnpacedFrame = 1.0 / 60.0;

int runScript(AppSession& session, desktop::Host& host, const Options& options) {
    std::vector<std::string> lines;
    if (std::string error; !readScript(options.script, lines, error)) {
        std::cerr << "sensorkit: cannot read script: " << error << '\n';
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
    for (size_t n = 0; n < lines.size(); ++n) driver.run(lines[n], int(n + 1));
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
        // Without vsync (offscreen, or a driver that refuses it) a frame would follow the next at
        // once, a core busy for nothing: keep to about 60 frames a second.
        if (!host.paced()) {
            const double spent = double(SDL_GetPerformanceCounter() - now) / frequency;
            if (spent < kUnpacedFrame) SDL_Delay(Uint32((kUnpacedFrame - spent) * 1000.0));
        }
    }
    return 0;
}

std::string noDisplay() {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    // A video driver asked for by name is the user's choice (kmsdrm on a console, offscreen on purpose).
    if (set("SDL_VIDEODRIVER")) return {};
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::string("no display answers (") + SDL_GetError() + ")";
    const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    if (driver == "offscreen" || driver == "dummy" || driver.empty()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return "no display answers";
    }
    // Left running: the window host's SDL_Init finds it open, and its SDL_Quit closes it.
    return {};
}

int runWindow(const Options& options) {
    std::unique_ptr<AppSession> session;
    try {
        session = std::make_unique<AppSession>(options, /*recordBrowser=*/false);
    } catch (const std::exception& e) {
        std::cerr << "sensorkit: " << e.what() << '\n';
        return 2;
    }
    if (!session->openFirstScene()) return session->endOnErrors();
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

// The module's entries, looked up by name when the executable loads it (window_loader.cpp).
extern "C" __attribute__((visibility("default"))) int sk_window_run(const sk::host::Options* options) {
    return sk::host::runWindow(*options);
}

extern "C" __attribute__((visibility("default"))) void sk_window_no_display(std::string* why) {
    *why = sk::host::noDisplay();
}
