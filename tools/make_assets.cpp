// Writes the generated content of assets/: the start-up picture and the task-card target
// database that ships in the expansion file. Run from the repository root:
//   build/sk_make_assets
// The outputs are committed; running it again reproduces them byte for byte.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

struct Card {
    const char* id;
    const char* title;
};

// The printed task cards of the kit, one per module page.
const std::vector<Card> kCards = {
    {"53601", "Induktiver und kapazitiver Naeherungsschalter"},
    {"53602", "Optischer Sensor"},
    {"53603", "Ultraschallsensor"},
    {"53604", "Magnetischer Sensor"},
    {"53605", "Lichtschranke"},
    {"53606", "Analoger Abstandssensor"},
    {"53607", "Analoger Drucksensor"},
    {"53608", "Analoger Temperatursensor"},
    {"53609", "IO-Link Sensor"},
    {"53610", "IO-Link Master"},
};

bool writeStartupPicture(const std::string& path) {
    cv::Mat img(360, 640, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    // A rounded badge with a stylised proximity sensor and its sensing field.
    cv::rectangle(img, {20, 20}, {620, 340}, cv::Scalar(140, 90, 20, 255), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {60, 150}, {260, 210}, cv::Scalar(200, 200, 200, 255), cv::FILLED, cv::LINE_AA);
    cv::rectangle(img, {260, 160}, {290, 200}, cv::Scalar(60, 180, 250, 255), cv::FILLED, cv::LINE_AA);
    for (int r = 0; r < 3; ++r)
        cv::ellipse(img, {300, 180}, {30 + r * 25, 40 + r * 25}, 0, -60, 60, cv::Scalar(255, 255, 255, 255), 6,
                    cv::LINE_AA);
    cv::putText(img, "sensorkit", {60, 110}, cv::FONT_HERSHEY_DUPLEX, 2.0, cv::Scalar(255, 255, 255, 255), 3,
                cv::LINE_AA);
    cv::putText(img, "Sensorik lernen - learning sensors", {60, 290}, cv::FONT_HERSHEY_SIMPLEX, 0.9,
                cv::Scalar(255, 255, 255, 255), 2, cv::LINE_AA);
    return cv::imwrite(path, img, {cv::IMWRITE_PNG_COMPRESSION, 9});
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Binary target database: "SKTD", version, count, then per card its id, printed size in mm
// and a checksum of the card's id that a tracker uses to tell database and description apart.
bool writeTargets(const std::string& dir) {
    std::vector<std::uint8_t> dat = {'S', 'K', 'T', 'D'};
    put32(dat, 1);
    put32(dat, std::uint32_t(kCards.size()));
    std::ofstream xml(dir + "/taskcards.xml", std::ios::binary);
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TargetDatabase name=\"taskcards\" version=\"1\">\n";
    for (const auto& c : kCards) {
        std::uint32_t sum = 2166136261u;
        for (const char* p = c.id; *p != 0; ++p) sum = (sum ^ std::uint8_t(*p)) * 16777619u;
        for (const char* p = c.id; *p != 0; ++p) dat.push_back(std::uint8_t(*p));
        put32(dat, 210);
        put32(dat, 297);
        put32(dat, sum);
        xml << "  <ImageTarget name=\"" << c.id << "\" title=\"" << c.title << "\" size=\"0.210 0.297\" />\n";
    }
    xml << "</TargetDatabase>\n";
    std::ofstream out(dir + "/taskcards.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(dat.data()), std::streamsize(dat.size()));
    std::ofstream txt(dir + "/taskcards.txt", std::ios::binary);
    txt << "sensorkit task-card targets\n"
           "taskcards.dat  binary database of the printed task cards (one record per card)\n"
           "taskcards.xml  the same cards by article number, title and printed size in metres\n"
           "Cards: ";
    for (size_t i = 0; i < kCards.size(); ++i) txt << (i ? ", " : "") << kCards[i].id;
    txt << "\n";
    return out.good() && xml.good() && txt.good();
}

}  // namespace

int main() {
    bool ok = writeStartupPicture("assets/textures/startup.png");
    ok = writeTargets("assets/streaming/targets") && ok;
    if (!ok) {
        std::cerr << "sk_make_assets: run from the repository root; could not write every file\n";
        return 1;
    }
    std::cout << "assets written\n";
    return 0;
}
