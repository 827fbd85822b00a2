#pragma once
// Host animation time and validity intervals.

#include <algorithm>
#include <climits>

// Host time in ticks.
using TimeValue = int;

constexpr TimeValue TIME_NegInfinity = INT_MIN; // 0x80000000
constexpr TimeValue TIME_PosInfinity = INT_MAX; // 0x7fffffff

// A closed time range [start, end]. The interval with both ends at
// TIME_NegInfinity is the empty one (NEVER): it contains no time at all.
class Interval {
public:
    constexpr Interval() : _start(TIME_NegInfinity), _end(TIME_NegInfinity) {}
    constexpr Interval(TimeValue s, TimeValue e) : _start(s), _end(e) {}

    constexpr TimeValue Start() const { return _start; }
    constexpr TimeValue End() const { return _end; }
    constexpr void Set(TimeValue s, TimeValue e) { _start = s; _end = e; }
    constexpr void SetStart(TimeValue s) { _start = s; }
    constexpr void SetEnd(TimeValue e) { _end = e; }
    constexpr void SetInfinite() { _start = TIME_NegInfinity; _end = TIME_PosInfinity; }
    constexpr void SetEmpty() { _start = TIME_NegInfinity; _end = TIME_NegInfinity; }
    constexpr void SetInstant(TimeValue t) { _start = t; _end = t; }

    constexpr bool Empty() const {
        return (_start == TIME_NegInfinity && _end == TIME_NegInfinity) || _start > _end;
    }
    constexpr bool IsInfinite() const { return _start == TIME_NegInfinity && _end == TIME_PosInfinity; }

    constexpr bool InInterval(TimeValue t) const { return !Empty() && _start <= t && t <= _end; }
    // Whether the whole of i lies in this interval (an empty i lies everywhere).
    constexpr bool InInterval(const Interval& i) const {
        return i.Empty() || (!Empty() && _start <= i._start && i._end <= _end);
    }

    // Intersection; an empty result is NEVER.
    constexpr Interval& operator&=(const Interval& i) {
        if (Empty() || i.Empty()) {
            SetEmpty();
            return *this;
        }
        _start = std::max(_start, i._start);
        _end = std::min(_end, i._end);
        if (_start > _end)
            SetEmpty();
        return *this;
    }
    constexpr Interval operator&(const Interval& i) const {
        Interval r = *this;
        r &= i;
        return r;
    }

    // Two empty intervals are equal whatever their ends.
    constexpr bool operator==(const Interval& i) const {
        return (Empty() && i.Empty()) || (_start == i._start && _end == i._end);
    }

private:
    TimeValue _start;
    TimeValue _end;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER(TIME_NegInfinity, TIME_NegInfinity);
