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
    std::erase_if(subscribers_, [&](const Subscriber& s) { return s.owner == &owner; });
}

void ARTrackedImageManager::deliver(const std::vector<TrackingSource::Observation>& observations) {
    TrackedImagesChangedEventArgs report;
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
    std::erase_if(subscribers_, [](const Subscriber& s) { return s.life.expired(); });
    auto subscribers = subscribers_;
    for (auto& s : subscribers) {
        if (s.life.expired()) continue;
        runtime().guard(s.owner, "trackedImagesChanged", [&] { s.handler(report); });
    }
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
    auto observations = source.poll();
    if (observations.empty() || runtime.scene() == nullptr) return;
    // The tracker does not run while the runtime is stopped or the session paused: what it
    // would have seen is lost.
    if (!runtime.arManager().running() || !runtime.arSession().enabled()) return;
    std::vector<ARTrackedImageManager*> managers;
    runtime.scene()->visit([&](Object& o) {
        if (auto* m = o.get<ARTrackedImageManager>(); m != nullptr && m->isActiveAndEnabled()) managers.push_back(m);
    });
    for (auto* m : managers) m->deliver(observations);
}

void registerTracking(scene::Registry& registry) { scene::registerClass<ARTrackedImageManager>(registry); }

}  // namespace sk::ar
