// Gestures in scripted sessions: a pointer dragged on a 3D object, fingers on the screen, and the
// checks on what they change (a renderer's material, a selectable's selection); in the window,
// the same gestures as SDL events (mouse drag, touch fingers, Ctrl + wheel).
#include <cmath>

#include "platform/core/runtime.h"
#include "platform/host/headless/commands.h"
#include "platform/input/dispatch.h"
#include "platform/input/fingers.h"
#include "platform/input/selectable.h"
#include "platform/media/renderer.h"
#include "platform/ui/gui.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

glm::vec2 screenSize(Runtime& rt) { return {float(rt.gui().screenWidth()), float(rt.gui().screenHeight())}; }

// Whether a screen point lies on a shown widget that catches the pointer. Headless, the screen is
// the page's canvas at its reference size.
bool overGui(const Scene& scene, glm::vec2 screen) {
    bool hit = false;
    scene.visit([&](Object& o) {
        // The visit goes on after a hit, so later objects are skipped here and cannot overwrite
        // the result.
        if (hit || !o.activeInHierarchy()) return;
        if (o.get<ui::Selectable>() == nullptr && o.get<ui::Image>() == nullptr && o.get<ui::RawImage>() == nullptr)
            return;
        // The left and top edges belong to the widget, the right and bottom ones do not: with x 10
        // and w 20, a point at 10 hits and one at 30 misses, so widgets side by side never both
        // claim a point on their shared edge.
        if (auto r = ui::canvasRect(o))
            hit = screen.x >= r->x && screen.x < r->x + r->w && screen.y >= r->y && screen.y < r->y + r->h;
    });
    return hit;
}

// Holds the pointer down for N frames, one by default, sending a Down event first and then a Drag
// event before each frame runs. The axes carry the movement per frame, so DX 2 over 5 frames
// amounts to 10 axis units, not 2.
void dragCmd(Driver& d, const Words& a, const Target& t) {
    double dx = 0, dy = 0;
    int n = 1;
    if (!parseDouble(a[1], dx) || !parseDouble(a[2], dy)) return d.fail("drag takes axis units DX DY");
    // The range is checked before n is used, so a count of 0 or a fraction is refused instead of
    // running no frames.
    if (a.size() == 4 && (!parseCount(a[3], kMaxFrames, n) || n < 1))
        return d.fail("drag takes a whole number of frames from 1 to " + num(kMaxFrames));
    Runtime& rt = d.runtime();
    // Without a collider the pointer cannot reach the object: the frames run, nothing is dragged.
    const bool reaches = input::touchable(*t.object);
    if (reaches) input::sendPointerEvent(rt, *t.object, input::PointerEvent::Down);
    const glm::vec2 axes{float(dx), float(dy)};
    for (int i = 0; i < n && !rt.quitRequested(); ++i) {
        input::Pointer& p = rt.pointer();
        p.held = true;
        p.axes = axes;
        // Axis units are pixels times sensitivity, so dividing turns them back into pixels: at
        // sensitivity 0.1, an axis value of 2 moves the position by 20. A sensitivity of zero
        // leaves the position where it is and avoids the division.
        if (p.sensitivity > 0) p.position += axes / p.sensitivity;
        if (reaches && rt.scene() == &t.object->scene()) input::sendPointerEvent(rt, *t.object, input::PointerEvent::Drag);
        d.frames(1);
    }
    // The pointer outlives this command, so the button and the movement are cleared here;
    // otherwise the frames of later commands would go on dragging.
    rt.pointer().held = false;
    rt.pointer().axes = glm::vec2(0.0f);
}

// Takes the complete set of fingers now on the screen: the pair at position i is finger i. Indexes
// past the list are lifted, known ones move and new ones land. With no arguments all fingers are
// lifted. The order matters: lifts and taps come first, then the pinch, then the axes from the old
// position, and only then the new positions.
void touchCmd(Driver& d, const Words& a, const Target&) {
    if (a.size() % 2 != 0) return d.fail("usage: touch [X1 Y1 X2 Y2 ...] (pixels, in pairs)");
    std::vector<glm::vec2> points;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        double x = 0, y = 0;
        if (!parseDouble(a[i], x) || !parseDouble(a[i + 1], y)) return d.fail("touch takes screen pixels");
        points.emplace_back(float(x), float(y));
    }
    Runtime& rt = d.runtime();
    input::Fingers& fingers = rt.fingers();
    // Counted before the lifts below, so that going from one finger to two starts a pinch, while
    // going from two to three does not start another.
    const size_t wereDown = fingers.all().size();
    // Fingers beyond the new list are lifted; a short, still one was a tap.
    std::vector<input::Finger> lifted;
    // The records are copied out first, because lifting changes the set being walked and the tap
    // test still needs each finger's data after it is gone.
    for (const auto& f : fingers.all())
        if (f.index >= int(points.size())) lifted.push_back(f);
    for (const auto& f : lifted) {
        fingers.up(f.index);
        // A finger that landed on a widget belongs to the interface, so lifting it does not change
        // the selection in the scene behind.
        if (!input::isTap(f) || f.startedOverGui || rt.scene() == nullptr) continue;
        auto hit = input::raycastScreen(*rt.scene(), f.screenPosition, screenSize(rt));
        // A tap that hits nothing is passed on too, as a null object.
        input::tapSelect(rt, hit ? hit->object : nullptr);
    }
    // Two fingers landing start a pinch on the model beneath them.
    if (wereDown < 2 && points.size() >= 2) {
        // The pinch is aimed at the mean of the points: (100, 200) and (300, 400) give (200, 300),
        // which may lie on an object that neither finger touches.
        glm::vec2 centre(0.0f);
        for (const auto& q : points) centre += q;
        input::pinchSelect(rt, centre / float(points.size()), screenSize(rt));
    }
    input::Pointer& p = rt.pointer();
    const input::Finger* first = fingers.find(0);
    // Movement is taken from the first finger alone and must be computed before the loop below
    // stores its new position, or it would be zero. At sensitivity 0.5, going from x 100 to 140
    // gives an axis value of 20. A finger that has just landed has no earlier position and gives
    // no movement.
    p.axes = first != nullptr && !points.empty() ? (points[0] - first->screenPosition) * p.sensitivity : glm::vec2(0.0f);
    for (size_t i = 0; i < points.size(); ++i) {
        const int index = int(i);
        // A finger that cannot be moved is not down yet, so it lands here. Whether it started over
        // a widget is settled at this moment and read again when it is lifted.
        if (!fingers.move(index, points[i]))
            fingers.down(index, points[i], rt.scene() != nullptr && overGui(*rt.scene(), points[i]));
    }
    p.held = !points.empty();
    if (!points.empty()) p.position = points[0];
    d.frames(1);
    // Only the movement is cleared after the frame; held and position stay, since the fingers
    // remain down until the next touch.
    p.axes = glm::vec2(0.0f);
}

void materialCheck(Driver& d, const Words& a, const Target& t) {
    // A target given through a reference field may name the renderer itself, and that one wins;
    // otherwise the renderer is looked up on the object.
    auto* r = t.component != nullptr ? dynamic_cast<media::Renderer*>(t.component) : nullptr;
    if (r == nullptr) r = t.object->get<media::Renderer>();
    if (r == nullptr) return d.fail("no renderer on " + a[0]);
    const std::string& found = r->material().name;
    d.check(found == a[1], "material \"" + a[1] + "\"", "\"" + found + "\"");
}

void selectedCheck(Driver& d, const Words& a, const Target& t) {
    bool v = false;
    if (!parseBool(a[1], v)) return d.fail("expect selected takes true or false");
    auto* s = t.object->get<input::SelectableObject>();
    if (s == nullptr) return d.fail("no selectable on " + a[0]);
    // The expected text repeats the word from the script, while the comparison uses its parsed
    // value.
    d.check(s->isSelected == v, a[0] + " selected " + a[1], s->isSelected ? "true" : "false");
}

// Window pixels for the window-only gesture commands.
bool windowPixels(Driver& d, const Words& a, size_t from, size_t count, const char* name, std::vector<int>& out) {
    out.clear();
    for (size_t i = from; i < from + count; ++i) {
        int v = 0;
        if (!parseCount(a[i], 1e5, v)) {
            d.fail(std::string(name) + " takes whole numbers of window pixels");
            return false;
        }
        out.push_back(v);
    }
    return true;
}

template <class Hook, class... A>
bool windowHook(Driver& d, const Hook& hook, const char* name, A&&... args) {
    if (!hook) {
        d.fail(std::string(name) + " needs the window host");
        return false;
    }
    if (auto error = hook(std::forward<A>(args)...); !error.empty()) {
        d.fail(error);
        return false;
    }
    return true;
}

// Plays a whole mouse drag: move to the start, press, N moves, release, with a frame after each
// step so that the app sees them one at a time. A full run takes N + 3 frames, 13 with the default
// of 10.
void dragAtCmd(Driver& d, const Words& a, const Target&) {
    std::vector<int> p;
    int n = 10;
    if (!windowPixels(d, a, 0, 4, "dragat", p)) return;
    if (a.size() == 5 && (!parseCount(a[4], 10000, n) || n < 1))
        return d.fail("dragat takes a whole number of frames from 1 to 10000");
    const auto& hook = d.window().mouseAt;
    // The pointer arrives first, so the press itself carries no movement.
    if (!windowHook(d, hook, "dragat", std::string("move"), p[0], p[1])) return;
    d.frames(1);
    if (!windowHook(d, hook, "dragat", std::string("down"), p[0], p[1])) return;
    d.frames(1);
    for (int i = 1; i <= n; ++i) {
        // Each point is computed from the start, not from the previous point, so rounding does not
        // add up and the last step lands exactly on the end. From 100 to 105 in 2 steps gives 103,
        // then 105.
        const int x = p[0] + int(std::lround(double(p[2] - p[0]) * i / n));
        const int y = p[1] + int(std::lround(double(p[3] - p[1]) * i / n));
        if (!windowHook(d, hook, "dragat", std::string("move"), x, y)) return;
        d.frames(1);
    }
    if (windowHook(d, hook, "dragat", std::string("up"), p[2], p[3])) d.frames(1);
}

void pointAtCmd(Driver& d, const Words& a, const Target&) {
    std::vector<int> p;
    if (windowPixels(d, a, 0, 2, "pointat", p) && windowHook(d, d.window().mouseAt, "pointat", std::string("move"), p[0], p[1]))
        d.frames(1);
}

void touchAtCmd(Driver& d, const Words& a, const Target&) {
    if (a.size() % 2 != 0) return d.fail("usage: touchat [X1 Y1 X2 Y2 ...] (window pixels, in pairs)");
    std::vector<int> p;
    // With no arguments this succeeds with an empty list, and the hook then lifts all the fingers.
    if (!windowPixels(d, a, 0, a.size(), "touchat", p)) return;
    std::vector<std::pair<int, int>> fingers;
    for (size_t i = 0; i + 1 < p.size(); i += 2) fingers.emplace_back(p[i], p[i + 1]);
    if (windowHook(d, d.window().touchAt, "touchat", fingers)) d.frames(1);
}

void wheelAtCmd(Driver& d, const Words& a, const Target&) {
    std::vector<int> p;
    double clicks = 0;
    if (!windowPixels(d, a, 0, 2, "wheelat", p)) return;
    // Comparing with the floor refuses fractions and NaN, and the limit refuses infinity, so the
    // conversion to int below is exact.
    if (!parseDouble(a[2], clicks) || clicks != std::floor(clicks) || std::fabs(clicks) > 100)
        return d.fail("wheelat takes a whole number of wheel clicks from -100 to 100");
    if (windowHook(d, d.window().wheelAt, "wheelat", p[0], p[1], int(clicks))) d.frames(1);
}

}  // namespace

// The two numbers in a row are the least and the most arguments, TARGET included; -1 sets no upper
// limit. With true, the driver resolves the first argument before the handler runs, so a[0] is the
// target's text and the values start at a[1]. Handlers index their arguments without checking the
// size, so lowering a minimum means changing the handler too.
void addGestureCommands(CommandTable& table) {
    auto& c = table.commands;
    c.push_back({"drag", "drag TARGET DX DY [FRAMES]", 3, 4, true, dragCmd,
                 "hold the pointer on a 3D object, moving DX, DY axis units each frame"});
    c.push_back({"touch", "touch [X1 Y1 X2 Y2 ...]", 0, -1, false, touchCmd,
                 "fingers on the screen at page pixels, held until the next touch"});
    c.push_back({"dragat", "dragat X1 Y1 X2 Y2 [FRAMES]", 4, 5, false, dragAtCmd,
                 "drag the mouse between window points over FRAMES frames (window only)"});
    c.push_back({"pointat", "pointat X Y", 2, 2, false, pointAtCmd,
                 "move the mouse to a window point (window only)"});
    c.push_back({"touchat", "touchat [X1 Y1 X2 Y2 ...]", 0, -1, false, touchAtCmd,
                 "touch-screen fingers at window points (window only)"});
    c.push_back({"wheelat", "wheelat X Y CLICKS", 3, 3, false, wheelAtCmd,
                 "Ctrl + mouse wheel at a window point (window only)"});
    auto& k = table.checks;
    k.push_back({"material", "material TARGET \"NAME\"", 2, 2, true, materialCheck,
                 "the material the renderer on TARGET draws with"});
    k.push_back({"selected", "selected TARGET true|false", 2, 2, true, selectedCheck,
                 "the gesture library's selection of TARGET"});
}

}  // namespace sk::host
