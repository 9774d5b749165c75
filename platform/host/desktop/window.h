// The SDL2 window with its OpenGL 3.3 core context (functions through libepoxy). open() and
// close() pair up; sizes are asked for anew each frame because the learner may resize.
#pragma once

#include <glm/glm.hpp>
#include <string>

struct SDL_Window;

namespace sk::host::desktop {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() { close(); }

    // Needs SDL's video part initialised. False with the reason when no window or context can be had.
    bool open(const std::string& title, int width, int height, bool vsync, std::string& error);
    void close();

    SDL_Window* handle() const { return window_; }
    void* glContext() const { return context_; }
    glm::ivec2 size() const;          // points
    glm::ivec2 drawableSize() const;  // pixels
    float pixelRatio() const;
    void resize(int width, int height);
    void swap();
    // Whether the window shows parts of its back buffer without a swap (X11's GLX with
    // GLX_MESA_copy_sub_buffer, unpaced): the back buffer then keeps its pixels from frame to
    // frame, and showPart() shows what changed. SK_PRESENT_BY_SWAP=1 turns it off.
    bool keepsBackBuffer() const { return display_ != nullptr; }
    // Shows the back buffer's rectangle (GL pixels from the bottom left) in the window.
    void showPart(int x, int y, int w, int h);
    // Whether swap() waits for the display: false offscreen and where the driver refused vsync.
    bool paced() const { return paced_; }
    // SDL's offscreen driver: nothing is shown.
    bool offscreen() const { return offscreen_; }

private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool paced_ = false;
    bool offscreen_ = false;
    void* display_ = nullptr;  // X11's, when parts can be shown
    unsigned long drawable_ = 0;
};

}  // namespace sk::host::desktop
