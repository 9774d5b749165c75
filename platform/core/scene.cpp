/*
 * Builds and searches a tree of named objects and keeps flat lists of its components, so that a
 * frame's passes need not walk the tree. The scene owns its roots; the component lists hold bare
 * pointers that registerComponent() and unregisterComponent() must keep in step. Both also raise
 * version_, which tells findComponents() when a cached search is out of date.
 */
#include "platform/core/scene.h"

#include <algorithm>
#include <sstream>

#include "platform/core/controller.h"
#include "platform/core/runtime.h"

namespace sk {

Scene::~Scene() {
    // Objects unregister their components as they go; clear the lists first so that is cheap.
    controllers_.clear();
    unstarted_.clear();
    updating_.clear();
    drawing_.clear();
    advancing_.clear();
    roots_.clear();
}

Object* Scene::createRoot(std::string name) {
    roots_.push_back(std::make_unique<Object>(std::move(name), this));
    return roots_.back().get();
}

// The first match wins on each level and is never reconsidered: of two siblings with one name,
// just the first one's children are searched. "/A/B" splits into A and B; "/" alone leaves no
// parts and gives nullptr.
Object* Scene::find(const std::string& path) const {
    if (path.empty() || path[0] != '/') return nullptr;
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path.substr(1));
    while (std::getline(in, part, '/')) parts.push_back(part);
    if (parts.empty()) return nullptr;
    Object* at = nullptr;
    for (const auto& r : roots_)
        if (r->name() == parts[0]) {
            at = r.get();
            break;
        }
    for (size_t i = 1; at != nullptr && i < parts.size(); ++i) {
        Object* next = nullptr;
        for (const auto& c : at->children())
            if (c->name() == parts[i]) {
                next = c.get();
                break;
            }
        at = next;
    }
    return at;
}

void Scene::visit(FunctionRef<void(Object&)> fn) const {
    for (size_t i = 0; i < roots_.size(); ++i) roots_[i]->visit(fn);
}

Object* Scene::findWithTag(const std::string& tag) const {
    // visit() cannot be stopped early, so the null check keeps the first match while the walk runs
    // on.
    Object* found = nullptr;
    visit([&](Object& o) {
        if (found == nullptr && o.tag == tag && o.activeInHierarchy()) found = &o;
    });
    return found;
}

const std::vector<void*>& Scene::findComponents(const std::type_info& type, Cast cast) const {
    FoundKind* kind = nullptr;
    for (const auto& k : found_)
        if (*k->type == type) kind = k.get();
    if (kind == nullptr) {
        // The version one behind marks the new entry as stale, so the block below fills it.
        // Entries sit behind unique_ptr so that returned item lists stay put when found_ grows.
        found_.push_back(std::make_unique<FoundKind>(FoundKind{&type, cast, version_ - 1, {}}));
        kind = found_.back().get();
    }
    if (kind->version != version_) {
        kind->items.clear();
        visit([&](Object& o) {
            for (const auto& c : o.components())
                if (void* t = kind->cast(c.get())) kind->items.push_back(t);
        });
        kind->version = version_;
    }
    return kind->items;
}

bool Scene::isLoaded() const { return runtime_ != nullptr && runtime_->scene() == this; }

void Scene::registerComponent(Component* c) {
    ++version_;
    if (c->isController()) {
        auto* controller = static_cast<Controller*>(c);
        controllers_.push_back(controller);
        unstarted_.push_back(controller);
        if ((controller->frameHooks() & frame_hooks::kUpdate) != 0) updating_.push_back(controller);
        if ((controller->frameHooks() & frame_hooks::kGui) != 0) drawing_.push_back(controller);
    }
    if (c->advances()) advancing_.push_back(c);
}

void Scene::unregisterComponent(Component* c) {
    ++version_;
    if (c->isController()) {
        // Erasing a pointer that a list does not hold does nothing, so the hooks need no second
        // look.
        std::erase(controllers_, c);
        std::erase(unstarted_, c);
        std::erase(updating_, c);
        std::erase(drawing_, c);
    }
    std::erase(advancing_, c);
}

std::unique_ptr<Object> Scene::detachRoot(Object* o) {
    for (auto it = roots_.begin(); it != roots_.end(); ++it) {
        if (it->get() == o) {
            // Ownership moves out before the erase, which would otherwise destroy the object.
            auto self = std::move(*it);
            roots_.erase(it);
            return self;
        }
    }
    return nullptr;
}

void Scene::attachRoot(std::unique_ptr<Object> o) { roots_.push_back(std::move(o)); }

}  // namespace sk
