// Writing a solved object back into its host mesh: the face-data channel
// callbacks the conversion and its inverse run over the mesh's face-data
// manager, and the element area of a flattened leaf.
#pragma once

#include <cstdint>

#include "platform/host/MeshFaceData.h"
#include "platform/host/Point3.h"

namespace Xo {

class SdObject;

// The channel creates count faces at position.
class FaceDataSetIncr : public IFaceDataChannelsEnumCallBack {
public:
    FaceDataSetIncr(std::uint32_t position, std::uint32_t count) : _position(position), _count(count) {}
    bool Proc(IFaceDataChannel* channel) override { return channel->FacesCreated(_position, _count); }

private:
    std::uint32_t _position, _count;
};

// The channel deletes count faces from position.
class FaceDataSetDecr : public IFaceDataChannelsEnumCallBack {
public:
    FaceDataSetDecr(std::uint32_t position, std::uint32_t count) : _position(position), _count(count) {}
    bool Proc(IFaceDataChannel* channel) override { return channel->FacesDeleted(_position, _count); }

private:
    std::uint32_t _position, _count;
};

// The channel copies the data of each scene face's source host face to every
// output face of the face's (pooled) leaves, appended from firstNewFace on.
class FaceDataSetCopy : public IFaceDataChannelsEnumCallBack {
public:
    FaceDataSetCopy(const SdObject& object, std::uint32_t firstNewFace) : _object(object), _first(firstNewFace) {}
    bool Proc(IFaceDataChannel* channel) override;

private:
    const SdObject& _object;
    std::uint32_t _first;
};

// The channel copies, for every face of a split flat object, the data of
// the face's first output face to its unsplit host face(s).
class FaceDataResetCopy : public IFaceDataChannelsEnumCallBack {
public:
    explicit FaceDataResetCopy(const SdObject& object) : _object(object) {}
    bool Proc(IFaceDataChannel* channel) override;

private:
    const SdObject& _object;
};

// Area of triangle p1 p2 p3, plus that of p1 p3 p4 when p4 is given; 0 when
// the normal is the zero vector or a triangle's area does not exceed the
// square of 1e-5 times the largest absolute coordinate of the points.
float sdElementArea(const Point3& normal, const Point3& p1, const Point3& p2, const Point3& p3, const Point3* p4);

} // namespace Xo
