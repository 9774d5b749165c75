// The card tracker: finds the printed task cards of a reference library in camera pictures and
// follows them from frame to frame. The work is done by a shared module (libsk_tracker.so, built
// on OpenCV) that is loaded on first use, so that a run which never looks through a camera does
// not pay for OpenCV's libraries at start-up. This header is all the app side knows of it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ar/tracking_types.h"

namespace sk::ar {

// A camera picture as the tracker reads it: RGBA, row after row, no padding.
struct FrameView {
    const std::uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
};

// One reference picture with its printed width.
struct ReferenceCard {
    std::string name;       // the file stem: the card's article number
    std::string file;       // where it came from, for log lines
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    double printedWidth = 0.0;  // metres
};

struct TrackerSettings {
    double fieldOfView = 60.0;   // the camera's vertical field of view, degrees
    // Seconds unseen during which a card is still reported limited at its last place. 0: none at
    // once, since a card that flow lost has mostly moved on and its last place is wrong.
    double noneAfter = 0.0;
    double removedAfter = 2.0;   // seconds unseen until it is removed
    // A calibration replaces the field of view: focal lengths and centre in pixels (0: unset).
    double fx = 0, fy = 0, cx = 0, cy = 0;
};

// What the tracker knows of one card after a frame.
struct CardResult {
    std::string name;
    std::optional<TrackingState> state;  // nullopt: removed in this frame
    // Where the reference picture's top-left, top-right, bottom-right and bottom-left corners lie
    // in the frame, in pixels (origin top-left, y down): the last place seen.
    std::array<glm::vec2, 4> corners{};
    CardPose pose;
};

class CardTracker {
public:
    static constexpr int kMaxCards = 20;

    virtual ~CardTracker() = default;
    virtual void configure(const TrackerSettings& settings) = 0;
    // Learns the cards' features (from the cache in cacheDir when it has them, which may be
    // empty for none). Returns one line per card that cannot be tracked, naming it.
    virtual std::vector<std::string> load(const std::vector<ReferenceCard>& cards,
                                          const std::filesystem::path& cacheDir) = 0;
    // Names of the cards that loaded.
    virtual std::vector<std::string> cards() const = 0;
    // One camera picture at `time` seconds; fills `out` with every card the tracker knows of, with
    // its state. Reusing `out` from frame to frame keeps a steady frame free of allocations.
    virtual void process(const FrameView& frame, double time, std::vector<CardResult>& out) = 0;
    std::vector<CardResult> process(const FrameView& frame, double time) {
        std::vector<CardResult> out;
        process(frame, time, out);
        return out;
    }
    // Forgets every followed card: the next picture is looked at afresh.
    virtual void reset() = 0;
};

// The module's one entry point.
using CreateCardTrackerFn = CardTracker* (*)();
inline constexpr const char* kCreateCardTrackerSymbol = "sk_create_card_tracker";

// Loads the module (once per process; `module` empty: $SENSORKIT_TRACKER_MODULE, else
// libsk_tracker.so beside the executable or one folder up)
// and makes a tracker. nullptr with `error` set when the module is missing or unusable.
std::unique_ptr<CardTracker> createCardTracker(std::string& error, const std::filesystem::path& module = {});

// A reference library: the pictures in `dir` (PNG or JPEG; file stem = card name) and their
// printed widths from `dir`/widths.json. A card widths.json does not list (or every card, when
// there is no widths.json) takes the app's printed width, with one line in `problems` naming them.
// Cards that cannot be read, a second picture of one name, and pictures past the tracker's
// kMaxCards are left out, each with a line in `problems`. Only regular files are read, each no larger than a picture may be.
inline constexpr double kDefaultPrintedWidth = 0.18;  // metres, the app's own cards
inline constexpr double kMaxPrintedWidth = 10.0;
inline constexpr std::size_t kMaxWidthsFileBytes = 1u << 20;
// Larger pictures are averaged down by a whole factor to at most this many pixels a side.
inline constexpr int kMaxCardSide = 1280;
struct CardLibrary {
    std::filesystem::path dir;
    std::vector<ReferenceCard> cards;
    std::vector<std::string> problems;
};
CardLibrary readCardLibrary(const std::filesystem::path& dir);

}  // namespace sk::ar
