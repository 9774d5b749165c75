/*
 * Writes the current page as text: a header line with scene, frame, time scale and AR state, then
 * the object tree, then what the immediate GUI drew. dumpPage starts dumpObject at each root of
 * the scene; dumpObject asks describes whether a branch has anything to tell, prints one line for
 * the object and goes on to its children. One string stream is passed down the recursion, so the
 * text comes out in tree order.
 */
#include "platform/host/headless/page_dump.h"

#include <cstdio>
#include <sstream>

#include "platform/ar/runtime_manager.h"
#include "platform/core/runtime.h"
#include "platform/ui/developer.h"
#include "platform/ui/gui.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

std::string fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", double(v));
    return buf;
}

// A plain container counts as soon as one descendant has something to say, so the path down to a
// widget stays readable.
bool describes(const Object& o) {
    for (const auto& c : o.components())
        if (!c->describe().empty()) return true;
    for (const auto& ch : o.children())
        if (describes(*ch)) return true;
    return false;
}

// Every line starts with two spaces plus two per level: depth 2 gives 6.
void dumpObject(const Object& o, int depth, std::ostringstream& out) {
    if (!describes(o)) return;
    out << std::string(size_t(depth) * 2 + 2, ' ') << o.name();
    if (o.tag == ui::kDeveloperOnlyTag) out << "  [developer]";
    // "(hidden)" marks the object that is itself switched off, "(not shown)" one that is on but
    // sits below one that is off.
    if (!o.activeSelf())
        out << "  (hidden)";
    else if (!o.activeInHierarchy())
        out << "  (not shown)";
    bool widget = false;
    for (const auto& c : o.components()) {
        auto d = c->describe();
        if (d.empty()) continue;
        widget = true;
        out << "  [" << d << (c->enabled() ? "" : ", off") << "]";
    }
    if (widget && o.rect.present) {
        if (auto r = ui::canvasRect(o))
            out << "  @" << fmt(r->x) << "," << fmt(r->y) << " " << fmt(r->w) << "x" << fmt(r->h);
    }
    out << '\n';
    for (const auto& ch : o.children()) dumpObject(*ch, depth + 1, out);
}

}  // namespace

std::string dumpPage(Runtime& runtime) {
    std::ostringstream out;
    Scene* scene = runtime.scene();
    out << "== page " << (scene != nullptr ? scene->name() : std::string("(none)")) << " | frame "
        << runtime.time().frameCount << " | time scale " << runtime.timeScale() << " | AR "
        << ar::toString(runtime.arManager().state()) << ", session "
        << (runtime.arSession().enabled() ? "enabled" : "disabled") << '\n';
    if (scene != nullptr)
        for (const auto& r : scene->roots()) dumpObject(*r, 0, out);
    const auto& items = runtime.gui().items();
    if (!items.empty()) {
        out << "  gui (" << runtime.gui().screenWidth() << "x" << runtime.gui().screenHeight() << "):\n";
        for (const auto& it : items) {
            out << "    " << (it.kind == ui::GuiItem::Kind::Picture ? "picture " : "text ") << '"' << it.text << "\" at "
                << fmt(it.rect.x) << "," << fmt(it.rect.y) << " size " << fmt(it.rect.w) << "x" << fmt(it.rect.h) << '\n';
        }
    }
    return out.str();
}

}  // namespace sk::host
