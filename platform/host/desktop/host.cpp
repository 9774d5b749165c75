// One window frame, and what scripted sessions ask of the window.
#include "platform/host/desktop/host.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <imgui.h>
#include <iterator>
#include <cmath>

#include "platform/ar/runtime_manager.h"
#include "platform/ar/tracked_images.h"
#include "platform/core/runtime.h"
#include "platform/host/desktop/changed_rects.h"
#include "platform/host/desktop/screenshot.h"
#include "platform/host/desktop/text_meshes.h"
#include "platform/host/headless/app_session.h"
#include "platform/media/camera.h"
#include "platform/services/cameras.h"
#include "platform/services/settings_store.h"
#include "platform/ui/gui.h"

namespace sk::host::desktop {

namespace {

constexpr glm::vec3 kLetterbox{0.13f, 0.14f, 0.16f};

// "" when (x, y) lies in a window of `size`, else why not; `what` names the command's point.
std::string outsideWindow(const std::string& what, int x, int y, glm::ivec2 size) {
    // The far edges are outside: a window 540 wide takes x from 0 to 539.
    if (x >= 0 && y >= 0 && x < size.x && y < size.y) return {};
    return what + " " + std::to_string(x) + " " + std::to_string(y) + " is outside the window (" +
           std::to_string(size.x) + "x" + std::to_string(size.y) + ")";
}
constexpr glm::vec3 kPageBackground{0.945f, 0.953f, 0.965f};
// AR pages show the device camera's picture; until one is there, a neutral grey.
constexpr glm::vec3 kArBackground{0.43f, 0.46f, 0.49f};
// Compared with SDL_GetTicks(), which counts from SDL's start, so the hint goes away six seconds
// after that and does not return on a new page.
constexpr Uint32 kHintMilliseconds = 6000;
// The mark that events a script pushes carry, so scripted runs can tell them from the real mouse and keys.
constexpr Uint32 kScripted = 0x5C1;

// Kinds not listed here, window and quit events among them, count as not scripted, and
// pollEvents() passes over them in a scripted run.
bool isScripted(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) return e.motion.which == kScripted;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) return e.button.which == kScripted;
    // SDL key events have no `which` field, so the mark travels in the spare field of the key
    // symbol.
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) return e.key.keysym.unused == kScripted;
    if (e.type == SDL_MOUSEWHEEL) return e.wheel.which == kScripted;
    if (e.type == SDL_FINGERDOWN || e.type == SDL_FINGERMOTION || e.type == SDL_FINGERUP)
        return e.tfinger.touchId == kScripted;
    return false;
}

// The reference images the page's tracked-image managers look for.
std::vector<std::string> pageCards(const Scene* scene) {
    std::vector<std::string> names;
    if (scene != nullptr)
        scene->visit([&](Object& o) {
            auto* m = o.get<ar::ARTrackedImageManager>();
            if (m != nullptr && m->isActiveAndEnabled())
                names.insert(names.end(), m->referenceLibrary.begin(), m->referenceLibrary.end());
        });
    return names;
}

// Judges by the active state of the manager's object, whereas pageCards() also asks whether the
// manager itself is enabled. A page can therefore be an AR page with no cards to look for.
bool isArPage(const Scene* scene) {
    if (scene == nullptr) return false;
    const auto managers = scene->componentsOf<ar::ARTrackedImageManager>();
    for (size_t i = 0; i < managers.size(); ++i)
        if (managers[i]->object().activeInHierarchy()) return true;
    return false;
}

// Peak resident memory of the process in MB, from the kernel's VmHWM line.
double peakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    // Reached when the file or the line does not exist. Otherwise stod skips the blanks after the
    // colon and stops at the unit: 204800 kB gives 200.
    return 0;
}

// One line of the help. The German key names are used for language 1 only; the two descriptions
// are joined while no language is chosen.
struct HelpRow {
    const char* keys;
    const char* keysGerman;
    const char* english;
    const char* german;
};

const HelpRow kHelpRows[] = {
    {"F1, H", "F1, H", "this help", "diese Hilfe"},
    {"Esc", "Esc", "closes this help, else the page's back button", "schließt diese Hilfe, sonst wie die Zurück-Taste der Seite"},
    {"F2", "F2", "developer overlay: debug texts", "Entwickleransicht: Testtexte"},
    {"T", "T", "AR pages: the page's card found, the next press lost", "AR-Seiten: Karte der Seite erkannt, der nächste Druck verloren"},
    {"C", "C", "AR pages: the next camera", "AR-Seiten: die nächste Kamera"},
    {"Mouse, touch", "Maus, Finger", "click buttons, drag sliders, point at models", "Tasten drücken, Schieber ziehen, auf Modelle zeigen"},
    {"Drag, Ctrl + wheel", "Ziehen, Strg + Rad", "turn a model, scale it (or pinch)", "ein Modell drehen, skalieren (oder zwei Finger)"},
    {"Close", "Schließen", "closing the window quits", "das Fenster schließen beendet"},
};

// In the learner's language once one is chosen ("Sprache" 1 German, 2 English), both until then.
std::vector<std::pair<std::string, std::string>> helpRows(int language) {
    // Values other than 1 and 2 count as not chosen: the first row then reads "F1, H" with "this
    // help / diese Hilfe".
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& r : kHelpRows)
        rows.emplace_back(language == 1 ? r.keysGerman : r.keys, language == 2   ? std::string(r.english)
                                  : language == 1 ? std::string(r.german)
                                                  : std::string(r.english) + " / " + r.german);
    return rows;
}

const char* helpHint(int language) { return language == 2 ? "F1: help" : language == 1 ? "F1: Hilfe" : "F1: help / Hilfe"; }

const char* helpTitle(int language) {
    return language == 2 ? "sensorkit: keys" : language == 1 ? "sensorkit: Tasten" : "sensorkit: keys / Tasten";
}


}  // namespace

// Brings up SDL, the window with its GL context, and then the parts that draw with that context.
// On failure the caller gets false and `error`, with whatever was opened closed again.
bool Host::start(std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    // Set before the window is tried, because stop() returns at once without it and a failed start
    // would leave SDL running.
    started_ = true;
    int width = 540, height = 960;
    SDL_Rect usable;
    // Scripted runs keep 540 x 960 on any screen, so a script's coordinates do not depend on the
    // display. Otherwise a usable height of 768 gives 708 high and 708 * 9 / 16 = 398 wide.
    if (!scripted_ && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 200) {
        // A phone's portrait page, as tall as the screen allows.
        height = std::min(960, usable.h - 60);
        width = height * 9 / 16;
    }
    // The window has to come first, since the others need its GL context. The chain ends at the
    // first failure and later parts are not tried.
    if (!window_.open("sensorkit", width, height, !scripted_, error) ||
        !renderer_.init(session_.log(), error) || !arView_.init(error) ||
        !widgets_.init(window_.handle(), window_.glContext(), session_.options().assetsDir + "/scenes",
                       session_.log(), error)) {
        stop();
        return false;
    }
    if (window_.offscreen())
        session_.log().info("window: drawn offscreen (SDL's offscreen driver): nothing is shown");
    audio_.init(session_.log());
    frameCache_.keepInWindow(window_.keepsBackBuffer());
    layout_ = PageLayout::of(session_.runtime().scene(), glm::vec2(window_.size()), window_.pixelRatio());
    layout_.developer = developer_;
    statsStart_ = SDL_GetPerformanceCounter();
    const char* whole = std::getenv("SK_DRAW_WHOLE_FRAMES");
    // Unset, empty and "0" leave this off; another value, such as "1", makes draw() repaint the
    // whole window each frame and neither reuse nor patch the kept picture.
    drawWhole_ = whole != nullptr && *whole != '\0' && std::string(whole) != "0";
    return true;
}

void Host::stop() {
    // Makes a second call harmless, and also one after a start() that did not get past SDL_Init.
    if (!started_) return;
    audio_.destroy();
    // GL objects can only be deleted while their context exists, so this precedes window_.close().
    // The context is null when opening the window failed.
    if (window_.glContext() != nullptr) {
        frameCache_.destroy();
        widgets_.destroy();
        arView_.destroy();
        renderer_.destroy();
        textures_.clear();
    }
    window_.close();
    SDL_Quit();
    started_ = false;
}

// Lets go of whatever was derived from the old page's objects: kept frame, textures, meshes, held
// fingers and sounds. draw() calls it when the scene pointer changes. It deletes GL objects, so
// the context must be current.
void Host::forgetPage() {
    frameCache_.destroy();
    arView_.forgetUpload();
    textures_.clear();
    renderer_.clearMeshes();
    input_.reset();
    gestures_.reset(session_.runtime());
    audio_.clear();
}

void Host::restarted() {
    forgetPage();
    // With no scene remembered, the next draw() treats its scene as new even if it lies at the old
    // one's address.
    shownScene_ = nullptr;
}

// Empties SDL's queue at the start of a frame. Each event that gets through goes to the gestures
// first and then to the key and pointer input, whose answer may be an action for the window
// itself.
void Host::pollEvents() {
    Runtime& runtime = session_.runtime();
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        // Uncovered, the window shows its whole back buffer again.
        if (e.type == SDL_WINDOWEVENT &&
            (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN))
            exposed_ = true;
        // A script's input is its own: the real mouse and keys cannot disturb a scripted run.
        if (scripted_ && !isScripted(e)) continue;
        // A click on the AR status line picks the next camera.
        if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT &&
            arView_.statusAt(float(e.button.x), float(e.button.y)) && runtime.cameras().devices().size() > 1) {
            // The press is used up here: neither the gestures nor the page's buttons see it. With
            // fewer than two cameras the click goes on to them as usual.
            nextCamera(runtime);
            continue;
        }
        // layout_ is still the one the last frame was drawn with, so a click is matched against
        // what was on the screen when it was made.
        gestures_.handle(e, runtime, layout_);
        switch (input_.handle(e, runtime, layout_)) {
            case KeyAction::Quit:
                // Only noted; the rest of the queue and the current frame still run.
                closed_ = true;
                break;
            case KeyAction::Help:
                help_ = !help_;
                break;
            case KeyAction::Developer:
                developer_ = !developer_;
                // Copied at once, so the events left in the queue are handled with the new
                // setting.
                layout_.developer = developer_;
                runtime.log().info(developer_ ? "window: developer overlay on" : "window: developer overlay off");
                break;
            case KeyAction::Track:
                input_.trackKey(runtime, session_.tracking());
                break;
            case KeyAction::NextCamera:
                nextCamera(runtime);
                break;
            case KeyAction::Back:
                // Escape closes the help first.
                if (help_)
                    help_ = false;
                else if (!Input::goBack(runtime))
                    runtime.log().info("window: this page has no usable back button");
                break;
            case KeyAction::None:
                break;
        }
    }
}

// Steps round the list of cameras, which is read anew first so that one plugged in or removed
// meanwhile is counted.
void Host::nextCamera(Runtime& runtime) {
    auto& cameras = runtime.cameras();
    cameras.relist();
    const auto& all = cameras.devices();
    if (all.empty()) {
        runtime.log().info("window: there is no camera to choose");
        return;
    }
    const std::string current = cameras.preferred();
    // Ends at all.size() when the current name is not in the list.
    size_t at = 0;
    while (at < all.size() && all[at].name != current) ++at;
    // The remainder wraps round: with three cameras, index 2 is followed by (2 + 1) % 3 = 0. With
    // a single camera the result is 0 again.
    const std::string next = all[(at + 1) % all.size()].name;
    cameras.choose(next);
    runtime.log().info("window: camera " + next + " chosen (" + std::to_string(all.size()) + " cameras)");
}

// One turn of the window: input, the runtime's step, sound, drawing, showing. Input comes before
// runtime.frame() so that the page reacts in the same frame. `step` is the time the runtime
// advances by, independent of the time measured here.
void Host::frame(double step) {
    const Uint64 begin = SDL_GetPerformanceCounter();
    pollEvents();
    if (scriptedCtrl_) {
        // A scripted Ctrl + wheel holds Ctrl only while its events are handled.
        SDL_SetModState(KMOD_NONE);
        scriptedCtrl_ = false;
    }
    Runtime& runtime = session_.runtime();
    gestures_.beginFrame(runtime);
    layout_ = PageLayout::of(runtime.scene(), glm::vec2(window_.size()), window_.pixelRatio());
    layout_.developer = developer_;
    // Where the 3D content lies is worked out in draw(), after this point, so input uses the last
    // frame's rectangle. On a new page that rectangle would belong to the old one, and the
    // layout's own value stays.
    if (runtime.scene() == shownScene_) layout_.view3d = view3d_;
    input_.beginFrame(runtime, layout_);
    // The size has to be known before the runtime runs, as the page's GUI code runs inside
    // runtime.frame().
    runtime.gui().setScreenSize(int(std::lround(layout_.reference.x)), int(std::lround(layout_.reference.y)));
    runtime.setUnscaledStep(step);
    const Uint64 ran = SDL_GetPerformanceCounter();
    runtime.frame();
    audio_.sync(runtime.scene());
    const Uint64 drawing = SDL_GetPerformanceCounter();
    draw();
    const Uint64 swapping = SDL_GetPerformanceCounter();
    present();
    const Uint64 end = SDL_GetPerformanceCounter();
    const double tick = 1.0 / double(SDL_GetPerformanceFrequency());
    frameTimes_.push_back(double(end - begin) * tick);
    // Slot 0 is the runtime with sound, 1 the drawing, 2 the showing, 3 the input and layout
    // before them. frameStats() prints them by these indices.
    stageSeconds_[0] += double(drawing - ran) * tick;
    stageSeconds_[1] += double(swapping - drawing) * tick;
    stageSeconds_[2] += double(end - swapping) * tick;
    stageSeconds_[3] += double(ran - begin) * tick;
}

// Describes the frame as bytes, compares them with the last frame's and then takes one of three
// ways: show the kept picture again, repaint only changed rectangles in it, or paint everything.
// changed_ and presentWhole_ are left for present(), which has to follow before the next draw().
void Host::draw() {
    Runtime& runtime = session_.runtime();
    const Scene* scene = runtime.scene();
    // Compared before any cache is used, since their entries belong to the old page's objects.
    if (scene != shownScene_) {
        forgetPage();
        shownScene_ = scene;
    }
    const glm::ivec2 pixels = window_.drawableSize();
    if (window_.keepsBackBuffer() && pixels != shownSize_) {
        // The GL sizes a window's back buffer anew only at a swap (and made it when the window
        // was opened): one swap of a plain frame, then the new size is drawn whole.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // glClear obeys the scissor, so a rectangle left on would keep the plain frame from
        // covering the buffer.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(kLetterbox.r, kLetterbox.g, kLetterbox.b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        window_.swap();
        frameCache_.destroy();
        shownSize_ = pixels;
    }
    // Worked out again because runtime.frame() may have changed the page since frame() did it.
    layout_ = PageLayout::of(scene, glm::vec2(window_.size()), window_.pixelRatio());
    layout_.developer = developer_;

    const Fit& p = layout_.page;
    const float r = layout_.pixelRatio;
    // Window points count from the top, GL pixels from the bottom. With a ratio of 2 and 1920
    // pixels of height, a page at y = 10 and 900 high starts at 1920 - (10 + 900) * 2 = 100. Each
    // side is at least one pixel, however small the window.
    const PixelRect page{int(std::lround(p.x * r)), int(std::lround(float(pixels.y) - (p.y + p.h) * r)),
                         std::max(1, int(std::lround(p.w * r))), std::max(1, int(std::lround(p.h * r)))};
    const bool ar = isArPage(scene);
    const glm::vec3 background = ar ? kArBackground : kPageBackground;
    const media::Camera* feed = ar && scene != nullptr ? media::Camera::main(*scene) : nullptr;
    arView_.update(ar, ar ? session_.cameraTracking() : nullptr, pageCards(scene), !runtime.arSession().enabled(),
                   runtime.settings().getInt("Sprache"), ar ? runtime.cameras().devices().size() : 0);
    // Logged when the picture turns dark, not in each dark frame; a brighter picture rearms it.
    if (arView_.tooDark() != saidTooDark_) {
        saidTooDark_ = arView_.tooDark();
        if (saidTooDark_) runtime.log().info("window: the camera picture is too dark to find a card: asking for more light");
    }
    // The camera's whole field, fitted into the window behind the page.
    const PixelRect feedRect = fitPicture(arView_.pictureWidth(), arView_.pictureHeight(), {0, 0, pixels.x, pixels.y});
    const bool picture = arView_.hasPicture();
    // The same in window points, for pointing at the 3D content and for 3D texts.
    view3d_ = {};
    // The same flip the other way: with 1920 pixels of height, a rectangle at y = 500 and 800 high
    // has its top at 1920 - 500 - 800 = 620 pixels, or 310 points at a ratio of 2. Without a
    // picture the rectangle stays empty.
    if (picture && feed != nullptr)
        view3d_ = {float(feedRect.x) / r, float(pixels.y - feedRect.y - feedRect.h) / r, float(feedRect.w) / r,
                   float(feedRect.h) / r, 1};
    layout_.view3d = view3d_;

    // First what the frame shows, then (unless it shows what the last one did) the drawing.
    frameCache_.begin();
    // The renderer, the widgets and this method all append to these bytes. Whatever affects the
    // pixels must be in them, or a changed frame would pass for the last one and not be drawn.
    std::vector<unsigned char>& description = frameCache_.description();
    renderer_.showDeveloper = developer_;
    const bool cameraPainted = scene != nullptr && renderer_.prepare(*scene, page, textures_, feed, kArBackground,
                                                                     picture, feedRect, description);
    if (ar && picture) traceArView(scene, feedRect, pixels);

    // From here to finish() the widgets are only recorded; they are drawn when paint() calls
    // widgets_.render().
    widgets_.beginFrame();
    // A camera that painted the page already supplies its background, and an AR page has the
    // camera's picture or the grey.
    if (!cameraPainted && !ar) widgets_.drawGuiBackground(runtime.gui(), layout_);
    if (scene != nullptr) drawTextMeshes(*scene, layout_);
    if (scene != nullptr) widgets_.drawCanvases(*scene, layout_, textures_, input_.highlight());
    widgets_.drawGui(runtime.gui(), layout_, textures_);
    if (ar) arView_.drawStatus(layout_, widgets_.controls());
    if (help_) {
        const int language = runtime.settings().getInt("Sprache");
        widgets_.drawHelp(layout_, helpTitle(language), helpRows(language));
    }
    // Left out of scripted runs, where a text that depends on the clock would make the same script
    // give different pictures.
    if (!scripted_ && !help_ && SDL_GetTicks() < kHintMilliseconds)
        widgets_.drawHint(layout_, helpHint(runtime.settings().getInt("Sprache")), widgets_.controls());
    widgets_.finish(description);
    if (!drawWhole_) renderer_.settleTargets(textures_);
    // Counted after every picture the frame uses is uploaded: a changed picture changes the frame
    // wherever it is shown, as does a new camera picture.
    const std::uint64_t frameState[13] = {std::uint64_t(pixels.x),     std::uint64_t(pixels.y),
                                          std::uint64_t(page.x),       std::uint64_t(page.y),
                                          std::uint64_t(page.w),       std::uint64_t(page.h),
                                          std::uint64_t(ar) << 1 | std::uint64_t(picture),
                                          std::uint64_t(feedRect.x),   std::uint64_t(feedRect.y),
                                          std::uint64_t(feedRect.w),   std::uint64_t(feedRect.h),
                                          arView_.pictureCounter(),    textures_.firstUploads()};
    // The values are 64 bits each with no gaps between them, so their raw bytes can be compared.
    const auto* state = reinterpret_cast<const unsigned char*>(frameState);
    description.insert(description.end(), state, state + sizeof frameState);
    // Kept out of frameState on purpose: a picture uploaded again makes the description differ, so
    // the frame is drawn, but sameState stays true and drawing only the changed part remains
    // possible.
    const std::uint64_t uploads = textures_.uploads();
    const auto* u = reinterpret_cast<const unsigned char*>(&uploads);
    description.insert(description.end(), u, u + sizeof uploads);
    // A new camera picture changes only its own rectangle (and what is drawn over it), in place.
    constexpr size_t kPictureCounter = 11;
    // Index 11 is the place of arView_.pictureCounter() in frameState. An entry added before it
    // has to move this index, or a new camera picture would count as a change of state and force a
    // whole frame.
    const bool newPicture = frameState[kPictureCounter] != lastFrameState_[kPictureCounter];
    bool sameState = true;
    for (size_t i = 0; i < std::size(frameState); ++i)
        sameState = sameState && (i == kPictureCounter || frameState[i] == lastFrameState_[i]);
    // Stored before the early return below, so the next frame is compared with this one even if
    // nothing is drawn.
    std::copy(std::begin(frameState), std::end(frameState), std::begin(lastFrameState_));

    if (frameCache_.unchanged(pixels) && !drawWhole_) {
        // An empty list and no whole frame tell present() that there is nothing to copy, unless
        // the window was uncovered.
        changed_.clear();
        presentWhole_ = false;
        frameCache_.present();
        // Both ways out of this method call it once, after the list of changed textures has been
        // used, because it empties that list.
        textures_.endFrame();
        return;
    }
    // Where this frame differs from the last, if that is known: only there is it drawn again.
    ChangedRects& changed = changed_;
    changed.clear();
    float points[4];
    changedTextures_ = textures_.changedSinceLastFrame();
    // Drawing in part needs every condition: unchanged sizes and places, a kept picture of this
    // size, and a renderer and widgets that can both name their changed area. The tests run left
    // to right, so `points` is filled only if the earlier ones hold.
    bool partial = !drawWhole_ && sameState && frameCache_.holdsLast(pixels) &&
                   renderer_.changedArea(textures_.changedSinceLastFrame(), changed, changedTextures_) &&
                   widgets_.changedArea(changedTextures_, points);
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    // ImGui's rectangles are left, top, right, bottom in points from the top. At scale 2 and 1920
    // pixels of height, {100, 200, 300, 400} becomes 50, 660, 200, 860.
    const auto toPoints = [&](const PixelRect& c, float out[4]) {
        out[0] = float(c.x) / scale;
        out[1] = float(pixels.y - c.y - c.h) / scale;
        out[2] = float(c.x + c.w) / scale;
        out[3] = float(pixels.y - c.y) / scale;
    };
    // Meshes moving under an opaque panel (a module's model beneath its open components panel)
    // change no pixel: the kept picture keeps them stale there, out of sight.
    if (partial)
        changed.removeIf([&](const PixelRect& c) {
            float hidden[4];
            toPoints(c, hidden);
            return widgets_.covers(hidden);
        });
    // Added after the removal above, so the picture's rectangle is not tested for being covered.
    if (partial && newPicture) changed.add(feedRect);
    // When no widget changed, the right edge does not lie beyond the left one and nothing is
    // added.
    if (partial && points[2] > points[0] && points[3] > points[1]) {
        // Rounded outward with one pixel more on each side, for edges that are blended. At scale
        // 2, points 10.3 to 20.6 are pixels 20.6 to 41.2, which become 19 to 43.
        const int x0 = int(std::floor(points[0] * scale)) - 1, x1 = int(std::ceil(points[2] * scale)) + 1;
        const int y0 = pixels.y - int(std::ceil(points[3] * scale)) - 1, y1 = pixels.y - int(std::floor(points[1] * scale)) + 1;
        changed.add({x0, y0, x1 - x0, y1 - y0});
    }
    // The extra pixels can reach past the window's edge; cutting them off also keeps the area
    // compared below honest.
    changed.clip({0, 0, pixels.x, pixels.y});
    // Most of the window changed: one whole frame costs less than the bookkeeping.
    if (partial && changed.area() > 0.6 * double(pixels.x) * pixels.y) partial = false;
    // paint() reads these instead of taking them as arguments, so they must be set before either
    // call of it.
    painting_ = {pixels, page, feedRect, background, picture};
    if (partial) frameCache_.countPartial();
    // Happens when the only changes lay hidden under a panel: the description differs, yet no
    // visible pixel does.
    if (partial && changed.empty()) {
        frameCache_.present();
    } else if (partial) {
        // Over the kept picture, only where the frame changed.
        frameCache_.bind(pixels);
        paint(frameCache_.framebuffer(), &changed);
        frameCache_.present();
    } else {
        // Drawn whole into the kept picture (or the window, when there can be none).
        paint(frameCache_.bind(pixels) ? frameCache_.framebuffer() : 0, nullptr);
        frameCache_.present();
    }
    // Tells present() whether to copy the whole window or the rectangles in changed_.
    presentWhole_ = !partial;
    textures_.endFrame();
}

// Brings the drawn frame to the screen. A window that keeps its back buffer gets copies of the
// changed parts; any other is swapped whole, as a swap may leave its back buffer undefined.
void Host::present() {
    if (!window_.keepsBackBuffer()) {
        window_.swap();
        return;
    }
    // Only what the back buffer holds: the size the frame was drawn at.
    if (presentWhole_ || exposed_) {
        window_.showPart(0, 0, shownSize_.x, shownSize_.y);
        // Cleared only after the whole window was copied, so an uncovering is not forgotten.
        exposed_ = false;
        return;
    }
    for (const PixelRect& r : changed_) {
        const int x1 = std::min(r.x + r.w, shownSize_.x), y1 = std::min(r.y + r.h, shownSize_.y);
        window_.showPart(r.x, r.y, x1 - r.x, y1 - r.y);
    }
}

// Paints what draw() put into painting_ into the frame buffer `screen`, 0 being the window. With
// `limits` only those rectangles are touched and the rest of the kept picture stays; null paints
// everything. The order is backgrounds, 3D content, widgets.
void Host::paint(unsigned screen, const ChangedRects* limits) {
    const glm::ivec2 pixels = painting_.pixels;
    const PixelRect& page = painting_.page;
    const PixelRect& feedRect = painting_.feedRect;
    const glm::vec3& background = painting_.background;
    const bool picture = painting_.picture;
    const bool partial = limits != nullptr;
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    glBindFramebuffer(GL_FRAMEBUFFER, screen);
    glViewport(0, 0, pixels.x, pixels.y);
    // When the page covers the window there is no border to clear, and the page's own clear needs
    // no scissor in a whole frame.
    const bool pageFills =
        page.x <= 0 && page.y <= 0 && page.x + page.w >= pixels.x && page.y + page.h >= pixels.y;
    // Scissor rectangles, cut to the changed part when only that is drawn.
    const PixelRect whole{0, 0, pixels.x, pixels.y};
    // A whole frame is one round without a limit; an empty list would clear nothing.
    const size_t rounds = partial ? limits->size() : 1;
    for (size_t round = 0; round < rounds; ++round) {
        const PixelRect* limit = partial ? &(*limits)[round] : nullptr;
        const auto scissor = [&](const PixelRect& r) {
            glEnable(GL_SCISSOR_TEST);
            if (limit == nullptr) {
                glScissor(r.x, r.y, r.w, r.h);
                return;
            }
            // The overlap of the two rectangles: a page from 0 to 540 and a limit from 500 to 600
            // leave 500 to 540. Without overlap the difference is negative and is raised to 0,
            // because glScissor rejects negative sizes.
            const int x0 = std::max(r.x, limit->x), y0 = std::max(r.y, limit->y);
            const int x1 = std::min(r.x + r.w, limit->x + limit->w), y1 = std::min(r.y + r.h, limit->y + limit->h);
            glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
        };
        if (!pageFills) {
            // In a partial frame the clear must stay inside the limit, or it would wipe the kept
            // picture around it.
            if (limit != nullptr) scissor(whole);
            glClearColor(kLetterbox.r, kLetterbox.g, kLetterbox.b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        // The page's background, unless a camera paints all of it anyway (each clear is a fill
        // of the page for a software GL); a page that fills the window is cleared without a
        // scissor.
        if (!renderer_.clearsPage(page)) {
            if (!pageFills || limit != nullptr) scissor(page);
            glClearColor(background.r, background.g, background.b, 1);
            // Depth was already cleared along with the border unless the page fills the window, so
            // only then is it cleared here.
            glClear(pageFills ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        }
        // Switched off for what follows, since both clears and drawing are cut by a scissor left
        // on.
        glDisable(GL_SCISSOR_TEST);
        // The picture's own quad covers its rectangle when a pass draws it.
        if (picture && !renderer_.drawsFeed()) {
            // No pass draws the camera's picture in this frame, so its rectangle gets the neutral
            // grey.
            scissor(feedRect);
            glClearColor(kArBackground.r, kArBackground.g, kArBackground.b, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
    }
    renderer_.draw(screen, limits, textures_, [&] { arView_.drawBackground(); });
    // The renderer may have set other viewports, for instance for render textures; the widgets
    // need the whole window.
    glViewport(0, 0, pixels.x, pixels.y);
    if (limits != nullptr) {
        for (size_t i = 0; i < limits->size(); ++i) {
            const PixelRect& c = (*limits)[i];
            // The same change to points from the top as toPoints makes in draw(), kept in a member
            // array that render() reads.
            widgetLimits_[i][0] = float(c.x) / scale;
            widgetLimits_[i][1] = float(pixels.y - c.y - c.h) / scale;
            widgetLimits_[i][2] = float(c.x + c.w) / scale;
            widgetLimits_[i][3] = float(pixels.y - c.y) / scale;
        }
        widgets_.render(widgetLimits_, limits->size());
    } else {
        widgets_.render();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Writes one line per tracked card and frame to the file named by SK_AR_TRACE. Without that
// variable it costs a flag test and a check for an open file.
void Host::traceArView(const Scene* scene, const PixelRect& feedRect, glm::ivec2 pixels) {
    if (!arTraceOpened_) {
        // Set before the variable is read, so a missing name or a file that cannot be opened is
        // tried once and not in every frame.
        arTraceOpened_ = true;
        if (const char* file = std::getenv("SK_AR_TRACE"); file != nullptr && *file != '\0') arTrace_.open(file);
    }
    if (!arTrace_.is_open() || scene == nullptr) return;
    // Where the tracked content's origin (the card's centre) is drawn, in window pixels from the
    // top left, beside the picture shown and where it lies: enough to compare with the card's
    // true place in that picture.
    scene->visit([&](Object& o) {
        auto* m = o.get<ar::ARTrackedImageManager>();
        if (m == nullptr || !m->isActiveAndEnabled() || m->trackedContent == nullptr || m->arCamera == nullptr) return;
        for (const auto& t : m->trackables()) {
            // A card that is not tracked has no place worth recording.
            if (t.trackingState == ar::TrackingState::None) continue;
            const glm::vec3 s = m->arCamera->worldToScreen(m->trackedContent->worldPosition(), float(feedRect.w),
                                                           float(feedRect.h));
            // The rectangle counts from the bottom, the trace from the top. The card's height is
            // turned round in the same way below: with a top of 100, 800 of height and s.y = 300
            // it lies at 100 + 800 - 300 = 600.
            const float top = float(pixels.y - feedRect.y - feedRect.h);
            char line[200];
            std::snprintf(line, sizeof line, "picture %llu %d %d rect %d %.0f %d %d card %s %s %.2f %.2f\n",
                          (unsigned long long)arView_.pictureCounter(), arView_.pictureWidth(), arView_.pictureHeight(),
                          feedRect.x, top, feedRect.w, feedRect.h, t.name.c_str(),
                          std::string(ar::toString(t.trackingState)).c_str(), float(feedRect.x) + s.x,
                          top + float(feedRect.h) - s.y);
            arTrace_ << line;
        }
    });
    // Written out in each call, so the lines so far can be read while the program runs or after it
    // ended abruptly.
    arTrace_.flush();
}

std::string Host::screenshot(const std::string& file) {
    // The last frame is already presented; the same state is drawn again and read before presenting.
    draw();
    const glm::ivec2 pixels = window_.drawableSize();
    // Has to be read before present(): after a swap the back buffer's contents are undefined. A
    // failed write does not skip present(), so the draw() above still has its partner.
    std::string error = writeScreenshot(file, pixels.x, pixels.y);
    present();
    return error;
}

// Only queues the events; they take effect when the next frame() polls. Press and release are then
// handled in the same frame. A point outside the window queues nothing.
std::string Host::clickAt(int x, int y) {
    if (auto why = outsideWindow("clickat", x, y, window_.size()); !why.empty()) return why;
    // Through SDL's queue, as a real mouse would come: move there, press, release.
    const Uint32 id = SDL_GetWindowID(window_.handle());
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    // Without this mark pollEvents() would drop the event in a scripted run.
    e.motion.which = kScripted;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        // SDL_Event is a union, so the motion's fields would otherwise show through in the
        // button's.
        e = SDL_Event{};
        e.type = type;
        e.button.windowID = id;
        e.button.which = kScripted;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    return {};
}

// Sends a motion to the point, and for "down" or "up" the button event after it, so the pointer is
// in place before the button changes. Unlike clickAt() this allows a drag over several frames.
std::string Host::mouseAt(const std::string& what, int x, int y) {
    if (auto why = outsideWindow("window point", x, y, window_.size()); !why.empty()) return why;
    const Uint32 id = SDL_GetWindowID(window_.handle());
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.which = kScripted;
    e.motion.state = what == "up" ? 0 : SDL_BUTTON_LMASK;
    e.motion.x = x;
    e.motion.y = y;
    // SDL's motions also carry the distance covered: from (100, 200) to (130, 190) that is 30 and
    // -10.
    e.motion.xrel = x - scriptedMouse_.x;
    e.motion.yrel = y - scriptedMouse_.y;
    scriptedMouse_ = {x, y};
    SDL_PushEvent(&e);
    if (what == "move") return {};
    e = SDL_Event{};
    e.type = what == "down" ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.which = kScripted;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = what == "down" ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    return {};
}

// `fingers` is the full set touching from now on, and a finger is known by its place in the list.
// The difference from the last call decides what is sent: going from two fingers to one lifts the
// second and moves the first. An empty list lifts them all.
std::string Host::touchAt(const std::vector<std::pair<int, int>>& fingers) {
    const glm::ivec2 size = window_.size();
    // All points are checked before an event is queued, so a refused call leaves the fingers as
    // they were.
    for (const auto& [x, y] : fingers)
        if (auto why = outsideWindow("window point", x, y, size); !why.empty()) return why;
    const Uint32 id = SDL_GetWindowID(window_.handle());
    auto push = [&](Uint32 type, size_t finger, std::pair<int, int> at, std::pair<int, int> from) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = kScripted;
        e.tfinger.fingerId = SDL_FingerID(finger + 1);
        e.tfinger.windowID = id;
        // SDL gives finger positions as fractions of the window: x = 270 in a window 540 wide is
        // 0.5.
        e.tfinger.x = float(at.first) / float(size.x);
        e.tfinger.y = float(at.second) / float(size.y);
        e.tfinger.dx = float(at.first - from.first) / float(size.x);
        e.tfinger.dy = float(at.second - from.second) / float(size.y);
        e.tfinger.pressure = type == SDL_FINGERUP ? 0.0f : 1.0f;
        SDL_PushEvent(&e);
    };
    // Fingers that left are lifted where they last were, with no movement, before the others move.
    for (size_t i = fingers.size(); i < scriptedFingers_.size(); ++i)
        push(SDL_FINGERUP, i, scriptedFingers_[i], scriptedFingers_[i]);
    for (size_t i = 0; i < fingers.size(); ++i) {
        if (i < scriptedFingers_.size())
            push(SDL_FINGERMOTION, i, fingers[i], scriptedFingers_[i]);
        else
            push(SDL_FINGERDOWN, i, fingers[i], fingers[i]);
    }
    // Remembered after the events are queued, as the loops above still compare with the old
    // positions.
    scriptedFingers_ = fingers;
    return {};
}

std::string Host::wheelAt(int x, int y, int clicks) {
    // The wheel event is sent without a position, so the pointer has to be moved there first.
    if (auto error = mouseAt("move", x, y); !error.empty()) return error;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(window_.handle());
    e.wheel.which = kScripted;
    e.wheel.y = clicks;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
    // A wheel event carries no modifier keys, so Ctrl is set in SDL's global state. scriptedCtrl_
    // has frame() take it back after the events were handled; otherwise later scripted keys would
    // count as pressed with Ctrl.
    SDL_SetModState(KMOD_LCTRL);
    scriptedCtrl_ = true;
    return {};
}

std::string Host::pressKey(const std::string& name) {
    // Takes SDL's own key names, such as "F1" or "Escape".
    const SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
    if (key == SDLK_UNKNOWN) return "no key named '" + name + "'";
    // Down and up are queued together, so the next frame() sees a complete press.
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(window_.handle());
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.unused = kScripted;
        SDL_PushEvent(&e);
    }
    return {};
}

std::string Host::resize(int width, int height) {
    if (width < 64 || height < 64 || width > 8192 || height > 8192)
        return "resize takes a width and height from 64 to 8192 pixels";
    window_.resize(width, height);
    // The window system answers asynchronously; give it a moment to settle.
    for (int i = 0; i < 50 && window_.size() != glm::ivec2(width, height); ++i) {
        // Gathers the window system's answers but leaves the events in the queue for pollEvents().
        // With 10 ms a round, the wait is about half a second at most.
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    // A window manager may refuse or alter the size; the caller then learns which size it kept.
    if (window_.size() != glm::ivec2(width, height))
        return "the window system kept the window at " + std::to_string(window_.size().x) + "x" +
               std::to_string(window_.size().y);
    return {};
}

// Reports on the frames since the last call, or since start() for the first. The counters
// elsewhere are running totals, so their last values are remembered here and subtracted.
std::string Host::frameStats() {
    const Uint64 now = SDL_GetPerformanceCounter();
    // Real time between the two calls, including pauses between frames. The frame rate therefore
    // can be lower than the median frame time alone suggests.
    const double wall = double(now - statsStart_) / double(SDL_GetPerformanceFrequency());
    std::vector<double> t = std::move(frameTimes_);
    // A moved-from vector has no promised contents; clearing it makes sure the next period starts
    // empty.
    frameTimes_.clear();
    statsStart_ = now;
    const std::uint64_t uploads = textures_.uploads() - statsUploads_;
    statsUploads_ = textures_.uploads();
    const std::uint64_t reused = frameCache_.reused() - statsReused_, partial = frameCache_.partial() - statsPartial_;
    statsReused_ = frameCache_.reused();
    statsPartial_ = frameCache_.partial();
    double stages[4];
    std::copy(std::begin(stageSeconds_), std::end(stageSeconds_), stages);
    std::fill(std::begin(stageSeconds_), std::end(stageSeconds_), 0.0);
    // Leaves after the starting values were renewed but before the size is used: with no frames,
    // t.size() - 1 would wrap round and the means would divide by zero.
    if (t.empty()) return "frame stats: no frames";
    std::sort(t.begin(), t.end());
    auto at = [&](double q) {
        // The nearest entry in sorted order, in milliseconds. For 200 frames the median is index
        // 0.5 * 199 + 0.5 = 100, and p99 is 0.99 * 199 + 0.5 = 197.51, cut to 197.
        return t[std::min(t.size() - 1, size_t(q * double(t.size() - 1) + 0.5))] * 1000.0;
    };
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Where a frame's time goes: the runtime (with an AR page's wait for the tracker in scripted
    // runs), describing and drawing, and the swap (where a software GL finishes drawing).
    const double ms = 1000.0 / double(t.size());
    char line[600];
    std::snprintf(line, sizeof line,
                  "frame stats: %zu frames, %.1f fps, median %.2f ms, p99 %.2f ms, peak memory %.1f MB, %llu "
                  "picture uploads, %llu frames as the one before, %llu drawn in part, mean ms: runtime %.2f, "
                  "draw %.2f, swap %.2f, input %.2f, GL %s%s",
                  t.size(), double(t.size()) / wall, at(0.5), at(0.99), peakMegabytes(),
                  (unsigned long long)uploads, (unsigned long long)reused, (unsigned long long)partial,
                  stages[0] * ms, stages[1] * ms, stages[2] * ms, stages[3] * ms, renderer != nullptr ? renderer : "unknown",
                  window_.keepsBackBuffer() ? ", changed parts copied to the window" : "");
    return line;
}

}  // namespace sk::host::desktop
