#pragma once
// Host growable table.

#include <algorithm>
#include <vector>

template <typename T>
class Tab {
public:
    Tab() = default;

    int Count() const { return int(_v.size()); }
    // Sets the count; new entries are value-initialised.
    void SetCount(int n) { _v.resize(n < 0 ? 0 : std::size_t(n)); }
    void ZeroCount() { _v.clear(); }
    void Resize(int n) { if (n > 0) _v.reserve(std::size_t(n)); }
    void Shrink() { _v.shrink_to_fit(); }

    // Appends n entries from el; returns the index of the first one.
    int Append(int n, const T* el, int allocExtra = 0) {
        const int at = Count();
        if (n > 0 && el) {
            const std::size_t need = _v.size() + std::size_t(n);
            if (allocExtra > 0 && need > _v.capacity())
                _v.reserve(std::max(need + std::size_t(allocExtra), 2 * _v.capacity()));
            _v.insert(_v.end(), el, el + n);
        }
        return at;
    }
    int Append(const T& el) { _v.push_back(el); return Count() - 1; }
    // Inserts n entries from el before position at (clamped to the table).
    int Insert(int at, int n, const T* el) {
        at = std::clamp(at, 0, Count());
        if (n > 0 && el)
            _v.insert(_v.begin() + at, el, el + n);
        return at;
    }
    // Removes num entries from start (clamped); returns the new count.
    int Delete(int start, int num) {
        if (start >= 0 && start < Count() && num > 0) {
            const int end = std::min(Count(), start + num);
            _v.erase(_v.begin() + start, _v.begin() + end);
        }
        return Count();
    }

    T& operator[](int i) { return _v[std::size_t(i)]; }
    const T& operator[](int i) const { return _v[std::size_t(i)]; }
    T* Addr(int i) { return _v.data() + i; }
    const T* Addr(int i) const { return _v.data() + i; }

    auto begin() { return _v.begin(); }
    auto end() { return _v.end(); }
    auto begin() const { return _v.begin(); }
    auto end() const { return _v.end(); }

private:
    std::vector<T> _v;
};
