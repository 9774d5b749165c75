// Ablauf1: the restart of "Default Take0".
#include "app/playback/ablauf1.h"

#include "platform/core/runtime.h"

namespace app {

// Takes the animator from its own object at start and replays the state from time 0 at each
// onPause; without an animator nothing happens.
void Ablauf1::describe(sk::scene::ClassBuilder<Ablauf1>& c) {
    c.field("anim", &Ablauf1::anim).operation("onPause", &Ablauf1::onPause);
}

void Ablauf1::start() { anim = object().get<sk::media::Animator>(); }

void Ablauf1::onPause() {
    if (!anim) return;
    runtime().log().info("1");
    anim->play("Default Take0", -1, 0.0f);
}

}  // namespace app
