// Where a window goes on the screens.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/placement_p.h"

namespace ui {

namespace {

std::int64_t area_of(const QRect& r) {
    return r.isEmpty() ? 0 : std::int64_t{r.width()} * std::int64_t{r.height()};
}

// How far apart two rectangles are: 0 when they touch or overlap, else the
// squared distance between their nearest points.
std::int64_t gap_between(const QRect& a, const QRect& b) {
    const auto apart = [](int lo1, int hi1, int lo2, int hi2) -> std::int64_t {
        if (hi1 < lo2) return std::int64_t{lo2} - hi1;
        if (hi2 < lo1) return std::int64_t{lo1} - hi2;
        return 0;
    };
    const std::int64_t dx = apart(a.left(), a.right(), b.left(), b.right());
    const std::int64_t dy = apart(a.top(), a.bottom(), b.top(), b.bottom());
    return dx * dx + dy * dy;
}

// The start of a span of `length` moved by as little as it takes to lie in
// [lo, lo + room); a span longer than the room starts at lo.
int fitted_start(int start, int length, int lo, int room) {
    if (length >= room) return lo;
    return std::clamp(start, lo, lo + room - length);
}

// The screen a window of outer rectangle `frame` belongs on: one that holds
// it wholly, else the one that holds most of it, else the nearest; nullptr
// without screens.
const QRect* chosen_screen(const QRect& frame, std::span<const QRect> screens) {
    const QRect* best = nullptr;
    std::int64_t best_area = 0;
    for (const QRect& s : screens) {
        if (s.isEmpty()) continue;
        if (s.contains(frame)) return &s;
        const std::int64_t area = area_of(s.intersected(frame));
        if (best == nullptr || area > best_area) {
            best = &s;
            best_area = area;
        }
    }
    if (best == nullptr || best_area > 0) return best;
    std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
    for (const QRect& s : screens) {
        if (s.isEmpty()) continue;
        const std::int64_t gap = gap_between(s, frame);
        if (gap < nearest) {
            nearest = gap;
            best = &s;
        }
    }
    return best;
}

QPoint placed_on(const QRect& frame, const QRect& screen) {
    return QPoint(fitted_start(frame.left(), frame.width(), screen.left(), screen.width()),
                  fitted_start(frame.top(), frame.height(), screen.top(), screen.height()));
}

}  // namespace

QPoint fitted_position(const QRect& frame, std::span<const QRect> screens) {
    const QRect* screen = chosen_screen(frame, screens);
    if (screen == nullptr || screen->contains(frame)) return frame.topLeft();
    return placed_on(frame, *screen);
}

QRect fitted_frame(const QRect& frame, QSize smallest, std::span<const QRect> screens) {
    const QRect* screen = chosen_screen(frame, screens);
    if (screen == nullptr || screen->contains(frame)) return frame;
    const QSize size(std::max(std::min(frame.width(), screen->width()), smallest.width()),
                     std::max(std::min(frame.height(), screen->height()), smallest.height()));
    const QRect shrunk(frame.topLeft(), size.boundedTo(frame.size()));
    return QRect(placed_on(shrunk, *screen), shrunk.size());
}

}  // namespace ui
