// Finding and loading libsk_video.so on first use. It is looked up once per process; a module
// that is missing or does not fit is reported in one log line and every later open is refused
// with a short reason.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "platform/core/log.h"
#include "platform/media/video_decoder.h"

namespace sk::media {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModuleFile = "libsk_video.so";

// Either `open` is set or `problem` says why not; openVideo() tells the two apart by `open` alone.
struct Module {
    VideoOpenFn open = nullptr;
    std::string problem;  // why there is none
    bool reported = false;
};

Module loadModule() {
    Module m;
    std::string tried;
    // Missing candidates are skipped, but the first file that exists decides: if it fails to load
    // or does not fit, later ones are not tried.
    for (const fs::path& candidate : videoModuleCandidates()) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) {
            tried += (tried.empty() ? "" : ", ") + candidate.string();
            continue;
        }
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of decoding. The
        // handle is never closed, because decoders run code inside the module.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            m.problem = "video module " + candidate.string() + " cannot be loaded: " + dlerror();
            return m;
        }
        auto abi = reinterpret_cast<int (*)()>(dlsym(handle, "sk_video_abi"));
        auto open = reinterpret_cast<VideoOpenFn>(dlsym(handle, "sk_video_open"));
        // The ABI must match before `open` is used, since VideoDecoder's virtual calls depend on
        // both sides sharing one class layout.
        if (abi == nullptr || open == nullptr || abi() != kVideoModuleAbi) {
            m.problem = "video module " + candidate.string() + " does not fit this build (rebuild it)";
            return m;
        }
        m.open = open;
        return m;
    }
    m.problem = std::string("video module ") + kModuleFile + " not found (looked at " + tried +
                "); videos cannot be played";
    return m;
}

}  // namespace

std::vector<fs::path> videoModuleCandidates() {
    // A non-empty variable replaces the default places entirely.
    if (const char* env = std::getenv("SENSORKIT_VIDEO_MODULE"); env != nullptr && *env != '\0') return {fs::path(env)};
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {fs::path(kModuleFile)};
    // For /b/tests/run this gives /b/tests/libsk_video.so, then /b/libsk_video.so.
    return {exe.parent_path() / kModuleFile, exe.parent_path().parent_path() / kModuleFile};
}

std::unique_ptr<VideoDecoder> openVideo(const fs::path& file, Log& log, std::string& error) {
    static std::mutex mutex;
    // Initialised once even with concurrent callers; a failure also lasts until the process ends.
    static Module module = loadModule();
    VideoOpenFn open = nullptr;
    {
        // Guards `reported`, and is released before the file is opened so that slow opens do not
        // block each other.
        std::lock_guard lock(mutex);
        if (module.open == nullptr) {
            if (!module.reported) log.error(module.problem);
            module.reported = true;
            error = file.string() + ": no video module";
            return nullptr;
        }
        open = module.open;
    }
    std::unique_ptr<VideoDecoder> video(open(file.c_str(), &error));
    return video;
}

}  // namespace sk::media
