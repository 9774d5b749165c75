/*
 * Gathers the characters that the scene files use, joins them with a fixed base into glyph ranges
 * for Dear ImGui, and finds out which characters a font file cannot draw. sceneCharacters() scans
 * the raw JSON text without parsing it, so keys and punctuation count as well as values.
 * glyphRanges() turns such a set into a zero-terminated list, which inGlyphRanges() can search.
 * missingGlyphs() bakes its own small atlas from ranges of its own and does not use that list.
 * Nothing is kept between calls.
 */
#include "platform/host/desktop/fonts.h"

#include <imgui.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

namespace sk::host::desktop {

namespace {

// Latin-1 (umlauts, ß, °, ±, µ, ×), general punctuation (dashes, quotes, bullet, ellipsis, ‰),
// superscripts and subscripts, the euro sign, ℃ and the ohm sign, arrows that back buttons like,
// the minus sign and comparisons, and the Greek letters units and formulas use.
constexpr char32_t kBase[][2] = {
    {0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x0394, 0x0394}, {0x03A9, 0x03A9}, {0x03B1, 0x03B2},
    {0x03BB, 0x03BC}, {0x03C0, 0x03C0}, {0x03C6, 0x03C6}, {0x2010, 0x2027}, {0x2030, 0x2044},
    {0x2070, 0x2071}, {0x2074, 0x208E}, {0x20AC, 0x20AC}, {0x2103, 0x2103}, {0x2126, 0x2126},
    {0x2190, 0x2199}, {0x2212, 0x2212}, {0x2248, 0x2248}, {0x2260, 0x2260}, {0x2264, 0x2265},
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `at`, or -1.
long escapeAt(const std::string& text, size_t at) {
    // The length test comes first, so `at` may be the very end of the text, as after a high
    // surrogate that closes it.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long value = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0) return -1;
        // The digits 00B0 give 0, 0, 11 and then 11 * 16 + 0 = 176, the degree sign.
        value = value * 16 + d;
    }
    return value;
}

void addCharacters(const std::string& text, std::set<char32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            i += 2;  // an escaped backslash: what follows is no escape
            continue;
        }
        // Other escapes such as \n fall through and are added as a plain backslash and letter,
        // which the base holds anyway.
        if (const long u = escapeAt(text, i); u >= 0) {
            i += 6;
            // A surrogate pair stands for one character beyond the 16-bit ones.
            if (u >= 0xD800 && u <= 0xDBFF) {
                const long low = escapeAt(text, i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out.insert(char32_t(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    i += 6;
                }
                // Without a low half the high one is dropped, and `i` stands just past it, so
                // whatever follows is examined in its own right.
                continue;
            }
            if (u >= 0x20 && (u < 0xDC00 || u > 0xDFFF)) out.insert(char32_t(u));
            continue;
        }
        if (b < 0x80) {
            if (b >= 0x20) out.insert(b);
            ++i;
            continue;
        }
        // UTF-8: a lead byte and its continuation bytes; broken sequences are skipped byte by byte.
        const int length = b >= 0xF0 && b < 0xF8   ? 4
                           : b >= 0xE0 && b < 0xF0 ? 3
                           : b >= 0xC2 && b < 0xE0 ? 2
                                                   : 0;
        // The payload bits of the lead byte. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC,
        // the euro sign. With length 0 the value means nothing, and `whole` keeps it from being
        // added.
        char32_t c = length == 4 ? b & 0x07u : length == 3 ? b & 0x0Fu : b & 0x1Fu;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool whole = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            whole = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!whole) {
            ++i;
            continue;
        }
        out.insert(c);
        i += size_t(length);
    }
}

}  // namespace

std::set<char32_t> sceneCharacters(const std::filesystem::path& scenesDir) {
    std::set<char32_t> used;
    std::error_code ec;
    // The error_code forms do not throw: a directory that cannot be opened gives an empty set, and
    // an error on the way ends the scan with what was found so far. Subdirectories are not
    // entered.
    for (std::filesystem::directory_iterator it(scenesDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        addCharacters(text, used);
    }
    return used;
}

std::vector<std::uint16_t> glyphRanges(const std::set<char32_t>& used) {
    // A set, because the merging below needs the characters in ascending order and without
    // duplicates.
    std::set<char32_t> all;
    for (const auto& range : kBase)
        for (char32_t c = range[0]; c <= range[1]; ++c) all.insert(c);
    // Besides control characters this keeps out 0, which would end the list early for its readers.
    for (char32_t c : used)
        if (c >= 0x20 && c <= std::numeric_limits<std::uint16_t>::max()) all.insert(c);
    std::vector<std::uint16_t> ranges;
    for (char32_t c : all) {
        // A character right after the last range extends it, any other opens a range of its own:
        // 41, 42, 43, 45 (hex) become 41, 43, 45, 45.
        if (!ranges.empty() && ranges.back() + 1u == c) {
            ranges.back() = std::uint16_t(c);
            continue;
        }
        ranges.push_back(std::uint16_t(c));
        ranges.push_back(std::uint16_t(c));
    }
    ranges.push_back(0);
    return ranges;
}

bool inGlyphRanges(const std::vector<std::uint16_t>& ranges, char32_t c) {
    for (size_t i = 0; i + 1 < ranges.size() && ranges[i] != 0; i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    return false;
}

std::vector<char32_t> missingGlyphs(const std::string& fontFile, const std::set<char32_t>& characters) {
    static_assert(sizeof(ImWchar) == sizeof(std::uint16_t), "glyph ranges are built for 16-bit ImWchar");
    std::vector<char32_t> missing(characters.begin(), characters.end());
    std::error_code ec;
    // Dear ImGui asserts on a font file it cannot read.
    if (!std::filesystem::is_regular_file(fontFile, ec)) return missing;
    std::vector<ImWchar> ranges;
    // One range per character is enough for a throwaway atlas. Zero is left out because it ends
    // the list.
    for (char32_t c : characters)
        if (c > 0 && c <= std::numeric_limits<ImWchar>::max())
            ranges.insert(ranges.end(), {ImWchar(c), ImWchar(c)});
    ranges.push_back(0);
    ImFontAtlas atlas;
    // The atlas keeps the pointer to the ranges and reads them in Build(), so `ranges` must
    // outlive that call.
    ImFont* font = atlas.AddFontFromFileTTF(fontFile.c_str(), 16.0f, nullptr, ranges.data());
    // `missing` still holds the full set here, so a failure reports every character.
    if (font == nullptr || !atlas.Build()) return missing;
    missing.clear();
    // The lookup without fallback returns null for an absent glyph, where the ordinary one would
    // return the substitute. Characters beyond 16 bits count as missing whatever the font holds.
    for (char32_t c : characters)
        if (c > std::numeric_limits<ImWchar>::max() || font->FindGlyphNoFallback(ImWchar(c)) == nullptr)
            missing.push_back(c);
    return missing;
}

// Encodes the character as UTF-8 by hand, its size picking one to four bytes: U+2212 becomes E2 88
// 92. The code is padded to four digits and grows beyond that for larger values.
std::string describeCharacter(char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
    std::string utf8;
    if (c < 0x80) {
        utf8 += char(c);
    } else if (c < 0x800) {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += char(0xE0 | (c >> 12));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    } else {
        utf8 += char(0xF0 | (c >> 18));
        utf8 += char(0x80 | ((c >> 12) & 0x3F));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
    }
    return std::string(code) + " (" + utf8 + ")";
}

}  // namespace sk::host::desktop
