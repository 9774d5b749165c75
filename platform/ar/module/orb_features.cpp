#include "platform/ar/module/orb_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sk::ar {
namespace {

constexpr std::int8_t kPattern[256 * 4] = {
#include "platform/ar/module/orb_pattern.inc"
};

// The pattern's x and y apart, as floats.
struct PatternAxis {
    alignas(16) float v[512];
    explicit PatternAxis(int axis) {
        for (int i = 0; i < 512; ++i) v[i] = float(kPattern[i * 2 + axis]);
    }
};
const PatternAxis kPatternX(0), kPatternY(1);

constexpr int kHarrisBlock = 7;
constexpr float kHarrisK = 0.04f;
constexpr int kHalfPatch = OrbExtractor::kPatchSize / 2;

// Rounds half to even, as the descriptor's sampling is defined.
inline int roundEven(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return int(std::lrint(v));
#endif
}

// The end of each row of the circular patch that the orientation is measured over.
struct CircleRows {
    std::array<int, kHalfPatch + 2> umax{};
    CircleRows() {
        const int vmax = int(std::floor(kHalfPatch * std::sqrt(2.f) / 2 + 1));
        const int vmin = int(std::ceil(kHalfPatch * std::sqrt(2.f) / 2));
        for (int v = 0; v <= vmax; ++v) umax[size_t(v)] = int(std::lround(std::sqrt(double(kHalfPatch * kHalfPatch - v * v))));
        // Symmetric about the diagonal.
        for (int v = kHalfPatch, v0 = 0; v >= vmin; --v) {
            while (umax[size_t(v0)] == umax[size_t(v0 + 1)]) ++v0;
            umax[size_t(v)] = v0;
            ++v0;
        }
    }
};
const CircleRows kCircle;

// The 16 pixels of FAST's ring of radius 3, clockwise from below the centre.
constexpr int kRingX[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int kRingY[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

// Nine in a row of the 16 ring flags (bit i: ring pixel i), around the ring.
inline bool nineInARow(unsigned m) {
    unsigned r = m | (m << 16);
    unsigned run = r;
    for (int k = 1; k < 9; ++k) run &= r >> k;
    return (run & 0xffffu) != 0;
}

// The corner's score: the largest threshold at which it is still a corner, less one. Nine in a
// row start at an even or an odd place; the two shared middle ones first, so that most runs
// are left after one comparison.
inline int ringScore(const std::int16_t* ring, int threshold) {
    int d[25];
    for (int i = 0; i < 25; ++i) d[i] = ring[i & 15];
    int a0 = threshold;
    for (int k = 0; k < 16; k += 2) {
        int a = std::min(d[k + 1], d[k + 2]);
        if (a <= a0) continue;
        for (int j = 3; j <= 8; ++j) a = std::min(a, d[k + j]);
        a0 = std::max(a0, std::min(a, d[k]));
        a0 = std::max(a0, std::min(a, d[k + 9]));
    }
    int b0 = -a0;
    for (int k = 0; k < 16; k += 2) {
        int b = std::max(d[k + 1], d[k + 2]);
        if (b >= b0) continue;
        for (int j = 3; j <= 8; ++j) b = std::max(b, d[k + j]);
        b0 = std::min(b0, std::max(b, d[k]));
        b0 = std::min(b0, std::max(b, d[k + 9]));
    }
    return -b0 - 1;
}

// Bilinear resampling with the sample centres aligned, weights in 1/256 (OpenCV's exact
// linear resize does the same arithmetic). Down the columns first, a whole source row at once
// (it vectorises), then across.
void resizeLinear(const std::uint8_t* src, int sw, int sh, size_t sstep, std::uint8_t* dst, int dw, int dh,
                  std::vector<int>& xo, std::vector<std::uint16_t>& xw, std::vector<std::int32_t>& pairWeights,
                  std::vector<std::uint16_t>& column) {
    xo.resize(size_t(dw));
    xw.resize(size_t(dw));
    const double fx = double(sw) / dw, fy = double(sh) / dh;
    // Output sample d lies between source samples i and i + 1, at weight w (of 256) towards i + 1.
    const auto source = [](int d, double scale, int size, int& i) {
        double f = (d + 0.5) * scale - 0.5;
        i = int(std::floor(f));
        f -= i;
        if (i < 0) i = 0, f = 0;
        if (i >= size - 1) i = size - 1, f = 0;
        return std::uint16_t(std::lround(f * 256));
    };
    for (int x = 0; x < dw; ++x) xw[size_t(x)] = source(x, fx, sw, xo[size_t(x)]);
    // The weights as (left, right) pairs of 16-bit lanes.
    pairWeights.resize(size_t(dw));
    for (int x = 0; x < dw; ++x)
        pairWeights[size_t(x)] = std::int32_t(std::uint32_t(256 - xw[size_t(x)]) | (std::uint32_t(xw[size_t(x)]) << 16));
    // One more, so that the last column's right neighbour (weight 0) is there to read.
    column.resize(size_t(sw) + 1);
    std::uint16_t* v = column.data();
    v[sw] = 0;
    for (int y = 0; y < dh; ++y) {
        int i = 0;
        const std::uint16_t w = source(y, fy, sh, i), w0 = std::uint16_t(256 - w);
        const int j = std::min(i + 1, sh - 1);
        const std::uint8_t* a = src + size_t(i) * sstep;
        const std::uint8_t* b = src + size_t(j) * sstep;
        // Halved, so that the pairs fit signed 16-bit lanes (a 512th of a grey level is lost).
        for (int x = 0; x < sw; ++x) v[x] = std::uint16_t((a[x] * w0 + b[x] * w) >> 1);
        std::uint8_t* o = dst + size_t(y) * size_t(dw);
        int x = 0;
#if defined(__SSE2__)
        // Each output's two neighbours as one 32-bit load, times its two weights.
        auto pairAt = [&](int i) {
            std::int32_t p;
            std::memcpy(&p, v + xo[size_t(i)], 4);
            return p;
        };
        const __m128i round = _mm_set1_epi32(1 << 14);
        for (; x + 8 <= dw; x += 8) {
            const __m128i p0 = _mm_set_epi32(pairAt(x + 3), pairAt(x + 2), pairAt(x + 1), pairAt(x));
            const __m128i p1 = _mm_set_epi32(pairAt(x + 7), pairAt(x + 6), pairAt(x + 5), pairAt(x + 4));
            const __m128i w0v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairWeights.data() + x));
            const __m128i w1v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairWeights.data() + x + 4));
            const __m128i s0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(p0, w0v), round), 15);
            const __m128i s1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(p1, w1v), round), 15);
            const __m128i s16 = _mm_packs_epi32(s0, s1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(s16, s16));
        }
#endif
        for (; x < dw; ++x) {
            const int k = xo[size_t(x)];
            const std::uint32_t wx = xw[size_t(x)];
            o[x] = std::uint8_t((v[k] * (256 - wx) + v[k + 1] * wx + (1u << 14)) >> 15);
        }
    }
}

}  // namespace

cv::Mat OrbExtractor::descriptors() const {
    if (keypoints_.empty()) return cv::Mat();
    return cv::Mat(int(keypoints_.size()), 32, CV_8U, const_cast<std::uint8_t*>(descriptors_.data()));
}

std::uint8_t* OrbExtractor::descriptorRow(size_t i) { return descriptors_.data() + i * 32; }

void OrbExtractor::reserve(cv::Size size, const OrbSettings& s) {
    if (levels_.size() < size_t(s.levels)) levels_.resize(size_t(s.levels));
    size_t widest = 0, largest = 0;
    for (int l = 0; l < s.levels; ++l) {
        const float scale = float(std::pow(double(kScaleFactor), double(l - s.firstLevel)));
        const size_t w = size_t(std::max(1, int(std::lround(size.width / scale))));
        const size_t h = size_t(std::max(1, int(std::lround(size.height / scale))));
        levels_[size_t(l)].pixels.reserve(w * h);
        levels_[size_t(l)].blurred.reserve(w * h);
        widest = std::max(widest, w);
        largest = std::max(largest, w * h);
    }
    scores_.reserve(largest);
    rowSums_.reserve(largest);
    across_.reserve(size_t(std::max(size.width, int(widest))) + 1);
    xOffsets_.reserve(widest);
    xWeights_.reserve(widest);
    pairWeights_.reserve(widest);
    // Suppression leaves at most one corner in each 2x2 block.
    corners_.reserve(largest / 4 + 1);
    perLevel_.reserve(size_t(s.levels));
    keypoints_.reserve(size_t(s.features));
    levelPoints_.reserve(size_t(s.features));
    descriptors_.reserve(size_t(s.features) * 32);
}

void OrbExtractor::buildPyramid(const cv::Mat& gray, const OrbSettings& s) {
    CV_Assert(gray.type() == CV_8U && s.levels >= 1 && s.firstLevel >= 0 && s.firstLevel < s.levels);
    // Grown, never shrunk: a level's buffers keep their storage for the next picture.
    if (levels_.size() < size_t(s.levels)) levels_.resize(size_t(s.levels));
    for (int l = 0; l < s.levels; ++l) {
        Level& level = levels_[size_t(l)];
        level.scale = float(std::pow(double(kScaleFactor), double(l - s.firstLevel)));
        const float inv = 1.0f / level.scale;
        level.width = std::max(1, int(std::lround(gray.cols * inv)));
        level.height = std::max(1, int(std::lround(gray.rows * inv)));
        level.pixels.resize(size_t(level.width) * size_t(level.height));
        if (l == s.firstLevel) {
            for (int y = 0; y < gray.rows; ++y)
                std::memcpy(level.pixels.data() + size_t(y) * size_t(gray.cols), gray.ptr<std::uint8_t>(y), size_t(gray.cols));
        } else if (l < s.firstLevel) {
            resizeLinear(gray.data, gray.cols, gray.rows, gray.step, level.pixels.data(), level.width, level.height,
                         xOffsets_, xWeights_, pairWeights_, across_);
        } else {
            const Level& above = levels_[size_t(l - 1)];
            resizeLinear(above.pixels.data(), above.width, above.height, size_t(above.width), level.pixels.data(),
                         level.width, level.height, xOffsets_, xWeights_, pairWeights_, across_);
        }
    }
}

// A 7x7 Gaussian of sigma 2 (weights in 1/256) against the noise that would flip the
// descriptor's tests; edges repeat. Across in 16 bits; down with the products' high halves,
// which loses less than a thirtieth of a grey level.
void OrbExtractor::blur(Level& level) {
    static constexpr std::uint16_t k[4] = {56, 49, 33, 18};  // the centre, then outwards
    const int w = level.width, h = level.height;
    level.blurred.resize(size_t(w) * size_t(h));
    rowSums_.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = level.pixels.data() + size_t(y) * size_t(w);
        std::uint16_t* o = rowSums_.data() + size_t(y) * size_t(w);
        auto edge = [&](int x) {
            int sum = k[0] * s[x];
            for (int t = 1; t <= 3; ++t) sum += k[t] * (s[std::clamp(x - t, 0, w - 1)] + s[std::clamp(x + t, 0, w - 1)]);
            o[x] = std::uint16_t(sum);
        };
        for (int x = 0; x < std::min(3, w); ++x) edge(x);
        for (int x = 3; x < w - 3; ++x)
            o[x] = std::uint16_t(k[3] * (s[x - 3] + s[x + 3]) + k[2] * (s[x - 2] + s[x + 2]) + k[1] * (s[x - 1] + s[x + 1]) +
                                 k[0] * s[x]);
        for (int x = std::max(3, w - 3); x < w; ++x) edge(x);
    }
    for (int y = 0; y < h; ++y) {
        const std::uint16_t* r[7];
        for (int t = -3; t <= 3; ++t) r[t + 3] = rowSums_.data() + size_t(std::clamp(y + t, 0, h - 1)) * size_t(w);
        std::uint8_t* o = level.blurred.data() + size_t(y) * size_t(w);
        int x = 0;
#if defined(__SSE2__)
        auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i k0 = _mm_set1_epi16(short(k[0] << 8)), k1 = _mm_set1_epi16(short(k[1] << 8)),
                      k2 = _mm_set1_epi16(short(k[2] << 8)), k3 = _mm_set1_epi16(short(k[3] << 8)), half = _mm_set1_epi16(128);
        for (; x + 8 <= w; x += 8) {
            __m128i sum = _mm_mulhi_epu16(load(r[3] + x), k0);
            sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mulhi_epu16(load(r[2] + x), k1), _mm_mulhi_epu16(load(r[4] + x), k1)));
            sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mulhi_epu16(load(r[1] + x), k2), _mm_mulhi_epu16(load(r[5] + x), k2)));
            sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mulhi_epu16(load(r[0] + x), k3), _mm_mulhi_epu16(load(r[6] + x), k3)));
            sum = _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(sum, sum));
        }
#endif
        for (; x < w; ++x) {
            std::uint32_t sum = ((r[3][x] * std::uint32_t(k[0] << 8)) >> 16);
            for (int t = 1; t <= 3; ++t)
                sum += ((r[3 - t][x] * std::uint32_t(k[t] << 8)) >> 16) + ((r[3 + t][x] * std::uint32_t(k[t] << 8)) >> 16);
            o[x] = std::uint8_t((sum + 128) >> 8);
        }
    }
}

// FAST-9 corners with non-maximum suppression over 3x3, at least kEdge from the level's edges,
// into corners_ with their FAST scores.
void OrbExtractor::findCorners(const Level& level, int threshold, const cv::Mat& mask) {
    corners_.clear();
    const int w = level.width, h = level.height;
    if (w < 2 * kEdge + 1 || h < 2 * kEdge + 1) return;
    // Scores are needed one pixel outside the kept area, for the suppression.
    const int x0 = kEdge - 1, x1 = w - kEdge + 1, y0 = kEdge - 1, y1 = h - kEdge + 1;
    // Every score the suppression reads is written below: no clearing needed.
    scores_.resize(size_t(w) * size_t(h));
    const std::uint8_t* img = level.pixels.data();
    const std::uint8_t t = std::uint8_t(std::clamp(threshold, 0, 255));
    int ring[16];
    for (int i = 0; i < 16; ++i) ring[i] = kRingY[i] * w + kRingX[i];
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* c = img + size_t(y) * size_t(w);
        std::uint8_t* scoreRow = scores_.data() + size_t(y) * size_t(w);
        auto ringAt = [&](int x, std::int16_t* d) {
            const int v = c[x];
            for (int i = 0; i < 16; ++i) d[i] = std::int16_t(c[x + ring[i]] - v);
        };
        int x = x0;
#if defined(__SSE2__)
        // Sixteen pixels at once. A run of nine holds one of each two opposite ring pixels:
        // two such pairs, then the other six, leave the flat parts and plain edges. Then each
        // lane's score, from how much brighter (darker) than the centre the ring is, clipped at
        // 0: the most, over the nine-long runs, of the least in the run.
        const __m128i tt = _mm_set1_epi8(char(t)), zero = _mm_setzero_si128();
        auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x + ring[k & 15])); };
        for (; x + 16 <= x1; x += 16) {
            __m128i* out = reinterpret_cast<__m128i*>(scoreRow + x);
            _mm_storeu_si128(out, zero);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
            const __m128i hi = _mm_adds_epu8(v, tt), lo = _mm_subs_epu8(v, tt);
            __m128i notBright = zero, notDark = zero;
            auto pair = [&](int k) {
                const __m128i a = at(k), b = at(k + 8);
                notBright = _mm_or_si128(notBright, _mm_cmpeq_epi8(_mm_or_si128(_mm_subs_epu8(a, hi), _mm_subs_epu8(b, hi)), zero));
                notDark = _mm_or_si128(notDark, _mm_cmpeq_epi8(_mm_or_si128(_mm_subs_epu8(lo, a), _mm_subs_epu8(lo, b)), zero));
            };
            pair(0);
            pair(4);
            if (_mm_movemask_epi8(_mm_and_si128(notBright, notDark)) == 0xffff) continue;
            for (int k : {2, 6, 1, 3, 5, 7}) pair(k);
            if (_mm_movemask_epi8(_mm_and_si128(notBright, notDark)) == 0xffff) continue;
            __m128i up[24], down[24];
            for (int k = 0; k < 24; ++k) {
                const __m128i a = at(k);
                up[k] = _mm_subs_epu8(a, v);
                down[k] = _mm_subs_epu8(v, a);
            }
            // Least of two, four, eight in a row, in place.
            for (int k = 0; k < 23; ++k) up[k] = _mm_min_epu8(up[k], up[k + 1]), down[k] = _mm_min_epu8(down[k], down[k + 1]);
            __m128i u4[21], d4[21];
            for (int k = 0; k < 21; ++k) u4[k] = _mm_min_epu8(up[k], up[k + 2]), d4[k] = _mm_min_epu8(down[k], down[k + 2]);
            __m128i best = zero;
            for (int k = 0; k < 16; ++k) {
                const __m128i a = at(k + 8);
                const __m128i u9 = _mm_min_epu8(_mm_min_epu8(u4[k], u4[k + 4]), _mm_subs_epu8(a, v));
                const __m128i d9 = _mm_min_epu8(_mm_min_epu8(d4[k], d4[k + 4]), _mm_subs_epu8(v, a));
                best = _mm_max_epu8(best, _mm_max_epu8(u9, d9));
            }
            // A corner where some run is all beyond the threshold; its score is one less.
            const __m128i corner = _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(best, tt), zero), _mm_set1_epi8(-1));
            _mm_storeu_si128(out, _mm_and_si128(corner, _mm_subs_epu8(best, _mm_set1_epi8(1))));
        }
#endif
        for (; x < x1; ++x) {
            std::int16_t d[16];
            ringAt(x, d);
            unsigned bright = 0, dark = 0;
            for (int i = 0; i < 16; ++i) {
                bright |= unsigned(d[i] > int(t)) << i;
                dark |= unsigned(d[i] < -int(t)) << i;
            }
            scoreRow[x] = nineInARow(bright) || nineInARow(dark) ? std::uint8_t(ringScore(d, int(t))) : 0;
        }
    }
    for (int y = kEdge; y < h - kEdge; ++y) {
        const std::uint8_t* s = scores_.data() + size_t(y) * size_t(w);
        const std::uint8_t* up = s - w;
        const std::uint8_t* down = s + w;
        auto keep = [&](int x) {
            const int v = s[x];
            return v != 0 && v > s[x - 1] && v > s[x + 1] && v > up[x - 1] && v > up[x] && v > up[x + 1] && v > down[x - 1] &&
                   v > down[x] && v > down[x + 1];
        };
        auto take = [&](int x) {
            if (!mask.empty()) {
                const int mx = std::clamp(roundEven(float(x) * level.scale), 0, mask.cols - 1);
                const int my = std::clamp(roundEven(float(y) * level.scale), 0, mask.rows - 1);
                if (mask.at<std::uint8_t>(my, mx) == 0) return;
            }
            corners_.push_back({float(s[x]), x, y});
        };
        int x = kEdge;
#if defined(__SSE2__)
        // Sixteen at a time: above every neighbour (unsigned) and not zero.
        auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w - kEdge; x += 16) {
            const __m128i v = load(s + x);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) == 0xffff) continue;
            __m128i m = _mm_max_epu8(load(s + x - 1), load(s + x + 1));
            m = _mm_max_epu8(m, _mm_max_epu8(load(up + x - 1), load(up + x)));
            m = _mm_max_epu8(m, _mm_max_epu8(load(up + x + 1), load(down + x - 1)));
            m = _mm_max_epu8(m, _mm_max_epu8(load(down + x), load(down + x + 1)));
            unsigned above = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, m), zero))) ^ 0xffffu;
            while (above != 0) {
                take(x + __builtin_ctz(above));
                above &= above - 1;
            }
        }
#endif
        for (; x < w - kEdge; ++x)
            if (keep(x)) take(x);
    }
}

// The n best corners by score, and with `ties` every one tied with the n-th (so that which
// are kept does not depend on their order).
void OrbExtractor::keepBest(size_t n, bool ties) {
    if (corners_.size() <= n) return;
    if (n == 0) {
        corners_.clear();
        return;
    }
    auto better = [](const Corner& a, const Corner& b) { return a.score > b.score; };
    std::nth_element(corners_.begin(), corners_.begin() + std::ptrdiff_t(n - 1), corners_.end(), better);
    if (!ties) {
        corners_.resize(n);
        return;
    }
    const float edge = corners_[n - 1].score;
    const auto end = std::partition(corners_.begin() + std::ptrdiff_t(n), corners_.end(),
                                    [edge](const Corner& c) { return c.score >= edge; });
    corners_.resize(size_t(end - corners_.begin()));
}

void OrbExtractor::describe(const Level& level, int x, int y, float angle, std::uint8_t* out) const {
    const float rad = angle * float(CV_PI / 180.0);
    const float a = std::cos(rad), b = std::sin(rad);
    const int w = level.width;
    const std::uint8_t* center = level.blurred.data() + size_t(y) * size_t(w) + size_t(x);
    // Where each of the 512 points lands turned by the angle, rounded half to even.
    alignas(16) int at[512];
#if defined(__SSE2__)
    const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vw = _mm_set1_ps(float(w));
    for (int i = 0; i < 512; i += 4) {
        const __m128 px = _mm_load_ps(kPatternX.v + i), py = _mm_load_ps(kPatternY.v + i);
        const __m128i ix = _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(px, va), _mm_mul_ps(py, vb)));
        const __m128i iy = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(px, vb), _mm_mul_ps(py, va)));
        // Whole numbers far below 2^24: exact in floats.
        const __m128 o = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(iy), vw), _mm_cvtepi32_ps(ix));
        _mm_store_si128(reinterpret_cast<__m128i*>(at + i), _mm_cvtps_epi32(o));
    }
#else
    for (int i = 0; i < 512; ++i) {
        const float px = kPatternX.v[i], py = kPatternY.v[i];
        at[i] = roundEven(px * b + py * a) * w + roundEven(px * a - py * b);
    }
#endif
    for (int byte = 0; byte < 32; ++byte) {
        int val = 0;
        const int* p = at + byte * 16;
        for (int bit = 0; bit < 8; ++bit) val |= int(center[p[2 * bit]] < center[p[2 * bit + 1]]) << bit;
        out[byte] = std::uint8_t(val);
    }
}

void OrbExtractor::detectAndCompute(const cv::Mat& gray, const OrbSettings& s, const cv::Mat& mask) {
    keypoints_.clear();
    levelPoints_.clear();
    if (gray.empty()) return;
    CV_Assert(mask.empty() || (mask.type() == CV_8U && mask.size() == gray.size()));
    buildPyramid(gray, s);
    // The budget shared over the levels as their areas shrink.
    perLevel_.resize(size_t(s.levels));
    const float factor = 1.0f / kScaleFactor;
    float share = float(s.features) * (1 - factor) / (1 - float(std::pow(double(factor), double(s.levels))));
    int sum = 0;
    for (int l = 0; l + 1 < s.levels; ++l) {
        perLevel_[size_t(l)] = int(std::lround(share));
        sum += perLevel_[size_t(l)];
        share *= factor;
    }
    perLevel_[size_t(s.levels - 1)] = std::max(s.features - sum, 0);

    for (int l = 0; l < s.levels; ++l) {
        Level& level = levels_[size_t(l)];
        findCorners(level, s.fastThreshold, mask);
        // FAST's score tells corners from edges poorly: twice the budget is kept, then the
        // Harris measure picks.
        keepBest(size_t(2 * perLevel_[size_t(l)]), true);
        const int w = level.width;
        const std::uint8_t* img = level.pixels.data();
        constexpr int r = kHarrisBlock / 2;
        constexpr float scale = 1.f / ((1 << 2) * kHarrisBlock * 255.f);
        constexpr float scale4 = scale * scale * scale * scale;
        for (auto& c : corners_) {
            int a = 0, b = 0, d = 0;
            for (int dy = -r; dy <= r; ++dy) {
                const std::uint8_t* p = img + size_t(c.y + dy) * size_t(w) + size_t(c.x - r);
                for (int dx = 0; dx < kHarrisBlock; ++dx, ++p) {
                    const int ix = (p[1] - p[-1]) * 2 + (p[-w + 1] - p[-w - 1]) + (p[w + 1] - p[w - 1]);
                    const int iy = (p[w] - p[-w]) * 2 + (p[w - 1] - p[-w - 1]) + (p[w + 1] - p[-w + 1]);
                    a += ix * ix;
                    b += iy * iy;
                    d += ix * iy;
                }
            }
            c.score = (float(a) * float(b) - float(d) * float(d) - kHarrisK * (float(a) + float(b)) * (float(a) + float(b))) * scale4;
        }
        // Harris scores tie only in repeated patterns: the budget holds exactly.
        keepBest(size_t(perLevel_[size_t(l)]), false);
        for (const auto& c : corners_) {
            // Orientation from the intensity centroid of the circular patch.
            const std::uint8_t* center = img + size_t(c.y) * size_t(w) + size_t(c.x);
            int m01 = 0, m10 = 0;
            for (int u = -kHalfPatch; u <= kHalfPatch; ++u) m10 += u * center[u];
            for (int v = 1; v <= kHalfPatch; ++v) {
                int vsum = 0;
                const int e = kCircle.umax[size_t(v)];
                for (int u = -e; u <= e; ++u) {
                    const int plus = center[u + v * w], minus = center[u - v * w];
                    vsum += plus - minus;
                    m10 += u * (plus + minus);
                }
                m01 += v * vsum;
            }
            float angle = float(std::atan2(double(m01), double(m10)) * (180.0 / CV_PI));
            if (angle < 0) angle += 360.0f;
            if (angle >= 360.0f) angle = 0.0f;
            keypoints_.emplace_back(float(c.x) * level.scale, float(c.y) * level.scale, float(kPatchSize) * level.scale,
                                    angle, c.score, l);
            levelPoints_.emplace_back(c.x, c.y);
        }
    }
    descriptors_.resize(keypoints_.size() * 32);
    for (int l = 0; l < s.levels; ++l) {
        // Only levels with corners are smoothed.
        bool any = false;
        for (const auto& k : keypoints_) any = any || k.octave == l;
        if (any) blur(levels_[size_t(l)]);
    }
    for (size_t i = 0; i < keypoints_.size(); ++i) {
        const auto& k = keypoints_[i];
        describe(levels_[size_t(k.octave)], levelPoints_[i].x, levelPoints_[i].y, k.angle, descriptorRow(i));
    }
}

bool OrbExtractor::compute(const cv::Mat& gray, const OrbSettings& s, const std::vector<cv::KeyPoint>& keypoints) {
    keypoints_.clear();
    levelPoints_.clear();
    if (gray.empty()) return keypoints.empty();
    buildPyramid(gray, s);
    for (const auto& k : keypoints) {
        if (k.octave < 0 || k.octave >= s.levels) return false;
        const Level& level = levels_[size_t(k.octave)];
        const int x = roundEven(k.pt.x / level.scale), y = roundEven(k.pt.y / level.scale);
        // The rotated pattern and the smoothing reach about 22 pixels from the centre.
        if (x < 22 || y < 22 || x >= level.width - 22 || y >= level.height - 22) return false;
        keypoints_.push_back(k);
        levelPoints_.emplace_back(x, y);
    }
    descriptors_.resize(keypoints_.size() * 32);
    for (int l = 0; l < s.levels; ++l) {
        bool any = false;
        for (const auto& k : keypoints_) any = any || k.octave == l;
        if (any) blur(levels_[size_t(l)]);
    }
    for (size_t i = 0; i < keypoints_.size(); ++i)
        describe(levels_[size_t(keypoints_[i].octave)], levelPoints_[i].x, levelPoints_[i].y, keypoints_[i].angle,
                 descriptorRow(i));
    return true;
}

}  // namespace sk::ar
