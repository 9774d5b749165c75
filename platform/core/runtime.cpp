/*
 * Drives the controllers of one loaded scene, frame by frame. A scene is built by the catalogue,
 * installed by waking its active roots, and torn down before the next one takes its place. frame()
 * delivers queued events, starts and updates controllers, resumes routines, draws and only then
 * moves the clock on. The flags awoken_, enableCalled_ and started_ on a controller record which
 * hooks it has had, and are set before the hook is called. Hooks may add objects or start routines
 * while a list is walked, so the loops go by index and removals wait until the walk is over.
 */
#include "platform/core/runtime.h"

#include <algorithm>

#include "platform/ar/runtime_manager.h"
#include "platform/core/controller.h"
#include "platform/media/texture.h"
#include "platform/services/browser.h"
#include "platform/services/cameras.h"
#include "platform/services/platform_facts.h"
#include "platform/services/random.h"
#include "platform/services/settings_store.h"
#include "platform/ui/gui.h"

namespace sk {

namespace {

std::string describe(const Component* who) {
    if (who == nullptr) return "runtime";
    return std::string(who->typeName()) + " on '" + who->object().path() + "'";
}

// Time is a sum of rounded steps: sixty steps of 1/60 may add up to slightly under 1.0, and
// without this slack a one-second wait would last a frame longer.
constexpr double kTimeEpsilon = 1e-6;

// guard() for the frame's own passes: the hook is called directly, with no std::function between.
template <class Fn>
void callHook(Log& log, const Controller* who, const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        log.error(describe(who) + ", " + what + ": " + e.what());
    }
}

// Asked right before a hook is called, so a controller switched off by an earlier hook is passed
// over in the same pass.
bool runs(const Controller* c) { return c->enabled() && c->object().activeInHierarchy(); }

}  // namespace

RuntimeParts::RuntimeParts() = default;
RuntimeParts::RuntimeParts(RuntimeParts&&) noexcept = default;
RuntimeParts& RuntimeParts::operator=(RuntimeParts&&) noexcept = default;
RuntimeParts::~RuntimeParts() = default;

// Members initialise in the order the header declares them. parts_ and log_ come first because
// assets_, the seed callback and step_ read them.
Runtime::Runtime(RuntimeParts parts, Log& log)
    : parts_(std::move(parts)),
      log_(log),
      assets_(parts_.assetsRoot),
      random_(std::make_unique<services::Random>(parts_.seed, [this](std::uint64_t seed) {
          const std::string n = std::to_string(seed);
          log_.info("random seed " + n + (parts_.seedFromSystem ? " (--seed " + n + " repeats this run)" : ""));
      })),
      arManager_(std::make_unique<ar::RuntimeManager>(log)),
      arSession_(std::make_unique<ar::Session>()),
      gui_(std::make_unique<ui::Gui>()),
      step_(parts_.fixedStep) {
    // cameras() and frame() dereference the pointer without a test, so an object must stand here
    // even when the host gave none.
    if (!parts_.cameras)
    {
        services::CameraOptions none;
        none.hideReal = true;
        none.stepped = true;
        parts_.cameras = std::make_unique<services::Cameras>(std::move(none), log_);
    }
    // Controllers of the first scene wake before any frame() has run; this gives them a real step
    // to read.
    time_.unscaledDelta = step_;
    time_.deltaTime = step_;
}

// Runs in the body, while the members still exist, so onDisable hooks can use the runtime's
// services.
Runtime::~Runtime() { teardownScene(); }

void Runtime::setTimeScale(double scale) {
    // Written as a negation so that NaN, which fails every comparison, is refused along with
    // negative values.
    if (!(scale >= 0.0)) {
        log_.error("time scale must be 0 or more, not " + std::to_string(scale));
        return;
    }
    time_.timeScale = scale;
}

void Runtime::loadScene(const std::string& name) {
    if (!parts_.scenes->contains(name)) {
        const std::string like = parts_.scenes->sameIgnoringCase(name);
        log_.error("Scene '" + name + "' is not in the scene catalogue" +
                   (like.empty() ? "" : " (did you mean '" + like + "'?)") + "; staying on '" +
                   (scene_ ? scene_->name() : std::string()) + "'");
        return;
    }
    // A later request before the next frame replaces this one.
    pending_ = name;
}

bool Runtime::openFirstScene(const std::string& name) {
    if (!parts_.scenes->contains(name)) {
        log_.error("Scene '" + name + "' is not in the scene catalogue");
        return false;
    }
    try {
        installScene(parts_.scenes->build(name, *this));
    } catch (const std::exception& e) {
        log_.error("Scene '" + name + "' refused: " + e.what());
        return false;
    }
    return true;
}

void Runtime::applyPendingScene() {
    if (!pending_) return;
    const std::string name = *pending_;
    // Cleared before building, so a refused scene is not tried again each frame, and a switch
    // requested from the hooks below is kept for the next frame.
    pending_.reset();
    std::unique_ptr<Scene> next;
    try {
        // Built while the old scene still stands: if the build throws, the old one carries on
        // untouched.
        next = parts_.scenes->build(name, *this);
    } catch (const std::exception& e) {
        log_.error("Scene '" + name + "' refused: " + e.what());
        return;
    }
    teardownScene();
    // A page left paused must not freeze the next one.
    time_.timeScale = 1.0;
    installScene(std::move(next));
}

void Runtime::teardownScene() {
    if (!scene_) return;
    for (size_t i = 0; i < scene_->controllers().size(); ++i) {
        Controller* c = scene_->controllers()[i];
        if (c->enableCalled_) {
            c->enableCalled_ = false;
            guard(c, "onDisable", [c] { c->onDisable(); });
        }
    }
    // Routines and queued events may refer to controllers of this scene, so they go before it
    // does. This also drops events that the onDisable hooks have just posted.
    routines_.clear();
    events_.clear();
    scene_.reset();
}

void Runtime::installScene(std::unique_ptr<Scene> next) {
    // A camera connected while the last page showed is found on this one.
    parts_.cameras->relist();
    // Set before activation, so that scene() already gives the new scene inside awake and
    // onEnable.
    scene_ = std::move(next);
    for (size_t i = 0; i < scene_->roots().size(); ++i) {
        Object& root = *scene_->roots()[i];
        if (root.activeSelf()) activate(root);
    }
}

// Awake comes once in a controller's life, onEnable once per activation. Both run for one
// controller before the next is looked at, and parents come before their children.
void Runtime::activate(Object& root) {
    root.visit([this](Object& o) {
        if (!o.activeInHierarchy()) return;
        for (size_t i = 0; i < o.components().size(); ++i) {
            Component* comp = o.components()[i].get();
            if (!comp->isController()) continue;
            auto* c = static_cast<Controller*>(comp);
            if (!c->awoken_) {
                c->awoken_ = true;
                guard(c, "awake", [c] { c->awake(); });
            }
            if (c->enabled() && !c->enableCalled_) enableController(*c);
        }
    });
}

void Runtime::deactivate(Object& root) {
    root.visit([this](Object& o) {
        for (size_t i = 0; i < o.components().size(); ++i) {
            Component* comp = o.components()[i].get();
            if (!comp->isController()) continue;
            auto* c = static_cast<Controller*>(comp);
            if (c->enableCalled_) disableController(*c);
            // Stopped even when the controller was not enabled. disableController alone leaves
            // routines running.
            stopRoutines(*c);
        }
    });
}

void Runtime::enableController(Controller& c) {
    if (!c.awoken_) {
        c.awoken_ = true;
        guard(&c, "awake", [&c] { c.awake(); });
    }
    // If onEnable throws, the flag stays set, so the matching onDisable is still called later.
    c.enableCalled_ = true;
    guard(&c, "onEnable", [&c] { c.onEnable(); });
}

void Runtime::disableController(Controller& c) {
    if (!c.enableCalled_) return;
    c.enableCalled_ = false;
    guard(&c, "onDisable", [&c] { c.onDisable(); });
}

bool Runtime::guard(const Component* who, std::string_view what, FunctionRef<void()> fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        log_.error(describe(who) + ", " + std::string(what) + ": " + e.what());
    }
    return false;
}

// Only the object's activity counts, not whether the controller is enabled. With an inactive match
// first and an active one second, the second is returned; the first is used only if no active one
// exists and activeOnly is false.
Controller* Runtime::findController(std::string_view className, bool activeOnly) const {
    if (!scene_) return nullptr;
    Controller* fallback = nullptr;
    for (Controller* c : scene_->controllers()) {
        if (c->typeName() != className) continue;
        if (c->object().activeInHierarchy()) return c;
        if (fallback == nullptr) fallback = c;
    }
    return activeOnly ? nullptr : fallback;
}

RoutineHandle Runtime::startRoutine(Controller& owner, Routine routine) {
    // Taken before the routine is moved into the list. The caller gets this state even if the
    // routine finishes in its first step.
    auto state = routine.handle().promise().state;
    routines_.push_back(std::make_unique<RunningRoutine>(
        RunningRoutine{std::move(routine), &owner, owner.lifeToken(), -1}));
    RunningRoutine& r = *routines_.back();
    // Runs at once up to the first wait, inside the caller. That step may start further routines
    // and grow the vector; r stays valid because each entry has its own allocation.
    if (step(r)) r.finished = true;
    return state;
}

// Only marks them: the call may come from a routine that is being resumed, whose coroutine frame
// must not be destroyed beneath it. resumeRoutines() removes them.
void Runtime::stopRoutines(const Controller& owner) {
    for (auto& r : routines_)
        if (r->owner == &owner) r->finished = true;
}

bool Runtime::step(RunningRoutine& r) {
    auto h = r.routine.handle();
    auto& p = h.promise();
    r.lastResumedFrame = time_.frameCount;
    p.wait = Routine::WaitKind::None;
    p.other.reset();
    h.resume();
    // Checked before done(), since a routine that threw also stands at its final suspend point and
    // would pass for a normal end.
    if (p.error) {
        try {
            std::rethrow_exception(p.error);
        } catch (const std::exception& e) {
            log_.error(describe(r.owner) + ", routine: " + e.what());
        } catch (...) {
            log_.error(describe(r.owner) + ", routine: unknown failure");
        }
        p.state->done = true;
        return true;
    }
    if (h.done()) {
        p.state->done = true;
        return true;
    }
    if (p.wait == Routine::WaitKind::Frame) p.waitFrame = time_.frameCount;
    // Entered at time 2.0, a wait of 1.5 becomes 3.5. The clock is scaled, so at time scale 0 the
    // deadline does not come nearer.
    if (p.wait == Routine::WaitKind::Seconds) p.remaining += time_.time;  // now a deadline
    return false;
}

void Runtime::resumeRoutines() {
    // A routine resumes at most once a frame; one waiting on another resumes in the same pass
    // as soon as that one is done.
    bool progress = true;
    // If routine 0 waits on routine 1, the first pass skips 0 and finishes 1, and the second
    // resumes 0. The loop ends because lastResumedFrame bars a second resume within the frame.
    while (progress) {
        progress = false;
        for (size_t i = 0; i < routines_.size(); ++i) {
            RunningRoutine& r = *routines_[i];
            if (r.finished || r.ownerLife.expired() || r.lastResumedFrame == time_.frameCount) continue;
            auto& p = r.routine.handle().promise();
            bool ready = false;
            switch (p.wait) {
                case Routine::WaitKind::None: ready = true; break;
                case Routine::WaitKind::Frame: ready = time_.frameCount > p.waitFrame; break;
                case Routine::WaitKind::Seconds: ready = time_.time + kTimeEpsilon >= p.remaining; break;
                case Routine::WaitKind::Other: ready = !p.other || p.other->done; break;
            }
            if (!ready) continue;
            if (step(r)) r.finished = true;
            progress = true;
        }
    }
    std::erase_if(routines_, [](const auto& r) {
        if (r->finished || r->ownerLife.expired()) {
            // A stopped routine never reaches its own end, so it is marked done here; routines
            // waiting on it go on in the next frame.
            r->routine.handle().promise().state->done = true;
            return true;
        }
        return false;
    });
}

void Runtime::frame() {
    applyPendingScene();
    time_.unscaledDelta = step_;
    // With a step of 1/60 and a scale of 0.5 this is 1/120. It follows the scene switch, which
    // sets the scale back to 1.
    time_.deltaTime = step_ * time_.timeScale;

    // Events posted while these run wait for the next frame. The two queues trade places, so
    // neither gives up its storage.
    delivering_.swap(events_);
    for (size_t i = 0; i < delivering_.size(); ++i) guard(nullptr, "event", delivering_[i]);
    delivering_.clear();

    if (arReports_) arReports_();

    if (scene_) {
        // Index loops: a hook may add controllers to the scene, and they run in this pass too.
        auto& pending = scene_->unstarted_;
        bool anyStarted = false;
        for (size_t i = 0; i < pending.size(); ++i) {
            Controller* c = pending[i];
            // Inactive or disabled controllers stay in the list, so start comes in the first frame
            // in which they run.
            if (!runs(c)) continue;
            c->started_ = true;
            anyStarted = true;
            if ((c->frameHooks_ & frame_hooks::kStart) != 0) callHook(log_, c, "start", [c] { c->start(); });
        }
        if (anyStarted) std::erase_if(pending, [](const Controller* c) { return c->started_; });
        const auto& us = scene_->updating();
        for (size_t i = 0; i < us.size(); ++i) {
            Controller* c = us[i];
            // A controller added during this pass has not had start yet, so its first update comes
            // in the next frame.
            if (c->started_ && runs(c)) callHook(log_, c, "update", [c] { c->update(); });
        }
    }

    resumeRoutines();

    if (scene_) {
        const auto& as = scene_->advancing();
        for (size_t i = 0; i < as.size(); ++i)
            if (as[i]->isActiveAndEnabled()) as[i]->advance(time_.deltaTime, time_.unscaledDelta);
    }
    parts_.cameras->update();

    gui_->beginPass();
    if (scene_) {
        const auto& gs = scene_->drawing();
        for (size_t i = 0; i < gs.size(); ++i) {
            Controller* c = gs[i];
            if (c->started_ && runs(c)) callHook(log_, c, "onGui", [c] { c->onGui(); });
        }
    }
    gui_->endPass();

    if (draw_) draw_();
    // Pictures decode when first drawn or sampled, on any thread; their faults are logged here.
    for (auto& line : media::Texture::takeDecodeFailures()) log_.error(std::move(line));

    fingers_.endFrame(time_.unscaledDelta);
    // Advanced last, so the hooks and routines of one frame all see the same time and frame
    // number.
    time_.time += time_.deltaTime;
    time_.unscaledTime += time_.unscaledDelta;
    ++time_.frameCount;
    log_.flush();
}

}  // namespace sk
