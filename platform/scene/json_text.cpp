// A small scanner that follows JSON structure without building anything: strings, comments,
// brackets, keys and commas. It measures depth before parsing and places parse errors at a path.
#include "platform/scene/json_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/services/files.h"

namespace sk::scene {

namespace {

struct Level {
    bool object = false;
    bool wantsKey = false;  // in an object, before the next key's colon
    std::string_view key;   // as written, escapes and all
    std::size_t index = 0;
};

std::string pathOf(const std::vector<Level>& levels) {
    constexpr std::size_t kShown = 12;  // levels kept at each end of a long path
    std::string out;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels.size() > 2 * kShown && i == kShown) {
            out += "/... " + std::to_string(levels.size() - 2 * kShown) + " levels ...";
            i = levels.size() - kShown;
        }
        const Level& l = levels[i];
        out += "/" + (l.object ? std::string(l.key) : std::to_string(l.index));
    }
    return out.empty() ? "/" : out;
}

bool overflows(std::string_view number) {
    errno = 0;
    const double v = std::strtod(std::string(number).c_str(), nullptr);
    return errno == ERANGE && std::isinf(v);
}

// Walks `text` up to `stop`; returns the nesting there, or stops early at the first level deeper
// than kMaxJsonDepth (`tooDeep` set) or, when `atOverflow`, at the first number beyond a double.
std::vector<Level> scan(std::string_view text, std::size_t stop, bool& tooDeep, bool atOverflow = false) {
    std::vector<Level> levels;
    tooDeep = false;
    const std::size_t end = std::min(stop, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        switch (c) {
            case '"': {
                const std::size_t from = ++i;
                for (; i < text.size() && text[i] != '"'; ++i)
                    if (text[i] == '\\' && i + 1 < text.size()) ++i;
                if (!levels.empty() && levels.back().object && levels.back().wantsKey)
                    levels.back().key = text.substr(from, std::min(i, text.size()) - from);
                break;
            }
            case '/':
                if (i + 1 < text.size() && text[i + 1] == '/') {
                    while (i < text.size() && text[i] != '\n') ++i;
                } else if (i + 1 < text.size() && text[i + 1] == '*') {
                    i += 2;
                    while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) ++i;
                    ++i;
                }
                break;
            case '{':
            case '[':
                if (!levels.empty() && levels.back().object) levels.back().wantsKey = false;
                levels.push_back({c == '{', c == '{', {}, 0});
                if (levels.size() > std::size_t(kMaxJsonDepth)) {
                    tooDeep = true;
                    return levels;
                }
                break;
            case '}':
            case ']':
                if (!levels.empty()) levels.pop_back();
                break;
            case ':':
                if (!levels.empty() && levels.back().object) levels.back().wantsKey = false;
                break;
            case ',':
                if (!levels.empty()) {
                    if (levels.back().object)
                        levels.back().wantsKey = true;
                    else
                        ++levels.back().index;
                }
                break;
            default:
                if (atOverflow && (c == '-' || (c >= '0' && c <= '9'))) {
                    std::size_t j = i;
                    while (j < text.size() && std::string_view("+-0123456789.eE").find(text[j]) != std::string_view::npos) ++j;
                    if (overflows(text.substr(i, j - i))) return levels;
                    i = j - 1;
                }
                break;
        }
    }
    return levels;
}

// The library's text without its "[json.exception.parse_error.101] " prefix.
std::string withoutPrefix(std::string why) {
    if (const auto close = why.find("] "); why.rfind("[json.exception", 0) == 0 && close != std::string::npos)
        why.erase(0, close + 2);
    return why;
}

}  // namespace

std::string jsonPathAt(std::string_view text, std::size_t offset) {
    bool tooDeep = false;
    return pathOf(scan(text, offset, tooDeep));
}

bool withinDepth(std::string_view text, JsonRefusal& refusal) {
    bool tooDeep = false;
    const auto levels = scan(text, text.size(), tooDeep);
    if (!tooDeep) return true;
    // The path of the value that opens the level too many.
    refusal = {pathOf({levels.begin(), levels.end() - 1}),
               "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep"};
    return false;
}

std::optional<nlohmann::json> parseJsonText(std::string_view text, JsonRefusal& refusal) {
    if (!withinDepth(text, refusal)) return std::nullopt;
    try {
        return nlohmann::json::parse(text, nullptr, true, true);
    } catch (const nlohmann::json::parse_error& e) {
        refusal = {jsonPathAt(text, e.byte > 0 ? e.byte - 1 : 0), "not valid JSON: " + withoutPrefix(e.what())};
        return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
        // A number beyond a double ("1e400") is reported without a place; the scanner finds the first.
        bool tooDeep = false;
        refusal = {pathOf(scan(text, text.size(), tooDeep, true)), "not valid JSON: " + withoutPrefix(e.what())};
        return std::nullopt;
    }
}

std::optional<nlohmann::json> parseJsonFile(const std::filesystem::path& file, JsonRefusal& refusal) {
    std::string why;
    const auto bytes = services::files::readRegularFile(file.string(), services::files::kDefaultReadLimit, why);
    if (!bytes) {
        refusal = {"/", "cannot be read (" + why + ")"};
        return std::nullopt;
    }
    return parseJsonText({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, refusal);
}

}  // namespace sk::scene
