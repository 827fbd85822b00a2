/*
 * Stores specified normals in one array that face corners refer to by id, with one explicit bit
 * per normal. The array and the bits are indexed alike, so they are resized together.
 */
#include "platform/host/MeshNormalSpec.h"

#include <new>

bool MeshNormalSpec::SetNumFaces(int n)
{
    if (n < 0)
        return false;
    try {
        _faces.resize(std::size_t(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool MeshNormalSpec::SetNumNormals(int n)
{
    if (n < 0)
        return false;
    try {
        _normals.resize(std::size_t(n));
        _explicit.SetSize(n, true);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Point3 MeshNormalSpec::GetNormal(int face, int corner) const
{
    if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2)
        return Point3();
    const int id = _faces[std::size_t(face)].GetNormalID(corner);
    // A corner never given a normal holds id -1 and ends here.
    if (id < 0 || id >= GetNumNormals())
        return Point3();
    return _normals[std::size_t(id)];
}

void MeshNormalSpec::SetNormal(int face, int corner, const Point3& n)
{
    if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2)
        return;
    // The old count is the new index: with 4 normals, the new one gets id 4. The corner's previous
    // normal stays, since other corners may use it.
    const int id = GetNumNormals();
    SetNumNormals(id + 1);
    _normals[std::size_t(id)] = n;
    _explicit.Set(id);
    _faces[std::size_t(face)].SetNormalID(corner, id);
    _faces[std::size_t(face)].SetSpecified(corner);
}

void MeshNormalSpec::Clear()
{
    _faces.clear();
    ClearNormals();
}
