// Stand-in for builds without the window host.
#include <iostream>

#include "platform/host/window.h"

namespace sk::host {

bool hasWindowHost() { return false; }

std::string noDisplay() { return "this build has no window host"; }

int runWindow(const Options&) {
    std::cerr << "sensorkit: this build has no window host\n";
    return 2;
}

}  // namespace sk::host
