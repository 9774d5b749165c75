// Checks the window tests' screenshots: each one must show a page (enough distinct colours and
// contrast, not one flat fill) and, with --distinct, no two may show the same picture.
//   sk_screenshot_check [--distinct] FILE.png...
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

// A page has text, frames and backgrounds: dozens of colours after quantising, and contrast.
constexpr size_t kMinColours = 12;
constexpr double kMinStdDev = 6.0;
// Two pages differ in more than a sprinkle of pixels.
constexpr double kMinDifferentShare = 0.002;

size_t distinctColours(const cv::Mat& image) {
    std::set<unsigned> colours;
    for (int y = 0; y < image.rows; y += 2) {
        const auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols; x += 2)
            colours.insert(unsigned(row[x][0] >> 3) << 10 | unsigned(row[x][1] >> 3) << 5 |
                           unsigned(row[x][2] >> 3));
    }
    return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
    bool distinct = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--distinct")
            distinct = true;
        else
            files.push_back(arg);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: sk_screenshot_check [--distinct] FILE.png...\n");
        return 2;
    }
    int failures = 0;
    std::vector<cv::Mat> images;
    for (const auto& f : files) {
        cv::Mat image = cv::imread(f, cv::IMREAD_COLOR);
        images.push_back(image);
        if (image.empty()) {
            std::printf("%s: not a readable picture\n", f.c_str());
            ++failures;
            continue;
        }
        cv::Mat grey;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        cv::Scalar mean, deviation;
        cv::meanStdDev(grey, mean, deviation);
        const size_t colours = distinctColours(image);
        const bool blank = colours < kMinColours || deviation[0] < kMinStdDev;
        std::printf("%s: %dx%d, %zu colours, contrast %.1f%s\n", f.c_str(), image.cols, image.rows, colours,
                    deviation[0], blank ? "  <- looks blank" : "");
        failures += blank ? 1 : 0;
    }
    for (size_t a = 0; distinct && a < images.size(); ++a) {
        for (size_t b = a + 1; b < images.size(); ++b) {
            if (images[a].empty() || images[b].empty() || images[a].size() != images[b].size()) continue;
            cv::Mat diff, grey;
            cv::absdiff(images[a], images[b], diff);
            cv::cvtColor(diff, grey, cv::COLOR_BGR2GRAY);
            const double share = double(cv::countNonZero(grey > 8)) / double(grey.total());
            if (share >= kMinDifferentShare) continue;
            std::printf("%s and %s show the same picture (%.3f%% of pixels differ)\n", files[a].c_str(),
                        files[b].c_str(), share * 100);
            ++failures;
        }
    }
    std::printf("%zu pictures, %d problems\n", files.size(), failures);
    return failures == 0 ? 0 : 1;
}
