/*
 * Turns camera pictures into card observations without running the tracker on the caller's thread.
 * poll() copies a new picture into pixels_ and sets hasJob_; the worker in work() processes it
 * with the lock released and sets hasResults_; a later poll() has take() run the poses through a
 * filter per card and hand them out. One picture is under way at a time, and pixels_ may be
 * touched only while neither hasJob_ nor busy_ is set. Whoever needs an idle worker waits on done_
 * for that.
 */
#include "platform/ar/camera_tracking.h"

#include <algorithm>
#include <cstring>

#include "platform/core/log.h"
#include "platform/core/thread_name.h"

namespace sk::ar {

CameraTrackingSource::CameraTrackingSource(Options options, Log& log) : options_(std::move(options)), log_(log) {
    if (!options_.makeTracker) options_.makeTracker = [](std::string& error) { return createCardTracker(error); };
}

CameraTrackingSource::~CameraTrackingSource() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. A picture being processed is finished first; a queued one is dropped. Without
        // any picture there is no thread to join.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

// Waits for the worker, as a result of the old camera arriving later would pass for one of the new
// camera. Setting the same camera again reports nothing lost, but still starts tracking afresh.
void CameraTrackingSource::setCamera(const CameraFrames* camera, bool reportLost) {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [&] { return !busy_ && !hasJob_; });
    // What the old camera showed is no longer seen: the next poll says so.
    if (camera != camera_ && reportLost)
        for (const auto& name : known_) lost_.push_back(name);
    if (!reportLost) lost_.clear();
    known_.clear();
    latest_.clear();
    camera_ = camera;
    lastCounter_ = camera != nullptr ? camera->frameCounter() - 1 : 0;  // its current picture counts as new
    resetTracker_ = true;
    hasResults_ = false;
    goneCamera_.clear();
    filters_.clear();
    shown_.clear();
    shownWidth_ = shownHeight_ = 0;
    shownCounter_ = 0;
}

void CameraTrackingSource::setFieldOfView(double degrees) {
    std::lock_guard<std::mutex> guard(lock_);
    // An unchanged angle is ignored to spare a reconfiguration. A new one is only noted here; the
    // worker applies it before its next picture, because the tracker may be in use now.
    if (degrees <= 1.0 || degrees >= 179.0 || degrees == options_.settings.fieldOfView) return;
    options_.settings.fieldOfView = degrees;
    reconfigure_ = true;
}

void CameraTrackingSource::startWorker() {
    worker_ = std::thread([this] {
        nameThisThread("sk-tracker");
        work();
    });
}

void CameraTrackingSource::work() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stop_ || hasJob_; });
        if (stop_) return;
        hasJob_ = false;
        busy_ = true;
        // Everything needed is copied, and the requests are cleared, while the lock is held. A
        // reset or new angle asked for during processing thus stays set for the next picture.
        const FrameView frame = job_;
        const double time = jobTime_;
        const std::uint64_t counter = jobCounter_;
        const bool reset = std::exchange(resetTracker_, false);
        const bool reconfigure = std::exchange(reconfigure_, false);
        const TrackerSettings settings = options_.settings;
        guard.unlock();
        if (reconfigure) tracker_->configure(settings);
        if (reset) tracker_->reset();
        tracker_->process(frame, time, found_);
        guard.lock();
        // Copied into kept vectors: a steady frame allocates nothing here.
        results_ = found_;
        // results_ is handed out once by take(), while latest_ can be read at any time by latest()
        // and trackedCount().
        latest_ = found_;
        resultTime_ = time;
        resultCounter_ = counter;
        hasResults_ = true;
        busy_ = false;
        done_.notify_all();
    }
}

// Must be called with lock_ held. Clearing hasResults_ makes sure each result is reported once.
void CameraTrackingSource::take(std::vector<Observation>& out) {
    if (!hasResults_) return;
    hasResults_ = false;
    // The worker is idle and no picture is queued: the one it looked at becomes the shown one.
    if (job_.rgba == pixels_.data() && !pixels_.empty()) {
        // Swapping avoids a copy and gives pixels_ the old buffer to reuse. job_ still points at
        // the buffer that is now shown_, so it is cleared.
        shown_.swap(pixels_);
        shownWidth_ = job_.width;
        shownHeight_ = job_.height;
        shownCounter_ = resultCounter_;
        job_ = {};
    }
    for (auto& r : results_) {
        const auto it = std::find(known_.begin(), known_.end(), r.name);
        // A card's filter is reset, not dropped, when it is lost: a card coming and going then
        // costs no allocation.
        const auto filter = filters_.find(r.name);
        // The card is also struck from known_, so that a later change of camera does not report it
        // lost again.
        if (!r.state) {
            if (it != known_.end()) known_.erase(it);
            if (filter != filters_.end()) filter->second.reset();
            out.push_back({r.name, std::nullopt, std::nullopt});
            continue;
        }
        if (it == known_.end()) known_.push_back(r.name);
        std::optional<CardPose> pose = r.pose;
        if (*r.state == TrackingState::None) {
            if (filter != filters_.end()) filter->second.reset();
        } else if (pose) {
            // Filtered with the time the picture was handed over, not the time of this poll, which
            // comes later.
            pose = (filter != filters_.end() ? filter->second : filters_[r.name]).filter(*pose, resultTime_);
        }
        out.push_back({r.name, r.state, pose});
    }
}

void CameraTrackingSource::poll(std::vector<Observation>& out) {
    out.clear();
    for (const auto& name : lost_) out.push_back({name, TrackingState::None, std::nullopt});
    lost_.clear();
    if (camera_ != nullptr && !camera_->cameraAvailable()) {
        // The camera went away: what it showed is no longer seen.
        if (goneCamera_.empty()) {
            goneCamera_ = camera_->cameraName();
            log_.warning("camera " + goneCamera_ + " is gone: its cards are no longer tracked");
            std::unique_lock<std::mutex> guard(lock_);
            done_.wait(guard, [&] { return !busy_ && !hasJob_; });
            hasResults_ = false;
            resetTracker_ = true;
            latest_.clear();
            filters_.clear();
            for (const auto& name : known_) out.push_back({name, TrackingState::None, std::nullopt});
        }
        return;
    }
    {
        std::unique_lock<std::mutex> guard(lock_);
        // With this option a poll returns the outcome of the picture queued by the poll before,
        // however slow the tracker is.
        if (options_.waitForResults) done_.wait(guard, [&] { return !busy_ && !hasJob_; });
        take(out);
    }
    if (camera_ == nullptr || camera_->frameCounter() == lastCounter_) return;
    if (!triedTracker_) {
        // The module is loaded on the first picture: a run that never looks through a camera
        // never pays for it.
        triedTracker_ = true;
        std::string error;
        auto tracker = options_.makeTracker(error);
        if (!tracker) {
            log_.error("card tracking is off: " + error);
            return;
        }
        // Configuring and loading happen before the thread starts; from then on only the worker
        // calls the tracker's methods.
        tracker->configure(options_.settings);
        const auto library = readCardLibrary(options_.cards);
        for (const auto& p : library.problems) log_.warning(p);
        for (const auto& p : tracker->load(library.cards, library.dir / ".features")) log_.warning(p);
        if (tracker->cards().empty()) log_.error("card tracking is off: no card of " + options_.cards.string() + " can be tracked");
        tracker_ = std::move(tracker);
        startWorker();
    }
    if (!tracker_) return;
    std::lock_guard<std::mutex> guard(lock_);
    // lastCounter_ stays as it was, so the next poll tries again with whatever picture is current
    // by then.
    if (busy_ || hasJob_) return;  // still looking at the last picture: this one is skipped
    const FrameView frame = camera_->currentFrame();
    if (frame.rgba == nullptr || frame.width <= 0 || frame.height <= 0) return;
    lastCounter_ = camera_->frameCounter();
    // A copy, since the worker reads it after this call has returned. At 4 bytes a pixel, 640x480
    // takes 1,228,800 bytes.
    pixels_.assign(frame.rgba, frame.rgba + size_t(frame.width) * size_t(frame.height) * 4);
    job_ = {pixels_.data(), frame.width, frame.height};
    jobTime_ = clock_ ? clock_() : 0.0;
    jobCounter_ = lastCounter_;
    hasJob_ = true;
    wake_.notify_one();
}

std::vector<CardResult> CameraTrackingSource::latest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return latest_;
}

int CameraTrackingSource::trackedCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return int(std::count_if(latest_.begin(), latest_.end(),
                             [](const CardResult& r) { return r.state == TrackingState::Tracking; }));
}

int CameraTrackingSource::trackedCount(const std::vector<std::string>& names) const {
    std::lock_guard<std::mutex> guard(lock_);
    return int(std::count_if(latest_.begin(), latest_.end(), [&](const CardResult& r) {
        return r.state == TrackingState::Tracking && std::find(names.begin(), names.end(), r.name) != names.end();
    }));
}

}  // namespace sk::ar
