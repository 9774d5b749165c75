// A loaded scene: its root objects in file order and its controllers in creation order, which is
// the order the runtime calls them in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/core/object.h"

namespace sk {

class Controller;
class Runtime;

class Scene {
public:
    Scene(std::string name, Runtime* runtime) : name_(std::move(name)), runtime_(runtime) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    Runtime& runtime() const { return *runtime_; }
    // The runtime's loaded scene (not one still being built, nor one being replaced).
    bool isLoaded() const;

    Object* createRoot(std::string name);
    const std::vector<std::unique_ptr<Object>>& roots() const { return roots_; }
    // "/A/B/C": from a root by names; nullptr when there is no such object.
    Object* find(const std::string& path) const;
    // The first active object carrying the tag; nullptr when none does.
    Object* findWithTag(const std::string& tag) const;
    void visit(FunctionRef<void(Object&)> fn) const;

    // The components of kind T in the scene, inactive ones included, in tree order. Found by one
    // walk and walked for again only after components were added or removed, so asking every
    // frame costs nothing per object. The list stays valid until components next come or go.
    template <class T>
    class Found {
    public:
        explicit Found(const std::vector<void*>& items) : items_(&items) {}
        size_t size() const { return items_->size(); }
        bool empty() const { return items_->empty(); }
        T* operator[](size_t i) const { return static_cast<T*>((*items_)[i]); }

    private:
        const std::vector<void*>* items_;
    };
    template <class T>
    Found<T> componentsOf() const {
        return Found<T>(findComponents(typeid(T), [](Component* c) -> void* { return dynamic_cast<T*>(c); }));
    }
    // Goes up whenever a component is added to or removed from the scene.
    std::uint64_t componentsVersion() const { return version_; }

    // Called by Object when a component is attached.
    void registerComponent(Component* c);
    void unregisterComponent(Component* c);
    const std::vector<Controller*>& controllers() const { return controllers_; }
    const std::vector<Component*>& advancing() const { return advancing_; }
    // The frame's passes, each in creation order: controllers not yet started, and those whose
    // class has an update or an onGui of its own.
    const std::vector<Controller*>& unstarted() const { return unstarted_; }
    const std::vector<Controller*>& updating() const { return updating_; }
    const std::vector<Controller*>& drawing() const { return drawing_; }

    // Moves a root object beneath another (Object::setParent uses these).
    std::unique_ptr<Object> detachRoot(Object* o);
    void attachRoot(std::unique_ptr<Object> o);

private:
    using Cast = void* (*)(Component*);
    const std::vector<void*>& findComponents(const std::type_info& type, Cast cast) const;
    struct FoundKind {
        const std::type_info* type;
        Cast cast;
        std::uint64_t version;
        std::vector<void*> items;
    };

    std::string name_;
    Runtime* runtime_;
    std::vector<std::unique_ptr<Object>> roots_;
    friend class Runtime;  // drops started controllers from unstarted_
    std::vector<Controller*> controllers_;
    std::vector<Controller*> unstarted_;
    std::vector<Controller*> updating_;
    std::vector<Controller*> drawing_;
    std::vector<Component*> advancing_;
    std::uint64_t version_ = 0;
    mutable std::vector<std::unique_ptr<FoundKind>> found_;
};

}  // namespace sk
