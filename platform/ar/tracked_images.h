// Image tracking. A tracking source observes reference images (the task cards); each page's
// tracked-image manager knows its reference library and turns the observations of its images
// into change reports (added, updated, removed) for its subscribers. Reports are delivered in
// frame step 3, and only while the AR runtime runs and the session is enabled.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ar/tracking_types.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/media/camera.h"
#include "platform/scene/registry.h"

namespace sk {
class Runtime;
}

namespace sk::ar {

std::string_view toString(TrackingState s);
std::optional<TrackingState> parseTrackingState(std::string_view text);

struct TrackedImage {
    std::string name;  // the reference image's name: the card's article number
    TrackingState trackingState = TrackingState::None;
    std::optional<CardPose> pose;  // known when a camera sees the card; scripted reports have none
};

struct TrackedImagesChangedEventArgs {
    std::vector<TrackedImage> added;
    std::vector<TrackedImage> updated;
    std::vector<TrackedImage> removed;
};

// Where observations come from: a script, or the card tracker looking through a camera.
class TrackingSource {
public:
    struct Observation {
        std::string image;
        std::optional<TrackingState> state;  // nullopt: the image is gone
        std::optional<CardPose> pose;
    };
    virtual ~TrackingSource() = default;
    // The observations made since the last call, in order, in place of what `out` held (its
    // storage is reused, so a frame's poll allocates nothing).
    virtual void poll(std::vector<Observation>& out) = 0;
    std::vector<Observation> poll() {
        std::vector<Observation> out;
        poll(out);
        return out;
    }
};

// Fed by scripted sessions and the window's keys.
class ScriptedTrackingSource : public TrackingSource {
public:
    void track(std::string image, TrackingState state) { pending_.push_back({std::move(image), state, std::nullopt}); }
    void untrack(std::string image) { pending_.push_back({std::move(image), std::nullopt, std::nullopt}); }
    using TrackingSource::poll;
    void poll(std::vector<Observation>& out) override {
        out.swap(pending_);
        pending_.clear();
    }

private:
    std::vector<Observation> pending_;
};

class ARTrackedImageManager : public Component {
public:
    static constexpr std::string_view kName = "ARTrackedImageManager";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<ARTrackedImageManager>& c) {
        c.field("referenceLibrary", &ARTrackedImageManager::referenceLibrary);
        c.field("trackedContent", &ARTrackedImageManager::trackedContent);
        c.field("arCamera", &ARTrackedImageManager::arCamera);
    }
    std::string describe() const override;

    // Names of the reference images this page looks for.
    std::vector<std::string> referenceLibrary;
    // Optional: the content that stands on the card, placed at the card's pose as the camera
    // `arCamera` sees it whenever a report carries one (a camera's do, scripted ones do not).
    Object* trackedContent = nullptr;
    media::Camera* arCamera = nullptr;

    using Handler = std::function<void(const TrackedImagesChangedEventArgs&)>;
    void subscribe(const Component& owner, Handler handler);
    void unsubscribe(const Component& owner);

    // Turns observations into one report for the subscribers; images outside the library are ignored.
    void deliver(const std::vector<TrackingSource::Observation>& observations);
    const std::vector<TrackedImage>& trackables() const { return known_; }

private:
    void place(const CardPose& pose);
    TrackedImagesChangedEventArgs report_;  // reused from frame to frame
    bool delivering_ = false;
    struct Subscriber {
        const Component* owner;
        std::weak_ptr<void> life;
        Handler handler;
    };
    std::vector<Subscriber> subscribers_;
    std::vector<TrackedImage> known_;
};

// Frame step 3: polls the source and hands its observations to the loaded page's managers.
void deliverTrackingReports(Runtime& runtime, TrackingSource& source);

void registerTracking(scene::Registry& registry);

}  // namespace sk::ar
