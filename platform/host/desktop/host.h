// The desktop host: owns the window and the drawing, sound and input modules, and runs one frame
// as the Dear ImGui examples do: poll events -> feed the runtime -> one frame -> draw -> present.
// It knows nothing of the app: pages, widgets and cameras come from the runtime's scene.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/host/desktop/ar_view.h"
#include "platform/host/desktop/audio.h"
#include "platform/host/desktop/changed_rects.h"
#include "platform/host/desktop/frame_cache.h"
#include "platform/host/desktop/gesture_feed.h"
#include "platform/host/desktop/gpu_textures.h"
#include "platform/host/desktop/input.h"
#include "platform/host/desktop/page_layout.h"
#include "platform/host/desktop/renderer.h"
#include "platform/host/desktop/widgets.h"
#include "platform/host/desktop/window.h"

namespace sk {
class Runtime;
class Scene;
}
namespace sk::host {
class AppSession;
}

namespace sk::host::desktop {

class Host {
public:
    // `scripted`: a fixed window size, no vsync and no start-up hint, so runs are repeatable.
    Host(AppSession& session, bool scripted) : session_(session), scripted_(scripted) {}
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    ~Host() { stop(); }

    bool start(std::string& error);
    void stop();

    // One frame of `step` seconds of unscaled time.
    void frame(double step);
    bool closed() const { return closed_; }
    // Whether presenting a frame waits for the display (vsync).
    bool paced() const { return window_.paced(); }

    // For scripted sessions; "" on success, otherwise the reason.
    std::string screenshot(const std::string& file);
    std::string clickAt(int x, int y);
    std::string resize(int width, int height);
    // A key by its SDL name ("T", "Escape", "F1"), pressed and let go through SDL's queue.
    std::string pressKey(const std::string& name);
    // The left mouse button ("down", "move", "up"), touch-screen fingers held until the next call,
    // and Ctrl + wheel clicks at window points, through SDL's queue.
    std::string mouseAt(const std::string& what, int x, int y);
    std::string touchAt(const std::vector<std::pair<int, int>>& fingers);
    std::string wheelAt(int x, int y, int clicks);
    // The session built a new runtime: nothing of the old one may be used again.
    void restarted();
    // Frames per second, median and 99th-percentile frame time and peak memory since the last call.
    std::string frameStats();

private:
    void pollEvents();
    // SK_AR_TRACE=FILE: one line per drawn frame and tracked card on AR pages (developers' measure).
    void traceArView(const Scene* scene, const PixelRect& feedRect, glm::ivec2 pixels);
    // The C key: the AR pages look through the next camera.
    void nextCamera(Runtime& runtime);
    void draw();
    // Clears and draws the frame draw() prepared into `screen` (a frame buffer), only within
    // `limits` if given.
    void paint(unsigned screen, const ChangedRects* limits);
    // Shows the frame draw() made: a swap, or where the window keeps its back buffer, a copy of
    // only what changed (nothing for a frame like the one before).
    void present();
    void forgetPage();

    AppSession& session_;
    bool scripted_;
    bool started_ = false;
    bool closed_ = false;
    bool help_ = false;
    bool developer_ = false;  // F2: developer-only objects are drawn
    // Declared first so that it is destroyed last: the others need its GL context.
    Window window_;
    GpuTextures textures_;
    Renderer renderer_;
    ArView arView_;
    bool saidTooDark_ = false;  // the log has the status line's request for more light
    Widgets widgets_;
    FrameCache frameCache_;
    std::uint64_t lastFrameState_[13] = {};
    // SK_DRAW_WHOLE_FRAMES=1: every frame drawn whole, nothing kept from the one before (to compare).
    bool drawWhole_ = false;
    ChangedRects changed_;  // where this frame is drawn again over the kept one
    float widgetLimits_[ChangedRects::kMost][4] = {};
    // What paint() draws: window and page size, camera picture, background.
    struct Painting {
        glm::ivec2 pixels{0};
        PixelRect page, feedRect;
        glm::vec3 background{0.0f};
        bool picture = false;
    } painting_;
    bool presentWhole_ = true;  // the last frame was drawn whole: all of it is shown
    bool exposed_ = false;      // the window system lost what the window showed
    glm::ivec2 shownSize_{0};   // of the back buffer, when the window keeps it
    std::vector<unsigned> changedTextures_;  // this frame's changed pictures and render textures
    Audio audio_;
    Input input_;
    GestureFeed gestures_;
    PageLayout layout_;
    Fit view3d_;  // where the main camera drew last (an AR page's picture), in window points
    const void* shownScene_ = nullptr;
    std::vector<double> frameTimes_;  // seconds
    double stageSeconds_[4] = {};     // runtime, draw, swap, input since the last frame stats
    std::uint64_t statsStart_ = 0;
    glm::ivec2 scriptedMouse_{0};
    std::vector<std::pair<int, int>> scriptedFingers_;
    bool scriptedCtrl_ = false;
    std::uint64_t statsUploads_ = 0;  // picture uploads counted at the last frame stats
    std::uint64_t statsReused_ = 0, statsPartial_ = 0;  // frames not drawn, drawn in part, likewise
    std::ofstream arTrace_;
    bool arTraceOpened_ = false;
};

}  // namespace sk::host::desktop
