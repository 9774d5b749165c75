/*
 * Carries out button operations on the tagged model and on the application. A plain operation
 * changes the model once; a Repeat operation only raises a flag, and update runs the plain step
 * for each raised flag every frame until the matching Off operation lowers it. The model is looked
 * up again at every step, so no pointer to it outlives a change of scene or tag. The scene
 * operations pair the load request with starting or stopping the AR runtime.
 */
#include "app/manipulation/user_interface_buttons.h"

#include "platform/ar/runtime_manager.h"
#include "platform/core/runtime.h"

namespace app {

void UserInterfaceButtons::describe(sk::scene::ClassBuilder<UserInterfaceButtons>& c) {
    using U = UserInterfaceButtons;
    // Operations are registered under these strings, so renaming a method alone leaves its
    // registered name as it was.
    c.field("scalingSpeed", &U::scalingSpeed)
        .field("rotationSpeed", &U::rotationSpeed)
        .field("translationSpeed", &U::translationSpeed)
        .operation("ScaleUpButton", &U::ScaleUpButton)
        .operation("ScaleDownButton", &U::ScaleDownButton)
        .operation("RotationRightButton", &U::RotationRightButton)
        .operation("RotationLeftButton", &U::RotationLeftButton)
        .operation("PositionUpButton", &U::PositionUpButton)
        .operation("PositionDownButton", &U::PositionDownButton)
        .operation("PositionLeftButton", &U::PositionLeftButton)
        .operation("PositionRightButton", &U::PositionRightButton)
        .operation("ScaleUpButtonRepeat", &U::ScaleUpButtonRepeat)
        .operation("ScaleDownButtonRepeat", &U::ScaleDownButtonRepeat)
        .operation("RotationRightButtonRepeat", &U::RotationRightButtonRepeat)
        .operation("RotationLeftButtonRepeat", &U::RotationLeftButtonRepeat)
        .operation("PositionUpButtonRepeat", &U::PositionUpButtonRepeat)
        .operation("PositionDownButtonRepeat", &U::PositionDownButtonRepeat)
        .operation("PositionLeftButtonRepeat", &U::PositionLeftButtonRepeat)
        .operation("PositionRightButtonRepeat", &U::PositionRightButtonRepeat)
        .operation("ScaleUpButtonOff", &U::ScaleUpButtonOff)
        .operation("ScaleDownButtonOff", &U::ScaleDownButtonOff)
        .operation("RotateRightButtonOff", &U::RotateRightButtonOff)
        .operation("RotateLeftButtonOff", &U::RotateLeftButtonOff)
        .operation("PositionUpButtonOff", &U::PositionUpButtonOff)
        .operation("PositionDownButtonOff", &U::PositionDownButtonOff)
        .operation("PositionLeftButtonOff", &U::PositionLeftButtonOff)
        .operation("PositionRightButtonOff", &U::PositionRightButtonOff)
        .operation("CloseAppButton", &U::CloseAppButton)
        .operation("ChangeScene", &U::ChangeScene)
        .operation("ChangeToARScene", &U::ChangeToARScene)
        .operation("ChangeToNonARScene", &U::ChangeToNonARScene)
        .operation("AnyButton", &U::AnyButton);
}

// Searches the scene on each call and throws when nothing is found, so the callers can use the
// reference without a check.
sk::Object& UserInterfaceButtons::model() const {
    sk::Object* m = object().scene().findWithTag("Model");
    if (m == nullptr) throw sk::MissingReference("no active object carries the tag \"Model\"");
    return *m;
}

// Adds the same amount to each axis instead of multiplying: with 0.03, (1, 2, 1) becomes (1.03,
// 2.03, 1.03), so unequal axes slowly change their proportions.
void UserInterfaceButtons::scaleBy(float amount) { model().transform.localScale += glm::vec3(amount); }
void UserInterfaceButtons::turnBy(float degrees) { model().rotateLocal({0.0f, degrees, 0.0f}); }
void UserInterfaceButtons::moveBy(const glm::vec3& delta) { model().translateLocal(delta); }

void UserInterfaceButtons::ScaleUpButton() { scaleBy(scalingSpeed); }
void UserInterfaceButtons::ScaleDownButton() { scaleBy(-scalingSpeed); }
void UserInterfaceButtons::RotationRightButton() { turnBy(-rotationSpeed * float(runtime().deltaTime())); }
void UserInterfaceButtons::RotationLeftButton() { turnBy(rotationSpeed * float(runtime().deltaTime())); }
// Up and Down work along z and Left and Right along x, with Up and Right negative. At speed 5 and
// a frame of 0.02 s, a call moves by 0.1.
void UserInterfaceButtons::PositionUpButton() { moveBy({0, 0, -translationSpeed * float(runtime().deltaTime())}); }
void UserInterfaceButtons::PositionDownButton() { moveBy({0, 0, translationSpeed * float(runtime().deltaTime())}); }
void UserInterfaceButtons::PositionLeftButton() { moveBy({translationSpeed * float(runtime().deltaTime()), 0, 0}); }
void UserInterfaceButtons::PositionRightButton() { moveBy({-translationSpeed * float(runtime().deltaTime()), 0, 0}); }

void UserInterfaceButtons::ScaleUpButtonRepeat() {
    repeatScaleUp = true;
    runtime().log().info("Up");
}

void UserInterfaceButtons::ScaleDownButtonRepeat() {
    repeatScaleDown = true;
    runtime().log().info("Down");
}

// Takes the flag by reference so that one body serves all the Off operations. Lowering a flag that
// is already down changes nothing but still logs.
void UserInterfaceButtons::off(bool& flag) {
    flag = false;
    runtime().log().info("Off");
}

// The flags are independent, so several movements can run in one frame, and two opposite ones
// cancel out: +0.03 and -0.03 leave the scale where it was. Each step finds the model anew, so a
// raised flag without a tagged model throws here.
void UserInterfaceButtons::update() {
    if (repeatScaleUp) ScaleUpButton();
    if (repeatScaleDown) ScaleDownButton();
    if (repeatRotateRight) RotationRightButton();
    if (repeatRotateLeft) RotationLeftButton();
    if (repeatPositionUp) PositionUpButton();
    if (repeatPositionDown) PositionDownButton();
    if (repeatPositionLeft) PositionLeftButton();
    if (repeatPositionRight) PositionRightButton();
}

void UserInterfaceButtons::CloseAppButton() { runtime().quit(); }

void UserInterfaceButtons::ChangeScene(std::string a) { runtime().loadScene(a); }

// The AR runtime is told to start before the scene is requested, so that call has been made by the
// time the new scene's controllers run. If it throws, no scene is requested.
void UserInterfaceButtons::ChangeToARScene(std::string Scene) {
    runtime().arManager().startRuntime();
    runtime().loadScene(Scene);
}

// The reverse order: the scene is requested first, and if that throws, the AR runtime is not told
// to stop.
void UserInterfaceButtons::ChangeToNonARScene(std::string Scene) {
    runtime().loadScene(Scene);
    runtime().arManager().stopRuntime();
}

void UserInterfaceButtons::AnyButton() { runtime().log().info("Any"); }

}  // namespace app
