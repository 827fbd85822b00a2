// The shade context set up on a point of a scene face. It lives with the
// scene because it reads scene objects and faces.

#include "dll/tov/core/radiosity/scene/SdFace.h"
#include "dll/tov/core/radiosity/scene/SdObject.h"
#include "dll/tov/support/RadiosityShadeContext.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Mesh.h"

void RadiosityShadeContext::SetupFromFace(Xo::SdFace* face, std::uint32_t hostFace, float u, float v,
                                          const Point2& texCoord, const Point3& point, const Point3& faceNormal,
                                          const Point3& shadingNormal, std::uint8_t frontSide) {
    const Xo::SdObject* object = face->_object;
    Mesh* mesh = object->_meshPtr.get();
    // What maps kept of the previous point does not hold for this one.
    ReleaseMapCache();

    SetNode(object->_node);
    SetNodeID(int(object->_id));
    SetMesh(mesh);
    SetFaceNumber(int(hostFace));
    // A host face outside the mesh keeps material number 0.
    SetMtlNum(mesh && hostFace < std::uint32_t(mesh->getNumFaces()) ? int(mesh->faces[hostFace].getMatID()) : 0);

    // (u, v) locate the point on the host triangle; past the far edge the
    // point is the mirror image through its midpoint.
    float w = 1.0f - u - v;
    if (w < 0.0f) {
        w = -w;
        u = 1.0f - u;
        v = 1.0f - v;
    }
    SetBarycentricCoords(Point3(w, u, v));

    SetUVW(Point3(texCoord.x, texCoord.y, 0.0f), Point3());
    // Metres to host system units.
    const float s = 1.0f / float(GetMasterScale(UNITS_METERS));
    SetPoint(point * s);
    SetGeometricNormal(faceNormal);
    SetShadingNormal(shadingNormal);
    SetBackFace(frontSide == 0);

    SetObjectTM(&object->_transform);
    _cornerPositions = (face->_flags & Xo::SdFace::FaceMapped) && !object->_hostCornerPositions.empty()
                           ? object->_hostCornerPositions.data()
                           : nullptr;

    const Xo::GeAlignedBox3<float>& b = object->_bounds;
    if (b.isEmpty())
        SetObjectBox(Box3());
    else
        SetObjectBox(Box3(Point3(b[0].min, b[1].min, b[2].min) * s, Point3(b[0].max, b[1].max, b[2].max) * s));
    _boxConverted = false;
}
