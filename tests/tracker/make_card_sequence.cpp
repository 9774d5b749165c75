// Writes a short camera sequence of task card 53605 for the tours: a table without the card, the
// card slid into view and held a little unsteadily, then taken away again. With HELD_DIR, also
// the card only held, in a loop that joins up (a folder camera plays it over and over); with
// DARK_DIR and DIM_DIR, that loop again in a room too dark for a webcam to show the card (mean
// level about 6), and in a dim one where the camera's gain leaves strong noise (mean about 35).
//   sk_make_card_sequence CARDS_DIR OUT_DIR [HELD_DIR [DARK_DIR DIM_DIR]]
#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/media/texture.h"
#include "tests/tracker/synthetic.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4 && argc != 6) {
        std::cerr << "usage: sk_make_card_sequence CARDS_DIR OUT_DIR [HELD_DIR [DARK_DIR DIM_DIR]]\n";
        return 2;
    }
    const auto library = sk::ar::readCardLibrary(argv[1]);
    int card = -1;
    for (size_t i = 0; i < library.cards.size(); ++i)
        if (library.cards[i].name == "53605") card = int(i);
    if (card < 0) {
        std::cerr << "sk_make_card_sequence: no card 53605 in " << argv[1] << "\n";
        return 1;
    }
    sk::test::Synthetic syn(library.cards, 7);
    const cv::Size size(640, 480);
    const cv::Mat table = syn.background(size);
    std::filesystem::create_directories(argv[2]);
    constexpr int kFrames = 40;
    // Where the card's corners truly are in each picture, for measuring what is drawn on it.
    std::ofstream truth(std::filesystem::path(argv[2]) / "corners.txt");
    for (int i = 0; i < kFrames; ++i) {
        cv::Mat frame = table.clone();
        // Frames 4 to 9 bring the card in from the right; from 10 to 31 it is held; then gone.
        if (i >= 4 && i < 32) {
            const double in = std::min(1.0, (i - 4) / 6.0);
            const double wobble = std::sin(i * 0.7);
            std::array<cv::Point2f, 4> corners;
            syn.draw(frame, card,
                     syn.project(card, size, 0.32, 0.05 * wobble, 0.4, 0.35 + 0.03 * wobble,
                                 {size.width * (1.3 - 0.8 * in) + 3 * wobble, size.height * 0.52}, corners));
            truth << i;
            for (const auto& c : corners) truth << ' ' << c.x << ' ' << c.y;
            truth << '\n';
        } else {
            truth << i << " -\n";
        }
        sk::media::Texture tex(size.width, size.height);
        std::memcpy(tex.pixels().data(), frame.data, frame.total() * 4);
        const auto png = tex.encodePng();
        char name[32];
        std::snprintf(name, sizeof name, "frame_%02d.png", i);
        std::ofstream(std::filesystem::path(argv[2]) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    auto write = [&](const std::filesystem::path& file, const cv::Mat& frame) {
        sk::media::Texture tex(size.width, size.height);
        std::memcpy(tex.pixels().data(), frame.data, frame.total() * 4);
        const auto png = tex.encodePng();
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    };
    if (argc >= 4) {
        std::filesystem::create_directories(argv[3]);
        if (argc == 6) {
            std::filesystem::create_directories(argv[4]);
            std::filesystem::create_directories(argv[5]);
        }
        cv::RNG rng(11);
        constexpr int kHeld = 24;
        for (int i = 0; i < kHeld; ++i) {
            cv::Mat frame = table.clone();
            const double wobble = std::sin(2 * CV_PI * i / kHeld);
            std::array<cv::Point2f, 4> corners;
            syn.draw(frame, card,
                     syn.project(card, size, 0.32, 0.05 * wobble, 0.4, 0.35 + 0.03 * wobble,
                                 {size.width * 0.5 + 3 * wobble, size.height * 0.52}, corners));
            char name[32];
            std::snprintf(name, sizeof name, "held_%02d.png", i);
            write(std::filesystem::path(argv[3]) / name, frame);
            if (argc == 6) {
                // Scaled down, with the camera's noise on top; alpha stays opaque.
                auto darker = [&](double level, double noise) {
                    cv::Mat d(frame.size(), CV_16SC4), n(frame.size(), CV_16SC4), out;
                    frame.convertTo(d, CV_16SC4, level);
                    rng.fill(n, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar(noise, noise, noise, 0));
                    d += n;
                    d.convertTo(out, CV_8UC4);
                    cv::Mat alpha(frame.size(), CV_8U, cv::Scalar(255));
                    cv::insertChannel(alpha, out, 3);
                    return out;
                };
                std::snprintf(name, sizeof name, "dark_%02d.png", i);
                write(std::filesystem::path(argv[4]) / name, darker(0.04, 2));
                std::snprintf(name, sizeof name, "dim_%02d.png", i);
                write(std::filesystem::path(argv[5]) / name, darker(0.3, 6));
            }
        }
    }
    std::cout << "card sequence written to " << argv[2] << "\n";
    return 0;
}
