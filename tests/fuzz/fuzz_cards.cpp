// Fuzz target: a card library folder (pictures and widths.json) read by readCardLibrary. The input
// is a list of files, each [name byte][length, 2 bytes little-endian][content]; the name byte picks
// one of a few names, so that duplicates of one card, mixed-case extensions and widths.json all
// occur.
#include <filesystem>
#include <string>

#include "fuzz_common.h"
#include "platform/ar/card_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const char* const kNames[] = {"53601.png", "53602.jpg", "53601.jpeg", "widths.json", "53603.PNG", "x.png"};
    const auto dir = sk::fuzz::scratch() / "library";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    size_t at = 0;
    for (int files = 0; files < 6 && at + 3 <= size; ++files) {
        const char* name = kNames[data[at] % 6];
        const size_t length = std::min<size_t>(size - at - 3, size_t(data[at + 1]) | size_t(data[at + 2]) << 8);
        at += 3;
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + at), std::streamsize(length));
        at += length;
    }
    const auto lib = sk::ar::readCardLibrary(dir);
    for (const auto& card : lib.cards)
        if (card.width <= 0 || card.height <= 0 || card.rgba.size() != size_t(card.width) * size_t(card.height) * 4 ||
            !(card.printedWidth > 0))
            __builtin_trap();
    return 0;
}
