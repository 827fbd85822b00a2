// Open-addressing map from 64-bit keys to 32-bit values, for the build's
// large lookups (edge linking, corner sharing) where node-based maps cost
// an allocation per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Xo {

class FlatHashMap {
public:
    static constexpr std::uint32_t None = 0xffffffffu;

    explicit FlatHashMap(std::size_t expected = 16) { rehash(expected * 2 + 16); }

    // The value stored under key, or None.
    std::uint32_t find(std::uint64_t key) const
    {
        for (std::size_t i = slot(key);; i = (i + 1) & _mask) {
            const Entry& e = _entries[i];
            if (e.value == None)
                return None;
            if (e.key == key)
                return e.value;
        }
    }
    // Stores value under key unless the key is present; returns the value now
    // stored under key.
    std::uint32_t insert(std::uint64_t key, std::uint32_t value)
    {
        if ((_size + 1) * 2 > _entries.size())
            rehash(_entries.size() * 2);
        for (std::size_t i = slot(key);; i = (i + 1) & _mask) {
            Entry& e = _entries[i];
            if (e.value == None) {
                e.key = key;
                e.value = value;
                ++_size;
                return value;
            }
            if (e.key == key)
                return e.value;
        }
    }
    // Stores value under key, replacing any value there.
    void set(std::uint64_t key, std::uint32_t value)
    {
        if ((_size + 1) * 2 > _entries.size())
            rehash(_entries.size() * 2);
        for (std::size_t i = slot(key);; i = (i + 1) & _mask) {
            Entry& e = _entries[i];
            if (e.value == None || e.key == key) {
                if (e.value == None)
                    ++_size;
                e.key = key;
                e.value = value;
                return;
            }
        }
    }
    std::size_t size() const { return _size; }

private:
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t value = None;
    };
    std::size_t slot(std::uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return std::size_t(key) & _mask;
    }
    void rehash(std::size_t capacity)
    {
        std::size_t n = 16;
        while (n < capacity)
            n *= 2;
        std::vector<Entry> old;
        old.swap(_entries);
        _entries.assign(n, Entry{});
        _mask = n - 1;
        _size = 0;
        for (const Entry& e : old)
            if (e.value != None)
                insert(e.key, e.value);
    }
    std::vector<Entry> _entries;
    std::size_t _mask = 0;
    std::size_t _size = 0;
};

}  // namespace Xo
