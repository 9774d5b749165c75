// The printed task cards as a teacher and the tracker meet them: sk_make_cards run on a copy of
// the content, its PDF read back with poppler's pdftotext, pdfinfo and pdftoppm, the committed
// library compared with what the tool writes, and cards of the same design told apart.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ar/card_tracker.h"
#include "tests/tracker/synthetic.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command; its output (stdout and stderr) in `out`, the exit status returned.
int run(const std::string& command, std::string* out = nullptr) {
    const fs::path log = fs::temp_directory_path() / ("sk-cards-run-" + std::to_string(::getpid()) + ".txt");
    const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
    if (out) *out = readText(log);
    fs::remove(log);
    return status;
}

// Runs of white space as one space.
std::string squeezed(const std::string& s) {
    std::string out;
    for (char c : s) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space) out += c;
        else if (out.empty() || out.back() != ' ') out += ' ';
    }
    return out;
}

// A copy of the content and models, with the tool's output in it.
fs::path makeRoot(const std::string& name) {
    const fs::path root = fs::temp_directory_path() / ("sk-cards-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "assets");
    fs::copy(SK_SOURCE_DIR "/assets/content", root / "assets/content", fs::copy_options::recursive);
    fs::copy(SK_SOURCE_DIR "/assets/models", root / "assets/models", fs::copy_options::recursive);
    return root;
}

class Cards : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (auto* root : {&first_, &second_}) {
            *root = makeRoot(root == &first_ ? "a" : "b");
            std::string out;
            ASSERT_EQ(run(std::string(SK_MAKE_CARDS) + " --root " + root->string(), &out), 0) << out;
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(first_);
        fs::remove_all(second_);
    }
    static fs::path pdf() { return first_ / "build/cards/taskcards.pdf"; }

    static inline fs::path first_, second_;
};

TEST_F(Cards, PdfHoldsEveryModulesNumberAndBothTitlesAsText) {
    std::string text;
    ASSERT_EQ(run("pdftotext -enc UTF-8 " + pdf().string() + " -", &text), 0) << text;
    text = squeezed(text);
    int pages = 0;
    for (const auto& e : fs::directory_iterator(SK_SOURCE_DIR "/assets/content/modules/pages")) {
        if (e.path().extension() != ".json") continue;
        const auto doc = nlohmann::json::parse(readText(e.path()), nullptr, false, true);
        ASSERT_FALSE(doc.is_discarded()) << e.path();
        const std::string article = doc["article"];
        EXPECT_NE(text.find(article), std::string::npos) << article;
        for (const char* lang : {"de", "en"}) {
            std::string title = doc["title"][lang];
            title = squeezed(title.substr(title.find(' ') + 1));  // without the article number
            EXPECT_NE(text.find(title), std::string::npos) << article << " " << lang << ": \"" << title << "\"";
        }
        ++pages;
    }
    EXPECT_EQ(pages, 11);
    for (const char* scale : {"print at 100 %", "Card width 180 mm", "100 mm"})
        EXPECT_NE(text.find(scale), std::string::npos) << scale;
}

TEST_F(Cards, TwoCardsOnEachA4Page) {
    std::string info;
    ASSERT_EQ(run("pdfinfo " + pdf().string(), &info), 0) << info;
    EXPECT_NE(info.find("Pages:           5"), std::string::npos) << info;
    EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
    std::string text;
    ASSERT_EQ(run("pdftotext -f 1 -l 1 " + pdf().string() + " -", &text), 0);
    EXPECT_NE(text.find("53601"), std::string::npos);
    EXPECT_NE(text.find("53602"), std::string::npos);
    EXPECT_EQ(text.find("53603"), std::string::npos);
}

// Mean darkness of each rendered page (0 white, 1 black): a class set is printed by the dozen.
TEST_F(Cards, EveryPageIsMostlyWhitePaper) {
    const fs::path prefix = first_ / "ink";
    ASSERT_EQ(run("pdftoppm -r 50 -gray " + pdf().string() + " " + prefix.string()), 0);
    int pages = 0;
    for (int page = 1; page <= 5; ++page) {
        const std::string pgm = readText(prefix.string() + "-" + std::to_string(page) + ".pgm");
        std::istringstream header(pgm);
        std::string magic;
        int w = 0, h = 0, max = 0;
        header >> magic >> w >> h >> max;
        ASSERT_EQ(magic, "P5");
        const size_t start = size_t(header.tellg()) + 1;
        ASSERT_EQ(pgm.size() - start, size_t(w) * size_t(h));
        double sum = 0;
        for (size_t i = start; i < pgm.size(); ++i) sum += 255 - static_cast<unsigned char>(pgm[i]);
        const double ink = sum / 255.0 / double(w) / double(h);
        std::printf("page %d: ink %.1f %%\n", page, 100 * ink);
        EXPECT_LE(ink, 0.15) << "page " << page;
        EXPECT_GE(ink, 0.03) << "page " << page << " is nearly empty";
        ++pages;
    }
    EXPECT_EQ(pages, 5);
}

// The committed library and targets are what the tool writes, and two runs write the same bytes.
TEST_F(Cards, OutputIsReproducedByteForByte) {
    std::vector<fs::path> committed;
    for (const auto& e : fs::directory_iterator(SK_SOURCE_DIR "/assets/cards"))
        if (e.path().filename().string()[0] != '.') committed.push_back(e.path().filename());  // not the feature cache
    ASSERT_EQ(committed.size(), 11u);
    for (const auto& f : committed)
        EXPECT_TRUE(readText(fs::path(SK_SOURCE_DIR "/assets/cards") / f) == readText(first_ / "assets/cards" / f))
            << "assets/cards/" << f.string() << " differs from what build/sk_make_cards writes";
    for (const char* f : {"taskcards.dat", "taskcards.xml", "taskcards.txt"})
        EXPECT_TRUE(readText(fs::path(SK_SOURCE_DIR "/assets/streaming/targets") / f) ==
                    readText(first_ / "assets/streaming/targets" / f))
            << f;
    for (const auto& e : fs::directory_iterator(first_ / "build/cards"))
        EXPECT_TRUE(readText(e.path()) == readText(second_ / "build/cards" / e.path().filename())) << e.path();
}

// Broken content gets a line naming the file, and no success.
TEST(CardsContent, BrokenContentIsNamed) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path& root);
        const char* message;
    };
    const Case cases[] = {
        {"no-pages", [](const fs::path& r) { fs::remove_all(r / "assets/content/modules/pages"); }, "no module pages"},
        {"no-tables", [](const fs::path& r) { fs::remove(r / "assets/content/modules/cards.json"); }, "cards.json: missing"},
        {"table-missing",
         [](const fs::path& r) { std::ofstream(r / "assets/content/modules/cards.json") << "{ \"53601\": {} }"; },
         "no table for 53602"},
        {"no-model", [](const fs::path& r) { fs::remove(r / "assets/models/kit_module.gltf"); }, "kit_module.gltf"},
    };
    for (const auto& c : cases) {
        const fs::path root = makeRoot(c.name);
        c.damage(root);
        std::string out;
        EXPECT_NE(run(std::string(SK_MAKE_CARDS) + " --root " + root.string(), &out), 0) << c.name;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ": " << out;
        fs::remove_all(root);
    }
}

// The hard case of a family of look-alike cards: a card of the same design that the library
// lacks is never taken for one of the others.
TEST(CardsTracking, ACardMissingFromTheLibraryIsNotTakenForAnother) {
    const auto lib = sk::ar::readCardLibrary(SK_SOURCE_DIR "/assets/cards");
    ASSERT_EQ(lib.cards.size(), 10u);
    sk::test::Synthetic syn(lib.cards, 23);
    int wrong = 0, frames = 0;
    for (int held : {0, 4, 9}) {
        std::vector<sk::ar::ReferenceCard> others;
        for (size_t i = 0; i < lib.cards.size(); ++i)
            if (int(i) != held) others.push_back(lib.cards[i]);
        std::string error;
        auto tracker = sk::ar::createCardTracker(error, SK_BUILD_DIR "/libsk_tracker.so");
        ASSERT_TRUE(tracker) << error;
        ASSERT_TRUE(tracker->load(others, {}).empty());
        for (int i = 0; i < 40; ++i) {
            sk::test::SceneOptions o;
            o.minArea = 0.2;
            cv::Mat frame = syn.background({640, 480});
            syn.place(frame, {held}, o);
            syn.degrade(frame, o);
            tracker->reset();
            for (const auto& r : tracker->process({frame.data, frame.cols, frame.rows}, 0)) {
                ++wrong;
                ADD_FAILURE() << lib.cards[size_t(held)].name << " taken for " << r.name;
            }
            ++frames;
        }
    }
    EXPECT_EQ(wrong, 0) << "in " << frames << " frames";
}

}  // namespace
