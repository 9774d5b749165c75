/*
 * Compiles the vertex stage, then the fragment stage, links them and hands the program to the
 * caller, who owns it from then on. A GL context must be current; failure returns 0.
 */
#include "platform/host/desktop/gl_program.h"

#include <epoxy/gl.h>

namespace sk::host::desktop {

namespace {

unsigned compile(GLenum kind, const char* source, const std::string& what, std::string& error) {
    const unsigned s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = what + " shader does not compile: " + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

unsigned linkProgram(const char* vertexSource, const char* fragmentSource, const std::string& what,
                     std::string& error) {
    const unsigned vs = compile(GL_VERTEX_SHADER, vertexSource, what, error);
    // A failed vertex stage skips the fragment compile, so `error` keeps that first message and fs
    // == 0 stands for either failure.
    const unsigned fs = vs != 0 ? compile(GL_FRAGMENT_SHADER, fragmentSource, what, error) : 0;
    if (fs == 0) {
        if (vs != 0) glDeleteShader(vs);
        return 0;
    }
    const unsigned program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked here; GL frees it together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        error = what + " shader does not link";
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

}  // namespace sk::host::desktop
