// JSON text as the runtime reads it (scene files, catalogues, skins, materials, render textures):
// comments allowed, nesting no deeper than kMaxJsonDepth, and every refusal placed at a JSON path.
// Nesting is measured by a scan of the brackets before the text reaches the parser, so a file of
// 300,000 nested lists is refused without any code recursing over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sk::scene {

// Lists and objects inside one another, counting the outermost as 1. Shipped files nest 13 deep.
constexpr int kMaxJsonDepth = 256;

struct JsonRefusal {
    std::string where;  // a JSON path such as "/objects/0/transform/position/1"; "/" for the whole text
    std::string why;
};

// False, with `refusal` filled in, when the text nests deeper than kMaxJsonDepth; for text that
// another parser reads (glTF).
bool withinDepth(std::string_view text, JsonRefusal& refusal);

// The parsed text, or nullopt with `refusal` filled in.
std::optional<nlohmann::json> parseJsonText(std::string_view text, JsonRefusal& refusal);

// The same for a file; a file that cannot be read is refused at "/".
std::optional<nlohmann::json> parseJsonFile(const std::filesystem::path& file, JsonRefusal& refusal);

// The JSON path of the value that byte `offset` of `text` lies in, as far as brackets, keys and
// commas show it; paths deeper than a few dozen levels are shortened in the middle.
std::string jsonPathAt(std::string_view text, std::size_t offset);

}  // namespace sk::scene
