// The camera tracking source with a stand-in tracker that takes its time, as in the window (no
// waiting for findings): the picture to show is the one the findings were made in, not the
// camera's newest; the status counts only the cards asked for; a camera let go loses its cards.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ar/camera_tracking.h"
#include "platform/core/log.h"
#include "services_temp_dir.h"

namespace sk::ar {
namespace {

// A camera whose every picture is filled with its number.
class NumberedCamera final : public CameraFrames {
public:
    void next() {
        ++counter_;
        pixels_.assign(8 * 8 * 4, std::uint8_t(counter_));
    }
    std::string cameraName() const override { return "numbers"; }
    bool cameraAvailable() const override { return true; }
    std::uint64_t frameCounter() const override { return counter_; }
    FrameView currentFrame() const override { return {pixels_.data(), 8, 8}; }

private:
    std::uint64_t counter_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// Sees two cards in every picture, 53609 at a distance given by the picture's number; each
// picture is held until the test lets it go.
struct SlowTracker final : CardTracker {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int allowed = 0, seen = 0;
    };
    explicit SlowTracker(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    void configure(const TrackerSettings&) override {}
    std::vector<std::string> load(const std::vector<ReferenceCard>&, const std::filesystem::path&) override { return {}; }
    std::vector<std::string> cards() const override { return {"53601", "53609"}; }
    void process(const FrameView& frame, double, std::vector<CardResult>& out) override {
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->allowed > gate->seen; });
        ++gate->seen;
        gate->cv.notify_all();
        CardResult a, b;
        a.name = "53609";
        a.state = TrackingState::Tracking;
        a.pose.position = {0, 0, float(frame.rgba[0])};
        b.name = "53601";
        b.state = TrackingState::Tracking;
        b.pose.position = {0, 0, 0.3f};
        out = {a, b};
    }
    void reset() override {}
    std::shared_ptr<Gate> gate;
};

struct Source {
    Source() : gate(std::make_shared<SlowTracker::Gate>()) {
        CameraTrackingSource::Options o;
        o.cards = dir.path();
        o.makeTracker = [g = gate](std::string&) { return std::make_unique<SlowTracker>(g); };
        source = std::make_unique<CameraTrackingSource>(std::move(o), log);
    }
    ~Source() {
        // A picture still held lets the worker go, so that the source can stop it.
        {
            std::lock_guard lock(gate->m);
            gate->allowed = 1 << 30;
        }
        gate->cv.notify_all();
        source.reset();
    }
    void letOneThrough() {
        std::unique_lock lock(gate->m);
        ++gate->allowed;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->seen == gate->allowed; });
    }
    // The findings once the worker has handed them on (a poll meanwhile finds it busy and waits).
    std::vector<TrackingSource::Observation> findings() {
        for (int i = 0; i < 400; ++i) {
            auto seen = source->poll();
            if (!seen.empty()) return seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    services::testing::TempDir dir;
    Log log;
    std::shared_ptr<SlowTracker::Gate> gate;
    std::unique_ptr<CameraTrackingSource> source;
};

TEST(ar_CameraTracking, ThePictureShownIsTheOneItsFindingsWereMadeIn) {
    Source s;
    NumberedCamera camera;
    camera.next();
    s.source->setCamera(&camera);
    EXPECT_TRUE(s.source->poll().empty());  // picture 1 goes to the tracker
    camera.next();
    camera.next();  // the camera moves on while the tracker looks
    EXPECT_TRUE(s.source->poll().empty());
    EXPECT_EQ(s.source->shownFrame().rgba, nullptr) << "nothing to show before the first findings";
    s.letOneThrough();
    const auto seen = s.findings();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(seen[0].pose);
    EXPECT_FLOAT_EQ(seen[0].pose->position.z, 1.0f);
    ASSERT_NE(s.source->shownFrame().rgba, nullptr);
    EXPECT_EQ(s.source->shownFrame().rgba[0], 1) << "the picture of the pose, not the newest (3)";
    EXPECT_EQ(s.source->shownCounter(), 1u);

    // That poll handed picture 3 on; its findings bring picture 3 with them.
    s.letOneThrough();
    const auto next = s.findings();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(s.source->shownFrame().rgba[0], 3);
    EXPECT_EQ(s.source->shownCounter(), 3u);

    EXPECT_EQ(s.source->trackedCount(), 2);
    EXPECT_EQ(s.source->trackedCount({"53609"}), 1) << "a page counts its own cards only";
    EXPECT_EQ(s.source->trackedCount({"53605"}), 0);
}

TEST(ar_CameraTracking, ACameraLetGoLosesItsCardsUnlessThePageIsGone) {
    for (bool pageStays : {true, false}) {
        Source s;
        NumberedCamera first, second;
        first.next();
        second.next();
        s.source->setCamera(&first);
        s.source->poll();
        s.letOneThrough();
        ASSERT_EQ(s.findings().size(), 2u);
        s.source->setCamera(nullptr, pageStays);
        s.source->setCamera(&second);
        const auto seen = s.source->poll();
        if (!pageStays) {
            EXPECT_TRUE(seen.empty()) << "no page is left to hear of them";
            continue;
        }
        ASSERT_EQ(seen.size(), 2u);
        for (const auto& o : seen) {
            EXPECT_EQ(o.state, TrackingState::None) << o.image;
            EXPECT_FALSE(o.pose);
        }
        EXPECT_EQ(s.source->trackedCount(), 0);
    }
}

}  // namespace
}  // namespace sk::ar
