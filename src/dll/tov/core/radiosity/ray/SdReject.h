// The filter part of every intersector: which faces a ray may hit. Callers
// set the fields between rays; casting never changes them.
#pragma once

namespace Xo {

class SdFace;
class SdObject;

struct SdReject {
    // Faces never hit (null: none). Callers set the first to the face a ray
    // starts on; the preshoot sets the second to the light's own face.
    SdFace* _rejectFace0 = nullptr;
    SdFace* _rejectFace1 = nullptr;
    // When set, only faces of this object are hit.
    SdObject* _restrictObject = nullptr;
    // Hits on the back side of a face are ignored.
    bool _rejectBackFaces = false;
};

} // namespace Xo
