/*
 * Packs the bits into 64-bit words and keeps the unused bits of the last word zero. Counting, the
 * any-bit test and equality work on whole words and depend on that, so code that fills or resizes
 * the words must end with maskTail.
 */
#pragma once
// Host bit array (face and vertex selections). Indices outside the array read
// as clear and are ignored on write.

#include <cstddef>
#include <cstdint>
#include <vector>

class BitArray {
public:
    BitArray() = default;
    explicit BitArray(int n) { SetSize(n); }

    int GetSize() const { return _size; }
    // Resizes; with save the existing bits are kept, otherwise all are cleared.
    void SetSize(int n, bool save = false) {
        if (n < 0)
            n = 0;
        if (!save)
            _words.assign(wordCount(n), 0);
        else
            _words.resize(wordCount(n), 0);
        _size = n;
        // Shrinking with save can leave old bits past the new end: going from 70 to 66 keeps both
        // words, and the mask clears bits 66 to 69.
        maskTail();
    }

    void Set(int i) { if (inRange(i)) _words[i >> 6] |= bit(i); }
    void Clear(int i) { if (inRange(i)) _words[i >> 6] &= ~bit(i); }
    void Set(int i, bool b) { b ? Set(i) : Clear(i); }
    void SetAll() { for (auto& w : _words) w = ~std::uint64_t(0); maskTail(); }
    void ClearAll() { for (auto& w : _words) w = 0; }

    bool operator[](int i) const { return inRange(i) && (_words[i >> 6] & bit(i)) != 0; }

    int NumberSet() const {
        int n = 0;
        for (auto w : _words)
            n += __builtin_popcountll(w);
        return n;
    }
    bool AnyBitSet() const {
        for (auto w : _words)
            if (w)
                return true;
        return false;
    }

    bool operator==(const BitArray& b) const { return _size == b._size && _words == b._words; }

private:
    static std::size_t wordCount(int n) { return (std::size_t(n) + 63) / 64; }
    static std::uint64_t bit(int i) { return std::uint64_t(1) << (i & 63); }
    bool inRange(int i) const { return i >= 0 && i < _size; }
    void maskTail() {
        // A multiple of 64 has no tail; masking there would wipe a full last word, and at size 0
        // there is no last word.
        if (_size & 63)
            _words.back() &= (std::uint64_t(1) << (_size & 63)) - 1;
    }

    std::vector<std::uint64_t> _words;
    int _size = 0;
};
