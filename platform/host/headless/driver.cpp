#include "platform/host/headless/driver.h"

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>

#include "platform/ar/runtime_manager.h"
#include "platform/core/controller.h"
#include "platform/host/headless/page_dump.h"
#include "platform/input/dispatch.h"
#include "platform/media/animator.h"
#include "platform/media/audio_source.h"
#include "platform/services/files.h"
#include "platform/services/settings_store.h"
#include "platform/services/url_fetch.h"
#include "platform/ui/gui.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace {

std::string num(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

bool parseDouble(const std::string& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

bool parseBool(const std::string& text, bool& out) {
    if (text == "true") return out = true, true;
    if (text == "false") return !(out = false);
    return false;
}

// Closest angle difference in degrees.
double angleGap(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

const std::vector<std::string> kActs = {"frames", "wait",  "load",    "click", "press", "release", "slide", "tap",
                                        "hover",  "unhover", "drag", "touch", "track", "untrack", "call",  "setting",
                                        "dump",   "screenshot", "restart", "clickat", "resize", "key", "framestats"};

}  // namespace

bool globMatch(const std::string& pattern, const std::string& text) {
    // Iterative wildcard match with backtracking to the last '*'.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool tokenize(const std::string& line, std::vector<std::string>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    const char e = line[i++];
                    word += e == 'n' ? '\n' : e;
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) {
                error = "unterminated string";
                return false;
            }
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return true;
}

void Driver::fail(const std::string& what) {
    ++failed_;
    out_ << "line " << line_ << ": " << what << '\n';
}

void Driver::check(bool ok, const std::string& expected, const std::string& found) {
    if (ok)
        pass();
    else
        fail("expected " + expected + ", found " + found);
}

void Driver::frames(int n) {
    for (int i = 0; i < n && !session_.runtime().quitRequested(); ++i) {
        // Simulated time: background reads finish between two frames, the same on every run.
        services::UrlFetch::settleAll(std::chrono::seconds(10));
        if (window_.frame)
            window_.frame();
        else
            session_.runtime().frame();
    }
}

bool Driver::resolve(const std::string& spec, Target& out, std::string& error) {
    Runtime& rt = session_.runtime();
    out = {};
    if (rt.scene() == nullptr) {
        error = "no page is loaded";
        return false;
    }
    if (!spec.empty() && spec[0] == '/') {
        out.object = rt.scene()->find(spec);
        if (out.object == nullptr) error = "no object at " + spec;
        return out.object != nullptr;
    }
    if (spec.size() < 2 || spec[0] != '@') {
        error = "a target is /Object/Path, @Class or @Class.field, not '" + spec + "'";
        return false;
    }
    std::string cls = spec.substr(1), field;
    int index = -1;
    if (auto dot = cls.find('.'); dot != std::string::npos) {
        field = cls.substr(dot + 1);
        cls = cls.substr(0, dot);
        if (auto br = field.find('['); br != std::string::npos && field.back() == ']') {
            try {
                index = std::stoi(field.substr(br + 1, field.size() - br - 2));
            } catch (...) {
                error = "bad index in " + spec;
                return false;
            }
            field = field.substr(0, br);
        }
    }
    Controller* c = rt.findController(cls, false);
    if (c == nullptr) {
        error = "no " + cls + " on page " + rt.scene()->name();
        return false;
    }
    if (field.empty()) {
        out.object = &c->object();
        return true;
    }
    const auto* info = session_.registry().find(cls);
    const auto* f = info != nullptr ? info->field(field) : nullptr;
    if (f == nullptr || !f->refs) {
        error = cls + " has no reference field '" + field + "'";
        return false;
    }
    auto refs = f->refs(*c);
    if (index < 0 && refs.size() == 1) index = 0;
    if (index < 0 || size_t(index) >= refs.size()) {
        error = spec + " names no item (the list has " + std::to_string(refs.size()) + ")";
        return false;
    }
    out.object = refs[size_t(index)].object;
    out.component = refs[size_t(index)].component;
    if (out.object == nullptr) error = spec + " is not set";
    return out.object != nullptr;
}

void Driver::run(const std::string& line, int number) {
    line_ = number;
    std::vector<std::string> w;
    std::string error;
    if (!tokenize(line, w, error)) return fail(error);
    if (w.empty()) return;
    if (w[0] == "expect") return expect(w);
    for (const auto& a : kActs)
        if (w[0] == a) return act(w);
    fail("unknown command '" + w[0] + "'");
}

void Driver::act(const std::vector<std::string>& w) {
    Runtime& rt = session_.runtime();
    const std::string& cmd = w[0];
    auto need = [&](size_t n, const char* usage) {
        if (w.size() == n) return true;
        fail(std::string("usage: ") + usage);
        return false;
    };
    if (cmd == "frames") {
        if (!need(2, "frames N")) return;
        double n = 0;
        if (!parseDouble(w[1], n) || n < 0 || n != std::floor(n)) return fail("frames takes a whole number");
        return frames(int(n));
    }
    if (cmd == "wait") {
        if (!need(2, "wait SECONDS")) return;
        double s = 0;
        if (!parseDouble(w[1], s) || s < 0) return fail("wait takes seconds");
        return frames(int(std::ceil(s / session_.options().dt - 1e-9)));
    }
    if (cmd == "load") {
        if (!need(2, "load SCENE")) return;
        rt.loadScene(w[1]);
        return frames(1);
    }
    if (cmd == "dump") {
        out_ << dumpPage(rt);
        return;
    }
    if (cmd == "restart") {
        session_.restart();
        if (window_.restarted) window_.restarted();
        return;
    }
    if (cmd == "screenshot") {
        if (!need(2, "screenshot FILE")) return;
        if (!window_.screenshot) return fail("screenshot needs the window host");
        if (auto error = window_.screenshot(w[1]); !error.empty()) return fail(error);
        return;
    }
    if (cmd == "framestats") {
        if (!window_.frameStats) return fail("framestats needs the window host");
        out_ << window_.frameStats() << '\n';
        return;
    }
    if (cmd == "key") {
        if (!need(2, "key NAME")) return;
        if (!window_.key) return fail("key needs the window host");
        if (auto error = window_.key(w[1]); !error.empty()) return fail(error);
        return frames(1);
    }
    if (cmd == "clickat" || cmd == "resize") {
        if (!need(3, cmd == "clickat" ? "clickat X Y" : "resize WIDTH HEIGHT")) return;
        double x = 0, y = 0;
        if (!parseDouble(w[1], x) || !parseDouble(w[2], y) || x != std::floor(x) || y != std::floor(y))
            return fail(cmd + " takes whole numbers of window pixels");
        const auto& hook = cmd == "clickat" ? window_.clickAt : window_.resize;
        if (!hook) return fail(cmd + " needs the window host");
        if (auto error = hook(int(x), int(y)); !error.empty()) return fail(error);
        return frames(1);
    }
    if (cmd == "setting") {
        if (!need(3, "setting KEY VALUE")) return;
        double v = 0;
        if (!parseDouble(w[2], v) || v != std::floor(v) || std::fabs(v) > 2147483647.0)
            return fail("setting takes a whole number");
        rt.settings().setInt(w[1], int(v));
        rt.settings().save();
        return;
    }
    if (cmd == "call") {
        if (w.size() < 2 || w.size() > 3) return fail("usage: call Class.Operation [ARG]");
        const auto dot = w[1].find('.');
        if (dot == std::string::npos) return fail("call needs Class.Operation");
        const std::string cls = w[1].substr(0, dot), op = w[1].substr(dot + 1);
        const auto* info = session_.registry().find(cls);
        const auto* opInfo = info != nullptr ? info->operation(op) : nullptr;
        if (opInfo == nullptr) return fail("no operation " + w[1]);
        Controller* c = rt.findController(cls, true);
        if (c == nullptr) return fail("no active " + cls + " on this page");
        auto arg = scene::parseArg(opInfo->arg, w.size() == 3 ? w[2] : std::string());
        if (!arg || (opInfo->arg == ArgKind::None && w.size() == 3) ||
            (opInfo->arg != ArgKind::None && w.size() != 3))
            return fail(w[1] + " takes " + toString(opInfo->arg));
        rt.guard(c, op, [&] { opInfo->call(*c, *arg); });
        return;
    }
    if (cmd == "track") {
        // Several IMAGE STATE pairs go into one report, in the order given.
        if (w.size() < 3 || w.size() % 2 == 0) return fail("usage: track IMAGE none|limited|tracking [IMAGE STATE ...]");
        for (size_t i = 1; i + 1 < w.size(); i += 2)
            if (!ar::parseTrackingState(w[i + 1])) return fail("a tracking state is none, limited or tracking");
        for (size_t i = 1; i + 1 < w.size(); i += 2) session_.tracking().track(w[i], *ar::parseTrackingState(w[i + 1]));
        return frames(1);
    }
    if (cmd == "untrack") {
        if (!need(2, "untrack IMAGE")) return;
        session_.tracking().untrack(w[1]);
        return frames(1);
    }
    if (cmd == "drag" || cmd == "touch")
        return fail("'" + cmd + "' is not available in this build yet");

    // The remaining commands act on a target.
    if (w.size() < 2) return fail("usage: " + cmd + " TARGET");
    Target t;
    std::string error;
    if (!resolve(w[1], t, error)) return fail(error);
    if (cmd == "tap" || cmd == "hover" || cmd == "unhover") {
        if (!need(2, "tap|hover|unhover TARGET")) return;
        input::sendPointerEvent(rt, *t.object,
                                cmd == "tap"     ? input::PointerEvent::Down
                                : cmd == "hover" ? input::PointerEvent::Enter
                                                 : input::PointerEvent::Exit);
        return frames(1);
    }
    // Usage first, then whether the widget can be reached: the same checks a window click makes.
    if (cmd == "click") {
        if (!need(2, "click TARGET")) return;
        if (!input::clickWidget(rt, t.object, error)) return fail(error);
        return frames(1);
    }
    if (cmd == "press" || cmd == "release") {
        if (!need(2, "press|release TARGET")) return;
        if (!input::pressWidget(rt, t.object, cmd == "press", error)) return fail(error);
        return frames(1);
    }
    if (cmd == "slide") {
        if (!need(3, "slide TARGET VALUE")) return;
        double v = 0;
        if (!parseDouble(w[2], v)) return fail("slide takes a number");
        if (!input::slideWidget(rt, t.object, float(v), error)) return fail(error);
        return frames(1);
    }
}

void Driver::expect(const std::vector<std::string>& w) {
    Runtime& rt = session_.runtime();
    if (w.size() < 2) return fail("usage: expect WHAT ...");
    const std::string& what = w[1];
    auto argc = [&](size_t lo, size_t hi, const char* usage) {
        if (w.size() >= lo && w.size() <= hi) return true;
        fail(std::string("usage: expect ") + usage);
        return false;
    };
    if (what == "scene") {
        if (!argc(3, 3, "scene NAME")) return;
        const std::string found = rt.scene() != nullptr ? rt.scene()->name() : "(none)";
        return check(found == w[2], "scene " + w[2], found);
    }
    if (what == "setting") {
        if (!argc(4, 4, "setting KEY V")) return;
        double v = 0;
        if (!parseDouble(w[3], v)) return fail("expect setting takes a whole number");
        const int found = rt.settings().getInt(w[2]);
        return check(double(found) == v, w[2] + " = " + w[3], std::to_string(found));
    }
    if (what == "timescale") {
        if (!argc(3, 3, "timescale V")) return;
        double v = 0;
        if (!parseDouble(w[2], v)) return fail("expect timescale takes a number");
        return check(std::fabs(rt.timeScale() - v) < 1e-6, "time scale " + w[2], num(rt.timeScale()));
    }
    if (what == "ar") {
        if (!argc(3, 3, "ar no-loader|initialised|deinitialised")) return;
        const std::string found(ar::toString(rt.arManager().state()));
        return check(found == w[2], "AR " + w[2], found);
    }
    if (what == "session") {
        if (!argc(3, 3, "session enabled|disabled")) return;
        const std::string found = rt.arSession().enabled() ? "enabled" : "disabled";
        return check(found == w[2], "session " + w[2], found);
    }
    if (what == "log" || what == "no-log") {
        if (!argc(3, 3, "log \"LINE\"")) return;
        const auto& lines = rt.log().lines();
        for (size_t i = logCursor_; i < lines.size(); ++i) {
            if (!globMatch(w[2], lines[i].text)) continue;
            if (what == "no-log") return fail("expected no log line \"" + w[2] + "\", found \"" + lines[i].text + "\"");
            logCursor_ = i + 1;
            return pass();
        }
        if (what == "no-log") return pass();
        std::string recent;
        for (size_t i = lines.size() > 5 ? std::max(logCursor_, lines.size() - 5) : logCursor_; i < lines.size(); ++i)
            recent += "\n    " + lines[i].text;
        return fail("expected log line \"" + w[2] + "\", found " + (recent.empty() ? "no new lines" : recent));
    }
    if (what == "gui" || what == "no-gui") {
        if (!argc(3, 3, "gui \"S\"")) return;
        for (const auto& it : rt.gui().items()) {
            if (it.kind == ui::GuiItem::Kind::Text && globMatch(w[2], it.text)) {
                if (what == "gui") return pass();
                return fail("expected no gui text \"" + w[2] + "\", found \"" + it.text + "\"");
            }
        }
        if (what == "no-gui") return pass();
        return fail("expected gui text \"" + w[2] + "\", found " + std::to_string(rt.gui().items().size()) + " items");
    }
    if (what == "file" || what == "no-file") {
        if (!argc(3, 3, "file PATH")) return;
        const std::filesystem::path rel(w[2]);
        for (const auto& part : rel)
            if (part == "..") return fail("a file path may not leave the data folder");
        const std::string full = session_.dataDir() + "/" + rel.relative_path().string();
        const bool exists = services::files::fileExists(full);
        return check(exists == (what == "file"), what == "file" ? "file " + w[2] : "no file " + w[2],
                     exists ? "it exists" : "none");
    }
    if (what == "browser") {
        if (!argc(3, 3, "browser \"URL\"")) return;
        const auto* opened = session_.openedAddresses();
        std::string found = "nothing opened";
        if (opened != nullptr && !opened->empty()) {
            for (const auto& a : *opened)
                if (globMatch(w[2], a)) return pass();
            found = opened->back();
        }
        return fail("expected browser at \"" + w[2] + "\", found " + found);
    }
    if (what == "quit") return check(rt.quitRequested(), "quit", "still running");

    // Checks on a target.
    if (w.size() < 3) return fail("usage: expect " + what + " TARGET ...");
    Target t;
    std::string error;
    if (!resolve(w[2], t, error)) return fail(error);
    if (what == "text") {
        if (!argc(4, 4, "text TARGET \"S\"")) return;
        ui::Text* text = t.component != nullptr ? dynamic_cast<ui::Text*>(t.component) : nullptr;
        if (text == nullptr) {
            auto texts = t.object->getInChildren<ui::Text>();
            if (!texts.empty()) text = texts.front();
        }
        if (text == nullptr) return fail("no text at " + w[2]);
        return check(globMatch(w[3], text->text), "text \"" + w[3] + "\"", "\"" + text->text + "\"");
    }
    if (what == "active") {
        if (!argc(4, 4, "active TARGET true|false")) return;
        bool v = false;
        if (!parseBool(w[3], v)) return fail("expect active takes true or false");
        return check(t.object->activeSelf() == v, w[2] + " active " + w[3], t.object->activeSelf() ? "true" : "false");
    }
    if (what == "usable") {
        if (!argc(4, 4, "usable TARGET true|false")) return;
        bool v = false;
        if (!parseBool(w[3], v)) return fail("expect usable takes true or false");
        ui::Selectable* sel = input::selectableAt(t.object);
        if (sel == nullptr) return fail("no button, toggle or slider at " + w[2]);
        return check(sel->interactable == v, w[2] + " usable " + w[3], sel->interactable ? "true" : "false");
    }
    if (what == "slider") {
        if (!argc(4, 5, "slider TARGET V [EPS]")) return;
        double v = 0, eps = 1e-4;
        if (!parseDouble(w[3], v) || (w.size() == 5 && !parseDouble(w[4], eps))) return fail("expect slider takes numbers");
        ui::Selectable* sel = input::selectableAt(t.object);
        auto value = sel != nullptr ? sel->sliderValue() : std::nullopt;
        if (!value) return fail("no slider at " + w[2]);
        return check(std::fabs(double(*value) - v) <= eps, "slider " + w[3], num(*value));
    }
    if (what == "scale" || what == "position" || what == "rotation") {
        if (!argc(6, 7, "scale|position|rotation TARGET X Y Z [EPS]")) return;
        double x = 0, y = 0, z = 0, eps = 1e-3;
        if (!parseDouble(w[3], x) || !parseDouble(w[4], y) || !parseDouble(w[5], z) ||
            (w.size() == 7 && !parseDouble(w[6], eps)))
            return fail("expect " + what + " takes numbers");
        glm::vec3 v = what == "scale"      ? t.object->transform.localScale
                      : what == "position" ? t.object->worldPosition()
                                           : quatToEuler(t.object->worldRotation());
        bool ok = true;
        const double want[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            double gap = what == "rotation" ? angleGap(v[i], want[i]) : std::fabs(v[i] - want[i]);
            ok = ok && gap <= eps;
        }
        return check(ok, what + " " + w[3] + " " + w[4] + " " + w[5],
                     num(v.x) + " " + num(v.y) + " " + num(v.z));
    }
    if (what == "state") {
        if (!argc(4, 6, "state TARGET \"STATE\" [NT [EPS]]")) return;
        auto* anim = t.object->get<media::Animator>();
        if (anim == nullptr) return fail("no animator on " + w[2]);
        double nt = 0, eps = 0.02;
        if ((w.size() >= 5 && !parseDouble(w[4], nt)) || (w.size() == 6 && !parseDouble(w[5], eps)))
            return fail("expect state takes numbers after the state");
        const std::string state = anim->currentState();
        const double found = anim->normalizedTime();
        const bool ok = state == w[3] && (w.size() < 5 || std::fabs(found - nt) <= eps);
        return check(ok, "state \"" + w[3] + "\"" + (w.size() >= 5 ? " at " + w[4] : std::string()),
                     "\"" + state + "\" at " + num(found));
    }
    if (what == "playing") {
        if (!argc(4, 4, "playing TARGET true|false")) return;
        bool v = false;
        if (!parseBool(w[3], v)) return fail("expect playing takes true or false");
        auto* source = t.object->get<media::AudioSource>();
        if (source == nullptr) return fail("no audio source or video player on " + w[2]);
        return check(source->isPlaying() == v, w[2] + " playing " + w[3], source->isPlaying() ? "true" : "false");
    }
    if (what == "frame") return fail("'expect frame' is not available in this build yet");
    fail("unknown check '" + what + "'");
}

int Driver::finish() {
    out_ << passed_ << " passed, " << failed_ << " failed\n";
    return failed_ == 0 ? 0 : 1;
}

}  // namespace sk::host
