/*
 * Fills the meshing parameters from a parameter block or a saved record, writes them back and
 * compares them. Save and Load share the table from savedFields, which keeps their order and
 * widths alike. On both ways in, sizes pass through usableSize, so a zero, negative or non-finite
 * size never replaces the value a field already has.
 */
#include "dll/tov/MeshingParameters.h"

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

namespace Xo {

namespace {

// With inverted set, the block's "enabled" becomes the field's "disabled": 1 is stored as 0, and 0
// as 1. A failed GetValue leaves the field alone.
void readFlag(IParamBlock2* block, ParamID id, TimeValue t, std::uint8_t& field, bool inverted = false)
{
    int value = 0;
    Interval valid = FOREVER;
    if (!block->GetValue(id, t, value, valid)) return;
    field = std::uint8_t(((value != 0) != inverted) ? 1 : 0);
}

// The present value is the fallback, both when the read fails and when the size is unusable.
void readSize(IParamBlock2* block, ParamID id, TimeValue t, float& field)
{
    float value = 0.0f;
    Interval valid = FOREVER;
    if (!block->GetValue(id, t, value, valid)) return;
    field = MeshingParameters::usableSize(value, field);
}

void readFloat(IParamBlock2* block, ParamID id, TimeValue t, float& field)
{
    float value = 0.0f;
    Interval valid = FOREVER;
    if (block->GetValue(id, t, value, valid)) field = value;
}

// The fields a version adds read from the block; version 0 is the first two.
void readFromVersion(MeshingParameters& p, TimeValue t, IParamBlock2* block, int fromVersion)
{
    using namespace MeshingBlock;
    // A version 1 record already holds these two fields, so the block must not overwrite them. The
    // other eleven are read for either version.
    if (fromVersion < 1) {
        readFlag(block, MeshingEnabled, t, p.meshingDisabled, true);
        readSize(block, MeshingSize, t, p.meshingSize);
    }
    readFlag(block, UseAdaptiveMeshing, t, p.useAdaptiveMeshing);
    readSize(block, MinimumMeshSize, t, p.minimumMeshSize);
    readSize(block, InitialMeshSize, t, p.initialMeshSize);
    readFloat(block, ContrastThreshold, t, p.contrastThreshold);
    readFlag(block, IncludePointLights, t, p.includePointLights);
    readFlag(block, IncludeLinearLights, t, p.includeLinearLights);
    readFlag(block, IncludeAreaLights, t, p.includeAreaLights);
    readFlag(block, IncludeSelfEmittingLights, t, p.includeSelfEmittingLights);
    readFlag(block, ShootDirectLights, t, p.shootDirectLights);
    readFlag(block, IncludeSkylight, t, p.includeSkylight);
    readSize(block, MinimumSelfEmittingSize, t, p.minimumSelfEmittingSize);
}

// One field of the saved record: its address and width, with a flag for
// sizes (validated on load).
template <typename Byte> struct Field {
    Byte* at;
    ULONG size;
    bool isSize;
};

// The saved order; a version holds a prefix of it.
template <typename P, typename Byte = std::conditional_t<std::is_const_v<P>, const void, void>>
std::array<Field<Byte>, 13> savedFields(P& p)
{
    // This order and these widths are the file format. A new field belongs at the end, with a new
    // count in fieldCountOfVersion; moving one would make older records load into the wrong
    // fields.
    return {{
        {&p.meshingDisabled, 1, false},           {&p.meshingSize, 4, true},
        {&p.useAdaptiveMeshing, 1, false},        {&p.minimumMeshSize, 4, true},
        {&p.initialMeshSize, 4, true},            {&p.contrastThreshold, 4, false},
        {&p.includePointLights, 1, false},        {&p.includeLinearLights, 1, false},
        {&p.includeAreaLights, 1, false},         {&p.includeSelfEmittingLights, 1, false},
        {&p.shootDirectLights, 1, false},         {&p.includeSkylight, 1, false},
        {&p.minimumSelfEmittingSize, 4, true},
    }};
}

int fieldCountOfVersion(int version)
{
    // Indexed by version: 3 gives 9 fields, up to includeAreaLights. Versions above 5 are read as
    // 5, and those below 1 have no fields.
    static constexpr int counts[6] = {0, 2, 6, 9, 11, 13};
    if (version < 1) return 0;
    return counts[version > 5 ? 5 : version];
}

} // namespace

float MeshingParameters::usableSize(float size, float fallback)
{
    return (std::isfinite(size) && size > 0.0f) ? size : fallback;
}

void MeshingParameters::ReadFromParamBlock(TimeValue t, IParamBlock2* block)
{
    if (block) readFromVersion(*this, t, block, 0);
}

void MeshingParameters::ReadVersioned(TimeValue t, IParamBlock2* block, int version)
{
    // Version 0 reads all thirteen values and version 1 the last eleven; for any other version the
    // fields keep what they have.
    if (!block || (version != 0 && version != 1)) return;
    readFromVersion(*this, t, block, version);
}

IOResult MeshingParameters::Save(ISave* isave) const
{
    IOResult result = IO_OK;
    for (const auto& f : savedFields(*this)) {
        ULONG written = 0;
        const IOResult r = isave->Write(f.at, f.size, &written);
        // After an error the remaining fields are still written, but the first error is the one
        // returned. A short write counts as IO_ERROR.
        if (result != IO_OK) continue;
        if (r != IO_OK) result = r;
        else if (written != f.size) result = IO_ERROR;
    }
    return result;
}

// Stops at the first failed or short read; fields before it are already replaced. Fields beyond
// the version's count keep their values.
IOResult MeshingParameters::Load(ILoad* iload, int version)
{
    const auto fields = savedFields(*this);
    const int n = fieldCountOfVersion(version);
    for (int i = 0; i < n; ++i) {
        const auto& f = fields[std::size_t(i)];
        // Read into a buffer first, so that a size can be checked before it reaches the field.
        std::uint8_t bytes[4] = {0, 0, 0, 0};
        ULONG read = 0;
        const IOResult r = iload->Read(bytes, f.size, &read);
        if (r != IO_OK) return r;
        if (read != f.size) return IO_ERROR;
        if (f.isSize) {
            float value;
            std::memcpy(&value, bytes, 4);
            *static_cast<float*>(f.at) = usableSize(value, *static_cast<float*>(f.at));
        } else {
            std::memcpy(f.at, bytes, f.size);
        }
    }
    return IO_OK;
}

// Compares effect, not bytes: settings that are switched off do not count. With meshing disabled
// in both sets, sizes of 1 and 2 are equal.
bool MeshingParameters::operator==(const MeshingParameters& o) const
{
    // Loaded bytes may hold any value: flags compare as booleans.
    auto same = [](std::uint8_t a, std::uint8_t b) { return (a != 0) == (b != 0); };
    if (!same(meshingDisabled, o.meshingDisabled)) return false;
    if (!meshingDisabled) {
        if (meshingSize != o.meshingSize || !same(useAdaptiveMeshing, o.useAdaptiveMeshing)) return false;
        if (useAdaptiveMeshing && (minimumMeshSize != o.minimumMeshSize || initialMeshSize != o.initialMeshSize ||
                                   contrastThreshold != o.contrastThreshold))
            return false;
    }
    // The light switches matter only when both sets use a shooting mesh; if just one does, the
    // sets differ.
    const bool shoots = usesShootingMesh();
    if (shoots != o.usesShootingMesh()) return false;
    if (!shoots) return true;
    if (!same(includePointLights, o.includePointLights) || !same(includeAreaLights, o.includeAreaLights) ||
        !same(includeLinearLights, o.includeLinearLights) ||
        !same(includeSelfEmittingLights, o.includeSelfEmittingLights) || !same(includeSkylight, o.includeSkylight))
        return false;
    // The minimum size counts only while self-emitting lights are included; both sets agree on
    // that switch by now.
    return !includeSelfEmittingLights || minimumSelfEmittingSize == o.minimumSelfEmittingSize;
}

} // namespace Xo
