// The step family's behaviour and its fourteen member rows.
#include "app/playback/step_controllers.h"

#include <stdexcept>

#include "platform/core/runtime.h"

namespace app {

namespace {

using Sound = StepCycle::Sound;
using S = StepController;

// "Default Take (from)" … "Default Take (to)"
std::vector<std::string> numbered(int from, int to) {
    // Both ends are included: numbered(2, 4) gives (2), (3) and (4), numbered(2, 2) a single name,
    // and a start beyond the end an empty list.
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k) out.push_back("Default Take (" + std::to_string(k) + ")");
    return out;
}

// "Default Take" followed directly by each digit.
std::vector<std::string> digits(std::initializer_list<int> ds) {
    // The list form allows gaps and a start at 0: digits({1, 2, 4, 5}) leaves out 3.
    std::vector<std::string> out;
    for (int d : ds) out.push_back("Default Take" + std::to_string(d));
    return out;
}

const std::vector<StepCycle>& cycles() {
    // Built once on the first call and not changed afterwards, so the references handed out by
    // stepCycle and kept in cycle_ stay valid. A row has either no sounds or exactly as many as
    // step states; soundAt indexes without a check and depends on that.
    static const std::vector<StepCycle> rows = {
        {"ButtonCount",
         {{"sound", &S::sound}, {"sound1", &S::sound1}, {"sound2", &S::sound2}, {"sound3", &S::sound3},
          {"sound4", &S::sound4}, {"sound5", &S::sound5}},
         digits({0, 1, 2, 3, 4, 5}), "Default Take6"},
        {"ButtonCount53601", {}, numbered(1, 6), "Default Take"},
        {"ButtonCount53602", {}, numbered(1, 10), "Default Take"},
        {"ButtonCount53603", {}, numbered(1, 3), "Default Take"},
        {"ButtonCount53605", {}, numbered(1, 4), "Default Take"},
        // Click 3 plays "Default Take4": this member never plays "Default Take3".
        {"ButtonCountBaugruppen",
         {{"sound1", &S::sound1}, {"sound2", &S::sound2}, {"sound3", &S::sound3}, {"sound4", &S::sound4}},
         digits({1, 2, 4, 5}), "Default Take0"},
        {"ButtonCountGehaeuse", {{"sound1", &S::sound1}, {"sound2", &S::sound2}, {"sound3", &S::sound3}},
         digits({1, 2, 3}), "Default Take0"},
        {"ButtonCountGehaeuseRillenkugellager", {{"sound1", &S::sound1}}, numbered(2, 2), "Default Take (1)"},
        {"ButtonCountHandrad", {{"sound1", &S::sound1}, {"sound2", &S::sound2}}, digits({1, 2}), "Default Take0"},
        {"ButtonCountRadtraeger", {}, numbered(1, 8), "Default Take"},
        {"ButtonCountSgSchneckenradHohlwelle", {{"sound1", &S::sound1}, {"sound2", &S::sound2}}, numbered(2, 3),
         "Default Take (1)"},
        {"ButtonCountSgSchneckenwelle", {{"sound1", &S::sound1}, {"sound2", &S::sound2}, {"sound3", &S::sound3}},
         numbered(2, 4), "Default Take (1)"},
        {"ButtonCountWellendichtring", {{"sound1", &S::sound1}}, digits({1}), "Default Take0"},
        {"ButtonCountWellendichtringSg", {{"sound1", &S::sound1}}, numbered(2, 2), "Default Take (1)"},
    };
    return rows;
}

}  // namespace

const StepCycle& stepCycle(std::string_view className) {
    // Rows are found by exact name. The StepMember constructor and describe both come through
    // here, so an alias whose name has no row ends in the exception.
    for (const auto& c : cycles())
        if (c.name == className) return c;
    throw std::out_of_range("no step cycle for class " + std::string(className));
}

void StepController::start() {
    count = 0;
    anim = object().get<sk::media::Animator>();
    need(myButton, "myButton").onClick.addListener(*this, [this] { TaskOnClick(); });
}

sk::media::AudioSource& StepController::soundAt(int step) const {
    // Valid for steps 1 to N-1 of a row with sounds; the closing click has none. The row stores a
    // member pointer, so the shared data picks the field of this particular controller.
    const Sound& s = cycle_.sounds[size_t(step - 1)];
    return need(this->*s.member, s.field);
}

// Counts the click first and then chooses by its number. ButtonCountHandrad has N = 3: click 1
// starts sound1 and "Default Take1", click 2 stops sound1 and starts sound2 with "Default Take2",
// click 3 stops sound2, plays "Default Take0" and sets the count back to 0.
void StepController::TaskOnClick() {
    const int n = cycle_.length();
    const int k = ++count;
    if (k > n) {
        // Only reachable when the last click found no animator and so could not end the cycle.
        runtime().log().info("Reset");
        count = 0;
        return;
    }
    runtime().log().info(std::to_string(k));
    const bool withSounds = !cycle_.sounds.empty();
    if (k < n) {
        if (withSounds) {
            // Click 1 has no earlier step to silence: the closing click already stopped the last
            // sound.
            if (k > 1) soundAt(k - 1).stop();
            soundAt(k).play();
        }
        if (anim) anim->play(cycle_.steps[size_t(k - 1)], -1, 0.0f);
        return;
    }
    if (withSounds) soundAt(n - 1).stop();
    // Without an animator the count stays at N, so the next click lands in the k > n branch and
    // only resets; the one after it is click 1 again.
    if (anim) {
        anim->play(cycle_.closing, -1, 0.0f);
        count = 0;
    }
}

void registerStepControllers(sk::scene::Registry& registry) {
    using sk::scene::registerClass;
    // An alias in the header needs its line here as well as its row in cycles().
    registerClass<ButtonCount>(registry);
    registerClass<ButtonCount53601>(registry);
    registerClass<ButtonCount53602>(registry);
    registerClass<ButtonCount53603>(registry);
    registerClass<ButtonCount53605>(registry);
    registerClass<ButtonCountBaugruppen>(registry);
    registerClass<ButtonCountGehaeuse>(registry);
    registerClass<ButtonCountGehaeuseRillenkugellager>(registry);
    registerClass<ButtonCountHandrad>(registry);
    registerClass<ButtonCountRadtraeger>(registry);
    registerClass<ButtonCountSgSchneckenradHohlwelle>(registry);
    registerClass<ButtonCountSgSchneckenwelle>(registry);
    registerClass<ButtonCountWellendichtring>(registry);
    registerClass<ButtonCountWellendichtringSg>(registry);
}

}  // namespace app
