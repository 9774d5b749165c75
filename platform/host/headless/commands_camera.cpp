// The checks on pictures and cameras: the image source an image shows, and whether the camera
// texture a raw image shows runs.
#include "platform/host/headless/commands.h"
#include "platform/media/camera_texture.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

// Prefers the component the target names and otherwise asks the object for a W. A null component
// is fine, since dynamic_cast of null gives null.
template <class W>
W* widgetAt(const Target& t) {
    if (auto* w = dynamic_cast<W*>(t.component)) return w;
    return t.object != nullptr ? t.object->get<W>() : nullptr;
}

// Checks the size and pivot of the sprite that image->source() returns. An image without a source
// fails, and the message names the whole picture it holds, if there is one.
void pictureCheck(Driver& d, const Words& a, const Target& t) {
    double w = 0, h = 0;
    if (!parseDouble(a[1], w) || !parseDouble(a[2], h))
        return d.fail("expect picture takes a width and a height");
    const auto* image = widgetAt<ui::Image>(t);
    if (image == nullptr) return d.fail("no image at " + a[0]);
    const media::Sprite* s = image->source();
    if (s == nullptr)
        return d.fail("expected an image source of " + a[1] + " x " + a[2] + " at " + a[0] + ", found " +
                      (image->sprite != nullptr ? "the whole picture " + image->sprite->name : "no picture"));
    // The z and w of the rect hold width and height. The comparison is exact, so the typed doubles
    // are narrowed to float first; a width such as 0.1 would otherwise never equal its stored
    // float. The pivot must be exactly (0, 0) too, though the command takes no words for it.
    const bool ok = s->rect.z == float(w) && s->rect.w == float(h) && s->pivot == glm::vec2(0.0f);
    d.check(ok, a[1] + " x " + a[2] + " with its pivot at (0, 0)",
            num(s->rect.z) + " x " + num(s->rect.w) + " with its pivot at (" + num(s->pivot.x) + ", " +
                num(s->pivot.y) + ")");
}

void cameraCheck(Driver& d, const Words& a, const Target& t) {
    // The state word is checked before the target, because the comparison further down would treat
    // any word other than "running" as "stopped".
    if (a[1] != "running" && a[1] != "stopped") return d.fail("expect camera takes running or stopped");
    const auto* raw = widgetAt<ui::RawImage>(t);
    if (raw == nullptr) return d.fail("no raw image at " + a[0]);
    // The cast gives null both for no texture and for a texture of another kind; the failure
    // message tells the two apart.
    const auto* camera = dynamic_cast<const media::CameraTexture*>(raw->texture);
    if (camera == nullptr)
        return d.fail("expected a camera texture at " + a[0] + ", found " +
                      (raw->texture != nullptr ? "the picture " + raw->texture->name : "no texture"));
    d.check(camera->isRunning() == (a[1] == "running"), "camera " + a[1],
            camera->isRunning() ? "running" : "stopped");
}

}  // namespace

// Both rows need a resolved target, as their handlers read the widget from it.
void addCameraChecks(CommandTable& table) {
    auto& c = table.checks;
    c.push_back({"picture", "picture TARGET W H", 3, 3, true, pictureCheck,
                 "the image on TARGET shows a picture W x H"});
    c.push_back({"camera", "camera TARGET running|stopped", 2, 2, true, cameraCheck,
                 "the camera texture shown by the raw image on TARGET"});
}

}  // namespace sk::host
