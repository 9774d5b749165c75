// The window font's glyph set (platform/host/desktop/fonts.h): every character of every text in
// every scene file has a glyph in the set the window bakes, and DejaVu Sans has a glyph for each.
// No display needed: the font is baked into a Dear ImGui atlas in memory.
#include "platform/host/desktop/fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace sk::host::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kScenes = fs::path(SK_SOURCE_DIR) / "assets" / "scenes";

// Code points of a UTF-8 string as nlohmann has decoded it.
std::u32string codePoints(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1Fu : n == 3 ? b & 0x0Fu : b & 0x07u;
        for (int k = 1; k < n && i + size_t(k) < s.size(); ++k) c = (c << 6) | (s[i + size_t(k)] & 0x3F);
        out += c;
        i += size_t(n);
    }
    return out;
}

// Every string in the document with its JSON path: texts, captions, panel pages and the rest.
void collectStrings(const Json& j, const std::string& path, std::map<std::string, std::string>& out) {
    if (j.is_string()) {
        out[path] = j.get<std::string>();
    } else if (j.is_object()) {
        for (const auto& [key, value] : j.items()) collectStrings(value, path + "/" + key, out);
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i) collectStrings(j[i], path + "/" + std::to_string(i), out);
    }
}

TEST(WindowFont, EveryCharacterOfEverySceneHasAGlyph) {
    const std::set<char32_t> used = sceneCharacters(kScenes);
    const auto ranges = glyphRanges(used);
    std::set<char32_t> texts;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kScenes)) {
        if (entry.path().extension() != ".json") continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        const Json doc = Json::parse(in, nullptr, true, true);
        std::map<std::string, std::string> strings;
        collectStrings(doc, "", strings);
        for (const auto& [path, text] : strings)
            for (char32_t c : codePoints(text)) {
                if (c < 0x20) continue;  // line breaks and tabs are layout, not glyphs
                texts.insert(c);
                EXPECT_TRUE(inGlyphRanges(ranges, c))
                    << entry.path().filename().string() << " " << path << ": " << describeCharacter(c)
                    << " is not in the window's glyph set";
            }
    }
    EXPECT_GT(files, 20u);
    // The module pages' datasheets: a temperature's sign, a load's unit, list bullets.
    for (char32_t c : {U'\u2212', U'\u03A9', U'\u2022', U'\u2026', U'\u00B0', U'\u00FC'})
        EXPECT_EQ(texts.count(c), 1u);
    for (char32_t c : missingGlyphs(SK_UI_FONT, texts))
        ADD_FAILURE() << SK_UI_FONT << " has no glyph for " << describeCharacter(c) << ", which a scene uses";
}

TEST(WindowFont, BaseSetCoversUnitsSignsAndGerman) {
    const auto ranges = glyphRanges({});
    for (char32_t c :
         {U'A',      U'~',      U'\u00E4', U'\u00DF', U'\u00B1', U'\u00B5', U'\u00D7', U'\u2013',
          U'\u201E', U'\u2022', U'\u2026', U'\u2030', U'\u00B2', U'\u2074', U'\u20AC', U'\u2103',
          U'\u2126', U'\u03A9', U'\u03BC', U'\u0394', U'\u2190', U'\u2212', U'\u2248', U'\u2264'})
        EXPECT_TRUE(inGlyphRanges(ranges, c)) << describeCharacter(c);
    EXPECT_FALSE(inGlyphRanges(ranges, U'\u4E2D'));
    EXPECT_FALSE(inGlyphRanges(ranges, U'\n'));
    std::set<char32_t> all;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        for (char32_t c = ranges[i]; c <= ranges[i + 1]; ++c) all.insert(c);
    EXPECT_EQ(missingGlyphs(SK_UI_FONT, all), std::vector<char32_t>{})
        << "the base set asks for glyphs DejaVu Sans lacks";
    EXPECT_EQ(ranges.back(), 0);
}

TEST(WindowFont, SceneCharactersAreReadFromUtf8AndEscapes) {
    const fs::path dir = fs::temp_directory_path() / ("sk-fonts-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* text;
        std::set<char32_t> want;
    };
    const Case cases[] = {
        {R"({"text": "Bürde ≤ 500 Ω"})", {U'\u00FC', U'\u2264', U'\u03A9'}},
        {R"({"text": "\u2212 20 \u00b0C"})", {U'\u2212', U'\u00B0'}},
        {R"({"text": "\ud83d\ude00"})", {U'\U0001F600'}},
        {R"({"text": "C:\\u2212"})", {}},  // an escaped backslash, then the letters u2212
        {"{\"text\": \"broken \xE2\x88 utf-8 \xFF\"}", {}},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "page.json", std::ios::binary) << c.text;
        std::ofstream(dir / "notes.txt", std::ios::binary) << "\u4E2D";  // not a scene file
        std::set<char32_t> got;
        for (char32_t ch : sceneCharacters(dir))
            if (ch >= 0x80) got.insert(ch);
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Characters beyond the 16-bit ones Dear ImGui stores cannot be baked: the scene test above reports them.
    EXPECT_FALSE(inGlyphRanges(glyphRanges({U'\U0001F600'}), U'\U0001F600'));
    EXPECT_TRUE(inGlyphRanges(glyphRanges({U'\u221A'}), U'\u221A'));
    EXPECT_TRUE(sceneCharacters(dir / "nowhere").empty());
    fs::remove_all(dir);
}

}  // namespace
}  // namespace sk::host::desktop
