// Every controller class of the app, registered explicitly, one list per subsystem folder.
#pragma once

#include "platform/scene/registry.h"

namespace app {

void registerShell(sk::scene::Registry& registry);
void registerModules(sk::scene::Registry& registry);
void registerManipulation(sk::scene::Registry& registry);
void registerPlayback(sk::scene::Registry& registry);
void registerLearning(sk::scene::Registry& registry);
void registerCamera(sk::scene::Registry& registry);

inline void registerAll(sk::scene::Registry& registry) {
    registerShell(registry);
    registerModules(registry);
    registerManipulation(registry);
    registerPlayback(registry);
    registerLearning(registry);
    registerCamera(registry);
}

}  // namespace app
