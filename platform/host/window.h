// The window host's entry point, for main(): builds without a window host answer false.
#pragma once

#include "platform/host/headless/app_session.h"

namespace sk::host {

bool hasWindowHost();
// Runs the app in a desktop window until it is closed or quits; returns the exit code.
int runWindow(const Options& options);

}  // namespace sk::host
