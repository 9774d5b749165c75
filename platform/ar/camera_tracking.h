// Tracking from a camera: the card tracker looks at the camera's pictures on a worker thread and
// its findings become observations for the tracked-image managers (frame step 3), beside the
// scripted source that tests and the window's T key feed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ar/card_tracker.h"
#include "platform/ar/pose_filter.h"
#include "platform/ar/tracked_images.h"

namespace sk {
class Log;
}

namespace sk::ar {

// All the tracker needs of a camera: its newest picture and a count of the pictures so far.
class CameraFrames {
public:
    virtual ~CameraFrames() = default;
    virtual std::string cameraName() const = 0;
    // False once the camera is gone (unplugged, its source ended or broke).
    virtual bool cameraAvailable() const = 0;
    // Goes up by one with every new picture.
    virtual std::uint64_t frameCounter() const = 0;
    // The newest picture, RGBA; valid until the camera's next picture.
    virtual FrameView currentFrame() const = 0;
};

class CameraTrackingSource : public TrackingSource {
public:
    struct Options {
        std::filesystem::path cards;  // the reference library
        TrackerSettings settings;
        // Scripted runs wait for each picture's findings, one frame later, so that a run always
        // sees the same; the window takes them when they are ready.
        bool waitForResults = false;
        // Makes the tracker; by default from the module beside the executable.
        std::function<std::unique_ptr<CardTracker>(std::string& error)> makeTracker;
    };

    CameraTrackingSource(Options options, Log& log);
    ~CameraTrackingSource() override;
    CameraTrackingSource(const CameraTrackingSource&) = delete;
    CameraTrackingSource& operator=(const CameraTrackingSource&) = delete;

    // The camera to look through; nullptr for none. It must outlive its use here. The cards the
    // old camera showed are reported none by the next poll, unless `reportLost` is false (the
    // page that saw them is gone).
    void setCamera(const CameraFrames* camera, bool reportLost = true);
    const CameraFrames* camera() const { return camera_; }
    // Looks at the camera's newest picture when the runtime is ready for reports; `time` in seconds.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    // The camera's vertical field of view in degrees (the page's AR camera), from the next picture.
    void setFieldOfView(double degrees);

    using TrackingSource::poll;
    void poll(std::vector<Observation>& out) override;

    // What the tracker last knew of each card, for drawing (corners, pose) and the status line.
    std::vector<CardResult> latest() const;
    int trackedCount() const;
    // The cards of `names` that the tracker follows now.
    int trackedCount(const std::vector<std::string>& names) const;
    // The picture whose findings were reported last, so that what is drawn behind the content
    // is the picture its pose was measured in (main thread; empty before the first findings).
    FrameView shownFrame() const { return {shown_.data(), shownWidth_, shownHeight_}; }
    std::uint64_t shownCounter() const { return shownCounter_; }
    bool trackerReady() const { return tracker_ != nullptr; }
    const std::string& cameraGone() const { return goneCamera_; }

private:
    void startWorker();
    void work();
    void take(std::vector<Observation>& out);

    Options options_;
    Log& log_;
    std::function<double()> clock_;
    const CameraFrames* camera_ = nullptr;
    std::uint64_t lastCounter_ = 0;
    bool triedTracker_ = false;
    std::string goneCamera_;
    std::vector<std::string> known_;  // cards reported and not yet removed
    std::vector<std::string> lost_;   // cards of a camera let go, to be reported none

    std::unique_ptr<CardTracker> tracker_;
    std::thread worker_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stop_ = false;
    bool busy_ = false;       // a picture is being looked at
    bool hasJob_ = false;
    std::vector<std::uint8_t> pixels_;
    FrameView job_;
    double jobTime_ = 0;
    std::uint64_t jobCounter_ = 0;
    double resultTime_ = 0;
    std::uint64_t resultCounter_ = 0;
    std::vector<std::uint8_t> shown_;
    int shownWidth_ = 0, shownHeight_ = 0;
    std::uint64_t shownCounter_ = 0;
    std::map<std::string, PoseFilter> filters_;
    bool resetTracker_ = false;
    bool reconfigure_ = false;
    std::vector<CardResult> found_;    // the worker's own, filled by the tracker
    std::vector<CardResult> results_;  // findings not yet taken
    bool hasResults_ = false;
    std::vector<CardResult> latest_;
};

}  // namespace sk::ar
