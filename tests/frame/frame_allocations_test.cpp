// Idle frames allocate nothing: every catalogue page from the real assets, opened on its own and
// left alone after a few frames, runs frame after frame without a heap allocation. This program
// replaces the global operator new with a counting one, so it is a test executable of its own.
//
// Suites are prefixed "frame_" so that `ctest -R frame_` selects them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ar/tracked_images.h"
#include "platform/host/headless/app_session.h"
#include "platform/services/settings_store.h"
#include "../unit/services_temp_dir.h"

namespace {

// Counted on the thread that runs the frames only, and only while a test looks.
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* allocate(std::size_t size) {
    if (tCounting) ++tAllocations;
    if (size == 0) size = 1;
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (tCounting) ++tAllocations;
    const auto a = static_cast<std::size_t>(align);
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size == 0 ? a : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace sk {
namespace {

constexpr int kWarmUp = 5;
constexpr int kIdle = 120;  // two seconds of frames at the default step

struct Page {
    std::string scene;
    bool tracked;  // with the page's task card tracked, so its 3D content and sliders run
};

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
        out.push_back({name, false});
        if (name.rfind("Modul", 0) == 0) out.push_back({name, true});
    }
    return out;
}

void PrintTo(const Page& page, std::ostream* out) { *out << page.scene << (page.tracked ? " (tracked)" : ""); }

class frame_IdleAllocations : public ::testing::TestWithParam<Page> {};

TEST_P(frame_IdleAllocations, NoHeapAllocationInAnIdleFrame) {
    const Page& page = GetParam();
    services::testing::TempDir dir;
    host::Options o;
    o.headless = true;
    o.echoLog = false;
    o.assetsDir = SK_SOURCE_DIR "/assets";
    o.dataDir = (dir / "data").string();
    o.scene = page.scene;
    // The machine's cameras stay out of it (a running camera brings a new picture every frame).
    o.cameras = {"none"};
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
    for (int i = 0; i < kWarmUp; ++i) rt.frame();
    // A page that moves on by itself (the start page) is measured where it lands.
    const Scene* scene = rt.scene();
    const std::string landed = scene->name();

    long worst = 0;
    int worstFrame = -1;
    for (int i = 0; i < kIdle; ++i) {
        tAllocations = 0;
        tCounting = true;
        rt.frame();
        tCounting = false;
        if (tAllocations > worst) {
            worst = tAllocations;
            worstFrame = i;
        }
    }
    ASSERT_EQ(rt.scene(), scene) << "the page switched to " << rt.scene()->name() << " while idle";
    EXPECT_EQ(worst, 0) << landed << ": " << worst << " allocations in idle frame " << worstFrame + kWarmUp;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, frame_IdleAllocations, ::testing::ValuesIn(pages()), [](const auto& info) {
    return info.param.scene + (info.param.tracked ? "_tracked" : "");
});

}  // namespace
}  // namespace sk
