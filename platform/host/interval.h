/*
 * A pair of inclusive tick bounds in which emptiness is not a flag but start greater than end, so
 * every query checks Empty() first. Intersection takes the later start and the earlier end. Any
 * empty result collapses to the canonical empty interval, which is what NEVER holds. FOREVER spans
 * the whole TimeValue range.
 */
#pragma once
// Interval: a closed range of time over which a value stays valid. The host
// intersects intervals to learn how long a cached evaluation can be reused.
#include "platform/host/maxtypes.h"

class Interval {
public:
    // The canonical empty interval: start sits one tick above end at the bottom of the range.
    constexpr Interval() : start_(TIME_NegInfinity + 1), end_(TIME_NegInfinity) {}  // empty
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}

    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    constexpr void Set(TimeValue s, TimeValue e) { start_ = s; end_ = e; }
    constexpr void SetStart(TimeValue s) { start_ = s; }
    constexpr void SetEnd(TimeValue e) { end_ = e; }

    constexpr void SetEmpty() { *this = Interval(); }
    constexpr void SetInfinite() { start_ = TIME_NegInfinity; end_ = TIME_PosInfinity; }
    constexpr void SetInstant(TimeValue t) { start_ = end_ = t; }

    constexpr bool Empty() const { return start_ > end_; }
    constexpr bool IsInfinite() const { return start_ == TIME_NegInfinity && end_ == TIME_PosInfinity; }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && start_ <= t && t <= end_; }
    // Both ends count, so [0, 159] lasts 160 ticks; an empty interval lasts 0.
    constexpr TimeValue Duration() const { return Empty() ? 0 : end_ - start_ + 1; }

    // Intersection.
    constexpr Interval operator&(const Interval& o) const {
        if (Empty() || o.Empty()) return Interval();
        // For example, [0, 100] & [50, 200] gives [50, 100], while [0, 10] & [20, 30] gives start
        // 20 > end 10 and so returns the canonical empty interval.
        Interval r(start_ > o.start_ ? start_ : o.start_, end_ < o.end_ ? end_ : o.end_);
        return r.Empty() ? Interval() : r;
    }
    constexpr Interval& operator&=(const Interval& o) { return *this = *this & o; }
    constexpr bool operator==(const Interval& o) const {
        // Every empty interval equals every other, so [5, 3] == NEVER even though the bounds
        // differ.
        return (Empty() && o.Empty()) || (start_ == o.start_ && end_ == o.end_);
    }

private:
    TimeValue start_;
    TimeValue end_;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER{};
