// A scratch folder for one benchmark, removed again when it ends, and the runtime parts for a
// benchmark page given as scene-file text.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/core/runtime.h"
#include "platform/host/headless/app_session.h"
#include "platform/scene/scene_loader.h"
#include "platform/services/browser.h"
#include "platform/services/platform_facts.h"
#include "platform/services/settings_store.h"

namespace sk::bench {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& name) {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("sk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + name);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// One scene named "Bench" from `text`; settings and data live in `dir`, assets in `assetsRoot`.
inline RuntimeParts benchParts(const scene::Registry& registry, const std::string& text, const ScratchDir& dir,
                               const std::filesystem::path& assetsRoot, Log& log) {
    RuntimeParts parts;
    parts.scenes = std::make_unique<scene::TextScenes>(registry, std::map<std::string, std::string>{{"Bench", text}});
    parts.settings = services::SettingsStore::open(dir / "settings.sqlite3", log);
    parts.facts = std::make_unique<services::PlatformFacts>(
        *services::makePlatformFacts("desktop", "", assetsRoot.string(), (dir / "data").string()));
    parts.browser = std::make_unique<services::RecordingBrowser>(log);
    parts.assetsRoot = assetsRoot;
    return parts;
}

// The whole app's options for a benchmark on the real assets, with its data in `dir`; `scene` is
// where it opens (empty: the catalogue's first page).
inline host::Options appOptions(const ScratchDir& dir, const std::string& scene = {}) {
    host::Options options;
    options.headless = true;
    options.assetsDir = SK_SOURCE_DIR "/assets";
    options.dataDir = (dir / "data").string();
    options.scene = scene;
    options.echoLog = false;
    return options;
}

}  // namespace sk::bench
