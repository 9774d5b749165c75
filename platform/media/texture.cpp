/*
 * Turns PNG and JPEG bytes into RGBA8 pictures in two stages: load() takes just the size from the
 * header, and decodeOnce() fills in the pixels on first use. Both stages go through decode(),
 * which picks a decoder by signature and tests the size with sizeAccepted() before pixel memory is
 * allocated. Errors inside the C libraries jump back to the setjmp in decodePngBytes() or
 * decodeJpegBytes(), so strings and buffers live in a job struct owned by their caller. A once
 * flag per picture makes simultaneous first users wait for one decode. Failures found there
 * collect in a mutex-guarded list until takeDecodeFailures() empties it. A .json file gives a
 * blank render target instead.
 */
#include "platform/media/texture.h"

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <stb_image_write.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/scene/json_text.h"
#include "platform/services/files.h"

namespace sk::media {

namespace {

std::string sizeText(long long w, long long h) { return std::to_string(w) + " x " + std::to_string(h); }

// The header's size, checked before a pixel is decoded: within the limits, and not more than the
// file's bytes could hold at the format's best compression (`maxRatio` raw bytes per file byte).
bool sizeAccepted(long long w, long long h, size_t fileBytes, double maxRatio, const char* format,
                  std::string& error) {
    if (w <= 0 || h <= 0) {
        error = "picture of " + sizeText(w, h) + " pixels is empty";
        return false;
    }
    // The sides are tested before the product, so w * h is computed only for values up to 8192 and
    // cannot overflow. Both limits matter: 8192 x 5859 is 47,996,928 pixels and passes, while 8192
    // x 8192 is 67,108,864 and is refused although each side is allowed.
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels) {
        error = "picture of " + sizeText(w, h) + " pixels is too large (accepted: at most " +
                sizeText(kMaxPictureSide, kMaxPictureSide) + " and " + std::to_string(kMaxPicturePixels / 1000000) +
                " million pixels)";
        return false;
    }
    // Compared as doubles because maxRatio is fractional for some bit depths. With a ratio of
    // 1100, a file of 100 bytes may claim at most 110,000 pixels, so 300 x 300 passes and 400 x
    // 400 is refused.
    if (double(w) * double(h) > double(fileBytes) * maxRatio) {
        error = std::string("not a readable picture: ") + format + " of " + std::to_string(fileBytes) + " bytes cannot hold " + sizeText(w, h) +
                " pixels (cut short or a forged header)";
        return false;
    }
    return true;
}

// --- PNG (libpng). Errors jump back to the setjmp in decodePngBytes; only plain data lives in
// that frame, so nothing is skipped that needs destroying.

struct PngInput {
    const std::uint8_t* data;
    size_t size;
    // Bytes already handed to libpng. It never exceeds size, which pngRead() relies on when it
    // subtracts the two.
    size_t at;
    char message[160];
};

// libpng requires that an error handler does not return. The text is copied into the job's fixed
// array, cut to fit, so that it is still there after the jump for decodePngBytes() to quote.
void pngError(png_structp png, png_const_charp message) {
    auto* in = static_cast<PngInput*>(png_get_error_ptr(png));
    std::snprintf(in->message, sizeof in->message, "%s", message != nullptr && *message ? message : "damaged data");
    png_longjmp(png, 1);
}

// Warnings are dropped here; without a handler libpng would print them to stderr.
void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compares with what is left rather than adding length to at, so a huge length cannot wrap
    // around. png_error() does not return, so the copy below runs only when the bytes are there.
    if (length > in->size - in->at) png_error(png, "the file ends in the middle of the picture");
    std::memcpy(out, in->data + in->at, length);
    in->at += length;
}

// One decode: the input, the picture with its row pointers once the header is known, and why
// it failed.
struct PngJob {
    PngInput in;
    std::shared_ptr<Texture> tex;
    // One pointer per row into tex's pixel storage. They stay valid only while that vector is
    // neither resized nor freed, so tex must outlive the read.
    std::vector<png_bytep> rows;
    std::string error;
    bool headerOnly = false;  // only the size, into w and h
    long long w = 0, h = 0;
};

// Deflate packs at most about 1032 bytes into one; a row holds at least one byte per pixel at 8
// bits (less for 1, 2 and 4 bits), so allow a little more per pixel than that.
bool pngSizeAccepted(long long w, long long h, int depth, size_t fileBytes, std::string& error) {
    // Depth 1 gives 8800 pixels per file byte, depth 4 gives 2200, and depth 8 gives 1100. Depth
    // 16 is treated as 8, and the lower bound of 1 keeps a forged depth of 0 from dividing by
    // zero.
    const double ratio = 1100.0 * 8.0 / std::max(1, std::min(depth, 8));
    return sizeAccepted(w, h, fileBytes, ratio, "a PNG", error);
}

// The IHDR chunk always comes first, at a fixed place: its size is checked before libpng reads
// anything further.
bool pngFirstChunkAccepted(const std::uint8_t* data, size_t size, std::string& error) {
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 of length, 4 of type, 13 of
    // data and 4 of checksum. That puts the width at 16, the height at 20 and the bit depth at 24,
    // all big-endian.
    if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return true;  // libpng names the fault
    auto be32 = [&](size_t at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) |
               (std::uint32_t(data[at + 2]) << 8) | std::uint32_t(data[at + 3]);
    };
    return pngSizeAccepted(be32(16), be32(20), data[24], size, error);
}

// Runs after png_read_info() and checks the size again, now as libpng parsed it. Unless only the
// header is wanted, it also allocates the picture and points the rows into it. Failure is reported
// by returning false with job.error set, not by a jump, so the caller must destroy the libpng
// structs itself.
bool pngHeaderAccepted(PngJob& job, png_structp png, png_infop info) {
    const long long w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (!pngSizeAccepted(w, h, png_get_bit_depth(png, info), job.in.size, job.error)) return false;
    job.w = w, job.h = h;
    if (job.headerOnly) return true;
    try {
        job.tex = std::make_shared<Texture>(int(w), int(h));
        job.rows.resize(size_t(h));
    } catch (const std::bad_alloc&) {
        job.tex.reset();
        job.error = "picture of " + sizeText(w, h) + " pixels: out of memory";
        return false;
    }
    for (size_t y = 0; y < size_t(h); ++y) job.rows[y] = job.tex->pixels().data() + y * size_t(w) * 4;
    return true;
}

bool decodePngBytes(PngJob& job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.in, &pngError, &pngWarning);
    if (png == nullptr) {
        job.error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 when first reached and nonzero when pngError() jumps back, so this branch
    // serves both a failed allocation and any later libpng error. png and info are assigned before
    // it and left alone until they are destroyed, so they are still usable here.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        job.tex.reset();
        if (job.error.empty()) job.error = std::string("not a readable picture: damaged PNG (") + job.in.message + ")";
        return false;
    }
    // Bounded memory: no text or unknown chunk is kept, and no chunk may ask for more than 1 MB.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_cache_max(png, 64);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_set_read_fn(png, &job.in, &pngRead);
    png_read_info(png, info);
    // Two outcomes end here: a refused header, which left a text in job.error and returns false,
    // and an accepted one when only the size was asked for, which returns true without a picture.
    if (!pngHeaderAccepted(job, png, info) || job.headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return job.headerOnly && job.error.empty();
    }
    // Every colour type and depth becomes RGBA8.
    png_set_expand(png);
    // After png_set_expand() has turned palettes into RGB, small grey depths into 8 bits and
    // transparency chunks into alpha, these steps cut 16-bit samples to 8, spread grey over three
    // channels and add an opaque alpha where none exists.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Makes libpng recompute its row layout with the conversions above. Without it
    // png_get_rowbytes() would still describe the file's own format.
    png_read_update_info(png, info);
    // Each row pointer has room for exactly width * 4 bytes, for example 400 for 100 pixels. A
    // longer row would run into the next one, and past the buffer on the last.
    if (png_get_rowbytes(png, info) != size_t(job.tex->width()) * 4) png_error(png, "unexpected row layout");
    png_read_image(png, job.rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// --- JPEG (libjpeg-turbo), the same pattern.

struct JpegError {
    // Must stay the first member: the handlers get a pointer to mgr from libjpeg and cast it to
    // the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool cutShort;  // libjpeg fills a cut picture with grey and only warns
};

// libjpeg's default handler would end the process. This one formats the message while cinfo is
// still intact, then jumps to decodeJpegBytes(), which does the cleanup.
void jpegExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Negative levels are warnings and the others are trace output. Only a premature end of data is
// remembered; other warnings are ignored and the decode goes on.
void jpegWarning(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->cutShort = true;
}

struct JpegJob {
    const std::uint8_t* data;
    size_t size;
    std::shared_ptr<Texture> tex;
    std::string error;
    bool headerOnly = false;
    long long w = 0, h = 0;
};

// The ratio is 2048 pixels per file byte: 8 bits describe 8 blocks of 64 pixels, times 4. A file
// of 1000 bytes may thus claim 1280 x 720, which is 921,600 pixels, but not 2000 x 2000.
bool jpegHeaderAccepted(JpegJob& job, jpeg_decompress_struct& cinfo) {
    // At least one bit per 8 x 8 block even in a progressive scan; a quarter of that for
    // arithmetic coding.
    if (!sizeAccepted(cinfo.image_width, cinfo.image_height, job.size, 64.0 * 8 * 4, "a JPEG", job.error))
        return false;
    job.w = cinfo.image_width, job.h = cinfo.image_height;
    if (job.headerOnly) return true;
    try {
        job.tex = std::make_shared<Texture>(int(cinfo.image_width), int(cinfo.image_height));
    } catch (const std::bad_alloc&) {
        job.error = "picture of " + sizeText(cinfo.image_width, cinfo.image_height) + " pixels: out of memory";
        return false;
    }
    return true;
}

bool decodeJpegBytes(JpegJob& job) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // The handlers are replaced after jpeg_std_error(), which fills the whole table with defaults
    // and would overwrite them.
    err.mgr.error_exit = &jpegExit;
    err.mgr.emit_message = &jpegWarning;
    err.message[0] = '\0';
    err.cutShort = false;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        job.tex.reset();
        if (job.error.empty())
            job.error = std::string("not a readable picture: damaged JPEG (") +
                        (err.message[0] ? err.message : "damaged data") + ")";
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The decoder's own buffers (a progressive picture keeps all its coefficients) stay bounded.
    cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
    // libjpeg reads straight from this memory and keeps no copy, so job.data must stay alive until
    // the decoder is destroyed.
    jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
    jpeg_read_header(&cinfo, TRUE);
    if (!jpegHeaderAccepted(job, cinfo) || job.headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return job.headerOnly && job.error.empty();
    }
    // Set between reading the header, which chooses a default colour space, and starting the
    // decoder, which fixes it. This libjpeg-turbo format writes an opaque alpha, so no second pass
    // is needed.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != unsigned(job.tex->width()) || cinfo.output_height != unsigned(job.tex->height()) ||
        cinfo.output_components != 4) {
        std::snprintf(err.message, sizeof err.message, "unexpected output layout");
        std::longjmp(err.jump, 1);
    }
    std::uint8_t* base = job.tex->pixels().data();
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = base + size_t(cinfo.output_scanline) * size_t(cinfo.output_width) * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Can only be judged once the rows are read, since libjpeg delivers a full set even from a cut
    // file. The jump reuses the cleanup above, which also drops the partly grey picture.
    if (err.cutShort) {
        std::snprintf(err.message, sizeof err.message, "the file ends in the middle of the picture");
        std::longjmp(err.jump, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// For error texts: a GIF, for example, is shown as "47 49 46 38". Files shorter than four bytes
// show what they have.
std::string firstBytes(const std::uint8_t* data, size_t size) {
    std::string out;
    char hex[4];
    for (size_t i = 0; i < std::min<size_t>(size, 4); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        if (i > 0) out += ' ';
        out += hex;
    }
    return out;
}

// A picture's size from its header, or, unless `headerOnly`, the whole picture.
struct Decoded {
    std::shared_ptr<Texture> tex;
    long long w = 0, h = 0;
};

// Returns false with `error` set on failure and leaves `error` untouched on success. The size in
// `out` may be filled even when the pixels fail, so callers must go by the result and not by w and
// h.
bool decode(const std::uint8_t* data, size_t size, bool headerOnly, Decoded& out, std::string& error) {
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size == 0) {
        error = "not a readable picture: the file is empty (accepted: PNG or JPEG pictures)";
        return false;
    }
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        if (!pngFirstChunkAccepted(data, size, error)) return false;
        PngJob job{{data, size, 0, {}}, nullptr, {}, {}, headerOnly};
        const bool ok = decodePngBytes(job);
        out = {std::move(job.tex), job.w, job.h};
        if (!ok) error = std::move(job.error);
        return ok;
    }
    // The start-of-image marker FF D8, then the FF that opens the next marker.
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        JpegJob job{data, size, nullptr, {}, headerOnly};
        const bool ok = decodeJpegBytes(job);
        out = {std::move(job.tex), job.w, job.h};
        if (!ok) error = std::move(job.error);
        return ok;
    }
    error = "not a readable picture: neither PNG nor JPEG (it starts with " + firstBytes(data, size) +
            "; accepted: PNG or JPEG pictures, whatever their name)";
    return false;
}

std::shared_ptr<Texture> decode(const std::uint8_t* data, size_t size, std::string& error) {
    Decoded out;
    if (!decode(data, size, false, out, error)) return nullptr;
    return std::move(out.tex);
}

// Guards `failures`, which is shared by all pictures and may be appended to from whichever thread
// first asks for pixels.
std::mutex failuresMutex;
std::vector<std::string> failures;

// A render target described as { "width": W, "height": H }.
std::shared_ptr<Texture> loadRenderTarget(const std::filesystem::path& file, std::string& error) {
    const std::string what = "render texture " + file.string();
    scene::JsonRefusal refusal;
    const auto doc = scene::parseJsonFile(file, refusal);
    if (!doc) {
        error = what + ": at " + refusal.where + ": " + refusal.why;
        return nullptr;
    }
    if (!doc->is_object()) {
        error = what + ": at /: expected { \"width\": 1..8192, \"height\": 1..8192 }";
        return nullptr;
    }
    // Zero is outside the accepted range, so a key that is missing or holds no integer fails the
    // same test as a bad number. 640.0 counts as a fraction in JSON terms and is refused too.
    long long sides[2] = {0, 0};
    const char* keys[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        const auto it = doc->find(keys[i]);
        if (it != doc->end() && it->is_number_integer()) sides[i] = it->get<long long>();
        if (sides[i] < 1 || sides[i] > 8192) {
            std::string found = it == doc->end() ? "nothing" : it->dump();
            if (found.size() > 40) found = found.substr(0, 37) + "...";
            error = what + ": at /" + keys[i] + ": expected a whole number of pixels from 1 to 8192, found " + found;
            return nullptr;
        }
    }
    auto tex = std::make_shared<Texture>(int(sides[0]), int(sides[1]));
    tex->renderTarget = true;
    return tex;
}

}  // namespace

// What a delayed decode needs: the compressed bytes, and the file's name for the error text.
struct Texture::Pending {
    std::string file;
    std::vector<std::uint8_t> bytes;
};

// The .json test is on the exact extension; other files are judged by content. Only the header is
// decoded here, so damage further on shows up later, through pixels() or decodePixels().
std::shared_ptr<Texture> Texture::load(const std::filesystem::path& file, std::string& error) {
    std::shared_ptr<Texture> tex;
    if (file.extension() == ".json") {
        tex = loadRenderTarget(file, error);
    } else {
        std::string why;
        const auto bytes = services::files::readRegularFile(file.string(), kMaxPictureFileBytes, why);
        if (!bytes) {
            error = std::move(why);  // names the file
            return nullptr;
        }
        Decoded header;
        if (!media::decode(bytes->data(), bytes->size(), true, header, error)) {
            error = file.string() + ": " + error;
            return nullptr;
        }
        // The constructor taking Pending is private, so std::make_shared cannot call it.
        tex.reset(new Texture(int(header.w), int(header.h),
                              std::make_shared<Pending>(Pending{file.string(), std::move(*bytes)})));
    }
    if (tex) tex->name = file.filename().string();
    return tex;
}

// The pixel error goes to the caller alone: decodePixels() does not add it to the list behind
// takeDecodeFailures().
std::shared_ptr<Texture> Texture::loadDecoded(const std::filesystem::path& file, std::string& error) {
    auto tex = load(file, error);
    if (tex && !tex->decodePixels(error)) tex.reset();
    return tex;
}

std::shared_ptr<Texture> Texture::decode(std::span<const std::uint8_t> bytes, std::string& error) {
    return media::decode(bytes.data(), bytes.size(), error);
}

std::shared_ptr<Texture> Texture::decodePng(const std::vector<std::uint8_t>& bytes, std::string& error) {
    return media::decode(bytes.data(), bytes.size(), error);
}

// Leaves pixels_ empty although the size is known; members that need the pixels must go through
// decodeOnce() first.
Texture::Texture(int width, int height, std::shared_ptr<Pending> pending)
    : width_(width), height_(height), pending_(std::move(pending)) {}

Texture::~Texture() = default;

// The first call decides whether a failure is reported: if decodePixels() came first, a later
// pixels() adds nothing to the list. Pictures built with their pixels have no pending_ and return
// at once.
void Texture::decodeOnce(bool report) const {
    std::call_once(decoded_, [&] {
        if (!pending_) return;
        // Taken out of the member so that the compressed bytes are freed when this block ends,
        // whether or not the decode works.
        const std::shared_ptr<Pending> pending = std::move(pending_);
        Decoded out;
        std::string why;
        if (media::decode(pending->bytes.data(), pending->bytes.size(), false, out, why) &&
            (out.w != width_ || out.h != height_))
            why = "not a readable picture: its size changed while it was read";
        if (why.empty()) {
            // Takes the storage from the temporary picture, so the pixels are not copied.
            pixels_ = std::move(out.tex->pixels_);
            return;
        }
        decodeError_ = pending->file + ": " + why;
        // Keeps the promise that pixels_ holds width * height * 4 bytes even after a failure. A
        // broken 640 x 480 picture becomes 1,228,800 zero bytes, which is fully transparent.
        pixels_.assign(size_t(width_) * size_t(height_) * 4, 0);
        if (report) {
            const std::lock_guard lock(failuresMutex);
            failures.push_back(decodeError_);
        }
    });
}

bool Texture::decodePixels(std::string& error) const {
    decodeOnce(false);
    if (decodeError_.empty()) return true;
    error = decodeError_;
    return false;
}

std::vector<std::string> Texture::takeDecodeFailures() {
    const std::lock_guard lock(failuresMutex);
    // Hands over the list and leaves an empty one in a single step under the lock, so a line is
    // returned once and none is lost in between.
    return std::exchange(failures, {});
}

void Texture::replace(int width, int height, std::span<const std::uint8_t> pixels) {
    // Negative sides are tested first because they would turn into huge values as size_t. The
    // throw comes before any change, so a refused call leaves the old picture as it was. 0 x 0
    // with no bytes is accepted.
    if (width < 0 || height < 0 || pixels.size() != size_t(width) * size_t(height) * 4)
        throw std::invalid_argument(
            "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
            std::to_string(size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4) + " bytes, not " +
            std::to_string(pixels.size()));
    // A picture still to decode is dropped, not decoded over these later.
    std::call_once(decoded_, [this] { pending_.reset(); });
    // Written only after the once flag is settled, since a decode running on another thread
    // compares its result with width_ and height_.
    width_ = width;
    height_ = height;
    pixels_.assign(pixels.begin(), pixels.end());
    ++version;
}

std::vector<std::uint8_t> Texture::encodePng() const {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(context);
            o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width_, height_, 4, pixels().data(), width_ * 4);
    return out;
}

}  // namespace sk::media
