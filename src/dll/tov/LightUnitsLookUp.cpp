/*
 * Fetches the host's lighting-unit interface separately for two users and keeps each pointer in
 * its own variable; a getter returns null until the matching look-up has run and found the
 * interface.
 */
#include "dll/tov/LightUnitsLookUp.h"

#include "platform/host/CoreInterface.h"

namespace Xo {

namespace {

ILightingUnits* gToolLightUnits = nullptr;
ILightingUnits* gPaintLightUnits = nullptr;

ILightingUnits* lookUp() {
    return static_cast<ILightingUnits*>(GetCOREInterface()->GetInterface(LIGHTING_UNITS_INTERFACE));
}

} // namespace

ILightingUnits* GetAnalysisToolLightUnits() { return gToolLightUnits; }
ILightingUnits* GetLightPaintingLightUnits() { return gPaintLightUnits; }
void LookUpAnalysisToolLightUnits() { gToolLightUnits = lookUp(); }
void LookUpLightPaintingLightUnits() { gPaintLightUnits = lookUp(); }

} // namespace Xo
