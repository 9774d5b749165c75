// A count of background jobs of one kind (fetches, video preparations) that a fixed-step run can
// wait for between two frames, so that their outcome lands on the same frame on every run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sk {

class InFlight {
public:
    void begin() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void end() {
        {
            std::lock_guard lock(mutex_);
            --count_;
        }
        changed_.notify_all();
    }
    // True when none is running any more; false when `timeout` passed first.
    bool settle(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

}  // namespace sk
