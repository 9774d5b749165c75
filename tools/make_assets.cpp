// Writes the start-up picture of assets/ (the task cards and their target files come from
// sk_make_cards). Run from the repository root:
//   build/sk_make_assets
// The outputs are committed; running it again reproduces them byte for byte.
#include <iostream>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

bool writeStartupPicture(const std::string& path) {
    cv::Mat img(360, 640, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    // A rounded badge with a stylised proximity sensor and its sensing field.
    cv::rectangle(img, {20, 20}, {620, 340}, cv::Scalar(140, 90, 20, 255), cv::FILLED, cv::LINE_AA);
    // The sensing field's arcs stay clear of the name above and the line below.
    cv::rectangle(img, {60, 160}, {260, 220}, cv::Scalar(200, 200, 200, 255), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {260, 170}, {290, 210}, cv::Scalar(60, 180, 250, 255), cv::FILLED, cv::LINE_AA);
    for (int r = 0; r < 3; ++r)
        cv::ellipse(img, {300, 190}, {30 + r * 22, 36 + r * 22}, 0, -50, 50, cv::Scalar(255, 255, 255, 255), 6,
                    cv::LINE_AA);
    cv::putText(img, "sensorkit", {60, 110}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(255, 255, 255, 255), 3,
                cv::LINE_AA);
    cv::putText(img, "Sensorik lernen - learning sensors", {60, 290}, cv::FONT_HERSHEY_SIMPLEX, 0.9,
                cv::Scalar(255, 255, 255, 255), 2, cv::LINE_AA);
    return cv::imwrite(path, img, {cv::IMWRITE_PNG_COMPRESSION, 9});
}

}  // namespace

int main() {
    const bool ok = writeStartupPicture("assets/textures/startup.png");
    if (!ok) {
        std::cerr << "sk_make_assets: run from the repository root; could not write every file\n";
        return 1;
    }
    std::cout << "assets written\n";
    return 0;
}
