// The animation player of a model. Layers hold named states; each state plays a clip of the
// model with a length and a wrap mode. Playing a state by name on layer -1 picks the first
// layer that holds it. The current state's time advances with scaled time times the
// animator's own speed (speed 0 holds the pose) in frame step 7, and the pose is written into
// the objects beneath the animator that carry the clip's node names (see GltfModel).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/scene/registry.h"

namespace sk::media {

class Model;
struct AnimationClip;

enum class WrapMode { Once, Loop, PingPong, ClampForever };

struct AnimatorState {
    std::string name;
    std::string clip;     // the model's animation it plays; the state's name when empty
    double length = 1.0;  // seconds; taken from the clip where the model has it
    WrapMode wrap = WrapMode::Once;
};

struct AnimatorLayer {
    std::string name;
    std::vector<AnimatorState> states;
    int current = -1;   // index into states; -1 before anything plays
    double time = 0.0;  // seconds into the current state, unwrapped
};

class Animator : public Component {
public:
    static constexpr std::string_view kName = "Animator";
    std::string_view typeName() const override { return kName; }
    static void describe(scene::ClassBuilder<Animator>& c);
    std::string describe() const override;

    // The glTF model whose clips the states play; when unset, the model of a GltfModel on the
    // same object.
    Model* model = nullptr;
    // [{ "name": "Base Layer", "states": [{ "name": "Default Take", "clip": "...", "wrap": "once",
    //    "length": 2.0 }] }]; wrap is once, loop, pingpong or clamp; length defaults to the clip's.
    // Without it: one layer "Base Layer" with a state per animation of the model, played once.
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

    // Writes each layer's current clip, sampled at clipTime(), into the node objects beneath this
    // object (later layers win where they move the same node). Nodes are found by name,
    // depth-first, once; a node without an object is skipped.
    void sample();
    // Forgets the node objects found so far, for when objects beneath were added.
    void rebind();

private:
    void buildLayers();
    Object* nodeObject(int node);
    float speed_ = 1.0f;
    std::vector<AnimatorLayer> layers_;
    std::vector<std::vector<const AnimationClip*>> clips_;  // per layer and state; nullptr: no clip
    const Model* boundModel_ = nullptr;
    std::vector<Object*> bound_;     // per node of boundModel_
    std::vector<char> boundLooked_;  // per node: searched already
};

void registerAnimation(scene::Registry& registry);

}  // namespace sk::media
