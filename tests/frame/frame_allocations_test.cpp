// Steady frames allocate nothing: every catalogue page from the real assets, opened on its own and
// left alone after its first frames, runs frame after frame without a heap allocation on any of
// the app's threads. This program interposes the C library's allocator (malloc, calloc, realloc,
// posix_memalign, aligned_alloc, memalign, valloc) and so also sees what FFmpeg, OpenCV and the
// C++ library allocate, counted per thread; it is a test executable of its own.
//
// Suites are prefixed "frame_" so that `ctest -R frame_` selects them.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ar/tracked_images.h"
#include "platform/host/headless/app_session.h"
#include "platform/media/video_player.h"
#include "platform/services/settings_store.h"
#include "../interposed_allocator.h"
#include "../unit/services_temp_dir.h"

namespace {

// One thread's count while a test looks. Slots are claimed on a thread's first allocation of a
// measurement; nothing here may allocate.
struct ThreadCount {
    std::atomic<long> allocations{0};
    pid_t tid = 0;
    char name[16] = {};
};

constexpr int kSlots = 256;
ThreadCount gSlots[kSlots];
std::atomic<int> gUsed{0};
std::atomic<bool> gCounting{false};
std::atomic<int> gGeneration{1};
std::atomic<long> gMainAllocations{0};  // the frame-running thread, for per-frame figures
pid_t gMainThread = 0;

thread_local ThreadCount* tSlot = nullptr;
thread_local int tGeneration = 0;
// SK_ALLOCATION_TRACE=N prints the stacks of the first N counted allocations, to find them; of one
// thread only with SK_ALLOCATION_TRACE_THREAD=name (the main thread is sk_frame_tests).
std::atomic<long> gTraceLeft{0};
char gTraceThread[16] = {};
thread_local bool tTracing = false;

void trace() {
    if (tTracing) return;
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    if (gTraceThread[0] != 0 && std::strncmp(name, gTraceThread, sizeof name) != 0) return;
    if (gTraceLeft.fetch_sub(1) <= 0) return;
    tTracing = true;
    void* frames[40];
    const int n = backtrace(frames, 40);
    dprintf(2, "--- allocation on %s\n", name);
    backtrace_symbols_fd(frames, n, 2);
    tTracing = false;
}

inline void count() {
    if (!gCounting.load(std::memory_order_relaxed)) return;
    const int generation = gGeneration.load(std::memory_order_relaxed);
    if (tGeneration != generation) {
        tGeneration = generation;
        tSlot = nullptr;
        const int i = gUsed.fetch_add(1);
        if (i < kSlots) {
            tSlot = &gSlots[i];
            tSlot->tid = pid_t(gettid());
            prctl(PR_GET_NAME, tSlot->name, 0, 0, 0);
        }
    }
    if (tSlot == nullptr) return;
    if (gTraceLeft.load(std::memory_order_relaxed) > 0) trace();
    tSlot->allocations.fetch_add(1, std::memory_order_relaxed);
    if (tSlot->tid == gMainThread) gMainAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void countAllocation() { count(); }

namespace sk {
namespace {

constexpr int kWarmUp = 60;
// After the videos are prepared (a looping one has decoded and kept all its pictures then).
constexpr int kSettle = 30;
constexpr int kSteady = 1000;

enum class Camera { None, Video, Pattern, Held, HeldDim };

struct Page {
    std::string scene;
    bool tracked;  // with the page's task card reported tracked, so its 3D content and sliders run
    Camera camera;
};

bool isModule(const std::string& scene) { return scene.rfind("Modul", 0) == 0; }

std::vector<Page> pages() {
    host::Options o;
    o.headless = true;
    o.echoLog = false;
    services::testing::TempDir dir;
    o.assetsDir = SK_SOURCE_DIR "/assets";
    o.dataDir = (dir / "data").string();
    host::AppSession session(o, true);
    std::vector<Page> out;
    for (const auto& [name, file] : session.loader().catalogue().files) {
        out.push_back({name, false, Camera::None});
        // A camera with the task card in it: the tracker finds the card on module pages.
        out.push_back({name, false, Camera::Video});
        if (isModule(name)) out.push_back({name, true, Camera::None});
    }
    // The made pattern (no card in it) before the AR page and the camera page.
    out.push_back({"Modul53605", false, Camera::Pattern});
    out.push_back({"Kamera", false, Camera::Pattern});
    // A card held before the camera the whole time: the tracker only follows it.
    out.push_back({"Modul53605", false, Camera::Held});
    // The same in a dim room: noisy pictures, which the tracker smooths first.
    out.push_back({"Modul53605", false, Camera::HeldDim});
    return out;
}

const char* cameraName(Camera c) {
    switch (c) {
        case Camera::None: return "";
        case Camera::Video: return "_video";
        case Camera::Pattern: return "_pattern";
        case Camera::Held: return "_held";
        case Camera::HeldDim: return "_held_dim";
    }
    return "";
}

void PrintTo(const Page& page, std::ostream* out) {
    *out << page.scene << (page.tracked ? " (tracked)" : "") << cameraName(page.camera);
}

struct Measured {
    std::string thread;
    long allocations;
};

class frame_SteadyAllocations : public ::testing::TestWithParam<Page> {};

TEST_P(frame_SteadyAllocations, NoHeapAllocationOnAnyThread) {
    const Page& page = GetParam();
    services::testing::TempDir dir;
    host::Options o;
    o.headless = true;
    o.echoLog = false;
    o.assetsDir = SK_SOURCE_DIR "/assets";
    o.dataDir = (dir / "data").string();
    o.scene = page.scene;
    // The machine's cameras stay out of it: only a file or the pattern, stepped with the frames.
    switch (page.camera) {
        case Camera::None: o.cameras = {"none"}; break;
        case Camera::Video: o.cameras = {"cam=" SK_BUILD_DIR "/card-sequence.webm"}; break;
        case Camera::Pattern: o.cameras = {"cam=pattern"}; break;
        case Camera::Held: o.cameras = {"cam=" SK_BUILD_DIR "/card-held"}; break;
        case Camera::HeldDim: o.cameras = {"cam=" SK_BUILD_DIR "/card-dim"}; break;
    }
    host::AppSession session(o, true);
    Runtime& rt = session.runtime();
    rt.settings().setInt("Sprache", 2);
    ASSERT_TRUE(session.openFirstScene());
    if (page.tracked) {
        // The page's task card is named after its article number: Modul53601Metall -> 53601.
        const size_t at = page.scene.find("536");
        ASSERT_NE(at, std::string::npos);
        session.tracking().track(page.scene.substr(at, 5), ar::TrackingState::Tracking);
    }
    if (const char* n = std::getenv("SK_ALLOCATION_TRACE")) gTraceLeft = std::atol(n);
    if (const char* t = std::getenv("SK_ALLOCATION_TRACE_THREAD")) std::strncpy(gTraceThread, t, sizeof gTraceThread - 1);
    gMainThread = pid_t(gettid());
    long worst = 0;
    int worstFrame = -1;
    // A page that moves on by itself (the start page, the splash screen) is measured again where
    // it lands; its first frames there are not steady ones.
    const Scene* scene = nullptr;
    for (int attempt = 0; attempt < 3 && rt.scene() != scene; ++attempt) {
        // Videos are prepared on a worker once; the steady frames are those after it.
        for (int i = 0; i < kWarmUp; ++i) rt.frame();
        ASSERT_TRUE(media::VideoPlayer::settleAll(std::chrono::seconds(20)));
        for (int i = 0; i < kSettle; ++i) rt.frame();
        scene = rt.scene();
        gUsed = 0;
        for (auto& s : gSlots) s.allocations = 0;
        ++gGeneration;
        worst = 0;
        worstFrame = -1;
        gCounting = true;
        for (int i = 0; i < kSteady && rt.scene() == scene; ++i) {
            const long before = gMainAllocations.load();
            rt.frame();
            const long made = gMainAllocations.load() - before;
            if (made > worst) {
                worst = made;
                worstFrame = i;
            }
        }
        gCounting = false;
    }
    ASSERT_EQ(rt.scene(), scene) << "the page keeps switching, now to " << rt.scene()->name();
    const std::string landed = scene->name();
    std::vector<Measured> threads;
    for (int i = 0; i < std::min(int(gUsed), kSlots); ++i)
        if (gSlots[i].allocations > 0 && gSlots[i].tid != gMainThread)
            threads.push_back({gSlots[i].name, gSlots[i].allocations.load()});
    EXPECT_EQ(worst, 0) << landed << ": " << worst << " allocations on the main thread in steady frame "
                        << worstFrame << " (of " << kSteady << ")";
    for (const auto& t : threads) {
        const double perFrame = double(t.allocations) / kSteady;
        // Every thread, the tracker's too: looking for cards (its search and detection workers,
        // with the pattern camera where no card ever shows, and the video camera whose card comes
        // and goes in a loop) works in buffers kept from the first searches, and a card found
        // again takes a track kept from before.
        EXPECT_EQ(t.allocations, 0) << landed << ": thread " << t.thread << " made " << t.allocations
                                    << " allocations over " << kSteady << " steady frames (" << perFrame
                                    << " a frame)";
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, frame_SteadyAllocations, ::testing::ValuesIn(pages()), [](const auto& info) {
    return info.param.scene + (info.param.tracked ? "_tracked" : "") + cameraName(info.param.camera);
});

}  // namespace
}  // namespace sk
