// One GLSL program from a vertex and a fragment shader, with the driver's message on failure.
#pragma once

#include <string>

namespace sk::host::desktop {

// The linked program, or 0 with `error` saying what (`what` names the program) did not compile
// or link; nothing is left behind on failure.
unsigned linkProgram(const char* vertexSource, const char* fragmentSource, const std::string& what,
                     std::string& error);

}  // namespace sk::host::desktop
