// Ray casts against box colliders (platform/input/dispatch.h), which the window's pointer uses to
// find the 3D object under it. Scripted sessions name their 3D targets and never cast a ray, so
// these cases are checked here on small hand-made scenes.
#include "platform/input/dispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/core/scene.h"
#include "platform/input/collider.h"
#include "platform/media/camera.h"

namespace sk {
namespace {

class Raycast : public ::testing::Test {
protected:
    Object* box(const std::string& name, glm::vec3 position, Object* parent = nullptr) {
        Object* o = parent != nullptr ? parent->addChild(std::make_unique<Object>(name, &scene))
                                      : scene.createRoot(name);
        o->transform.localPosition = position;
        o->addComponent(std::make_unique<input::BoxCollider>());
        return o;
    }
    std::optional<input::RayHit> cast(glm::vec3 origin, glm::vec3 direction) {
        return input::raycast(scene, {origin, glm::normalize(direction)});
    }

    Scene scene{"Raycast", nullptr};
};

TEST_F(Raycast, TakesTheNearestBoxOnTheRayAndItsWorldDistance) {
    box("Far", {0, 0, 10});
    Object* near = box("Near", {0, 0, 5});
    box("Aside", {3, 0, 2});
    auto hit = cast({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, near);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit->point.z, 4.5f, 1e-4f);
}

TEST_F(Raycast, MeasuresTurnedAndScaledBoxesInTheirOwnSpace) {
    // A 2 x 2 x 2 box turned 45 degrees about y meets the ray with its edge, sqrt(2) before its centre.
    Object* o = box("Turned", {0, 0, 10});
    o->transform.localRotation = axisAngle({0, 1, 0}, 45);
    o->transform.localScale = glm::vec3(2);
    auto hit = cast({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 10.0f - std::sqrt(2.0f), 1e-3f);
    // Centre and size of the collider count in the object's space: shifted up by 1 unit times scale 2.
    auto* collider = o->get<input::BoxCollider>();
    collider->center = {0, 1, 0};
    EXPECT_FALSE(cast({0, 0, 0}, {0, 0, 1}));
    EXPECT_TRUE(cast({0, 2, 0}, {0, 0, 1}));
}

TEST_F(Raycast, SkipsCollidersThatAreOffOrHiddenAndBoxesAroundTheOrigin) {
    Object* off = box("Off", {0, 0, 3});
    off->get<input::BoxCollider>()->setEnabled(false);
    Object* parent = scene.createRoot("Hidden");
    box("Child", {0, 0, 5}, parent);
    parent->setActiveSilently(false);
    box("Around", {0, 0, 0});
    Object* seen = box("Seen", {0, 0, 8});
    auto hit = cast({0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, seen);
    EXPECT_FALSE(cast({0, 0, 0}, {0, 0, -1}));
    EXPECT_FALSE(cast({0, 0, 0}, {0, 1, 0}));
}

TEST_F(Raycast, MainCameraRaysThroughTheScreenFindWhatItShows) {
    Object* cam = scene.createRoot("Main Camera");
    cam->tag = "MainCamera";
    cam->transform.localPosition = {0, 0, -5};
    cam->addComponent(std::make_unique<media::Camera>());
    Object* target = box("Target", {0, 0, 0});
    const auto* camera = media::Camera::main(scene);
    ASSERT_NE(camera, nullptr);
    auto centre = input::raycast(scene, camera->screenPointToRay({270, 480}, 540, 960));
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->object, target);
    EXPECT_NEAR(centre->distance, 4.5f - camera->nearClip, 1e-3f);
    // Left-handed: +x is to the right of the screen.
    target->transform.localPosition = {1.5f, 0, 0};
    EXPECT_FALSE(input::raycast(scene, camera->screenPointToRay({100, 480}, 540, 960)));
    EXPECT_TRUE(input::raycast(scene, camera->screenPointToRay({440, 480}, 540, 960)));
}

}  // namespace
}  // namespace sk
