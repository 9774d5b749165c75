// Opening and closing the window and its GL context.
#include "platform/host/desktop/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include <cstdlib>
#include <string_view>

namespace sk::host::desktop {

bool Window::open(const std::string& title, int width, int height, bool vsync, std::string& error) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) {
        error = std::string("cannot get an OpenGL 3.3 context: ") + SDL_GetError();
        close();
        return false;
    }
    SDL_GL_MakeCurrent(window_, context_);
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) + "." +
                std::to_string(epoxy_gl_version() % 10);
        close();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    offscreen_ = driver != nullptr && std::string_view(driver) == "offscreen";
    paced_ = vsync && !offscreen_ && SDL_GL_SetSwapInterval(1) == 0 && SDL_GL_GetSwapInterval() != 0;
    if (!vsync) SDL_GL_SetSwapInterval(0);
    // Without vsync nothing waits for the display, and a frame like the last need not be shown
    // again: a software GL then copies only the changed pixels to the window, not all of them.
    const char* bySwap = std::getenv("SK_PRESENT_BY_SWAP");
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!paced_ && !offscreen_ && (bySwap == nullptr || *bySwap == '\0' || std::string_view(bySwap) == "0") &&
        SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        epoxy_has_glx(info.info.x11.display) && glXGetCurrentContext() != nullptr &&
        glXGetCurrentDrawable() == info.info.x11.window &&
        epoxy_has_glx_extension(info.info.x11.display, DefaultScreen(info.info.x11.display), "GLX_MESA_copy_sub_buffer")) {
        display_ = info.info.x11.display;
        drawable_ = info.info.x11.window;
    }
    return true;
}

void Window::showPart(int x, int y, int w, int h) {
    if (display_ == nullptr || w <= 0 || h <= 0) return;
    glXCopySubBufferMESA(static_cast<Display*>(display_), drawable_, x, y, w, h);
}

void Window::close() {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
    display_ = nullptr;
    drawable_ = 0;
}

glm::ivec2 Window::size() const {
    int w = 1, h = 1;
    SDL_GetWindowSize(window_, &w, &h);
    return {w, h};
}

glm::ivec2 Window::drawableSize() const {
    int w = 1, h = 1;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
}

float Window::pixelRatio() const {
    const glm::ivec2 s = size(), d = drawableSize();
    return s.x > 0 ? float(d.x) / float(s.x) : 1.0f;
}

void Window::resize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

void Window::swap() {
    SDL_GL_SwapWindow(window_);
    // The offscreen driver's window is an EGL pbuffer, whose swap does nothing, not even flush:
    // the GL driver kept queueing every frame's commands and the vertex buffers they use (1.8 GB
    // after 10,000 frames). A flush alone still lets it run frames ahead (350 MB); waiting for the
    // frame, as a presenting swap does, keeps it flat.
    if (offscreen_) glFinish();
}

}  // namespace sk::host::desktop
