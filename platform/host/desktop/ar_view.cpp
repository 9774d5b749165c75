/*
 * Shows the camera's picture behind a page, with a line of text about the camera's state. Each
 * frame update() chooses the picture, keeps a bare pointer to its pixels and composes the text;
 * drawBackground() then uploads the pixels if their counter differs from the uploaded one, and
 * drawStatus() places the text. Drawing has to follow update() within the same frame, since the
 * pixels stay in a buffer this class does not own.
 */
#include "platform/host/desktop/ar_view.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "platform/ar/camera_tracking.h"
#include "platform/host/desktop/gl_program.h"
#include "platform/host/desktop/page_layout.h"

namespace sk::host::desktop {

namespace {

// The corner (-1, 1), top left on screen, gets uv (0, 0), which is the first pixel uploaded.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 corner;
out vec2 uv;
void main() {
    uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);  // picture rows run top to bottom
    gl_Position = vec4(corner, 0.0, 1.0);
})";

const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D picture;
out vec4 colour;
void main() { colour = vec4(texture(picture, uv).rgb, 1.0); })";

std::string cards(int n, bool english) {
    if (english) return std::to_string(n) + (n == 1 ? " card tracked" : " cards tracked");
    return std::to_string(n) + (n == 1 ? " Karte erkannt" : " Karten erkannt");
}

}  // namespace

// Sampling starts 8 pixels in, so 1280 x 720 gives 80 x 45 = 3600 samples. A picture with a side
// of 8 pixels or less yields none and counts as 0.
double pictureLevel(const ar::FrameView& f) {
    if (f.rgba == nullptr || f.width <= 0 || f.height <= 0) return 0;
    // Every 16th pixel of every 16th row: a few thousand, enough for a mean.
    constexpr int kStep = 16;
    double sum = 0;
    int n = 0;
    for (int y = kStep / 2; y < f.height; y += kStep) {
        // Rows are taken as tightly packed, four bytes a pixel. The casts make the product size_t,
        // not int.
        const std::uint8_t* row = f.rgba + size_t(y) * size_t(f.width) * 4;
        for (int x = kStep / 2; x < f.width; x += kStep, ++n)
            sum += 0.299 * row[x * 4] + 0.587 * row[x * 4 + 1] + 0.114 * row[x * 4 + 2];
    }
    return n > 0 ? sum / n : 0;
}

// The smaller of the two scales lets the whole picture fit: 640 x 480 in 1920 x 1080 has 3 and
// 2.25, so it becomes 1440 x 1080 with 240 free on each side. A very thin picture keeps at least
// one pixel, and one without a size gets the whole area.
PixelRect fitPicture(int pictureW, int pictureH, const PixelRect& area) {
    if (pictureW <= 0 || pictureH <= 0) return area;
    const double scale = std::min(double(area.w) / pictureW, double(area.h) / pictureH);
    const int w = std::max(1, int(std::lround(pictureW * scale)));
    const int h = std::max(1, int(std::lround(pictureH * scale)));
    return {area.x + (area.w - w) / 2, area.y + (area.h - h) / 2, w, h};
}

bool ArView::init(std::string& error) {
    program_ = linkProgram(kVertexShader, kFragmentShader, "camera picture", error);
    if (program_ == 0) return false;
    // Four corners in triangle strip order, covering the whole viewport.
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The vertex array remembers the buffer and this layout, so drawing needs to bind just the
    // array.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glGenTextures(1, &texture_);
    return true;
}

void ArView::destroy() {
    if (program_ != 0) glDeleteProgram(program_);
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    // With the names zeroed, a second call, such as the destructor's after an explicit one, makes
    // no GL calls. The zeroed texture size makes the next upload allocate storage again.
    program_ = vao_ = vbo_ = texture_ = 0;
    textureW_ = textureH_ = 0;
    uploaded_ = 0;
}

void ArView::update(bool arPage, const ar::CameraTrackingSource* tracking, const std::vector<std::string>& pageCards,
                    bool frozen, int language, size_t cameras) {
    const ar::CameraFrames* camera = tracking != nullptr ? tracking->camera() : nullptr;
    // Cleared ahead of the early returns, so that no old text remains and statusAt() matches
    // nothing until the line is drawn again.
    status_.clear();
    statusShown_ = false;
    tooDark_ = false;
    const auto say = [&](const std::string& en, const std::string& de) {
        status_ = language == 2 ? en : language == 1 ? de : en + " / " + de;
    };
    // Last frame's pointer may no longer be valid. The texture can still be drawn without it while
    // uploaded_ equals counter_.
    pixels_ = nullptr;
    if (camera == nullptr) {
        shown_ = false;
        counter_ = 0;
        // Without it a learner is left pointing at a card that nothing looks at.
        if (arPage && cameras == 0) say("No camera found", "Keine Kamera gefunden");
        return;
    }
    const std::string name = camera->cameraName();
    if (!camera->cameraAvailable()) {
        shown_ = false;
        say("Camera " + name + " is gone, looking for it", "Kamera " + name + " fehlt, wird gesucht");
        return;
    }
    // The picture the drawn pose belongs to; before the tracker reported, the camera's newest.
    ar::FrameView f = tracking->shownFrame();
    std::uint64_t counter = tracking->shownCounter();
    // Once the tracker is ready, an empty picture is not replaced by the camera's newest. The
    // earlier size, counter and shown_ then stand, and drawBackground() repeats the texture it
    // has.
    if (f.rgba == nullptr && !tracking->trackerReady()) {
        f = camera->currentFrame();
        counter = camera->frameCounter();
    }
    // The view is taken anew each frame: the same picture's buffer may have moved since.
    if (f.rgba != nullptr && f.width > 0 && f.height > 0) {
        pixels_ = f.rgba;
        width_ = f.width;
        height_ = f.height;
        counter_ = counter;
        shown_ = true;
        level_ = pictureLevel(f);
    }
    const int n = tracking->trackedCount(pageCards);
    if (!tracking->trackerReady())
        say("Camera " + name + ": no card tracker", "Kamera " + name + ": kein Kartentracker");
    else
        say("Camera " + name + ": " + cards(n, true), "Kamera " + name + ": " + cards(n, false));
    // No card found in a very dark picture: the learner can do something about that.
    tooDark_ = tracking->trackerReady() && n == 0 && shown_ && level_ < kTooDarkLevel;
    // For example, a mean of 30 with no card found is below the limit of 40 and adds the hint.
    // level_ is that of the last picture taken, which may be from an earlier frame.
    if (tooDark_)
        status_ += language == 2   ? " · Too dark: more light on the card"
                   : language == 1 ? " · Zu dunkel: mehr Licht auf die Karte"
                                   : " · Too dark: more light on the card / Zu dunkel: mehr Licht auf die Karte";
    if (frozen) status_ += language == 2 ? " (frozen)" : language == 1 ? " (eingefroren)" : " (frozen / eingefroren)";
    if (cameras > 1)
        status_ += language == 2   ? " · C: next camera"
                   : language == 1 ? " · C: nächste Kamera"
                                   : " · C: next camera / nächste Kamera";
}

void ArView::drawBackground() {
    if (!shown_ || program_ == 0 || texture_ == 0) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture_);
    // A picture is uploaded once, however many frames show it.
    if (uploaded_ != counter_ && pixels_ != nullptr) {
        // A camera's next picture of the same size overwrites the storage in place; it is shown
        // near its own size, so it has no smaller levels.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (width_ == textureW_ && height_ == textureH_) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Without clamping, linear filtering would blend the opposite edge into the picture's
            // border.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            textureW_ = width_;
            textureH_ = height_;
        }
        uploaded_ = counter_;
    }
    // The texture does not hold the chosen picture, as after forgetUpload() with no pixels at
    // hand, so nothing is drawn rather than an outdated one.
    if (uploaded_ != counter_) return;
    // With the depth test off the picture also writes no depth, so it cannot hide the 3D content
    // drawn after it.
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
}

void ArView::drawStatus(const PageLayout& layout, const std::vector<WindowRect>& controls) {
    // statusShown_ and statusSpot_ are what statusAt() tests clicks against, so both are set here,
    // where the line is placed.
    statusShown_ = !status_.empty();
    if (status_.empty()) return;
    // The smallest type the pages use, at the page's scale.
    const float size = std::max(12.0f, 36.0f * layout.page.scale);
    ImFont* font = ImGui::GetFont();
    // The narrower of window and page sets the wrap width, less 36: 400 and 1000 give 364. It does
    // not go below 80.
    const float wrap = std::max(80.0f, std::min(layout.window.x, layout.page.w) - 36);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, status_.c_str());
    // The extra 10 and 6 are the text's inset of 5 and 3 on both sides.
    const WindowRect spot = freeSpot(layout, extent.x + 10, extent.y + 6, controls);
    statusSpot_ = spot;
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled(ImVec2(spot.x0, spot.y0), ImVec2(spot.x1, spot.y1), IM_COL32(31, 41, 51, 200), 5);
    fg->AddText(font, size, ImVec2(spot.x0 + 5, spot.y0 + 3), IM_COL32(255, 255, 255, 255), status_.c_str(),
                nullptr, wrap);
}

}  // namespace sk::host::desktop
