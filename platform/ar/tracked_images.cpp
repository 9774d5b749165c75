#include "platform/ar/tracked_images.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "platform/ar/runtime_manager.h"
#include "platform/core/runtime.h"
#include "platform/media/camera.h"

namespace sk::ar {

std::string_view toString(TrackingState s) {
    switch (s) {
        case TrackingState::None: return "none";
        case TrackingState::Limited: return "limited";
        case TrackingState::Tracking: return "tracking";
    }
    return "?";
}

std::optional<TrackingState> parseTrackingState(std::string_view text) {
    if (text == "none") return TrackingState::None;
    if (text == "limited") return TrackingState::Limited;
    if (text == "tracking") return TrackingState::Tracking;
    return std::nullopt;
}

std::string ARTrackedImageManager::describe() const {
    std::string out = "tracked images:";
    if (known_.empty()) out += " none";
    for (const auto& t : known_) out += " " + t.name + " " + std::string(toString(t.trackingState));
    return out;
}

void ARTrackedImageManager::subscribe(const Component& owner, Handler handler) {
    subscribers_.push_back({&owner, owner.lifeToken(), std::move(handler)});
}

void ARTrackedImageManager::unsubscribe(const Component& owner) {
    // While a report goes out, leaving only marks the place, so the delivery loop keeps its step.
    if (delivering_) {
        for (auto& s : subscribers_)
            if (s.owner == &owner) s.owner = nullptr;
        return;
    }
    std::erase_if(subscribers_, [&](const Subscriber& s) { return s.owner == &owner; });
}

void ARTrackedImageManager::deliver(const std::vector<TrackingSource::Observation>& observations) {
    // A report made by a subscriber's handler would overwrite the one being delivered.
    if (delivering_) return;
    TrackedImagesChangedEventArgs& report = report_;
    report.added.clear();
    report.updated.clear();
    report.removed.clear();
    for (const auto& o : observations) {
        if (std::find(referenceLibrary.begin(), referenceLibrary.end(), o.image) == referenceLibrary.end()) continue;
        auto it = std::find_if(known_.begin(), known_.end(), [&](const TrackedImage& t) { return t.name == o.image; });
        if (!o.state) {
            if (it == known_.end()) continue;
            report.removed.push_back(*it);
            known_.erase(it);
        } else if (it == known_.end()) {
            known_.push_back({o.image, *o.state, o.pose});
            report.added.push_back(known_.back());
        } else {
            it->trackingState = *o.state;
            if (o.pose) it->pose = o.pose;
            report.updated.push_back(*it);
        }
        if (o.state && o.pose && *o.state != TrackingState::None) place(*o.pose);
    }
    if (report.added.empty() && report.updated.empty() && report.removed.empty()) return;
    // Those who subscribe while the report goes out hear from the next one on.
    delivering_ = true;
    const size_t count = subscribers_.size();
    for (size_t i = 0; i < count; ++i) {
        Subscriber& s = subscribers_[i];
        if (s.owner == nullptr || s.life.expired()) continue;
        const Component* owner = s.owner;
        // The handler is moved out for the call: a subscribe within it may move the list.
        Handler handler = std::move(s.handler);
        runtime().guard(owner, "trackedImagesChanged", [&] { handler(report); });
        if (subscribers_[i].owner == owner) subscribers_[i].handler = std::move(handler);
    }
    delivering_ = false;
    std::erase_if(subscribers_, [](const Subscriber& s) { return s.owner == nullptr || s.life.expired(); });
}

void ARTrackedImageManager::place(const CardPose& pose) {
    if (trackedContent == nullptr || arCamera == nullptr) return;
    const glm::mat4 world = arCamera->object().localToWorld() * glm::translate(glm::mat4(1.0f), pose.position) *
                            glm::mat4_cast(pose.rotation);
    Object* parent = trackedContent->parent();
    const glm::mat4 local = parent != nullptr ? glm::inverse(parent->localToWorld()) * world : world;
    glm::vec3 scale, position, skew;
    glm::vec4 perspective;
    glm::quat rotation;
    if (!glm::decompose(local, scale, rotation, position, skew, perspective)) return;
    trackedContent->transform.localPosition = position;
    trackedContent->transform.localRotation = glm::normalize(rotation);
}

void deliverTrackingReports(Runtime& runtime, TrackingSource& source) {
    // Kept from frame to frame (on the main thread), so that delivering allocates nothing.
    thread_local std::vector<TrackingSource::Observation> observations;
    thread_local std::vector<ARTrackedImageManager*> managers;
    source.poll(observations);
    if (observations.empty() || runtime.scene() == nullptr) return;
    // The tracker does not run while the runtime is stopped or the session paused: what it
    // would have seen is lost.
    if (!runtime.arManager().running() || !runtime.arSession().enabled()) return;
    // The managers are picked before any report goes out: a handler may switch one on or off.
    managers.clear();
    const auto all = runtime.scene()->componentsOf<ARTrackedImageManager>();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->isActiveAndEnabled()) managers.push_back(all[i]);
    for (auto* m : managers) m->deliver(observations);
}

void registerTracking(scene::Registry& registry) { scene::registerClass<ARTrackedImageManager>(registry); }

}  // namespace sk::ar
