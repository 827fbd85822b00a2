/*
 * Describes the radiosity effect class to the host and creates its objects, turning an allocation
 * failure into null.
 */
#include "dll/tov/RadiosityClassDesc.h"

#include <new>

#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/TOVObjectImp.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"

namespace Xo {

void* RadiosityClassDesc::Create(bool loading) {
    try {
        // The cast fixes which base address the void pointer carries, so a caller must cast it
        // back to RadiosityEffect.
        return static_cast<RadiosityEffect*>(new TOVObjectImp(loading));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const char* RadiosityClassDesc::ClassName() { return LoadResourceString(1); }
SClass_ID RadiosityClassDesc::SuperClassID() { return RADIOSITY_CLASS_ID; }
Class_ID RadiosityClassDesc::ClassID() { return RADIOSITY_EFFECT_CLASS_ID; }
void* RadiosityClassDesc::HInstance() { return GetModuleInstance(); }

} // namespace Xo
