/*
 * A small state machine for the AR loader: starting or stopping the loader enters or leaves
 * NoLoader, while starting or stopping the runtime only switches between the other two states.
 */
#include "platform/ar/runtime_manager.h"

#include "platform/core/log.h"

namespace sk::ar {

std::string_view toString(RuntimeState s) {
    switch (s) {
        case RuntimeState::NoLoader: return "no-loader";
        case RuntimeState::Initialised: return "initialised";
        case RuntimeState::Deinitialised: return "deinitialised";
    }
    return "?";
}

void RuntimeManager::startLoader() {
    // A deinitialised loader counts as active too, so this warns and leaves it deinitialised;
    // startRuntime() brings it back.
    if (state_ != RuntimeState::NoLoader) {
        log_.warning("AR runtime manager already has an active loader");
        return;
    }
    state_ = RuntimeState::Initialised;
}

void RuntimeManager::stopLoader() { state_ = RuntimeState::NoLoader; }

void RuntimeManager::startRuntime() {
    if (state_ == RuntimeState::Deinitialised) state_ = RuntimeState::Initialised;
}

void RuntimeManager::stopRuntime() {
    if (state_ == RuntimeState::Initialised) state_ = RuntimeState::Deinitialised;
}

}  // namespace sk::ar
