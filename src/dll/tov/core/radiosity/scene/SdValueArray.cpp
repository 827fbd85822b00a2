// The object's flat value array (_values) and the light painted onto it, and
// the value evaluators of flat leaves.
//
// Layout: with S = _nbValueSets, vertex v, value set s and side b are at
// v x 2S + (b = back ? S : 0) + s on an object with two-sided faces, else at
// v x S + s (one side). The leaf values follow the vertex values.

#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdLightPaint.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/core/radiosity/scene/SdShootingNode.h"
#include "dll/tov/core/radiosity/scene/SdValueArray.h"

namespace Xo {

namespace {

using Spectrum = CoSpectrumT<float>;

constexpr int kQuadChildCorners[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};
constexpr int kTriangleChildCorners[4][3] = {{0, 4, 6}, {4, 1, 5}, {6, 5, 2}, {5, 6, 4}};

// Index of the set-0 triple of a vertex side; false when it is outside the
// array or names a side the object does not keep.
bool vertexSideIndex(const SdObject& object, std::uint32_t vertex, bool back, std::size_t& at) {
    const std::size_t S = object._nbValueSets;
    if (back && !object.hasTwoSidedFaces()) return false;
    at = object.hasTwoSidedFaces() ? std::size_t(vertex) * 2 * S + (back ? S : 0) : std::size_t(vertex) * S;
    return S > 0 && at + std::min<std::size_t>(S, 2) <= object._values.size();
}

// Scales value sets 0 and 1 of one vertex side (set 2 is never painted).
void paintVertexSide(SdObject& object, std::size_t at, float amount) {
    sdScaleByPaint(object._values[at], amount);
    if (object._nbValueSets >= 2) sdScaleByPaint(object._values[at + 1], amount);
}

} // namespace

void sdScaleByPaint(Spectrum& value, float amount) {
    const float sum = value.r + value.g + value.b;
    if (sum > 0.0f) {
        float f = (sum + amount) / sum;
        if (!(f >= 0.0f)) f = 0.0f;
        value *= f;
        return;
    }
    const float c = amount > 0.0f ? amount * 0.33333334f : 0.0f;
    value = Spectrum(c, c, c);
}

// ---------------------------------------------------------------- the array

std::size_t SdObject::getValueArraySize() const {
    const std::uint64_t leaves = (_flags & NoFaces) ? 0 : _nbLeaves;
    const std::uint64_t sides = hasTwoSidedFaces() ? 2 : 1;
    return std::size_t((std::uint64_t(_nbVertexIds) + leaves) * sides * _nbValueSets);
}

void SdObject::allocateValueArray() {
    if (!_values.empty()) return;
    const std::size_t count = getValueArraySize();
    if (count > _values.max_size()) throw std::bad_alloc();
    try {
        _values.assign(count, Spectrum());
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
}

// ---------------------------------------------------------------- light paint

bool SdObject::paintLight(float amount, std::uint32_t vertex, bool backSide) {
    // Keys are only meaningful for the numbering the records were made for.
    const std::uint32_t n = _lightPaintVertexCount;
    if (n == 0 || n != _nbVertexIds || vertex >= n) return false;
    if (backSide && !hasTwoSidedFaces()) return false;
    const std::uint32_t key = vertex + (backSide ? n : 0);
    SdLightPaint paint(_lightPaint, n);
    const float total = paint.lookup(key) + amount;
    if (!paint.paint(key, key, &total)) return false;
    std::size_t at;
    if (!_values.empty() && vertexSideIndex(*this, vertex, backSide, at)) paintVertexSide(*this, at, amount);
    return true;
}

void SdObject::applyLightPaint() {
    if (_values.empty() || _lightPaint.empty()) return;
    const std::uint64_t n = _nbVertexIds;
    for (const auto& entry : _lightPaint) {
        const SdLightPaintRecord& r = entry.second;
        for (std::uint32_t key = std::max(r.first, r.base); key < r.last && key < r.end; ++key) {
            const std::size_t offset = key - r.base;
            if (offset >= r.values.size()) break;
            const bool back = key >= n;
            if (back && key >= 2 * n) break;
            const std::uint32_t vertex = std::uint32_t(back ? key - n : key);
            std::size_t at;
            if (vertexSideIndex(*this, vertex, back, at)) paintVertexSide(*this, at, r.values[offset]);
        }
    }
}

// ---------------------------------------------------------------- flat leaf values

SdFlatNode::Spectrum SdFlatNode::getVertexValue(const SdFlatNode* node, std::uint32_t vertexId, int set, bool back) {
    const SdObject* object = node->_face ? node->_face->_object : nullptr;
    if (!object) return Spectrum();
    const std::size_t S = object->_nbValueSets;
    if (set < 0 || std::size_t(set) >= S) return Spectrum();
    const std::size_t at = object->hasTwoSidedFaces()
                               ? std::size_t(vertexId) * 2 * S + (back ? S : 0) + std::size_t(set)
                               : std::size_t(vertexId) * S + std::size_t(set);
    return at < object->_values.size() ? object->_values[at] : Spectrum();
}

int SdFlatNode::getTriangleValues(const SdFlatNode* node, int quarter, int set, bool back, Spectrum values[4]) {
    const bool triangle = node->isTriangle();
    const int n = triangle ? 3 : 4;
    Spectrum all[9];
    for (int k = 0; k < n; ++k) all[k] = getVertexValue(node, node->_vertexIds[k], set, back);
    const unsigned mask = node->_flags & SplitEdgeMask;
    if (mask == 0) {
        for (int k = 0; k < n; ++k) values[k] = all[k];
        return n;
    }
    for (int e = 0; e < n; ++e)
        all[4 + e] = (mask & (1u << e)) ? getVertexValue(node, node->_midVertexIds[e], set, back)
                                        : (all[e] + all[next(e, triangle)]) * 0.5f;
    if (!triangle) all[8] = (all[4] + all[5] + all[6] + all[7]) * 0.25f;
    const int q = quarter & 3;
    for (int k = 0; k < n; ++k) values[k] = all[triangle ? kTriangleChildCorners[q][k] : kQuadChildCorners[q][k]];
    return n;
}

SdFlatNode::Spectrum SdFlatNode::evalValue(const SdFlatNode* node, float u, float v, int set, bool back) {
    if (node->isPooled()) return Spectrum();
    const SdShootingNode* at = node;
    while (!at->isLeaf()) {
        const int child = at->isTriangle() ? locateChildInTriangle(u, v) : locateChildInQuad(u, v);
        at = getChild(at, child);
        if (!at) return Spectrum();
    }
    const SdFlatNode* leaf = static_cast<const SdFlatNode*>(at);
    const int quarter = locateSubTriangle(leaf, u, v);
    Spectrum c[4];
    return sdBlendCorners(getTriangleValues(leaf, quarter, set, back, c) == 3, c, u, v);
}

} // namespace Xo
