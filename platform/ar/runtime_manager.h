// The AR runtime manager and the AR session. The manager holds at most one active loader, which is
// initialised (the runtime runs) or deinitialised. Both outlive scenes.
#pragma once

#include <string_view>

namespace sk {
class Log;
}

namespace sk::ar {

enum class RuntimeState { NoLoader, Initialised, Deinitialised };
std::string_view toString(RuntimeState s);

class RuntimeManager {
public:
    explicit RuntimeManager(Log& log) : log_(log) {}

    // Selects and initialises a loader, synchronously, and makes it the active one.
    void startLoader();
    // Stops the runtime and deinitialises the active loader; afterwards there is none.
    void stopLoader();
    // Initialises the active loader; nothing without one.
    void startRuntime();
    // Deinitialises the active loader, which stays active; nothing without one.
    void stopRuntime();

    RuntimeState state() const { return state_; }
    bool running() const { return state_ == RuntimeState::Initialised; }

private:
    Log& log_;
    RuntimeState state_ = RuntimeState::Initialised;
};

class Session {
public:
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    // Drops what the session has learned of the surroundings; tracking starts afresh.
    void reset() { ++resets_; }
    int resetCount() const { return resets_; }

private:
    bool enabled_ = true;
    int resets_ = 0;
};

}  // namespace sk::ar
