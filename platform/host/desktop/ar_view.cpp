#include "platform/host/desktop/ar_view.h"

#include <epoxy/gl.h>
#include <imgui.h>


#include "platform/ar/camera_tracking.h"
#include "platform/host/desktop/gl_program.h"
#include "platform/host/desktop/gpu_textures.h"
#include "platform/host/desktop/page_layout.h"

namespace sk::host::desktop {

namespace {

const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec2 scale;
out vec2 uv;
void main() {
    uv = vec2(corner.x * 0.5 + 0.5, 0.5 - corner.y * 0.5);  // picture rows run top to bottom
    gl_Position = vec4(corner * scale, 0.0, 1.0);
})";

const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
uniform sampler2D picture;
out vec4 colour;
void main() { colour = vec4(texture(picture, uv).rgb, 1.0); })";

}  // namespace

bool ArView::init(std::string& error) {
    program_ = linkProgram(kVertexShader, kFragmentShader, "camera picture", error);
    if (program_ == 0) return false;
    uScale_ = glGetUniformLocation(program_, "scale");
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    return true;
}

void ArView::destroy() {
    if (program_ != 0) glDeleteProgram(program_);
    if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    program_ = vao_ = vbo_ = 0;
}

void ArView::update(const ar::CameraTrackingSource* tracking) {
    const ar::CameraFrames* camera = tracking != nullptr ? tracking->camera() : nullptr;
    status_.clear();
    if (camera == nullptr) {
        shown_ = false;
        return;
    }
    if (!camera->cameraAvailable()) {
        shown_ = false;
        status_ = "camera " + camera->cameraName() + " is gone / Kamera " + camera->cameraName() + " fehlt";
        return;
    }
    if (camera->frameCounter() != counter_) {
        const ar::FrameView f = camera->currentFrame();
        if (f.rgba != nullptr && f.width > 0 && f.height > 0) {
            picture_.replace(f.width, f.height, {f.rgba, size_t(f.width) * size_t(f.height) * 4});
            counter_ = camera->frameCounter();
            shown_ = true;
        }
    }
    const int n = tracking->trackedCount();
    status_ = "camera " + camera->cameraName() + ": " + std::to_string(n) + (n == 1 ? " card" : " cards") +
              " tracked / " + std::to_string(n) + (n == 1 ? " Karte" : " Karten") + " erkannt";
    if (!tracking->trackerReady()) status_ = "camera " + camera->cameraName() + ": no card tracker / kein Kartentracker";
}

void ArView::drawBackground(GpuTextures& textures, int viewportWidth, int viewportHeight) {
    if (!shown_ || program_ == 0 || viewportWidth <= 0 || viewportHeight <= 0) return;
    const unsigned name = textures.get(&picture_);
    if (name == 0) return;
    // The picture's height fills the viewport, as the tracker's field of view assumes; the sides
    // are cut off or left over.
    const float sx = float(picture_.width()) / float(picture_.height()) * float(viewportHeight) / float(viewportWidth);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program_);
    glUniform2f(uScale_, sx, 1.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
}

void ArView::drawStatus(const PageLayout& layout) const {
    if (status_.empty()) return;
    const float size = 13;
    ImFont* font = ImGui::GetFont();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, status_.c_str());
    const ImVec2 p(layout.page.x + 10, layout.page.y + layout.page.h - extent.y - 10);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    fg->AddRectFilled(ImVec2(p.x - 5, p.y - 3), ImVec2(p.x + extent.x + 5, p.y + extent.y + 3), IM_COL32(31, 41, 51, 200), 5);
    fg->AddText(font, size, p, IM_COL32(255, 255, 255, 255), status_.c_str());
}

}  // namespace sk::host::desktop
