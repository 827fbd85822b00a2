// What the solution remembers of every host node that took part in the last
// scene build: an object record per geometry node, a light record per light
// node, both keyed by the node.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/host/Interval.h"

class INode;
class Mtl;
class Object;

namespace Xo {

class SdLight;
class SdObject;

// Invalid-flag bits of records and of the solution.
inline constexpr std::uint8_t InvalidGeometry = 1;
inline constexpr std::uint8_t InvalidMaterial = 2;
inline constexpr std::uint8_t InvalidLight = 4;

struct ObjectRecord {
    // State bits.
    static constexpr std::uint8_t DisplayUpdate = 0x1;
    static constexpr std::uint8_t AdaptiveMeshing = 0x2;

    SdObject* sceneObject = nullptr;  // points back at the node
    std::int32_t index = -1;          // in the scene at the last build
    Object* objectRef = nullptr;      // the node's object at the last build
    Interval validity = NEVER;
    std::uint8_t invalidFlags = 0;
    std::uint8_t stateFlags = 0;
    Mtl* material = nullptr;          // held through the effect's node references
    const void* nodeRef = nullptr;    // the node's second reference, held the same way
    float meshingSize = 40.0f;
    float initialMeshSize = 80.0f;
    float minimumMeshSize = 4.0f;
    float contrastThreshold = 0.75f;
};

struct LightRecord {
    SdLight* sceneLight = nullptr;
    std::int32_t index = -1;
    Object* objectRef = nullptr;
    Interval validity = NEVER;
    std::uint16_t kind = 16;        // classification kept for light updates
    std::uint8_t invalidFlags = 0;
    std::uint8_t stateFlags = 0;
    std::uint16_t secondKind = 16;
};

using ObjectRecordMap = std::unordered_map<INode*, ObjectRecord>;
using LightRecordMap = std::unordered_map<INode*, LightRecord>;
// Map entries keep their address while other entries come and go.
using ObjectRecordEntry = ObjectRecordMap::value_type;

} // namespace Xo
