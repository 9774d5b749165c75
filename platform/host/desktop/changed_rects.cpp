#include "platform/host/desktop/changed_rects.h"

#include <algorithm>

namespace sk::host::desktop {

namespace {

double areaOf(const PixelRect& r) { return double(std::max(0, r.w)) * double(std::max(0, r.h)); }

bool touches(const PixelRect& a, const PixelRect& b) {
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// The pixels a merge draws that neither rectangle needs (an overlap counts as needed).
double waste(const PixelRect& a, const PixelRect& b) { return areaOf(unite(a, b)) - areaOf(a) - areaOf(b); }

// Each rectangle costs a pass over the meshes and widgets that reach into it: a union that draws
// few extra pixels is the cheaper of the two.
bool cheapToMerge(const PixelRect& a, const PixelRect& b) {
    constexpr double kFewPixels = 64.0 * 64.0;
    return waste(a, b) <= std::max(kFewPixels, 0.25 * (areaOf(a) + areaOf(b)));
}

}  // namespace

void ChangedRects::add(const PixelRect& r) {
    if (r.w <= 0 || r.h <= 0) return;
    insert(r);
}

void ChangedRects::insert(PixelRect r) {
    // A merged rectangle can reach others: merged again until it stands alone.
    for (size_t i = 0; i < count_;) {
        if (touches(r, rects_[i]) || cheapToMerge(r, rects_[i])) {
            r = unite(r, rects_[i]);
            rects_[i] = rects_[--count_];
            i = 0;
        } else {
            ++i;
        }
    }
    rects_[count_++] = r;
    if (count_ <= kMost) return;
    size_t a = 0, b = 1;
    for (size_t i = 0; i < count_; ++i)
        for (size_t j = i + 1; j < count_; ++j)
            if (waste(rects_[i], rects_[j]) < waste(rects_[a], rects_[b])) a = i, b = j;
    const PixelRect merged = unite(rects_[a], rects_[b]);
    rects_[b] = rects_[--count_];
    rects_[a] = rects_[--count_];
    insert(merged);
}

void ChangedRects::clip(const PixelRect& bounds) {
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        const PixelRect& r = rects_[i];
        const int x0 = std::max(r.x, bounds.x), y0 = std::max(r.y, bounds.y);
        const int x1 = std::min(r.x + r.w, bounds.x + bounds.w), y1 = std::min(r.y + r.h, bounds.y + bounds.h);
        if (x1 > x0 && y1 > y0) rects_[kept++] = {x0, y0, x1 - x0, y1 - y0};
    }
    count_ = kept;
}

double ChangedRects::area() const {
    double sum = 0;
    for (size_t i = 0; i < count_; ++i) sum += areaOf(rects_[i]);
    return sum;
}

}  // namespace sk::host::desktop
