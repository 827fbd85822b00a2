// The face writer of the write-back: host faces in the output order, with
// their smoothing groups, material IDs, edge visibility, selection and
// face data.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dll/tov/meshing/CDTRecords.h"
#include "platform/host/BitArray.h"
#include "platform/host/Mesh.h"
#include "platform/host/MeshFaceData.h"

namespace Xo {

// Output index and shared edge (2 for a lone triangle) of every face record,
// -1 for an excluded one: lone triangles first, then each pair as two
// consecutive faces.
struct CDTOutputOrder {
    std::vector<std::int32_t> index;
    std::vector<std::uint8_t> shared;
    std::uint32_t count = 0;
    // Output corner of a record's corner i: the shared edge becomes the third.
    int corner(std::size_t face, int i) const { return (i + 2 - shared[face]) % 3; }
};

// Makes every face-data channel create count faces at its end, and notes
// each channel with the position its new faces start at.
class FaceDataSetIncr : public IFaceDataChannelsEnumCallBack {
public:
    explicit FaceDataSetIncr(std::uint32_t count) : _count(count) {}
    bool Proc(IFaceDataChannel* channel) override;
    const std::vector<std::pair<IFaceDataChannel*, std::uint32_t>>& channels() const { return _channels; }

private:
    std::uint32_t _count;
    std::vector<std::pair<IFaceDataChannel*, std::uint32_t>> _channels;
};

// Makes every channel delete count faces from position.
class FaceDataSetDecr : public IFaceDataChannelsEnumCallBack {
public:
    FaceDataSetDecr(std::uint32_t position, std::uint32_t count) : _position(position), _count(count) {}
    bool Proc(IFaceDataChannel* channel) override;

private:
    std::uint32_t _position, _count;
};

class ConvertFaces {
public:
    ConvertFaces(Mesh& mesh, PagedPool<CDTFace>& faces, const CDTOutputOrder& order, bool pairTriangles,
                 bool allEdgesVisible);

    void WriteFaces();

private:
    void WriteFace(const CDTFace& record, std::int32_t j, int k);

    Mesh& _mesh;
    PagedPool<CDTFace>& _faces;
    const CDTOutputOrder& _order;
    std::vector<Face> _oldFaces;
    BitArray _oldSelection;
    // Channels holding old and new faces side by side, with where the new start.
    std::vector<std::pair<IFaceDataChannel*, std::uint32_t>> _channels;
    bool _pairTriangles, _allEdgesVisible;
};

}  // namespace Xo
