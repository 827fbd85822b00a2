#include "dll/tov/meshing/ConvertFaces.h"

namespace Xo {

bool FaceDataSetIncr::Proc(IFaceDataChannel* channel)
{
    // New faces go after whatever the channel holds, so that its old data
    // stays readable until every copy is made.
    const std::uint32_t at = channel->Count();
    if (channel->FacesCreated(at, _count))
        _channels.emplace_back(channel, at);
    return true;
}

bool FaceDataSetDecr::Proc(IFaceDataChannel* channel)
{
    channel->FacesDeleted(_position, _count);
    return true;
}

ConvertFaces::ConvertFaces(Mesh& mesh, PagedPool<CDTFace>& faces, const CDTOutputOrder& order, bool pairTriangles,
                           bool allEdgesVisible)
    : _mesh(mesh), _faces(faces), _order(order), _pairTriangles(pairTriangles), _allEdgesVisible(allEdgesVisible)
{
}

void ConvertFaces::WriteFaces()
{
    _oldFaces = std::move(_mesh.faces);
    _oldSelection = _mesh.faceSel;
    _mesh.faces.clear();
    _mesh.setNumFaces(int(_order.count), false);
    _mesh.faceSel.ClearAll();

    // Face data goes by create, copy, delete whenever a channel exists, so
    // that no copy overwrites data still to be read and none writes past a
    // channel's count.
    IFaceDataMgr* mgr = _mesh.GetFaceDataMgr();
    if (mgr && mgr->NumFaceDataChans() > 0) {
        FaceDataSetIncr incr(_order.count);
        mgr->EnumFaceDataChans(incr);
        _channels = incr.channels();
    }
    for (std::size_t i = 0; i < _faces.size(); ++i)
        if (_order.index[i] >= 0)
            WriteFace(_faces[i], _order.index[i], _order.shared[i]);
    for (auto& [channel, offset] : _channels) {
        FaceDataSetDecr decr(0, offset);
        decr.Proc(channel);
    }
}

void ConvertFaces::WriteFace(const CDTFace& f, std::int32_t j, int k)
{
    const std::uint32_t h = f.hostFace;
    Face& out = _mesh.faces[std::size_t(j)];
    if (h < _oldFaces.size()) {
        out.smGroup = _oldFaces[h].smGroup;
        out.flags = _oldFaces[h].flags;
    }
    const std::size_t record = f.index;
    for (int c = 0; c < 3; ++c)
        out.v[_order.corner(record, c)] = std::uint32_t(f.v[c]->outputSlot);
    for (int e = 0; e < 3; ++e) {
        bool visible;
        if (_pairTriangles)
            visible = !(f.pairEdge() == e && k == e);
        else
            visible = _allEdgesVisible || f.constrained(e);
        out.setEdgeVis(_order.corner(record, e), visible);
    }
    for (auto& [channel, offset] : _channels)
        if (h < offset)
            channel->FaceCopied(h, offset + std::uint32_t(j));
    _mesh.faceSel.Set(j, _oldSelection[int(h)]);
}

}  // namespace Xo
