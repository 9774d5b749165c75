// Card libraries as a teacher makes them: any folder of pictures, with or without widths.json.
// Only regular files are read, none of them blocks (FIFOs, devices, folders under a file's name),
// a second picture of one card is refused by name, and every line names the file and what would
// be accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/ar/card_tracker.h"
#include "platform/media/texture.h"
#include "services_temp_dir.h"

namespace sk::ar {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using services::testing::TempDir;
using services::testing::writeText;

void writePicture(const fs::path& file, int w = 12, int h = 8) {
    const auto png = media::Texture(w, h).encodePng();
    writeText(file, std::string(png.begin(), png.end()));
}

std::vector<std::string> names(const CardLibrary& lib) {
    std::vector<std::string> out;
    for (const auto& c : lib.cards) out.push_back(c.name + "=" + std::to_string(c.printedWidth).substr(0, 4));
    return out;
}

// `sensorkit track --cards my-photos/` works on a folder without widths.json: every card takes
// the printed width of the app's cards, said once.
TEST(ar_CardLibrary, WithoutWidthsEveryCardTakesTheAppsPrintedWidth) {
    TempDir dir;
    writePicture(dir / "a.png");
    writePicture(dir / "b.jpg.png");
    writePicture(dir / "c.PNG");
    const auto lib = readCardLibrary(dir.path());
    EXPECT_THAT(names(lib), ElementsAre("a=0.18", "b.jpg=0.18", "c=0.18"));
    EXPECT_THAT(lib.problems, ElementsAre(AllOf(HasSubstr("no widths.json, so a, b.jpg, c take 0.18 m"),
                                                HasSubstr(dir.path().string()))));
}

TEST(ar_CardLibrary, WidthsAreTakenCheckedAndFilledIn) {
    TempDir dir;
    for (const char* n : {"53601", "53602", "53603", "53604"}) writePicture(dir / (std::string(n) + ".png"));
    writeText(dir / "widths.json", R"({ "53601": 0.2, "53602": 25, "53603": "wide", "53609": 0.18 })");
    const auto lib = readCardLibrary(dir.path());
    EXPECT_THAT(names(lib), ElementsAre("53601=0.20", "53604=0.18"));
    EXPECT_THAT(lib.problems,
                ElementsAre(HasSubstr("card 53602 (" + (dir / "53602.png").string() +
                                      "): printed width 25 in widths.json is not a number of metres above 0 and at most 10"),
                            HasSubstr("card 53603 (" + (dir / "53603.png").string() + "): printed width \"wide\""),
                            HasSubstr("widths.json lists no printed width for 53604; taking 0.18 m"),
                            HasSubstr("card 53609: widths.json lists it, but " + dir.path().string() +
                                      " has no picture 53609.png, .jpg or .jpeg")));
}

// A widths.json that cannot be used is named with the reason; it never ends the run (a folder
// used to throw std::ios_base::failure) and never waits (a FIFO).
TEST(ar_CardLibrary, UnusableWidthsAreNamedAndTheCardsStillLoad) {
    const struct {
        const char* what;
        void (*make)(const fs::path&);
        const char* says;
    } cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a regular file"},
        {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "is a pipe (FIFO), not a regular file"},
        {"not JSON", [](const fs::path& p) { writeText(p, "{ \"53601\": 0.18,"); }, "does not parse (at "},
        {"a list", [](const fs::path& p) { writeText(p, "[0.18]"); }, "holds array, not an object"},
        {"too deep", [](const fs::path& p) { writeText(p, std::string(100000, '[')); }, "does not parse"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writePicture(dir / "53601.png");
        c.make(dir / "widths.json");
        const auto lib = readCardLibrary(dir.path());
        EXPECT_THAT(names(lib), ElementsAre("53601=0.18")) << c.what;
        ASSERT_EQ(lib.problems.size(), 2u) << c.what;
        EXPECT_THAT(lib.problems[0], AllOf(HasSubstr("widths.json"), HasSubstr(c.says),
                                           HasSubstr("expected a JSON object of card name: printed width")))
            << c.what;
        EXPECT_THAT(lib.problems[1], HasSubstr("every card takes the printed width 0.18 m")) << c.what;
    }
}

// Pictures that are not regular files are refused without being read: a link to /dev/zero used
// to be read forever, a FIFO to block the run.
TEST(ar_CardLibrary, OnlyRegularPicturesAreRead) {
    TempDir dir;
    writePicture(dir / "good.png");
    fs::create_symlink("/dev/zero", dir / "zero.png");
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    fs::create_symlink("good.png", dir / "linked.png");
    const auto lib = readCardLibrary(dir.path());
    EXPECT_THAT(names(lib), ElementsAre("good=0.18", "linked=0.18"));
    EXPECT_THAT(lib.problems, ElementsAre(HasSubstr("card folder: '" + (dir / "folder.png").string() + "' is a folder"),
                                          HasSubstr("card pipe: '" + (dir / "pipe.jpg").string() + "' is a pipe (FIFO)"),
                                          HasSubstr("card zero: '" + (dir / "zero.png").string() + "' is a device"),
                                          HasSubstr("no widths.json")));
}

// Two pictures of one card would make the tracker confuse them: the second is left out by name.
TEST(ar_CardLibrary, ASecondPictureOfOneCardIsRefusedNamingBoth) {
    TempDir dir;
    writePicture(dir / "53605.png", 20, 10);
    writePicture(dir / "53605.jpeg", 10, 20);
    writeText(dir / "widths.json", R"({ "53605": 0.18 })");
    const auto lib = readCardLibrary(dir.path());
    ASSERT_EQ(lib.cards.size(), 1u);
    EXPECT_EQ(lib.cards[0].file, (dir / "53605.jpeg").string());
    EXPECT_THAT(lib.problems, ElementsAre(AllOf(HasSubstr("card 53605: 53605.png is left out"),
                                                HasSubstr("53605.jpeg in " + dir.path().string() + " has the same name"))));
}

// A phone photo as a card is averaged down to the card size; pictures past the tracker's twenty
// cards are named and never decoded, so a large library cannot hold gigabytes.
TEST(ar_CardLibrary, LargePicturesShrinkAndNoMoreThanTwentyAreRead) {
    TempDir dir;
    {
        media::Texture photo(3000, 100);
        for (size_t i = 0; i < photo.pixels().size(); i += 4) photo.pixels()[i] = (i / 4) % 2 ? 200 : 100;
        const auto png = photo.encodePng();
        writeText(dir / "00.png", std::string(png.begin(), png.end()));
    }
    for (int i = 1; i < 22; ++i) writePicture(dir / ((i < 10 ? "0" : "") + std::to_string(i) + ".png"));
    const auto lib = readCardLibrary(dir.path());
    ASSERT_EQ(lib.cards.size(), 20u);
    EXPECT_EQ(lib.cards[0].width, 1000);
    EXPECT_EQ(lib.cards[0].height, 33);
    EXPECT_EQ(lib.cards[0].rgba.size(), 1000u * 33 * 4);
    EXPECT_EQ(int(lib.cards[0].rgba[0]), 133);  // 100, 200, 100 averaged
    EXPECT_EQ(lib.cards[1].width, 12);           // small ones stay as they are
    EXPECT_THAT(lib.problems, ElementsAre(HasSubstr("card 20 (" + (dir / "20.png").string() + "): no more than 20 cards"),
                                          HasSubstr("card 21 ("), HasSubstr("no widths.json")));
}

}  // namespace
}  // namespace sk::ar
