/*
 * Sorts a host node into light, renderable geometry or neither, testing for a light before
 * renderability, so an unrenderable light still counts as Light.
 */
#include "dll/tov/RadiositySceneConversion.h"

#include "platform/host/HostIds.h"
#include "platform/host/INode.h"
#include "platform/host/Object.h"

namespace Xo {

int RadiositySceneConversion::ClassifyNode(INode* node) {
    if (!node) return NotRelevant;
    Object* object = node->GetObjectRef();
    if (!object) return NotRelevant;
    if (object->SuperClassID() == LIGHT_CLASS_ID) return Light;
    return node->Renderable() && object->IsRenderable() ? Geometry : NotRelevant;
}

} // namespace Xo
