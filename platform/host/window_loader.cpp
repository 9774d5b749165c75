// The window host lives in a module beside the executable (SDL2, OpenGL and Dear ImGui bring some
// 50 libraries of X11, Wayland and sound with them). It is loaded only when a window is wanted, so
// headless runs, which are most runs, never map them. The module takes the runtime from the
// executable, which exports its symbols for it.
#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "platform/host/window.h"

namespace sk::host {

namespace {

struct Entries {
    int (*run)(const Options*) = nullptr;
    void (*noDisplay)(std::string*) = nullptr;
};

std::filesystem::path moduleBesideExecutable() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return SK_WINDOW_MODULE;
    return self.parent_path() / SK_WINDOW_MODULE;
}

// The module's entries, or nullptr with `problem` saying why; loaded once a run.
const Entries* entries(std::string& problem) {
    static bool tried = false;
    static Entries found;
    static std::string why;
    if (!tried) {
        tried = true;
        const std::filesystem::path file = moduleBesideExecutable();
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            why = "this build has no window host (" + file.string() + " is missing)";
        } else if (void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); handle == nullptr) {
            why = std::string("the window host cannot be loaded: ") + ::dlerror();
            std::cerr << "sensorkit: " << why << '\n';
        } else {
            found.run = reinterpret_cast<int (*)(const Options*)>(::dlsym(handle, "sk_window_run"));
            found.noDisplay = reinterpret_cast<void (*)(std::string*)>(::dlsym(handle, "sk_window_no_display"));
            if (found.run == nullptr || found.noDisplay == nullptr) {
                found = {};
                why = file.string() + " is not a sensorkit window host";
            }
        }
    }
    problem = why;
    return found.run != nullptr ? &found : nullptr;
}

}  // namespace

bool hasWindowHost() {
    std::string problem;
    return entries(problem) != nullptr;
}

std::string noDisplay() {
    std::string problem;
    const Entries* e = entries(problem);
    if (e == nullptr) return problem;
    std::string why;
    e->noDisplay(&why);
    return why;
}

int runWindow(const Options& options) {
    std::string problem;
    const Entries* e = entries(problem);
    if (e == nullptr) {
        std::cerr << "sensorkit: " << problem << '\n';
        return 2;
    }
    return e->run(&options);
}

}  // namespace sk::host
