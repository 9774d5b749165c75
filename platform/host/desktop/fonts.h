// The window font's glyph set. Dear ImGui bakes only the characters it is given, and draws any
// other one as "?": the set is a base of what texts commonly use (Latin-1, dashes and quotes,
// units and signs) and every character the scene files use, read from them at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sk::host::desktop {

// Every character of the scene files (*.json) in `scenesDir`, written as UTF-8 or as JSON's \u
// escapes. Files that cannot be read are left out.
std::set<char32_t> sceneCharacters(const std::filesystem::path& scenesDir);

// The glyph set for `used` and the base: inclusive ranges as Dear ImGui takes them (first, last,
// first, last, ..., 0). Characters beyond the 16-bit ones Dear ImGui stores are left out.
std::vector<std::uint16_t> glyphRanges(const std::set<char32_t>& used);
bool inGlyphRanges(const std::vector<std::uint16_t>& ranges, char32_t c);

// Of `characters`, those the font file has no glyph for (every one when the file cannot be read),
// found by baking the font as the window does; needs no display.
std::vector<char32_t> missingGlyphs(const std::string& fontFile, const std::set<char32_t>& characters);

// "U+2212 (−)" for messages.
std::string describeCharacter(char32_t c);

}  // namespace sk::host::desktop
