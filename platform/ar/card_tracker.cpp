#include "platform/ar/card_tracker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/media/texture.h"

namespace sk::ar {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleFile = "libsk_tracker.so";

// SENSORKIT_TRACKER_MODULE, else beside the executable or one folder up (the tests' programs
// sit in build/tests/).
fs::path findModule() {
    if (const char* env = std::getenv("SENSORKIT_TRACKER_MODULE"); env != nullptr && *env != '\0') return env;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return kModuleFile;
    for (const fs::path& candidate : {exe.parent_path() / kModuleFile, exe.parent_path().parent_path() / kModuleFile})
        if (fs::is_regular_file(candidate, ec)) return candidate;
    return exe.parent_path() / kModuleFile;
}

}  // namespace

std::unique_ptr<CardTracker> createCardTracker(std::string& error, const fs::path& module) {
    // The module stays loaded for the rest of the run: trackers made by it may outlive any caller.
    static std::mutex lock;
    static std::map<fs::path, CreateCardTrackerFn> loaded;
    const fs::path file = module.empty() ? findModule() : module;
    std::lock_guard<std::mutex> guard(lock);
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = dlerror();
            error = "card tracker module " + file.string() + " cannot be loaded: " + (why ? why : "unknown reason");
            return nullptr;
        }
        auto create = reinterpret_cast<CreateCardTrackerFn>(dlsym(handle, kCreateCardTrackerSymbol));
        if (create == nullptr) {
            error = "card tracker module " + file.string() + " has no " + kCreateCardTrackerSymbol;
            dlclose(handle);
            return nullptr;
        }
        it = loaded.emplace(file, create).first;
    }
    std::unique_ptr<CardTracker> tracker(it->second());
    if (!tracker) error = "card tracker module " + file.string() + " made no tracker";
    return tracker;
}

CardLibrary readCardLibrary(const fs::path& dir) {
    CardLibrary lib;
    lib.dir = dir;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        lib.problems.push_back("card library " + dir.string() + " is not a folder");
        return lib;
    }
    const fs::path widthsFile = dir / "widths.json";
    std::ifstream in(widthsFile);
    auto widths = nlohmann::json::parse(in, nullptr, false, true);
    if (!in || widths.is_discarded() || !widths.is_object()) {
        lib.problems.push_back("card library " + dir.string() + ": widths.json missing or not an object of name: metres");
        return lib;
    }
    std::vector<fs::path> pictures;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        auto ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") pictures.push_back(e.path());
    }
    std::sort(pictures.begin(), pictures.end());
    std::vector<std::string> seen;
    for (const auto& p : pictures) {
        const std::string name = p.stem().string();
        seen.push_back(name);
        const auto w = widths.find(name);
        if (w == widths.end() || !w->is_number() || w->get<double>() <= 0 || w->get<double>() > 10) {
            lib.problems.push_back("card " + name + " (" + p.string() + "): no printed width in widths.json");
            continue;
        }
        std::string why;
        auto tex = media::Texture::load(p, why);
        if (!tex) {
            lib.problems.push_back("card " + name + " (" + p.string() + "): " + why);
            continue;
        }
        lib.cards.push_back({name, p.string(), tex->width(), tex->height(), std::move(tex->pixels()), w->get<double>()});
    }
    for (const auto& [name, _] : widths.items())
        if (std::find(seen.begin(), seen.end(), name) == seen.end())
            lib.problems.push_back("card " + name + ": no picture " + name + ".png in " + dir.string());
    return lib;
}

}  // namespace sk::ar
