// Commands and checks on canvas widgets beyond clicks and slides: scrolling a scroll bar's panel,
// a toggle's state and a widget's rectangle.
#include <cmath>

#include "platform/core/runtime.h"
#include "platform/core/scene.h"
#include "platform/host/headless/commands.h"
#include "platform/input/dispatch.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

bool within(const Object* o, const Object* ancestor) {
    for (; o != nullptr; o = o->parent())
        if (o == ancestor) return true;
    return false;
}

// The scroll bar at the target, or the one whose viewport holds it.
ui::Scrollbar* scrollbarFor(Driver& d, Object* target) {
    if (auto* bar = dynamic_cast<ui::Scrollbar*>(input::selectableAt(target))) return bar;
    ui::Scrollbar* found = nullptr;
    if (Scene* scene = d.runtime().scene())
        scene->visit([&](Object& o) {
            auto* bar = o.get<ui::Scrollbar>();
            if (found == nullptr && bar != nullptr && bar->viewportObject() != nullptr &&
                within(target, bar->viewportObject()))
                found = bar;
        });
    return found;
}

// scroll TARGET AMOUNT: the wheel over a panel, AMOUNT page pixels towards the content's end
// (negative: back towards its top).
void scrollCmd(Driver& d, const Words& a, const Target& t) {
    double amount = 0;
    if (!parseDouble(a[1], amount) || !std::isfinite(amount))
        return d.fail("scroll takes a number of pixels");
    ui::Scrollbar* bar = scrollbarFor(d, t.object);
    if (bar == nullptr) return d.fail("no scroll bar at or around " + shortened(a[0]));
    if (!bar->usable())
        return d.fail("the scroll bar " + bar->object().path() + " is not usable or not shown");
    bar->scrollBy(float(amount));
    d.frames(1);
}

void toggleCheck(Driver& d, const Words& a, const Target& t) {
    bool want = false;
    if (a[1] != "on" && a[1] != "off") return d.fail("expect toggle takes on or off");
    want = a[1] == "on";
    auto* toggle = dynamic_cast<ui::Toggle*>(input::selectableAt(t.object));
    if (toggle == nullptr) return d.fail("no toggle at " + shortened(a[0]));
    d.check(toggle->isOn() == want, "toggle " + a[1], toggle->isOn() ? "on" : "off");
}

// expect rect TARGET X Y W H [EPS]: the rectangle as dump prints it, in the canvas' pixels.
void rectCheck(Driver& d, const Words& a, const Target& t) {
    double v[5] = {0, 0, 0, 0, 0.5};
    for (size_t i = 1; i < a.size(); ++i)
        if (!parseDouble(a[i], v[i - 1])) return d.fail("expect rect takes X Y W H and a tolerance");
    const auto r = ui::canvasRect(*t.object);
    if (!r) return d.fail(shortened(a[0]) + " is not on a canvas");
    const bool ok = std::fabs(r->x - v[0]) <= v[4] && std::fabs(r->y - v[1]) <= v[4] &&
                    std::fabs(r->w - v[2]) <= v[4] && std::fabs(r->h - v[3]) <= v[4];
    d.check(ok, "rect " + num(v[0]) + "," + num(v[1]) + " " + num(v[2]) + "x" + num(v[3]),
            num(r->x) + "," + num(r->y) + " " + num(r->w) + "x" + num(r->h));
}

}  // namespace

void addWidgetCommands(CommandTable& table) {
    table.commands.push_back({"scroll", "scroll TARGET AMOUNT", 2, 2, true, scrollCmd,
                              "scroll the panel at TARGET by AMOUNT page pixels, as the wheel does"});
    table.checks.push_back({"toggle", "toggle TARGET on|off", 2, 2, true, toggleCheck, "the toggle at TARGET is on or off"});
    table.checks.push_back({"rect", "rect TARGET X Y W H [EPS]", 5, 6, true, rectCheck,
                            "the widget's rectangle as dump prints it, within EPS"});
}

}  // namespace sk::host
