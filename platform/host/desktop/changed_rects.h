// Where a frame differs from the one before, as a few rectangles of the window: two models
// turning apart are drawn again each in its own rectangle, not in one that spans the empty space
// between them. The rectangles never overlap, so that each pixel is drawn again at most once.
#pragma once

#include <array>
#include <cstddef>

#include "platform/host/desktop/renderer.h"

namespace sk::host::desktop {

class ChangedRects {
public:
    static constexpr size_t kMost = 4;

    void clear() { count_ = 0; }
    // Adds `r` (an empty one adds nothing). It is merged with a rectangle it overlaps or touches,
    // or one whose union with it covers little more than the two; past kMost the two whose union
    // grows least are merged.
    void add(const PixelRect& r);
    // Drops the rectangles for which `drop(rect)` holds.
    template <class Predicate>
    void removeIf(Predicate drop) {
        size_t kept = 0;
        for (size_t i = 0; i < count_; ++i)
            if (!drop(rects_[i])) rects_[kept++] = rects_[i];
        count_ = kept;
    }
    // Cuts every rectangle to `bounds` and drops those left empty.
    void clip(const PixelRect& bounds);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const PixelRect& operator[](size_t i) const { return rects_[i]; }
    const PixelRect* begin() const { return rects_.data(); }
    const PixelRect* end() const { return rects_.data() + count_; }
    // The pixels covered (the rectangles do not overlap).
    double area() const;

private:
    void insert(PixelRect r);
    std::array<PixelRect, kMost + 1> rects_{};
    size_t count_ = 0;
};

}  // namespace sk::host::desktop
