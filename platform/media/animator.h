// The animation player of a model. Layers hold named states; each state plays a clip of the
// model with a length and a wrap mode. Playing a state by name on layer -1 picks the first
// layer that holds it. The current state's time advances with scaled time times the
// animator's own speed (speed 0 holds the pose) in frame step 7.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::media {

class Model;

enum class WrapMode { Once, Loop, PingPong, ClampForever };

struct AnimatorState {
    std::string name;
    std::string clip;      // the model's animation it plays; the state's name when empty
    double length = 1.0;   // seconds; taken from the clip where the model has it
    WrapMode wrap = WrapMode::Once;
};

struct AnimatorLayer {
    std::string name;
    std::vector<AnimatorState> states;
    int current = -1;    // index into states; -1 before anything plays
    double time = 0.0;   // seconds into the current state, unwrapped
};

class Animator : public Component {
public:
    static constexpr std::string_view kName = "Animator";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Animator>& c);
    std::string describe() const override;

    // The glTF model whose node transforms the clips move.
    Model* model = nullptr;
    // [{ "name": "Base Layer", "states": [{ "name": "Default Take", "clip": "...", "wrap": "once" }] }]
    // Without it: one layer with a state per animation of the model, played once.
    nlohmann::json layers;
    // The state each layer enters at start, by name ("" for none).
    std::string entryState;

    void loaded() override;
    bool advances() const override { return true; }
    void advance(double deltaTime, double unscaledDelta) override;

    float speed() const { return speed_; }
    void setSpeed(float s) { speed_ = s; }
    // Plays `state` on `layer` (-1: the first layer holding it) from `normalizedTime`, also when it
    // already plays. A name no layer holds writes a warning and leaves the pose; returns false then.
    bool play(const std::string& state, int layer = -1, float normalizedTime = 0.0f);
    bool hasState(const std::string& state) const;

    const std::vector<AnimatorLayer>& layerList() const { return layers_; }
    // The current state's name on a layer ("" when none plays).
    std::string currentState(int layer = 0) const;
    // Time in the current state divided by its length; counts on past 1 (whole loops).
    double normalizedTime(int layer = 0) const;
    // Seconds into the current state's clip after wrapping, for sampling the pose.
    double clipTime(int layer = 0) const;

    // Applies the current states' clips to the model's node transforms (see Model).
    void sample();

private:
    void buildLayers();
    float speed_ = 1.0f;
    std::vector<AnimatorLayer> layers_;
};

void registerAnimation(scene::Registry& registry);

}  // namespace sk::media
