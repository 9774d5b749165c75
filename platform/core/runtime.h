// The runtime: owns the loaded scene and the state that outlives scenes (log, time, settings,
// AR runtime, immediate GUI, services, process-wide controller state) and runs the frame loop
// in its fixed order:
//  1 pending scene switch  2 input and UI events  3 AR reports  4 start  5 update
//  6 routines  7 animators, sound, video, camera frames  8 onGui  9 draw (host)  10 advance time
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/core/process_state.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/core/time.h"
#include "platform/input/fingers.h"
#include "platform/input/pointer.h"

namespace sk {

namespace services {
class SettingsStore;
class Browser;
class Random;
class Cameras;
struct PlatformFacts;
}  // namespace services
namespace ar {
class RuntimeManager;
class Session;
}  // namespace ar
namespace ui {
class Gui;
}

class Controller;

// Where scenes come from: the catalogue of names and a builder. build() throws std::exception
// with a message naming file, place and reason when a scene is refused.
class SceneSource {
public:
    virtual ~SceneSource() = default;
    virtual bool contains(const std::string& name) const = 0;
    // A name of the catalogue that differs from `name` only in case, for "did you mean"; "" if none.
    virtual std::string sameIgnoringCase(const std::string& /*name*/) const { return {}; }
    virtual std::unique_ptr<Scene> build(const std::string& name, Runtime& runtime) = 0;
};

struct RuntimeParts {
    // Out of line, so that users need not see every part's class.
    RuntimeParts();
    RuntimeParts(RuntimeParts&&) noexcept;
    RuntimeParts& operator=(RuntimeParts&&) noexcept;
    ~RuntimeParts();

    std::unique_ptr<SceneSource> scenes;
    std::unique_ptr<services::SettingsStore> settings;
    std::unique_ptr<services::PlatformFacts> facts;
    std::unique_ptr<services::Browser> browser;
    // Without one the runtime has no cameras at all (real ones are never looked for).
    std::unique_ptr<services::Cameras> cameras;
    std::uint64_t seed = 1;
    bool seedFromSystem = false;  // the log then says how to repeat the run
    std::filesystem::path assetsRoot;
    double fixedStep = 1.0 / 60.0;
};

class Runtime {
public:
    Runtime(RuntimeParts parts, Log& log);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Log& log() { return log_; }
    Assets& assets() { return assets_; }
    services::SettingsStore& settings() { return *parts_.settings; }
    const services::PlatformFacts& facts() const { return *parts_.facts; }
    services::Browser& browser() { return *parts_.browser; }
    services::Random& random() { return *random_; }
    services::Cameras& cameras() { return *parts_.cameras; }
    ar::RuntimeManager& arManager() { return *arManager_; }
    ar::Session& arSession() { return *arSession_; }
    ui::Gui& gui() { return *gui_; }
    input::Pointer& pointer() { return pointer_; }
    // The fingers on the screen (gesture library); hosts feed them between frames.
    input::Fingers& fingers() { return fingers_; }
    // Controller state kept once for the whole run, across scene switches (the quiz).
    ProcessState& processState() { return processState_; }

    const Time& time() const { return time_; }
    double deltaTime() const { return time_.deltaTime; }
    double timeScale() const { return time_.timeScale; }
    void setTimeScale(double scale);
    // The step of the next frames: fixed headless, measured on the desktop.
    void setUnscaledStep(double seconds) { step_ = seconds; }

    Scene* scene() const { return scene_.get(); }
    // Requests a switch; it happens at step 1 of the next frame. Unknown names are logged and ignored.
    void loadScene(const std::string& name);
    std::optional<std::string> pendingScene() const { return pending_; }
    // Builds the first scene at once (host start-up); false when it was refused.
    bool openFirstScene(const std::string& name);

    void frame();
    // Queues an input or UI event for step 2 of the next frame.
    void post(std::function<void()> event) { events_.push_back(std::move(event)); }
    // Draw hook of the host (step 9).
    void setDrawHook(std::function<void()> hook) { draw_ = std::move(hook); }
    // AR report delivery (step 3), installed by the AR module.
    void setArReportHook(std::function<void()> hook) { arReports_ = std::move(hook); }

    // Runs fn as one call of `who`'s `what`; a throw is logged as one error line and swallowed.
    bool guard(const Component* who, std::string_view what, FunctionRef<void()> fn);

    // The first controller of a class in the loaded scene; active ones first unless activeOnly.
    Controller* findController(std::string_view className, bool activeOnly) const;

    RoutineHandle startRoutine(Controller& owner, Routine routine);
    void stopRoutines(const Controller& owner);

    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Lifecycle of controllers on an object whose activity changed (used by Object::setActive).
    void activate(Object& root);
    void deactivate(Object& root);
    void enableController(Controller& c);
    void disableController(Controller& c);

private:
    struct RunningRoutine {
        Routine routine;
        Controller* owner;
        std::weak_ptr<void> ownerLife;
        std::int64_t lastResumedFrame;
        bool finished = false;
    };
    void applyPendingScene();
    void installScene(std::unique_ptr<Scene> next);
    void teardownScene();
    void resumeRoutines();
    bool step(RunningRoutine& r);  // resume once; true when finished

    RuntimeParts parts_;
    Log& log_;
    Assets assets_;
    std::unique_ptr<services::Random> random_;
    std::unique_ptr<ar::RuntimeManager> arManager_;
    std::unique_ptr<ar::Session> arSession_;
    std::unique_ptr<ui::Gui> gui_;
    Time time_;
    input::Pointer pointer_;
    input::Fingers fingers_;
    ProcessState processState_;
    double step_;
    std::unique_ptr<Scene> scene_;
    std::optional<std::string> pending_;
    std::vector<std::function<void()>> events_;
    std::vector<std::function<void()>> delivering_;
    std::vector<std::unique_ptr<RunningRoutine>> routines_;
    std::function<void()> draw_;
    std::function<void()> arReports_;
    bool quitRequested_ = false;
};

}  // namespace sk
