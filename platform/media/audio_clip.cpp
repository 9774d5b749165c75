// Reading WAV files into sound clips: RIFF/WAVE with PCM 8, 16, 24 or 32 bit or IEEE float
// 32 or 64 bit samples, mono or stereo, converted to 16-bit samples. Anything else, or a file
// cut short, is refused with the file and the reason.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/media/audio_source.h"
#include "platform/services/files.h"

namespace sk::media {

namespace {

// Puts the value together byte by byte, so neither the alignment of p nor the machine's byte order
// matters: bytes 01 02 00 00 give 513.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Clamping first keeps loud samples from overflowing: 1.5 becomes 32767 like 1.0, and -1.0 becomes
// -32767.
std::int16_t fromFloat(double v) { return std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

}  // namespace

// Walks all chunks first, then checks the format, then converts. Each failure sets `error` and
// returns nullptr; on success `error` is left as it was.
std::shared_ptr<AudioClip> AudioClip::load(const std::filesystem::path& file, std::string& error) {
    const std::string where = "sound " + file.string();
    std::string why;
    const auto read = services::files::readRegularFile(file.string(), services::files::kDefaultReadLimit, why);
    if (!read) {
        error = where + ": cannot be read (" + why + ")";
        return nullptr;
    }
    const std::vector<unsigned char>& bytes = *read;
    // The size test comes first so that the comparisons stay within the bytes read.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = where + ": not a WAV file (no RIFF/WAVE header)";
        return nullptr;
    }
    int format = -1, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    size_t at = 12;
    // Fewer than 8 bytes left cannot hold a chunk header and are ignored.
    while (at + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + at;
        const size_t size = le32(chunk + 4);
        const size_t body = at + 8;
        // Compares with the bytes that remain instead of adding to the offset. The loop condition
        // guarantees that body is not past the end, so the subtraction cannot wrap.
        if (size > bytes.size() - body) {
            error = where + ": chunk '" + std::string(reinterpret_cast<const char*>(chunk), 4) +
                    "' is cut short (" + std::to_string(bytes.size() - body) + " of " + std::to_string(size) +
                    " bytes)";
            return nullptr;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below reach up to byte 15 of the chunk.
            if (size < 16) {
                error = where + ": format chunk too small";
                return nullptr;
            }
            const unsigned char* f = bytes.data() + body;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE keeps the real format in the first two bytes of its sub-format.
            if (format == 0xFFFE && size >= 26) format = le16(f + 24);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Points into `bytes`, so it is valid only while `read` lives. A later data chunk
            // replaces an earlier one, and the format chunk may come after it.
            data = bytes.data() + body;
            dataSize = size;
        }
        // A chunk of 5 bytes moves on by 8 + 5 + 1 = 14. If the padding is absent at the end of
        // the file, the loop simply ends.
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    if (format < 0) {
        error = where + ": no format chunk";
        return nullptr;
    }
    if (data == nullptr) {
        error = where + ": no data chunk";
        return nullptr;
    }
    const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == 3 && (bits == 32 || bits == 64);
    if (!pcm && !ieee) {
        error = where + ": unsupported sample format " + std::to_string(format) + " with " +
                std::to_string(bits) + " bits (PCM 8/16/24/32 or float 32/64)";
        return nullptr;
    }
    if (channels != 1 && channels != 2) {
        error = where + ": " + std::to_string(channels) + " channels (mono or stereo only)";
        return nullptr;
    }
    if (rate == 0 || rate > 384000) {
        error = where + ": sample rate " + std::to_string(rate) + " is not usable";
        return nullptr;
    }
    const size_t width = size_t(bits / 8);
    const size_t frame = width * size_t(channels);
    // frame cannot be 0 here, since bits and channels have been checked. For 16-bit stereo it is
    // 4, so 10 bytes of data are refused.
    if (dataSize % frame != 0) {
        error = where + ": data chunk of " + std::to_string(dataSize) + " bytes is not whole frames of " +
                std::to_string(frame) + " bytes";
        return nullptr;
    }
    auto clip = std::make_shared<AudioClip>();
    clip->name = file.stem().string();
    clip->sampleRate = int(rate);
    clip->channels = channels;
    // Counts the samples of both channels, which stay interleaved: 400 bytes of 16-bit stereo give
    // 200 samples, or 100 frames.
    clip->samples.resize(dataSize / width);
    for (size_t i = 0; i < clip->samples.size(); ++i) {
        const unsigned char* s = data + i * width;
        std::int16_t v = 0;
        if (pcm) {
            switch (bits) {
                case 8:
                    // Moves the midpoint 128 to 0: 0 becomes -32768 and 255 becomes 32512.
                    v = std::int16_t((int(s[0]) - 128) * 256);
                    break;  // 8-bit WAV is unsigned
                case 16:
                    // The cast takes the bits as a signed number, so FF FF becomes -1.
                    v = std::int16_t(le16(s));
                    break;
                case 24:
                    // The lowest byte comes first, so skipping one byte drops the least
                    // significant bits.
                    v = std::int16_t(le16(s + 1));
                    break;  // keep the top 16 bits
                case 32:
                    // Skips the two low bytes in the same way.
                    v = std::int16_t(le16(s + 2));
                    break;
            }
        } else if (bits == 32) {
            float f;
            // Copied because s need not be aligned for a float.
            std::memcpy(&f, s, 4);
            // NaN and infinities become silence, as clamping would not remove a NaN and lround has
            // no usable result for it.
            v = fromFloat(std::isfinite(f) ? double(f) : 0.0);
        } else {
            double d;
            std::memcpy(&d, s, 8);
            v = fromFloat(std::isfinite(d) ? d : 0.0);
        }
        clip->samples[i] = v;
    }
    return clip;
}

}  // namespace sk::media
