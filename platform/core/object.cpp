#include "platform/core/object.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/runtime.h"
#include "platform/core/scene.h"

namespace sk {

Object::~Object() {
    for (auto& c : components_) scene_->unregisterComponent(c.get());
    components_.clear();
    // The subtree goes without recursion: each descendant is taken apart from its children
    // before it is destroyed, so no destructor runs beneath another one.
    if (children_.empty()) return;
    std::vector<std::unique_ptr<Object>> pending = std::move(children_);
    for (auto& c : pending) c->parent_ = nullptr;  // this one is going: none may reach it
    for (size_t i = 0; i < pending.size(); ++i) {
        std::unique_ptr<Object> o = std::move(pending[i]);
        for (auto& c : o->children_) {
            c->parent_ = nullptr;
            pending.push_back(std::move(c));
        }
        o->children_.clear();
    }
}

Object* Object::addChild(std::unique_ptr<Object> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    children_.back()->refreshActiveInHierarchy();
    return children_.back().get();
}

void Object::setParent(Object* newParent) {
    if (newParent == parent_) return;
    for (Object* p = newParent; p != nullptr; p = p->parent_)
        if (p == this) return;  // would become its own ancestor
    std::unique_ptr<Object> self;
    if (parent_ == nullptr) {
        self = scene_->detachRoot(this);
    } else {
        auto& siblings = parent_->children_;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (it->get() == this) {
                self = std::move(*it);
                siblings.erase(it);
                break;
            }
        }
    }
    if (!self) return;
    const bool was = activeInHierarchy_;
    if (newParent == nullptr) {
        parent_ = nullptr;
        scene_->attachRoot(std::move(self));
        refreshActiveInHierarchy();
    } else {
        newParent->addChild(std::move(self));
    }
    // Moving beneath an inactive object (or out from under one) is an activity change like setActive.
    if (was == activeInHierarchy_ || !scene_->isLoaded()) return;
    if (activeInHierarchy_)
        scene_->runtime().activate(*this);
    else
        scene_->runtime().deactivate(*this);
}

std::string Object::path() const {
    return (parent_ != nullptr ? parent_->path() : std::string()) + "/" + name_;
}

void Object::refreshActiveInHierarchy() {
    const bool now = active_ && (parent_ == nullptr || parent_->activeInHierarchy_);
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    // Beneath, only where an object's flag changes; without recursion, as visit, on a stack that
    // keeps its capacity (activity changes happen within frames).
    thread_local std::vector<Object*> pending;
    pending.clear();
    for (auto& child : children_) pending.push_back(child.get());
    while (!pending.empty()) {
        Object* o = pending.back();
        pending.pop_back();
        const bool flag = o->active_ && o->parent_->activeInHierarchy_;
        if (flag == o->activeInHierarchy_) continue;
        o->activeInHierarchy_ = flag;
        for (auto& child : o->children_) pending.push_back(child.get());
    }
}

void Object::setActive(bool on) {
    if (active_ == on) return;
    const bool was = activeInHierarchy_;
    active_ = on;
    refreshActiveInHierarchy();
    const bool now = activeInHierarchy_;
    if (!was && now) scene_->runtime().activate(*this);
    if (was && !now) scene_->runtime().deactivate(*this);
}

Component* Object::addComponent(std::unique_ptr<Component> component) {
    component->object_ = this;
    components_.push_back(std::move(component));
    scene_->registerComponent(components_.back().get());
    return components_.back().get();
}

void Object::visit(FunctionRef<void(Object&)> fn) {
    // Each entry is an object whose children are being walked and the next child's index. Walks
    // nest (a visitor may start one), so each works above the stack's size at its start; the
    // stack keeps its capacity, so a walk allocates only when it goes deeper than any before.
    struct Step {
        Object* object;
        size_t next;
    };
    thread_local std::vector<Step> stack;
    const size_t base = stack.size();
    struct Trim {
        size_t base;
        ~Trim() { stack.resize(base); }  // also when a visitor throws
    } trim{base};
    fn(*this);
    stack.push_back({this, 0});
    while (stack.size() > base) {
        Step& top = stack.back();
        if (top.next >= top.object->children_.size()) {
            stack.pop_back();
            continue;
        }
        Object* child = top.object->children_[top.next++].get();
        fn(*child);
        stack.push_back({child, 0});
    }
}

glm::mat4 Object::localToWorld() const {
    glm::mat4 local = glm::translate(glm::mat4(1.0f), transform.localPosition) * glm::mat4_cast(transform.localRotation) *
                      glm::scale(glm::mat4(1.0f), transform.localScale);
    return parent_ != nullptr ? parent_->localToWorld() * local : local;
}

glm::vec3 Object::worldPosition() const { return glm::vec3(localToWorld()[3]); }

glm::quat Object::worldRotation() const {
    return parent_ != nullptr ? parent_->worldRotation() * transform.localRotation : transform.localRotation;
}

void Object::rotateLocal(const glm::vec3& degrees) {
    transform.localRotation = glm::normalize(transform.localRotation * eulerToQuat(degrees));
}

void Object::translateLocal(const glm::vec3& delta) { transform.localPosition += transform.localRotation * delta; }

}  // namespace sk
