// Scene objects: name, tag, own active flag, parent and ordered children, transform and
// components. "Active in hierarchy" is the own flag of the object and of every ancestor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/function_ref.h"
#include "platform/core/transform.h"

namespace sk {

class Scene;

// Placement of a widget on its canvas: anchors and pivot in fractions of the parent rectangle,
// position and size in reference pixels, y up.
struct RectLayout {
    bool present = false;
    glm::vec2 anchorMin{0.5f};
    glm::vec2 anchorMax{0.5f};
    glm::vec2 pivot{0.5f};
    glm::vec2 position{0.0f};
    glm::vec2 size{100.0f, 30.0f};
};

class Object {
public:
    Object(std::string name, Scene* scene) : name_(std::move(name)), scene_(scene) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    const std::string& name() const { return name_; }
    std::string tag;
    Transform transform;
    RectLayout rect;

    Scene& scene() const { return *scene_; }
    Object* parent() const { return parent_; }
    const std::vector<std::unique_ptr<Object>>& children() const { return children_; }
    Object* addChild(std::unique_ptr<Object> child);
    // Moves this object beneath another one (or to the scene root with nullptr), keeping its local transform.
    void setParent(Object* newParent);
    std::string path() const;

    bool activeSelf() const { return active_; }
    // Kept up to date as own flags change and objects move, since every frame asks it of every controller.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Runs awake/onEnable or onDisable for the controllers whose activity changes.
    void setActive(bool on);
    // Used by the scene builder before lifecycle starts.
    void setActiveSilently(bool on) {
        active_ = on;
        refreshActiveInHierarchy();
    }

    Component* addComponent(std::unique_ptr<Component> component);
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    template <class T>
    T* get() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // Components of kind T on this object and beneath it, inactive objects included, in tree order.
    template <class T>
    std::vector<T*> getInChildren(bool includeInactive = true) {
        std::vector<T*> out;
        visit([&](Object& o) {
            if (!includeInactive && !o.activeInHierarchy()) return;
            for (const auto& c : o.components_)
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        });
        return out;
    }
    // This object and everything beneath it, depth first in tree order, without recursion: a
    // chain of any depth is walked on a small heap stack kept per thread. Children added during
    // the walk are visited too.
    void visit(FunctionRef<void(Object&)> fn);
    // Calls fn for each component of kind T on this object and beneath it, like getInChildren
    // but without building a list.
    template <class T, class Fn>
    void forEachInChildren(Fn&& fn, bool includeInactive = true) {
        visit([&](Object& o) {
            if (!includeInactive && !o.activeInHierarchy()) return;
            for (const auto& c : o.components_)
                if (auto* t = dynamic_cast<T*>(c.get())) fn(*t);
        });
    }

    // World transform, composed through the parents.
    glm::mat4 localToWorld() const;
    glm::vec3 worldPosition() const;
    glm::quat worldRotation() const;
    // Turns about the object's own axes by Euler degrees (z, x, y).
    void rotateLocal(const glm::vec3& degrees);
    // Moves along the object's own axes; scale does not stretch the move.
    void translateLocal(const glm::vec3& delta);

private:
    // Recomputes the cached flag here and, where it changed, beneath.
    void refreshActiveInHierarchy();

    std::string name_;
    Scene* scene_;
    Object* parent_ = nullptr;
    bool active_ = true;
    bool activeInHierarchy_ = true;
    std::vector<std::unique_ptr<Object>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace sk
