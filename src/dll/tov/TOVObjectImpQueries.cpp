// The effect's point queries: a point of a host face of a node, answered by
// the solution's query along the face's normal.
#include "dll/tov/TOVObjectImp.h"

#include "dll/tov/ui/LightingStatisticsTool.h"

namespace Xo {

namespace {

// Runs the query; false when any input is missing or nothing is found.
bool queryAt(RadiositySolution& solution, INode* node, const float* point, const float* v0, const float* v1,
             const float* v2, PointLighting& hit) {
    if (!point || !v0 || !v1 || !v2) return false;
    const GePoint3<float> corners[3] = {GePoint3<float>(v0[0], v0[1], v0[2]), GePoint3<float>(v1[0], v1[1], v1[2]),
                                        GePoint3<float>(v2[0], v2[1], v2[2])};
    return solution.QueryPointOnFace(node, GePoint3<float>(point[0], point[1], point[2]), corners, hit);
}

} // namespace

#define XO_POINT_QUERY(Name, field)                                                                    \
    bool TOVObjectImp::Name(float* result, INode* node, const float* point, const float* v0, const float* v1, \
                            const float* v2) {                                                         \
        PointLighting hit;                                                                             \
        if (!queryAt(_solution, node, point, v0, v1, v2, hit)) return false;                           \
        if (result) *result = hit.field;                                                               \
        return true;                                                                                   \
    }
XO_POINT_QUERY(GetPointIlluminance, illuminance)
XO_POINT_QUERY(GetPointLuminance, luminance)
XO_POINT_QUERY(GetPointReflectance, reflectance)
XO_POINT_QUERY(GetPointTransmittance, transmittance)
#undef XO_POINT_QUERY

bool TOVObjectImp::ShowLightingStatistics() { return LightingStatisticsTool::Instance().Begin(&_solution); }
void TOVObjectImp::AbortLightingStatistics() { LightingStatisticsTool::Instance().End(); }

} // namespace Xo
