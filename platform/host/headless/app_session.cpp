#include "platform/host/headless/app_session.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>

#include "app/register.h"
#include "platform/ar/session_component.h"
#include "platform/input/collider.h"
#include "platform/input/selectable.h"
#include "platform/media/view_bounds.h"
#include "platform/media/animator.h"
#include "platform/media/camera.h"
#include "platform/media/renderer.h"
#include "platform/media/video_player.h"
#include "platform/services/browser.h"
#include "platform/services/camera_calibration.h"
#include "platform/services/cameras.h"
#include "platform/services/platform_facts.h"
#include "platform/services/settings_store.h"
#include "platform/ui/widgets.h"

namespace sk::host {

namespace fs = std::filesystem;

namespace {

std::uint64_t entropySeed() {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

}  // namespace

std::string defaultAssetsDir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate : {exe.parent_path() / "assets", exe.parent_path().parent_path() / "assets"})
            if (fs::is_regular_file(candidate / "scenes" / "catalogue.json", ec)) return candidate.string();
    }
    return std::string(SK_SOURCE_DIR) + "/assets";
}

AppSession::AppSession(const Options& options, bool recordBrowser) : options_(options), recordBrowser_(recordBrowser) {
    if (options_.echoLog) log_.setEcho(&std::cerr);
    ui::registerWidgets(registry_);
    ar::registerAr(registry_);
    ar::registerTracking(registry_);
    media::registerRenderers(registry_);
    media::registerViewBounds(registry_);
    media::registerAnimation(registry_);
    media::registerCameras(registry_);
    media::registerVideo(registry_);
    input::registerColliders(registry_);
    input::registerSelectables(registry_);
    app::registerAll(registry_);
    if (options_.assetsDir.empty()) options_.assetsDir = defaultAssetsDir();
    dataDir_ = options_.dataDir.empty() ? services::defaultDataDir() : options_.dataDir;
    std::string cameraError;
    auto cameras = services::parseCameraOptions(options_.cameras, cameraError);
    if (!cameras) throw std::runtime_error(cameraError);
    cameras_ = std::move(*cameras);
    cameras_.v4l2 = options_.v4l2;
    cameraFov_ = options_.cameraFov;
    if (!options_.cameraCalibration.empty()) {
        const auto fov = services::readCalibrationFov(options_.cameraCalibration, cameraError);
        if (!fov) throw std::runtime_error("--camera-calibration: " + cameraError);
        if (cameraFov_ <= 0) cameraFov_ = *fov;
    }
    // Scripts run at the fixed step, headless or in the window: their file cameras step with them.
    cameras_.stepped = options_.headless || !options_.script.empty();
    // For bench/window_fps.sh only: a scripted window run whose file cameras play at their own
    // rate, as in a lesson (not repeatable, so no test may use it).
    if (const char* live = std::getenv("SK_BENCH_CAMERA_REAL_TIME");
        !options_.headless && live != nullptr && *live != '\0' && std::string(live) != "0")
        cameras_.stepped = false;
    build();
}

AppSession::~AppSession() {
    // The tracker before the camera it reads, both before the runtime that owns the cameras.
    cameraTracking_.reset();
    cameraFrames_.reset();
}

void AppSession::build() {
    runtime_.reset();
    const fs::path assets(options_.assetsDir);
    std::error_code ec;
    if (!fs::exists(assets, ec)) throw std::runtime_error("the assets folder " + assets.string() + " does not exist");
    if (!fs::is_directory(assets, ec)) throw std::runtime_error("--assets " + assets.string() + " is not a folder");
    if (!fs::exists(assets / "scenes" / "catalogue.json", ec))
        throw std::runtime_error("the assets folder " + assets.string() +
                                 " has no scenes/catalogue.json (the list of pages an assets folder holds)");
    auto catalogue = scene::Catalogue::load(assets / "scenes" / "catalogue.json");
    auto facts = services::makePlatformFacts(options_.platform, options_.appDataPath, assets.string(), dataDir_);
    if (!facts) throw std::runtime_error("unknown platform '" + options_.platform + "' (desktop or android)");

    RuntimeParts parts;
    auto loader = std::make_unique<scene::SceneLoader>(registry_, assets / "scenes", std::move(catalogue));
    loader_ = loader.get();
    parts.scenes = std::move(loader);
    const fs::path settings = options_.settingsPath.empty() ? fs::path(dataDir_) / "settings.sqlite3"
                                                             : fs::path(options_.settingsPath);
    parts.settings = services::SettingsStore::open(settings, log_);
    parts.facts = std::make_unique<services::PlatformFacts>(*facts);
    if (recordBrowser_) {
        auto b = std::make_unique<services::RecordingBrowser>(log_);
        browser_ = b.get();
        parts.browser = std::move(b);
    } else {
        parts.browser = std::make_unique<services::SystemBrowser>(log_);
        browser_ = nullptr;
    }
    parts.cameras = std::make_unique<services::Cameras>(cameras_, log_);
    // Without --seed each start (and each restart, like a relaunch) draws a new seed; the log
    // names it at the first draw so that a run can be repeated.
    parts.seed = options_.seedGiven ? options_.seed : entropySeed();
    parts.seedFromSystem = !options_.seedGiven;
    parts.assetsRoot = assets;
    parts.fixedStep = options_.dt;
    // The camera tracker holds the old runtime's camera: it goes first.
    cameraTracking_.reset();
    cameraFrames_.reset();
    runtime_ = std::make_unique<Runtime>(std::move(parts), log_);
    runtime_->pointer().sensitivity = options_.axisSensitivity;
    tracking_ = {};
    runtime_->setArReportHook([this] {
        ar::deliverTrackingReports(*runtime_, tracking_);
        followArCamera();
        // A paused session (Freeze) holds the picture and the pose: the tracker is not asked.
        if (cameraTracking_ && runtime_->arSession().enabled())
            ar::deliverTrackingReports(*runtime_, *cameraTracking_);
    });
}

const std::vector<std::string>* AppSession::openedAddresses() const {
    return browser_ != nullptr ? &static_cast<const services::RecordingBrowser*>(browser_)->opened : nullptr;
}

bool AppSession::openFirstScene() {
    const std::string first = options_.scene.empty() ? loader_->catalogue().first : options_.scene;
    if (!loader_->contains(first)) {
        std::string names;
        for (const auto& [name, file] : loader_->catalogue().files) names += (names.empty() ? "" : ", ") + name;
        const std::string sameLetters = loader_->sameIgnoringCase(first);
        // Scene names are case-sensitive; a name that differs only in case is most likely meant.
        const std::string hint = sameLetters.empty() ? "" : " (did you mean '" + sameLetters + "'?)";
        log_.error("Scene '" + first + "' is not in the scene catalogue" + hint + "; it has " + names);
        return false;
    }
    return runtime_->openFirstScene(first);
}

int AppSession::endOnErrors() {
    log_.flush();
    if (!options_.echoLog)
        for (const LogLine& line : log_.lines())
            if (line.level == LogLevel::Error) std::cerr << "[error] " << line.text << '\n';
    std::cerr.flush();
    return 2;
}

void AppSession::restart() {
    build();
    openFirstScene();
}

}  // namespace sk::host
