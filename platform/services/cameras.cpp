/*
 * Turns the `--camera` values into camera options, then keeps the camera list, the shared captures
 * and the textures they feed. devices() joins virtual and real cameras on the first question and
 * caches the list until relist(); preferred(), choose() and open() look names up in it, so any of
 * them may set off the device search. open() remembers captures through weak pointers, so a
 * capture lives only as long as somebody holds it. update() steps the live captures and then the
 * attached textures.
 */
#include "platform/services/cameras.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/core/log.h"
#include "platform/media/camera_sources.h"
#include "platform/media/camera_texture.h"
#include "platform/media/v4l2_camera.h"

namespace sk::services {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceHint =
    " (SOURCE: a picture file, a folder of pictures, a video file or pattern)";

std::unique_ptr<media::FrameSource> makeSource(const CameraDevice& d, const std::shared_ptr<media::V4l2Io>& io,
                                               Log& log) {
    switch (d.kind) {
        case CameraKind::Device:
            return media::makeV4l2Source(d.source, io);
        case CameraKind::Picture:
            return media::makePictureSource(d.source);
        case CameraKind::Folder:
            return media::makeFolderSource(d.source);
        case CameraKind::Pattern:
            return media::makePatternSource();
        case CameraKind::Video:
            return media::makeVideoSource(d.source, log);
    }
    return nullptr;
}

}  // namespace

// Values are read in order and the first bad one ends the parse, discarding what was gathered
// before it.
std::optional<CameraOptions> parseCameraOptions(const std::vector<std::string>& values, std::string& error) {
    CameraOptions out;
    for (const std::string& value : values) {
        const std::string what = "--camera '" + value + "': ";
        if (value == "none") {
            out.hideReal = true;
            continue;
        }
        // The first '=' splits the value, so a source may contain more: "Desk=a=b.png" names the
        // camera Desk with the source "a=b.png".
        const size_t eq = value.find('=');
        if (eq == std::string::npos && !value.empty()) {
            if (!out.chosen.empty()) {
                error = what + "camera '" + out.chosen + "' is chosen already; one camera can be chosen";
                return std::nullopt;
            }
            // The name is not compared with any camera yet, because real devices are not listed at
            // this point; preferred() reports one that is missing.
            out.chosen = value;
            continue;
        }
        // Without an '=' only an empty value gets this far; "=x" and "x=" are refused here too.
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
            error = what + "expected NAME=SOURCE, NAME or none" + kSourceHint;
            return std::nullopt;
        }
        CameraDevice d;
        d.name = value.substr(0, eq);
        const std::string source = value.substr(eq + 1);
        if (d.name == "none") {
            error = what + "'none' cannot name a camera";
            return std::nullopt;
        }
        if (std::any_of(out.virtualCameras.begin(), out.virtualCameras.end(),
                        [&](const CameraDevice& o) { return o.name == d.name; })) {
            error = what + "a camera named '" + d.name + "' is given already";
            return std::nullopt;
        }
        // The bare word wins over a file of that name, which can still be given as "./pattern".
        if (source == "pattern") {
            d.kind = CameraKind::Pattern;
            out.virtualCameras.push_back(std::move(d));
            continue;
        }
        std::error_code ec;
        // Made absolute so that a later change of working directory does not move the source.
        const fs::path path = fs::absolute(source, ec);
        const auto status = fs::status(path, ec);
        if (ec || !fs::exists(status)) {
            error = what + "there is no file or folder '" + source + "'" + kSourceHint;
            return std::nullopt;
        }
        d.source = path.lexically_normal().string();
        if (fs::is_directory(status)) {
            std::string why;
            if (media::picturesInFolder(d.source, &why).empty()) {
                error = what + (why.empty() ? "folder '" + source + "' holds no pictures (png, jpg, jpeg)" : why);
                return std::nullopt;
            }
            d.kind = CameraKind::Folder;
        } else if (fs::is_regular_file(status) && media::isPictureFile(d.source)) {
            d.kind = CameraKind::Picture;
        } else if (fs::is_regular_file(status) && media::isVideoFile(d.source)) {
            d.kind = CameraKind::Video;
        } else {
            error = what + "'" + source + "' is not a picture, a folder of pictures or a video file";
            return std::nullopt;
        }
        out.virtualCameras.push_back(std::move(d));
    }
    return out;
}

Cameras::Cameras(CameraOptions options, Log& log) : options_(std::move(options)), log_(log) {
    // Filled in once here, so devices() can dereference it without a check.
    if (!options_.v4l2) options_.v4l2 = media::systemV4l2();
}

Cameras::~Cameras() {
    // Textures that outlive the service (held past the runtime) see its life token gone.
    life_.reset();
}

// The reference stays valid, but its elements are replaced by the first call after relist(), so
// iterators and references to entries must not be kept across that.
const std::vector<CameraDevice>& Cameras::devices() {
    if (listed_) return devices_;
    listed_ = true;
    devices_ = options_.virtualCameras;
    if (options_.hideReal) return devices_;
    for (const auto& real : media::listV4l2Devices(*options_.v4l2)) {
        // Two cameras of one make carry one card name; a number tells them apart.
        std::string name = real.name.empty() ? real.path : real.name;
        const auto taken = [&](const std::string& n) {
            return std::any_of(devices_.begin(), devices_.end(),
                               [&](const CameraDevice& d) { return d.name == n; });
        };
        // Each try starts again from the plain card name, so suffixes do not pile up: three
        // devices called "Cam" become "Cam", "Cam (2)" and "Cam (3)". Virtual cameras are in the
        // list already and keep their names.
        for (int n = 2; taken(name); ++n) name = real.name + " (" + std::to_string(n) + ")";
        devices_.push_back({name, CameraKind::Device, real.path});
    }
    return devices_;
}

const std::string& Cameras::preferred() {
    // The function returns a reference, so the empty answer needs storage that outlives the call.
    static const std::string none;
    const auto& all = devices();
    if (!options_.chosen.empty()) {
        if (std::any_of(all.begin(), all.end(), [&](const CameraDevice& d) { return d.name == options_.chosen; }))
            return options_.chosen;
        // Logged once per choice, since callers may ask repeatedly. The choice itself is kept
        // while the first camera stands in, so the chosen one is used again if a later listing
        // finds it.
        if (!warnedChoice_) {
            warnedChoice_ = true;
            std::string names;
            for (const auto& d : all) names += (names.empty() ? "'" : ", '") + d.name + "'";
            log_.error("camera '" + options_.chosen + "' is not there; the cameras are " +
                       (names.empty() ? std::string("none") : names));
        }
    }
    return all.empty() ? none : all.front().name;
}

// An unknown name leaves the earlier choice as it was.
bool Cameras::choose(const std::string& name) {
    const auto& all = devices();
    if (!name.empty() && std::none_of(all.begin(), all.end(), [&](const CameraDevice& d) { return d.name == name; }))
        return false;
    options_.chosen = name;
    // A new choice may be reported missing once more.
    warnedChoice_ = false;
    return true;
}

std::shared_ptr<media::DeviceCamera> Cameras::open(const std::string& name) {
    // Checked before the device list, so a capture still held by a consumer is shared even if a
    // later listing no longer has its name.
    if (auto it = open_.find(name); it != open_.end()) {
        // A capture that broke is not handed out again: the device may have come back elsewhere.
        if (auto camera = it->second.lock(); camera && !camera->failed()) return camera;
    }
    const auto& all = devices();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const CameraDevice& d) { return d.name == name; });
    if (it == all.end()) return nullptr;
    auto camera = std::make_shared<media::DeviceCamera>(
        name, makeSource(*it, options_.v4l2, log_), options_.stepped ? media::Pacing::Stepped : media::Pacing::RealTime);
    // Replaces the entry of an expired or failed capture. Holders of a failed one keep it, but
    // update() steps only the new one from here on.
    open_[name] = camera;
    return camera;
}

void Cameras::update() {
    for (auto it = open_.begin(); it != open_.end();) {
        // The locked pointer keeps the capture alive through this pass even if its last consumer
        // lets go meanwhile.
        auto camera = it->second.lock();
        if (!camera) {
            // erase returns the next entry, so this path must not also advance the iterator.
            it = open_.erase(it);
            continue;
        }
        camera->step();
        if (const std::string error = camera->takeError(); !error.empty())
            log_.error("camera '" + camera->name() + "': " + error);
        ++it;
    }
    // Runs after the captures have been stepped, so textures can pick up a frame produced in this
    // same pass. A texture must not attach or detach from inside its update(), as that would
    // change the vector being walked.
    for (media::CameraTexture* t : textures_) t->update();
}

// The pointer is not owned, so a texture has to detach before it is destroyed while this service
// lives. Attaching twice would update it twice per pass; detach() removes every copy.
void Cameras::attach(media::CameraTexture* texture) { textures_.push_back(texture); }

void Cameras::detach(media::CameraTexture* texture) { std::erase(textures_, texture); }

}  // namespace sk::services
