// The window host's entry point, for main(): builds without a window host answer false.
#pragma once

#include "platform/host/headless/app_session.h"

namespace sk::host {

bool hasWindowHost();
// Why a learner's window cannot be shown here ("" when it can): no DISPLAY or WAYLAND_DISPLAY, or
// none answers and SDL would fall back to drawing offscreen, unseen and without end.
std::string noDisplay();
// Runs the app in a desktop window until it is closed or quits; returns the exit code.
int runWindow(const Options& options);

}  // namespace sk::host
