// Scene files: JSON (comments allowed) under assets/scenes/, listed by name in catalogue.json.
// A scene is built and validated whole before it replaces the running one; a refused file
// reports file, JSON path and reason.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/core/runtime.h"
#include "platform/scene/registry.h"

namespace sk::scene {

class SceneError : public std::runtime_error {
public:
    SceneError(const std::string& file, const std::string& where, const std::string& why)
        : std::runtime_error(file + ": at " + (where.empty() ? "/" : where) + ": " + why) {}
};

struct Catalogue {
    std::string first;
    std::map<std::string, std::string> files;  // scene name -> file in the scenes folder

    // Throws SceneError for a missing or malformed catalogue.
    static Catalogue load(const std::filesystem::path& file);
};

class SceneLoader : public SceneSource {
public:
    SceneLoader(const Registry& registry, std::filesystem::path scenesDir, Catalogue catalogue)
        : registry_(registry), dir_(std::move(scenesDir)), catalogue_(std::move(catalogue)) {}

    bool contains(const std::string& name) const override { return catalogue_.files.count(name) != 0; }
    std::string sameIgnoringCase(const std::string& name) const override;
    std::unique_ptr<Scene> build(const std::string& name, Runtime& runtime) override;
    const Catalogue& catalogue() const { return catalogue_; }

    // Builds a scene from text; `file` names it in errors.
    std::unique_ptr<Scene> buildFromText(const std::string& name, const std::string& text, const std::string& file,
                                         Runtime& runtime) const;

private:
    const Registry& registry_;
    std::filesystem::path dir_;
    Catalogue catalogue_;
};

// Scenes given as scene-file text by name (tests, benchmarks, generated pages); each "file" is
// "<name>.json" in error messages.
class TextScenes : public SceneSource {
public:
    TextScenes(const Registry& registry, std::map<std::string, std::string> texts)
        : loader_(registry, {}, {}), texts_(std::move(texts)) {}
    bool contains(const std::string& name) const override { return texts_.count(name) != 0; }
    std::unique_ptr<Scene> build(const std::string& name, Runtime& runtime) override {
        return loader_.buildFromText(name, texts_.at(name), name + ".json", runtime);
    }

private:
    SceneLoader loader_;
    std::map<std::string, std::string> texts_;
};

}  // namespace sk::scene
