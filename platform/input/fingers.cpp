/*
 * Keeps the list of fingers that are down and reduces such a list to a centre, a spread, a pinch
 * ratio, a twist and a movement. Each measure that compares frames sets a finger's current
 * position against its previous one, so it has to be read before endFrame copies the one over the
 * other. filterFingers returns a copy that the measures take like the full list.
 */
#include "platform/input/fingers.h"

#include <algorithm>
#include <cmath>

namespace sk::input {

void Fingers::down(int index, glm::vec2 screen, bool overGui) {
    // Drops a finger still held under this index, so an index occurs at most once and find and
    // move can stop at the first match.
    up(index);
    fingers_.push_back({index, screen, screen, screen, 0.0, overGui});
}

bool Fingers::move(int index, glm::vec2 screen) {
    for (auto& f : fingers_)
        if (f.index == index) {
            f.screenPosition = screen;
            return true;
        }
    return false;
}

void Fingers::up(int index) {
    std::erase_if(fingers_, [index](const Finger& f) { return f.index == index; });
}

const Finger* Fingers::find(int index) const {
    for (const auto& f : fingers_)
        if (f.index == index) return &f;
    return nullptr;
}

int Fingers::freeIndex() const {
    int i = 0;
    while (find(i) != nullptr) ++i;
    return i;
}

void Fingers::endFrame(double unscaledDelta) {
    for (auto& f : fingers_) {
        f.lastScreenPosition = f.screenPosition;
        f.age += unscaledDelta;
    }
}

FingerList filterFingers(const FingerList& fingers, bool ignoreStartedOverGui, int requiredCount) {
    FingerList out;
    for (const auto& f : fingers)
        if (!ignoreStartedOverGui || !f.startedOverGui) out.push_back(f);
    // Counted after the filter: with 2 required, a third finger that began over the interface does
    // no harm when such fingers are ignored.
    if (requiredCount > 0 && int(out.size()) != requiredCount) out.clear();
    return out;
}

namespace {

template <class Get>
glm::vec2 mean(const FingerList& fingers, Get get) {
    if (fingers.empty()) return glm::vec2(0.0f);
    glm::vec2 sum(0.0f);
    for (const auto& f : fingers) sum += get(f);
    return sum / float(fingers.size());
}

template <class Get>
float meanDistance(const FingerList& fingers, glm::vec2 center, Get get) {
    if (fingers.empty()) return 0.0f;
    float sum = 0.0f;
    for (const auto& f : fingers) sum += glm::length(get(f) - center);
    return sum / float(fingers.size());
}

const auto now = [](const Finger& f) { return f.screenPosition; };
const auto before = [](const Finger& f) { return f.lastScreenPosition; };

}  // namespace

glm::vec2 screenCenter(const FingerList& fingers) { return mean(fingers, now); }
glm::vec2 lastScreenCenter(const FingerList& fingers) { return mean(fingers, before); }

float screenDistance(const FingerList& fingers, glm::vec2 center) { return meanDistance(fingers, center, now); }
float lastScreenDistance(const FingerList& fingers, glm::vec2 lastCenter) {
    return meanDistance(fingers, lastCenter, before);
}

float pinchRatio(const FingerList& fingers) {
    const float last = lastScreenDistance(fingers, lastScreenCenter(fingers));
    // A single finger is its own centre, so its spread is 0 and it never scales.
    if (!(last > 0.0f)) return 1.0f;
    return screenDistance(fingers, screenCenter(fingers)) / last;
}

float twistDegrees(const FingerList& fingers) {
    if (fingers.size() < 2) return 0.0f;
    const glm::vec2 c = screenCenter(fingers), lc = lastScreenCenter(fingers);
    float sum = 0.0f;
    int counted = 0;
    for (const auto& f : fingers) {
        // Each position is relative to the centre of its own frame, so a common slide adds no
        // turn.
        const glm::vec2 a = f.lastScreenPosition - lc, b = f.screenPosition - c;
        // A finger exactly on the centre has no direction, so it stays out of the mean.
        if (glm::length(a) <= 0.0f || glm::length(b) <= 0.0f) continue;
        // Cross and dot product give the signed angle: from (1,0) to (0,1) they are 1 and 0, so
        // +90 degrees.
        sum += std::atan2(a.x * b.y - a.y * b.x, glm::dot(a, b));
        ++counted;
    }
    return counted > 0 ? glm::degrees(sum / float(counted)) : 0.0f;
}

glm::vec2 screenDelta(const FingerList& fingers) {
    return mean(fingers, [](const Finger& f) { return f.screenDelta(); });
}

}  // namespace sk::input
