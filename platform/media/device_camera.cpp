#include "platform/media/device_camera.h"

#include <atomic>
#include <utility>

#include "platform/core/thread_name.h"

namespace sk::media {

namespace {

// Stepped captures decode this many frames ahead of the one shown.
constexpr size_t kAhead = 3;
// Frames kept for reuse: those ahead, the newest, one being read and those consumers still hold
// (the pool only grows as far as they are all held at once).
constexpr size_t kPool = kAhead + 13;
// Frames made, with room for a picture, as soon as the first picture's size is known: how many
// are held at once depends on how the threads happen to run, so the pool must not have to grow
// in a steady capture.
constexpr size_t kPrefill = kAhead + 5;

}  // namespace

struct DeviceCamera::State {
    explicit State(std::unique_ptr<FrameSource> s, Pacing p) : source(std::move(s)), pacing(p) {}
    std::unique_ptr<FrameSource> source;
    const Pacing pacing;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    bool ended = false;
    bool failed = false;     // the worker has stopped: failure, a hang, or a still picture read
    bool finished = false;   // run() has returned
    bool stuck = false;      // a step already waited its patience for it
    using Shared = std::shared_ptr<CameraFrame>;
    // The frames of this capture, reused once no consumer holds one, so that a running capture
    // allocates nothing per frame.
    std::vector<Shared> pool;
    std::vector<Shared> ahead;  // stepped: decoded, not yet handed on, oldest first
    std::shared_ptr<const CameraFrame> latest;
    std::uint64_t sequence = 0;
    std::string error;
    bool prefilled = false;  // the pool was filled for this capture's picture size

    void publish(Shared frame) {
        // Called with mutex held.
        frame->sequence = ++sequence;
        latest = std::move(frame);
    }
    // A frame no one holds any more, to be filled again (mutex held); new ones only while the
    // pool grows to its size.
    Shared freeFrame() {
        for (const Shared& f : pool)
            if (f.use_count() == 1) {
                // The last holder let go on another thread: its reads come before our writes.
                std::atomic_thread_fence(std::memory_order_acquire);
                return f;
            }
        auto made = std::make_shared<CameraFrame>();
        if (pool.size() < kPool) pool.push_back(made);
        return made;
    }
    // After the first picture (mutex held): frames ready for pictures of its size.
    void prefill(size_t bytes) {
        prefilled = true;
        while (pool.size() < kPrefill) {
            auto f = std::make_shared<CameraFrame>();
            f->pixels.reserve(bytes);
            pool.push_back(std::move(f));
        }
    }
};

DeviceCamera::DeviceCamera(std::string name, std::unique_ptr<FrameSource> source, Pacing pacing)
    : name_(std::move(name)), pacing_(pacing) {
    // A real device always runs in real time.
    if (!source->fileBacked()) pacing_ = Pacing::RealTime;
    s_ = std::make_shared<State>(std::move(source), pacing_);
}

DeviceCamera::~DeviceCamera() {
    if (holders_ > 0) stopThread();
    if (thread_.joinable()) thread_.detach();
}

bool DeviceCamera::start(std::string& error) {
    if (holders_ > 0) {
        ++holders_;
        return true;
    }
    if (abandoned_) {
        error = "camera '" + name_ + "' hung in its last read and cannot be started again";
        return false;
    }
    if (!s_->source->open(error)) return false;
    {
        std::lock_guard lock(s_->mutex);
        s_->quit = false;
        s_->ended = false;
        s_->failed = false;
        s_->finished = false;
        s_->stuck = false;
        s_->ahead.clear();
        s_->ahead.reserve(kAhead);
        s_->latest.reset();
        s_->pool.reserve(kPool);
        s_->prefilled = false;
        s_->sequence = 0;
        s_->error.clear();
    }
    if (thread_.joinable()) thread_.join();  // one that ended on its own, long since finished
    thread_ = std::thread(&DeviceCamera::run, s_);
    holders_ = 1;
    return true;
}

void DeviceCamera::stop() {
    if (holders_ == 0 || --holders_ > 0) return;
    stopThread();
}

void DeviceCamera::stopThread() {
    std::unique_lock lock(s_->mutex);
    s_->quit = true;
    s_->changed.notify_all();
    // A source already found stuck is not waited for a second time.
    const auto patience = s_->stuck ? std::chrono::milliseconds(100) : kPatience;
    if (!s_->changed.wait_for(lock, patience, [this] { return s_->finished; })) {
        // The thread is stuck in its source; it keeps the state alive and ends on its own if
        // the read ever returns. Its frames stay visible; the source is not touched again.
        abandoned_ = true;
        s_->failed = true;
        s_->ahead.clear();
        if (s_->error.empty()) s_->error = "camera '" + name_ + "' did not stop: its source hangs";
        thread_.detach();
        return;
    }
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    s_->source->close();
}

std::shared_ptr<const CameraFrame> DeviceCamera::latest() const {
    std::lock_guard lock(s_->mutex);
    return s_->latest;
}

std::uint64_t DeviceCamera::frameCount() const {
    std::lock_guard lock(s_->mutex);
    return s_->sequence;
}

bool DeviceCamera::failed() const {
    std::lock_guard lock(s_->mutex);
    return s_->failed && s_->ahead.empty();
}

std::string DeviceCamera::takeError() {
    std::lock_guard lock(s_->mutex);
    return std::exchange(s_->error, {});
}

void DeviceCamera::step() {
    if (pacing_ != Pacing::Stepped || holders_ == 0) return;
    std::unique_lock lock(s_->mutex);
    if (s_->failed && s_->ahead.empty()) return;
    if (!s_->changed.wait_for(lock, kPatience, [this] { return !s_->ahead.empty() || s_->ended || s_->quit; })) {
        // No frame within the patience: the source hangs (a FIFO, a stalled disk). Reported
        // gone once, and never waited for again.
        s_->failed = true;
        s_->ended = true;
        s_->stuck = true;
        s_->error = "camera '" + name_ + "': no picture within " + std::to_string(kPatience.count()) +
                    " ms; the source seems stuck";
        return;
    }
    if (s_->ahead.empty()) return;
    s_->publish(std::move(s_->ahead.front()));
    s_->ahead.erase(s_->ahead.begin());
    lock.unlock();
    s_->changed.notify_all();
}

void DeviceCamera::run(const std::shared_ptr<State>& shared) {
    const std::shared_ptr<State> s = shared;  // the thread's own reference
    nameThisThread("sk-camera");
    std::string error;
    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s->source->framePeriod()));
    auto next = Clock::now();
    auto finish = [&](std::unique_lock<std::mutex>& lock) {
        s->finished = true;
        lock.unlock();
        s->changed.notify_all();
    };
    for (;;) {
        {
            std::unique_lock lock(s->mutex);
            if (s->pacing == Pacing::Stepped) s->changed.wait(lock, [&] { return s->quit || s->ahead.size() < kAhead; });
            if (s->quit) return finish(lock);
        }
        State::Shared frame;
        {
            std::lock_guard lock(s->mutex);
            frame = s->freeFrame();
        }
        const bool ok = s->source->read(*frame, error);
        std::unique_lock lock(s->mutex);
        if (s->quit) return finish(lock);
        if (!ok) {
            if (s->error.empty()) s->error = error.empty() ? "the camera stopped delivering pictures" : error;
            s->ended = true;
            s->failed = true;
            return finish(lock);
        }
        if (s->source->lastReadEmpty()) continue;
        if (!s->prefilled) s->prefill(frame->pixels.size());
        if (s->pacing == Pacing::Stepped)
            s->ahead.push_back(std::move(frame));
        else
            s->publish(std::move(frame));
        if (s->source->still()) {
            s->ended = true;
            return finish(lock);
        }
        if (s->pacing == Pacing::RealTime && period.count() > 0) {
            next += period;
            // After a stall, go on from now instead of catching up with a burst.
            if (next < Clock::now()) next = Clock::now();
            s->changed.wait_until(lock, next, [&] { return s->quit; });
        } else {
            lock.unlock();
            s->changed.notify_all();
        }
    }
}

}  // namespace sk::media
