// The animator: layers and states built from the scene's "layers" or from the model's clips,
// playing by name, time keeping with wrap modes, and sampling clips into node objects.
#include "platform/media/animator.h"

#include <cmath>

#include "platform/core/object.h"
#include "platform/core/runtime.h"
#include "platform/media/audio_source.h"
#include "platform/media/model.h"

namespace sk::media {

namespace {

std::optional<WrapMode> parseWrap(const std::string& s) {
    if (s == "once") return WrapMode::Once;
    if (s == "loop") return WrapMode::Loop;
    if (s == "pingpong") return WrapMode::PingPong;
    if (s == "clamp") return WrapMode::ClampForever;
    return std::nullopt;
}

}  // namespace

void Animator::describe(scene::ClassBuilder<Animator>& c) {
    c.field("model", &Animator::model)
        .field("layers", &Animator::layers)
        .field("entryState", &Animator::entryState);
}

std::string Animator::describe() const {
    std::string out = "animator";
    for (const auto& l : layers_) {
        // A layer in which nothing has played yet is left out of the text.
        if (l.current < 0) continue;
        char buf[64];
        // The layer's index comes from its address within layers_, since normalizedTime takes an
        // index.
        std::snprintf(buf, sizeof buf, " %.3f", normalizedTime(int(&l - layers_.data())));
        out += " \"" + l.states[size_t(l.current)].name + "\"" + buf;
    }
    return out;
}

void Animator::loaded() {
    if (model == nullptr)
        if (auto* shown = object().get<GltfModel>()) model = shown->model;
    // Comes after the model is settled, because clips and default lengths are looked up in it.
    buildLayers();
}

// Rebuilds layers_ and clips_ together, which also forgets what was playing. Faulty entries are
// logged and then skipped or given defaults, so one bad state does not cost the others.
void Animator::buildLayers() {
    layers_.clear();
    clips_.clear();
    rebind();
    const std::string who = "Animator on '" + object().path() + "'";
    if (layers.is_null()) {
        AnimatorLayer base;
        base.name = "Base Layer";
        if (model != nullptr)
            for (const auto& clip : model->clips)
                base.states.push_back({clip.name, clip.name, clip.length, WrapMode::Once});
        layers_.push_back(std::move(base));
    } else if (!layers.is_array()) {
        // layers_ stays empty in this case, so no state can be played.
        runtime().log().error(who + ": \"layers\" must be a list of { \"name\", \"states\" }");
    } else {
        for (size_t li = 0; li < layers.size(); ++li) {
            const auto& lj = layers[li];
            const std::string at = who + ": layers[" + std::to_string(li) + "]";
            AnimatorLayer layer;
            layer.name = "Layer " + std::to_string(li);
            if (!lj.is_object()) {
                runtime().log().error(at + " must be { \"name\", \"states\" }");
                // The faulty entry still takes its place as an empty layer, so layer numbers keep
                // matching positions in the scene's list.
                layers_.push_back(std::move(layer));
                continue;
            }
            if (lj.contains("name") && lj["name"].is_string()) layer.name = lj["name"].get<std::string>();
            const auto states = lj.value("states", nlohmann::json::array());
            if (!states.is_array()) runtime().log().error(at + ".states must be a list");
            for (size_t si = 0; states.is_array() && si < states.size(); ++si) {
                const auto& sj = states[si];
                const std::string sat = at + ".states[" + std::to_string(si) + "]";
                if (!sj.is_object() || !sj.contains("name") || !sj["name"].is_string() ||
                    sj["name"].get<std::string>().empty()) {
                    runtime().log().error(sat + " needs a \"name\"");
                    // A skipped state leaves no gap, so later states get a lower index in the
                    // layer than the one shown in messages.
                    continue;
                }
                AnimatorState st;
                st.name = sj["name"].get<std::string>();
                st.clip =
                    sj.contains("clip") && sj["clip"].is_string() ? sj["clip"].get<std::string>() : st.name;
                const AnimationClip* clip = model != nullptr ? model->clip(st.clip) : nullptr;
                // Only a warning: the state is kept and its time runs, but sample() has nothing to
                // write for it.
                if (model != nullptr && clip == nullptr)
                    runtime().log().warning(sat + " \"" + st.name + "\" plays clip \"" + st.clip +
                                            "\", which model " + model->name + " lacks");
                // A given length wins over the clip's. With neither, or with a refused length, the
                // state keeps the default of 1 second.
                if (sj.contains("length")) {
                    if (sj["length"].is_number() && sj["length"].get<double>() >= 0)
                        st.length = sj["length"].get<double>();
                    else
                        runtime().log().error(sat + ".length must be a number of seconds, not negative");
                } else if (clip != nullptr) {
                    st.length = clip->length;
                }
                if (sj.contains("wrap")) {
                    auto wrap =
                        sj["wrap"].is_string() ? parseWrap(sj["wrap"].get<std::string>()) : std::nullopt;
                    if (wrap)
                        st.wrap = *wrap;
                    else
                        runtime().log().error(sat +
                                              ".wrap must be \"once\", \"loop\", \"pingpong\" or \"clamp\"");
                }
                layer.states.push_back(std::move(st));
            }
            layers_.push_back(std::move(layer));
        }
    }
    // Mirrors layers_ row by row and state by state, because sample() indexes clips_ with the
    // layer and its current state. Any change to the states has to keep the two in step.
    for (const auto& l : layers_) {
        auto& row = clips_.emplace_back();
        for (const auto& s : l.states) row.push_back(model != nullptr ? model->clip(s.clip) : nullptr);
    }
    if (!entryState.empty()) {
        bool found = false;
        // Each layer that has the state enters it, whereas play() stops at the first layer. If a
        // layer holds the name twice, the last one counts.
        for (auto& l : layers_)
            for (size_t i = 0; i < l.states.size(); ++i)
                if (l.states[i].name == entryState) {
                    l.current = int(i);
                    found = true;
                }
        if (!found) runtime().log().warning(who + " has no entry state \"" + entryState + "\"");
    }
}

// Time is kept unwrapped and may run backwards with a negative speed; clipTime() does the
// wrapping. The pose is written again on each call, even at speed 0, so other changes to animated
// nodes are overwritten.
void Animator::advance(double deltaTime, double) {
    for (auto& l : layers_)
        if (l.current >= 0) l.time += deltaTime * double(speed_);
    sample();
}

bool Animator::hasState(const std::string& state) const {
    for (const auto& l : layers_)
        for (const auto& s : l.states)
            if (s.name == state) return true;
    return false;
}

bool Animator::play(const std::string& state, int layer, float normalizedTime) {
    for (size_t li = 0; li < layers_.size(); ++li) {
        // A negative layer lets the search run through all layers; otherwise only the layer with
        // that number is looked at.
        if (layer >= 0 && size_t(layer) != li) continue;
        auto& l = layers_[li];
        for (size_t si = 0; si < l.states.size(); ++si) {
            if (l.states[si].name != state) continue;
            l.current = int(si);
            // Starting at 0.25 in a state of 2 seconds sets the time to 0.5 seconds.
            l.time = double(normalizedTime) * l.states[si].length;
            // Shows the new pose at once instead of waiting for the next advance().
            sample();
            return true;
        }
    }
    // Also reached when the layer number is too high. What was playing goes on unchanged.
    runtime().log().warning("Animator on '" + object().path() + "' has no state \"" + state + "\"" +
                            (layer >= 0 ? " on layer " + std::to_string(layer) : std::string()));
    return false;
}

std::string Animator::currentState(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return {};
    const auto& l = layers_[size_t(layer)];
    return l.current >= 0 ? l.states[size_t(l.current)].name : std::string();
}

double Animator::normalizedTime(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return 0.0;
    const auto& l = layers_[size_t(layer)];
    if (l.current < 0) return 0.0;
    const double len = l.states[size_t(l.current)].length;
    // 5 seconds into a state of 2 seconds gives 2.5. A state of length 0 gives 0 instead of a
    // division by zero.
    return len > 0 ? l.time / len : 0.0;
}

// The result lies between 0 and the state's length; it is 0 for an unknown layer, an idle layer or
// a state without length.
double Animator::clipTime(int layer) const {
    if (layer < 0 || size_t(layer) >= layers_.size()) return 0.0;
    const auto& l = layers_[size_t(layer)];
    if (l.current < 0) return 0.0;
    const auto& st = l.states[size_t(l.current)];
    const double len = st.length;
    if (len <= 0) return 0.0;
    switch (st.wrap) {
        case WrapMode::Loop: {
            // fmod keeps the sign of the time, so when playing backwards -0.5 in a length of 2
            // becomes 1.5.
            double t = std::fmod(l.time, len);
            return t < 0 ? t + len : t;
        }
        case WrapMode::PingPong: {
            // A full cycle is there and back, twice the length: at length 2, time 3 is on the way
            // back and gives 4 - 3 = 1. Negative times are mirrored.
            double t = std::fmod(std::fabs(l.time), 2 * len);
            return t > len ? 2 * len - t : t;
        }
        // Both hold the pose at the end they ran past, while the layer's time counts on.
        case WrapMode::Once:
        case WrapMode::ClampForever:
            return std::clamp(l.time, 0.0, len);
    }
    return 0.0;
}

void Animator::rebind() {
    // With no bound model, the next nodeObject() call sizes the tables afresh and searches again.
    boundModel_ = nullptr;
    bound_.clear();
    boundLooked_.clear();
}

// Needs a model; sample() checks that before it calls.
Object* Animator::nodeObject(int node) {
    // Node numbers mean something only within one model, so a changed model drops the objects
    // found for the old one.
    if (boundModel_ != model) {
        rebind();
        boundModel_ = model;
        bound_.assign(model->nodes.size(), nullptr);
        boundLooked_.assign(model->nodes.size(), 0);
    }
    if (node < 0 || size_t(node) >= bound_.size()) return nullptr;
    // The flag is separate from the pointer so that a failed search is remembered too and is not
    // repeated each frame. An object added later is therefore found only after rebind().
    if (!boundLooked_[size_t(node)]) {
        boundLooked_[size_t(node)] = 1;
        const std::string& name = model->nodes[size_t(node)].name;
        Object* found = nullptr;
        // Starts at the children, so the animator's own object is not matched even if it bears a
        // node's name.
        for (const auto& child : object().children()) {
            child->visit([&](Object& o) {
                // The test on found keeps the first match when several objects share the name.
                if (found == nullptr && o.name() == name) found = &o;
            });
            if (found != nullptr) break;
        }
        bound_[size_t(node)] = found;
    }
    return bound_[size_t(node)];
}

void Animator::sample() {
    if (model == nullptr) return;
    for (size_t li = 0; li < layers_.size(); ++li) {
        const auto& l = layers_[li];
        if (l.current < 0) continue;
        const AnimationClip* clip = clips_[li][size_t(l.current)];
        if (clip == nullptr) continue;
        const double t = clipTime(int(li));
        // Only the properties that have a channel are written; the others keep the value they had.
        for (const auto& ch : clip->channels) {
            Object* o = nodeObject(ch.node);
            if (o == nullptr) continue;
            const glm::vec4 v = ch.sample(t);
            switch (ch.path) {
                case ChannelPath::Translation:
                    o->transform.localPosition = glm::vec3(v);
                    break;
                case ChannelPath::Rotation:
                    // glm::quat takes w first, while the sampled vector holds x, y, z, w.
                    o->transform.localRotation = glm::quat(v.w, v.x, v.y, v.z);
                    break;
                case ChannelPath::Scale:
                    o->transform.localScale = glm::vec3(v);
                    break;
            }
        }
    }
}

void registerAnimation(scene::Registry& registry) {
    scene::registerClass<Animator>(registry);
    scene::registerClass<AudioSource>(registry);
    registerModels(registry);
}

}  // namespace sk::media
