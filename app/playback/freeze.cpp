// Freeze: holding and releasing the animators of one model.
#include "app/playback/freeze.h"

namespace app {

// Alternates between two steps: pausing stores each animator's speed in held_ before setting it to
// 0, and releasing writes the speeds back, skips empty references and clears the list.
void Freeze::describe(sk::scene::ClassBuilder<Freeze>& c) {
    c.field("pause", &Freeze::pause).field("model", &Freeze::model).operation("onPause", &Freeze::onPause);
}

void Freeze::onPause() {
    pause = !pause;
    if (!pause) {
        for (auto& [anim, speed] : held_)
            if (anim) anim->setSpeed(speed);
        held_.clear();
        return;
    }
    for (auto* anim : need(model, "model").getInChildren<sk::media::Animator>()) {
        held_.emplace_back(anim, anim->speed());
        anim->setSpeed(0.0f);
    }
}

}  // namespace app
