// On-screen buttons that scale, turn and move whatever object carries the tag "Model" at that
// moment, as single steps and as press-and-hold repetition; also the page switches and quit.
#pragma once

#include <string>

#include "platform/core/controller.h"
#include "platform/scene/registry.h"

namespace app {

// Between frames this class keeps only its three speeds and the eight repeat flags; the model
// itself is not held. Presses change the model directly or through a flag that update reads.
class UserInterfaceButtons : public sk::Controller {
public:
    static constexpr std::string_view kName = "UserInterfaceButtons";
    std::string_view typeName() const override { return kName; }
    static void describe(sk::scene::ClassBuilder<UserInterfaceButtons>& c);

    // Added to each axis on every call without regard to frame time, unlike the two speeds below:
    // 60 repeated frames add 1.8.
    float scalingSpeed = 0.03f;
    // Degrees per second; the operations multiply it by the frame time.
    float rotationSpeed = 70.0f;
    // Distance per second, multiplied by the frame time in the same way.
    float translationSpeed = 5.0f;

    void update() override;

    void ScaleUpButton();
    void ScaleDownButton();
    void RotationRightButton();
    void RotationLeftButton();
    void PositionUpButton();
    void PositionDownButton();
    void PositionLeftButton();
    void PositionRightButton();

    // These only raise a flag; the first change to the model comes with the next update, and it
    // goes on until the matching Off operation runs.
    void ScaleUpButtonRepeat();
    void ScaleDownButtonRepeat();
    void RotationRightButtonRepeat() { repeatRotateRight = true; }
    void RotationLeftButtonRepeat() { repeatRotateLeft = true; }
    void PositionUpButtonRepeat() { repeatPositionUp = true; }
    void PositionDownButtonRepeat() { repeatPositionDown = true; }
    void PositionLeftButtonRepeat() { repeatPositionLeft = true; }
    void PositionRightButtonRepeat() { repeatPositionRight = true; }

    void ScaleUpButtonOff() { off(repeatScaleUp); }
    void ScaleDownButtonOff() { off(repeatScaleDown); }
    // The two Off operations for turning begin with Rotate, while their Repeat partners begin with
    // Rotation; bindings by name must follow this.
    void RotateRightButtonOff() { off(repeatRotateRight); }
    void RotateLeftButtonOff() { off(repeatRotateLeft); }
    void PositionUpButtonOff() { off(repeatPositionUp); }
    void PositionDownButtonOff() { off(repeatPositionDown); }
    void PositionLeftButtonOff() { off(repeatPositionLeft); }
    void PositionRightButtonOff() { off(repeatPositionRight); }

    void CloseAppButton();
    void ChangeScene(std::string a);
    void ChangeToARScene(std::string Scene);
    void ChangeToNonARScene(std::string Scene);
    void AnyButton();

private:
    // Throws sk::MissingReference when no object has the tag, so the three helpers below throw
    // too.
    sk::Object& model() const;
    void scaleBy(float amount);
    void turnBy(float degrees);
    void moveBy(const glm::vec3& delta);
    void off(bool& flag);

    // One flag per direction, all down at first, so nothing moves until a Repeat operation has
    // run.
    bool repeatScaleUp = false;
    bool repeatScaleDown = false;
    bool repeatRotateLeft = false;
    bool repeatRotateRight = false;
    bool repeatPositionUp = false;
    bool repeatPositionDown = false;
    bool repeatPositionLeft = false;
    bool repeatPositionRight = false;
};

}  // namespace app
