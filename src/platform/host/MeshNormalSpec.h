#pragma once
// Specified (user-set) normals of a mesh: per face three normal ids into a
// normal array, and which of the three corners are specified.

#include <cstdint>
#include <vector>

#include "platform/host/BitArray.h"
#include "platform/host/Point3.h"

class MeshNormalFace {
public:
    int GetNormalID(int corner) const { return _id[corner]; }
    void SetNormalID(int corner, int id) { _id[corner] = id; }
    const int* GetNormalIDArray() const { return _id; }

    // Bit k: corner k is specified.
    std::uint8_t GetSpecifiedFlags() const { return _specified; }
    void SetSpecifiedFlags(std::uint8_t flags) { _specified = std::uint8_t(flags & 7); }
    bool GetSpecified(int corner) const { return (_specified >> corner) & 1; }
    void SetSpecified(int corner, bool value = true) {
        if (value)
            _specified = std::uint8_t(_specified | (1 << corner));
        else
            _specified = std::uint8_t(_specified & ~(1 << corner));
    }
    void SpecifyAll(bool value = true) { _specified = value ? 7 : 0; }
    void Clear() { _id[0] = _id[1] = _id[2] = -1; _specified = 0; }

    bool operator==(const MeshNormalFace&) const = default;

private:
    int _id[3] = {-1, -1, -1};
    std::uint8_t _specified = 0;
};

class MeshNormalSpec {
public:
    int GetNumFaces() const { return int(_faces.size()); }
    // Resizes the face array keeping existing faces (new faces unspecified).
    bool SetNumFaces(int n);
    int GetNumNormals() const { return int(_normals.size()); }
    // Resizes the normal array keeping existing normals (new ones zero, not explicit).
    bool SetNumNormals(int n);

    MeshNormalFace& Face(int i) { return _faces[std::size_t(i)]; }
    const MeshNormalFace& Face(int i) const { return _faces[std::size_t(i)]; }
    Point3& Normal(int i) { return _normals[std::size_t(i)]; }
    const Point3& Normal(int i) const { return _normals[std::size_t(i)]; }

    // The normal at a face corner; zero when the face or its normal id is out of range.
    Point3 GetNormal(int face, int corner) const;
    // Sets the corner to a new normal, appended to the array, and marks it specified and explicit.
    void SetNormal(int face, int corner, const Point3& n);

    bool GetNormalExplicit(int i) const { return _explicit[i]; }
    void SetNormalExplicit(int i, bool value) { _explicit.Set(i, value); }
    void SetAllExplicit(bool value = true) { value ? _explicit.SetAll() : _explicit.ClearAll(); }

    // Whether there are faces or normals.
    bool IsEmpty() const { return _faces.empty() && _normals.empty(); }
    // Drops every face and normal.
    void Clear();
    void ClearNormals() { _normals.clear(); _explicit.SetSize(0); }

    bool operator==(const MeshNormalSpec&) const = default;

private:
    std::vector<MeshNormalFace> _faces;
    std::vector<Point3> _normals;
    BitArray _explicit;
};
