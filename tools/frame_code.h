// The frame number that every made video carries in a black band of extra rows above its
// picture: 16 square cells in a row at the left, most significant bit first, white for 1 and
// black for 0, one cell of black above and below. The file's video stream names the band's
// height in the tag SK_FRAME_CODE_ROWS; players leave those rows out of the picture they show,
// and tests read the code from the whole decoded frame. Readers sample each cell's centre, so mild
// compression does not disturb it.
#pragma once

#include <cstdint>

namespace sk::tools {

inline constexpr int kFrameCodeBits = 16;
inline constexpr const char* kFrameCodeRowsTag = "SK_FRAME_CODE_ROWS";

// The side of one cell for a picture `width` pixels wide.
inline int frameCodeCell(int width) { return width >= 256 ? 8 : width / 32 > 2 ? width / 32 : 2; }

// The band's height above a picture `width` pixels wide: three cells, made even for 4:2:0 video.
inline int frameCodeRows(int width) { return (frameCodeCell(width) * 3 + 1) / 2 * 2; }

// Writes the code into RGB(A) pixels (`channels` bytes a pixel, rows top to bottom).
inline void drawFrameCode(std::uint8_t* pixels, int width, int channels, int number) {
    const int cell = frameCodeCell(width);
    for (int y = 0; y < cell * 3; ++y)
        for (int x = 0; x < cell * (kFrameCodeBits + 2); ++x) {
            const int bit = x / cell - 1;
            const bool on = y >= cell && y < 2 * cell && bit >= 0 && bit < kFrameCodeBits &&
                            ((number >> (kFrameCodeBits - 1 - bit)) & 1) != 0;
            std::uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            for (int c = 0; c < 3; ++c) p[c] = on ? 255 : 0;
        }
}

// Reads it back from RGBA pixels; -1 when a cell is neither clearly dark nor clearly light.
inline int readFrameCode(const std::uint8_t* rgba, int width) {
    const int cell = frameCodeCell(width);
    int number = 0;
    for (int bit = 0; bit < kFrameCodeBits; ++bit) {
        const int x = (bit + 1) * cell + cell / 2, y = cell + cell / 2;
        const std::uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
        const int luma = (p[0] * 2 + p[1] * 5 + p[2]) / 8;
        if (luma > 80 && luma < 176) return -1;
        number = number * 2 + (luma >= 176 ? 1 : 0);
    }
    return number;
}

}  // namespace sk::tools
