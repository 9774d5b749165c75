// sk_layout_check: walks pages headless, in German and in English, as opened and after pressing
// each of their buttons and toggles (one at a time from a fresh page, then all in turn without
// leaving it), and reports every place where the page is not laid out as a learner can read it:
// controls or texts that overlap (unless one lies inside the other), two panels shown on top of
// each other, texts that do not fit their widget at their size (measured with the window's font
// and its text layout), and texts below the type scale's minimum. Objects tagged "DeveloperOnly"
// are left out. Exit code 0: nothing found; 1: offences (each printed); 2: the check could not run.
//   sk_layout_check [--assets DIR] [--pages NAME,NAME,...]   (all pages of the catalogue by default)
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ar/tracked_images.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/host/desktop/fonts.h"
#include "platform/host/desktop/text_layout.h"
#include "platform/host/headless/app_session.h"
#include "platform/host/headless/driver.h"
#include "platform/ui/type_scale.h"
#include "platform/ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using namespace sk;
using sk::ui::CanvasRect;

const char* const kDeveloperOnly = "DeveloperOnly";

std::string fmt(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", double(v));
    return buf;
}
std::string rectText(const CanvasRect& r) {
    return "@" + fmt(r.x) + "," + fmt(r.y) + " " + fmt(r.w) + "x" + fmt(r.h);
}

CanvasRect intersect(const CanvasRect& a, const CanvasRect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}
// Half a page pixel of slack: rectangles that only touch do not overlap.
constexpr float kSlack = 0.5f;
bool overlaps(const CanvasRect& a, const CanvasRect& b) {
    const CanvasRect i = intersect(a, b);
    return i.w > kSlack && i.h > kSlack;
}
bool contains(const CanvasRect& outer, const CanvasRect& inner) {
    return inner.x >= outer.x - kSlack && inner.y >= outer.y - kSlack &&
           inner.x + inner.w <= outer.x + outer.w + kSlack && inner.y + inner.h <= outer.y + outer.h + kSlack;
}
bool isAncestor(const Object* a, const Object* b) {
    for (const Object* p = b->parent(); p != nullptr; p = p->parent())
        if (p == a) return true;
    return false;
}

// What the page shows: widget objects in drawing order with their rectangles.
struct Item {
    const Object* object = nullptr;
    CanvasRect rect;     // as laid out
    CanvasRect visible;  // within the masks above it
    int order = 0;
    const ui::Text* text = nullptr;  // a non-empty text
    bool control = false;
    bool opaque = false;  // an opaque picture hides what lies under it
    bool picture = false;
};

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \n\t");
    return b == std::string::npos ? "" : s.substr(b);
}

void collect(const Object& o, std::optional<CanvasRect> clip, std::vector<Item>& out) {
    if (!o.activeSelf() || o.tag == kDeveloperOnly) return;
    const auto rect = ui::canvasRect(o);
    if (rect) {
        Item it;
        it.object = &o;
        it.rect = *rect;
        it.visible = clip ? intersect(*rect, *clip) : *rect;
        it.order = int(out.size());
        for (const auto& c : o.components()) {
            if (!c->enabled()) continue;
            if (auto* t = dynamic_cast<const ui::Text*>(c.get()); t != nullptr && !trimmed(t->text).empty())
                it.text = t;
            if (dynamic_cast<const ui::Selectable*>(c.get()) != nullptr) it.control = true;
            glm::vec4 colour(0);
            bool pic = false;
            if (auto* img = dynamic_cast<const ui::Image*>(c.get())) colour = img->color, pic = true;
            if (auto* raw = dynamic_cast<const ui::RawImage*>(c.get())) colour = raw->color, pic = true;
            if (pic) {
                it.picture = true;
                it.opaque = it.opaque || colour.a >= 0.99f;
            }
        }
        if (it.visible.w > 0 && it.visible.h > 0) out.push_back(it);
        if (o.get<ui::RectMask2D>() != nullptr) clip = clip ? intersect(*clip, *rect) : *rect;
    }
    for (const auto& child : o.children()) collect(*child, clip, out);
}

struct Offence {
    std::string what;
};

class Fonts {
public:
    bool load(const std::string& file, const fs::path& scenesDir) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) return false;
        ranges_ = host::desktop::glyphRanges(host::desktop::sceneCharacters(scenesDir));
        // The window bakes several sizes and scales the nearest; a text fits where it fits in each.
        for (float size : {22.0f, 34.0f, 52.0f}) {
            ImFont* f = atlas_.AddFontFromFileTTF(file.c_str(), size, nullptr,
                                                  reinterpret_cast<const ImWchar*>(ranges_.data()));
            if (f == nullptr) return false;
            fonts_.push_back(f);
        }
        return atlas_.Build();
    }
    const std::vector<ImFont*>& all() const { return fonts_; }

private:
    ImFontAtlas atlas_;
    std::vector<std::uint16_t> ranges_;
    std::vector<ImFont*> fonts_;
};

// The offences of the page as it is now.
std::vector<std::string> inspect(const Scene& scene, const Fonts& fonts) {
    std::vector<Item> items;
    for (const auto& root : scene.roots()) collect(*root, std::nullopt, items);
    auto occluded = [&](const Item& it) {
        for (const Item& o : items)
            if (o.order > it.order && o.opaque && !isAncestor(o.object, it.object) && o.object != it.object &&
                contains(o.visible, it.visible))
                return true;
        return false;
    };
    std::vector<const Item*> shown;
    for (const Item& it : items)
        if ((it.text != nullptr || it.control) && !occluded(it)) shown.push_back(&it);
    // A label without a rectangle of its own is its widget's: the widget stands for both.
    auto standsAlone = [](const Item& it) {
        return it.object->rect.present || it.object->parent() == nullptr ||
               !ui::canvasRect(*it.object->parent());
    };

    std::vector<std::string> out;
    auto name = [](const Item& it) { return it.object->path() + " " + rectText(it.rect); };
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const Item& a = *shown[i];
            const Item& b = *shown[j];
            if (!standsAlone(a) || !standsAlone(b)) continue;
            if (!overlaps(a.visible, b.visible) || contains(a.visible, b.visible) ||
                contains(b.visible, a.visible))
                continue;
            out.push_back("overlap: " + name(a) + " and " + name(b));
        }

    // Panels: pictures that hold texts or controls, smaller than their canvas (a page background is none).
    std::vector<const Item*> panels;
    for (const Item& it : items) {
        if (!it.picture || it.control) continue;
        const Object* root = it.object;
        while (root->parent() != nullptr) root = root->parent();
        const auto page = ui::canvasRect(*root);
        if (page && it.rect.w * it.rect.h >= 0.9f * page->w * page->h) continue;
        const bool holds = std::any_of(items.begin(), items.end(), [&](const Item& x) {
            return (x.text != nullptr || x.control) && isAncestor(it.object, x.object);
        });
        if (holds) panels.push_back(&it);
    }
    for (size_t i = 0; i < panels.size(); ++i)
        for (size_t j = i + 1; j < panels.size(); ++j) {
            const Item& a = *panels[i];
            const Item& b = *panels[j];
            if (isAncestor(a.object, b.object) || isAncestor(b.object, a.object) ||
                !overlaps(a.visible, b.visible))
                continue;
            out.push_back("panels on top of each other: " + name(a) + " and " + name(b));
        }

    for (const Item* it : shown) {
        if (it->text == nullptr) continue;
        const ui::Text& t = *it->text;
        const float size = float(t.fontSize);
        if (t.fontSize < ui::type::kMinimum) {
            out.push_back("text below the minimum size: " + name(*it) + " size " +
                          std::to_string(t.fontSize) + " < " + std::to_string(ui::type::kMinimum));
        }
        const auto in = host::desktop::textInsets(*it->object, it->rect.w, it->rect.h, size);
        const float width = it->rect.w - in.left - in.right;
        float widest = 0, height = 0, longest = 0;
        for (const ImFont* f : fonts.all()) {
            widest = std::max(widest, host::desktop::widestWord(*f, t.text, size));
            const auto block =
                host::desktop::layoutText(*f, t.text, size, std::max(1.0f, width), t.column() == 0);
            height = std::max(height, block.height);
            for (const auto& l : block.lines) longest = std::max(longest, l.indent + l.width);
        }
        if (widest > width + kSlack)
            out.push_back("text does not fit: " + name(*it) + " a word " + fmt(widest) + " px wide in " +
                          fmt(width) + " px (the window would shrink it)");
        else if (height > it->rect.h + kSlack || longest > width + kSlack)
            out.push_back("text clipped: " + name(*it) + " needs " + fmt(height) + " px of height, has " +
                          fmt(it->rect.h));
    }
    return out;
}

class Checker {
public:
    Checker(host::Options options, const Fonts& fonts) : options_(std::move(options)), fonts_(fonts) {}

    // Offences of one page in one language; each printed as it is found.
    int page(const std::string& name, int language) {
        lang_ = language == 1 ? "de" : "en";
        page_ = name;
        seen_.clear();
        leaving_.clear();
        offences_ = 0;
        options_.scene = name;
        session_ = std::make_unique<host::AppSession>(options_, true);
        null_.str("");
        driver_ = std::make_unique<host::Driver>(*session_, null_);
        run("setting Sprache " + std::to_string(language));
        // A page that moves on by itself (the start-up screen) is checked as it first shows.
        if (!fresh(true)) return offences_;
        check(tracked_ ? "with its cards tracked" : "after its first frames");
        // One at a time, each from a fresh page.
        const std::vector<std::string> first = pressables();
        for (const auto& path : first) {
            if (!fresh()) break;
            press(path, "after pressing " + path);
        }
        // All in turn, without leaving the page; what a press reveals joins the walk.
        if (!fresh()) return offences_;
        std::set<std::string> done;
        std::vector<std::string> trail;
        for (int step = 0; step < 200; ++step) {
            std::string next;
            for (const auto& p : pressables())
                if (!done.count(p) && !leaving_.count(p)) {
                    next = p;
                    break;
                }
            if (next.empty()) break;
            done.insert(next);
            trail.push_back(next);
            if (!press(next, "after pressing in turn " + joined(trail))) {
                trail.pop_back();
                // Back to where the walk was, without the button that left the page.
                if (!fresh()) break;
                for (const auto& p : trail) press(p, "");
            }
        }
        return offences_;
    }

private:
    static std::string joined(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
        return s;
    }
    void run(const std::string& line) { driver_->run(line, 0); }
    static std::string quote(const std::string& s) {
        std::string q = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') q += '\\';
            q += c;
        }
        return q + "\"";
    }
    Scene* scene() { return session_->runtime().scene(); }
    bool onPage() { return scene() != nullptr && scene()->name() == page_; }

    // The page built anew, one frame run, and its cards reported as tracked; false when the page
    // is gone by then.
    bool fresh(bool checkOpened = false) {
        session_->restart();
        driver_->frames(1);
        if (!onPage()) {
            std::cerr << "sk_layout_check: " << page_ << " could not be opened\n";
            ++offences_;
            return false;
        }
        if (checkOpened) check("as opened");
        std::vector<std::string> cards;
        scene()->visit([&](Object& o) {
            if (auto* m = o.get<ar::ARTrackedImageManager>(); m != nullptr && o.activeInHierarchy())
                cards.insert(cards.end(), m->referenceLibrary.begin(), m->referenceLibrary.end());
        });
        tracked_ = !cards.empty();
        if (!cards.empty()) {
            std::string line = "track";
            for (const auto& c : cards) line += " " + quote(c) + " tracking";
            run(line);
        }
        driver_->frames(1);
        if (checkOpened && !onPage())
            std::cerr << "sk_layout_check: " << page_ << " moves on to "
                      << (scene() != nullptr ? scene()->name() : std::string("no page")) << " by itself\n";
        return onPage();
    }

    // Shown, usable buttons and toggles a learner can reach, by path.
    std::vector<std::string> pressables() {
        std::vector<std::string> out;
        std::vector<Item> items;
        for (const auto& root : scene()->roots()) collect(*root, std::nullopt, items);
        for (const Item& it : items) {
            auto* sel = it.object->get<ui::Selectable>();
            if (sel == nullptr || !sel->usable() || sel->sliderValue()) continue;
            const bool hidden = std::any_of(items.begin(), items.end(), [&](const Item& o) {
                return o.order > it.order && o.opaque && !isAncestor(o.object, it.object) &&
                       contains(o.visible, it.visible);
            });
            if (!hidden) out.push_back(it.object->path());
        }
        return out;
    }

    // False when the press left the page.
    bool press(const std::string& path, const std::string& when) {
        run("click " + quote(path));
        driver_->frames(1);
        if (!onPage()) {
            leaving_.insert(path);
            return false;
        }
        if (!when.empty()) check(when);
        return true;
    }

    void check(const std::string& when) {
        for (const auto& o : inspect(*scene(), fonts_)) {
            // The same offence is told once per page and language, with the first state that shows it.
            if (!seen_.insert(o).second) continue;
            std::cout << page_ << " [" << lang_ << "] " << when << ": " << o << '\n';
            ++offences_;
        }
    }

    host::Options options_;
    const Fonts& fonts_;
    std::unique_ptr<host::AppSession> session_;
    std::unique_ptr<host::Driver> driver_;
    std::ostringstream null_;
    std::string page_, lang_;
    std::set<std::string> seen_, leaving_;
    int offences_ = 0;
    bool tracked_ = false;
};

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string w;
    while (std::getline(in, w, ','))
        if (!w.empty()) out.push_back(w);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    host::Options options;
    options.headless = true;
    options.echoLog = false;
    options.cameras = {"none"};
    std::string pages;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--assets" || a == "--pages") && i + 1 < argc) {
            (a == "--assets" ? options.assetsDir : pages) = argv[++i];
        } else {
            std::cerr << "usage: sk_layout_check [--assets DIR] [--pages NAME,NAME,...]\n";
            return 2;
        }
    }
    if (options.assetsDir.empty()) options.assetsDir = host::defaultAssetsDir();
    const fs::path scenes = fs::path(options.assetsDir) / "scenes";
    std::vector<std::string> catalogue;
    {
        const fs::path file = scenes / "catalogue.json";
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::cerr << "sk_layout_check: " << file.string() << " cannot be read\n";
            return 2;
        }
        try {
            const auto cat = nlohmann::json::parse(in, nullptr, true, true);
            for (const auto& [name, entry] : cat.at("scenes").items()) catalogue.push_back(name);
        } catch (const std::exception& e) {
            std::cerr << "sk_layout_check: " << file.string() << ": " << e.what() << '\n';
            return 2;
        }
    }
    std::vector<std::string> names = split(pages);
    if (names.empty()) names = catalogue;
    for (const auto& name : names)
        if (std::find(catalogue.begin(), catalogue.end(), name) == catalogue.end()) {
            std::string known;
            for (const auto& c : catalogue) known += (known.empty() ? "" : ", ") + c;
            std::cerr << "sk_layout_check: no page " << name << " in the catalogue (" << known << ")\n";
            return 2;
        }
    Fonts fonts;
    if (!fonts.load(SK_UI_FONT, scenes)) {
        std::cerr << "sk_layout_check: cannot load the window's font " << SK_UI_FONT << '\n';
        return 2;
    }
    const fs::path data = fs::temp_directory_path() / ("sk-layout-" + std::to_string(::getpid()));
    options.dataDir = data.string();
    int total = 0, failing = 0;
    try {
        Checker checker(options, fonts);
        for (const auto& name : names) {
            int n = 0;
            for (int language : {1, 2}) n += checker.page(name, language);
            total += n;
            failing += n > 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "sk_layout_check: " << e.what() << '\n';
        fs::remove_all(data);
        return 2;
    }
    fs::remove_all(data);
    std::cout << total << " offences on " << failing << " of " << names.size() << " pages\n";
    return total > 0 ? 1 : 0;
}
