// How trackable each card of a library is: the ORB features of its picture (found with the
// tracker's settings), how many of them are its own (no close rival on another card or elsewhere
// on the same card: the ones that survive the tracker's ratio test), and the smallest share of a
// synthetic camera frame at which the tracker still finds the card.
//   sk_card_features LIBRARY [--overlay DIR]   (--overlay: each picture with its own points in green, shared in red)
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ar/card_tracker.h"
#include "tests/tracker/synthetic.h"

using namespace sk;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sk_card_features LIBRARY [--overlay DIR]\n");
        return 2;
    }
    std::string overlay;
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--overlay") == 0) overlay = argv[i + 1];
    const auto lib = ar::readCardLibrary(argv[1]);
    for (const auto& p : lib.problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (lib.cards.empty()) return 1;

    auto orb = cv::ORB::create(600, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    std::vector<std::vector<cv::KeyPoint>> kps(lib.cards.size());
    std::vector<cv::Mat> desc(lib.cards.size()), grays(lib.cards.size());
    for (size_t c = 0; c < lib.cards.size(); ++c) {
        const auto& card = lib.cards[c];
        cv::Mat rgba(card.height, card.width, CV_8UC4, const_cast<std::uint8_t*>(card.rgba.data()));
        cv::cvtColor(rgba, grays[c], cv::COLOR_RGBA2GRAY);
        orb->detectAndCompute(grays[c], cv::noArray(), kps[c], desc[c]);
    }
    cv::BFMatcher matcher(cv::NORM_HAMMING);

    std::string error;
    auto tracker = ar::createCardTracker(error);
    if (!tracker) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    tracker->load(lib.cards, {});
    test::Synthetic syn(lib.cards, 5);

    std::printf("%-8s %9s %9s %12s\n", "card", "features", "own", "found from");
    for (size_t c = 0; c < lib.cards.size(); ++c) {
        int own = 0;
        cv::Mat shown;
        if (!overlay.empty()) cv::cvtColor(grays[c], shown, cv::COLOR_GRAY2BGR);
        for (size_t i = 0; i < kps[c].size(); ++i) {
            // The nearest feature elsewhere: on another card, or on this one more than 6 px away.
            double rival = 1e9;
            for (size_t o = 0; o < lib.cards.size(); ++o) {
                std::vector<std::vector<cv::DMatch>> m;
                matcher.knnMatch(desc[c].row(int(i)), desc[o], m, o == c ? 8 : 1);
                for (const auto& d : m.empty() ? std::vector<cv::DMatch>{} : m[0]) {
                    if (o == c && cv::norm(kps[c][size_t(d.trainIdx)].pt - kps[c][i].pt) <= 6.0) continue;
                    rival = std::min(rival, double(d.distance));
                }
            }
            // The feature itself, as a camera sees it, is some 20 bits off its reference.
            const bool mine = 20.0 < 0.8 * rival;
            own += mine;
            if (!shown.empty())
                cv::circle(shown, kps[c][i].pt, 3, mine ? cv::Scalar(0, 180, 0) : cv::Scalar(0, 0, 220), 1, cv::LINE_AA);
        }
        if (!shown.empty()) cv::imwrite(overlay + "/" + lib.cards[c].name + ".png", shown);

        // Largest to smallest: the card alone in a 640 x 480 frame at a share of its area.
        double smallest = 0;
        for (double area = 0.6; area > 0.015; area *= 0.8) {
            int found = 0;
            const int tries = 6;
            for (int t = 0; t < tries; ++t) {
                test::SceneOptions o;
                o.minArea = area * 0.95;
                o.maxArea = area * 1.05;
                o.maxTilt = 30;
                cv::Mat frame = syn.background({640, 480});
                syn.place(frame, {int(c)}, o);
                syn.degrade(frame, o);
                tracker->reset();
                for (const auto& r : tracker->process({frame.data, frame.cols, frame.rows}, 0))
                    if (r.name == lib.cards[c].name) ++found;
            }
            if (found * 3 < tries * 2) break;  // found in fewer than two thirds of the frames
            smallest = area;
        }
        std::printf("%-8s %9zu %9d %11.1f%%\n", lib.cards[c].name.c_str(), kps[c].size(), own, 100 * smallest);
    }
    return 0;
}
