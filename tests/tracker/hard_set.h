// A harder set of synthetic camera pictures than Synthetic's own: each picture is of one kind
// (small cards, steep cards, motion blur, defocus, strong light, printed pages or other cards in
// view, several cards, cards cut by the edge, several degradations at once, a dim classroom seen
// by a cheap webcam) over a cluttered desk, always with some noise and JPEG loss; and hand-held
// sequences in which a card comes into view and is moved about, fast at times, in good or poor
// light. The true corners are known for every card of the library.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/ar/card_tracker.h"
#include "tests/tracker/synthetic.h"

namespace sk::test {

// The kinds a single picture can be of; each picture also counts in its size's row.
enum class Kind {
    Plain,        // a card of moderate size, mild degradations
    Small,        // card area 3-6 % of the picture
    Medium,       // 6-12 %
    Steep,        // tilt 55-70 degrees
    BlurLight,    // motion blur 5-10 px
    BlurHeavy,    // 10-15 px
    Defocus,      // 3-8 px
    StrongLight,  // a steep light gradient and a highlight band
    Pages,        // high-contrast printed pages on the desk
    TextPage,     // a page of text in view
    Decoy,        // a card of the same design that is not in the library
    SeveralCards, // 2-3 cards of the library
    EdgeCut,      // a card partly out of the picture
    Combined,     // three to five moderate degradations at once
    // Poor light through a webcam: the scene's light scaled down, noise added before gamma (luma
    // and chroma), a colour cast, longer exposure, then quantised and compressed.
    Dim,          // picture mean 35-60 of 255, noise sigma 6-10
    DimNoisy,     // mean 25-45, noise sigma 10-15, some motion blur
    DimLamp,      // a bright window or lamp in view: auto-exposure darkens the rest (mean 20-40)
    Count
};
const char* kindName(Kind k);
// The kinds made in good light, and those in poor light.
constexpr int kGoodLightKinds = int(Kind::Combined) + 1;
constexpr Kind kPoorLightKinds[] = {Kind::Dim, Kind::DimNoisy, Kind::DimLamp};

struct HardFrame {
    cv::Mat rgba;
    std::vector<Placement> truth;  // library cards in the picture
    Kind kind = Kind::Plain;
};

class HardSet {
public:
    // `cards` is the library the tracker knows; decoys are drawn from mirrored copies of them.
    HardSet(const std::vector<ar::ReferenceCard>& cards, std::uint32_t seed);

    HardFrame frame(Kind kind, cv::Size size);
    // A card coming into view and moved by hand over `frames` pictures; in poor light the
    // exposure is longer (more blur) and every picture goes through the dim camera.
    std::vector<HardFrame> sequence(cv::Size size, int frames = 60, bool poorLight = false);

    double uniform(double lo, double hi) { return syn_.uniform(lo, hi); }

private:
    cv::Mat desk(cv::Size size);
    void page(cv::Mat& frame, cv::Rect2d region, bool text);
    Placement card(cv::Mat& frame, int index, double minArea, double maxArea, double minTilt, double maxTilt,
                   cv::Rect2d region, bool cutByEdge);
    void shadow(cv::Mat& frame, const Placement& p);
    void motionBlur(cv::Mat& frame, double length, double angle);
    void defocus(cv::Mat& frame, double radius);
    void light(cv::Mat& frame, double strength, bool band);
    void noise(cv::Mat& frame, double sigma);
    void jpeg(cv::Mat& frame, int quality);

    // A webcam's exposure in poor light. `lamp` (set by `addLamp`) is a bright window or lamp in
    // view, in linear light relative to the scene's white, or empty.
    struct DimCamera {
        double mean = 40;     // the picture's mean after exposure, of 255 (the lamp left out)
        double sigma = 8;     // noise at that level, of 255, after gamma
        cv::Vec3d cast{1, 1, 1};
        double blur = 0, blurAngle = 0;
        int quality = 70;
        cv::Mat lamp, glare;  // CV_32FC3, linear, relative to the exposure's white, or empty
    };
    DimCamera dimCamera(double meanLo, double meanHi, double sigmaLo, double sigmaHi);
    void addLamp(DimCamera& cam, cv::Size size, cv::Rect2d region);
    // The cards in `front` hide the lamp (not its glare, which is in the lens).
    void expose(cv::Mat& frame, const DimCamera& cam, const std::vector<Placement>& front);

    int cards_ = 0;
    Synthetic syn_;
};

// How a tracker's reports for one picture compare with the truth.
struct Report {
    std::string name;
    std::array<glm::vec2, 4> corners;
};
struct Outcome {
    int cards = 0, found = 0, wrong = 0;  // wrong: a card reported where it is not
    std::vector<double> errors;           // mean corner error of each found card
};
Outcome score(const std::vector<Report>& reports, const std::vector<Placement>& truth,
              const std::vector<ar::ReferenceCard>& cards);

// Natural photograph for a teacher's library: a picture file when given and readable, else a
// made-up landscape of soft shapes and fine texture.
ar::ReferenceCard naturalCard(const std::string& name, const std::string& file = {});

}  // namespace sk::test
