// Hand-made chunk records and save/load helpers for the persistence tests.
#pragma once

#include "platform/host/ChunkStream.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace XoTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One chunk in the stand-in host's format: u16 id, u64 length, payload.
inline Bytes chunk(std::uint16_t id, const Bytes& payload)
{
    // Bytes are written low first whatever the machine: id 0xB843 gives 43 B8, followed by eight
    // length bytes. The length counts the payload without this 10-byte header, so an empty payload
    // makes a 10-byte chunk.
    Bytes out;
    out.push_back(std::uint8_t(id));
    out.push_back(std::uint8_t(id >> 8));
    std::uint64_t len = payload.size();
    for (int i = 0; i < 8; ++i)
        out.push_back(std::uint8_t(len >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Copies the object's memory as it is, so T must be trivially copyable, and padding in a struct
// would end up in the record.
template <typename T>
Bytes raw(const T& v)
{
    Bytes out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

inline Bytes f32s(std::initializer_list<float> values)
{
    Bytes out;
    for (float v : values) {
        Bytes b = raw(v);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline Bytes text(const std::string& s, bool withNul = true)
{
    Bytes out(s.begin(), s.end());
    if (withNul)
        out.push_back(0);
    return out;
}

inline Bytes tagChunk(const std::string& tag) { return chunk(0xB842, text(tag)); }
inline Bytes surfPropRecord(const std::string& tag, const Bytes& fields) { return chunk(0x9444, cat({tagChunk(tag), fields})); }
inline Bytes distributionRecord(const std::string& tag, const Bytes& fields)
{
    return chunk(0xA534, cat({tagChunk(tag), fields}));
}
// The tag chunk takes 10 + 17 bytes and the field chunk 10 + 12, so the wrapper length is 49 and
// the whole record 59 bytes.
inline Bytes constantRecord(float r, float g, float b)
{
    return surfPropRecord("constantSurfProp", chunk(0xB843, f32s({r, g, b})));
}

} // namespace XoTest
