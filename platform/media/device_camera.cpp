#include "platform/media/device_camera.h"

#include <chrono>
#include <utility>

#include "platform/core/thread_name.h"

namespace sk::media {

namespace {

// Stepped captures decode this many frames ahead of the one shown.
constexpr size_t kAhead = 3;
// Frames kept for reuse: those ahead, the newest, one being read and those consumers still hold
// (the pool only grows as far as they are all held at once).
constexpr size_t kPool = kAhead + 13;
// How long a stepped frame may take before the step goes on without it (a stuck decoder).
constexpr std::chrono::seconds kStepPatience{10};

}  // namespace

DeviceCamera::DeviceCamera(std::string name, std::unique_ptr<FrameSource> source, Pacing pacing)
    : name_(std::move(name)), source_(std::move(source)), pacing_(pacing) {
    // A real device always runs in real time.
    if (!source_->fileBacked()) pacing_ = Pacing::RealTime;
}

DeviceCamera::~DeviceCamera() {
    if (holders_ > 0) {
        stopThread();
        source_->close();
    }
}

bool DeviceCamera::start(std::string& error) {
    if (holders_ > 0) {
        ++holders_;
        return true;
    }
    if (!source_->open(error)) return false;
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
        ended_ = false;
        failed_ = false;
        ahead_.clear();
        ahead_.reserve(kAhead);
        latest_.reset();
        pool_.reserve(kPool);
        sequence_ = 0;
        error_.clear();
    }
    worker_ = std::thread([this] {
        nameThisThread("sk-camera");
        run();
    });
    holders_ = 1;
    return true;
}

void DeviceCamera::stop() {
    if (holders_ == 0 || --holders_ > 0) return;
    stopThread();
    source_->close();
}

void DeviceCamera::stopThread() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

std::shared_ptr<const CameraFrame> DeviceCamera::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::uint64_t DeviceCamera::frameCount() const {
    std::lock_guard lock(mutex_);
    return sequence_;
}

bool DeviceCamera::failed() const {
    std::lock_guard lock(mutex_);
    return failed_ && ahead_.empty();
}

std::string DeviceCamera::takeError() {
    std::lock_guard lock(mutex_);
    return std::exchange(error_, {});
}

void DeviceCamera::publish(Shared frame) {
    // Called with mutex_ held.
    frame->sequence = ++sequence_;
    latest_ = std::move(frame);
}

DeviceCamera::Shared DeviceCamera::freeFrame() {
    for (const Shared& f : pool_)
        if (f.use_count() == 1) {
            // The last holder let go on another thread: its reads come before our writes.
            std::atomic_thread_fence(std::memory_order_acquire);
            return f;
        }
    auto made = std::make_shared<CameraFrame>();
    if (pool_.size() < kPool) pool_.push_back(made);
    return made;
}

void DeviceCamera::step() {
    if (pacing_ != Pacing::Stepped || holders_ == 0) return;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kStepPatience, [this] { return !ahead_.empty() || ended_ || quit_; });
    if (ahead_.empty()) return;
    publish(std::move(ahead_.front()));
    ahead_.erase(ahead_.begin());
    lock.unlock();
    changed_.notify_all();
}

void DeviceCamera::run() {
    using Clock = std::chrono::steady_clock;
    std::string error;
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(source_->framePeriod()));
    auto next = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (pacing_ == Pacing::Stepped)
                changed_.wait(lock, [this] { return quit_ || ahead_.size() < kAhead; });
            if (quit_) return;
        }
        Shared frame;
        {
            std::lock_guard lock(mutex_);
            frame = freeFrame();
        }
        const bool ok = source_->read(*frame, error);
        std::unique_lock lock(mutex_);
        if (!ok) {
            error_ = error.empty() ? "the camera stopped delivering pictures" : error;
            ended_ = true;
            failed_ = true;
            lock.unlock();
            changed_.notify_all();
            return;
        }
        if (source_->lastReadEmpty()) continue;
        if (pacing_ == Pacing::Stepped)
            ahead_.push_back(std::move(frame));
        else
            publish(std::move(frame));
        if (source_->still()) {
            ended_ = true;
            lock.unlock();
            changed_.notify_all();
            return;
        }
        if (pacing_ == Pacing::RealTime && period.count() > 0) {
            next += period;
            // After a stall, go on from now instead of catching up with a burst.
            if (next < Clock::now()) next = Clock::now();
            changed_.wait_until(lock, next, [this] { return quit_; });
        } else {
            lock.unlock();
            changed_.notify_all();
        }
    }
}

}  // namespace sk::media
