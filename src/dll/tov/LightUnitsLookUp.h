// The host's lighting-unit interface as the lighting-analysis tool and the
// light-painting rollout looked it up when the module initialised (null
// when the host does not offer it).
#pragma once

#include "platform/host/ui/UnitsDisplay.h"

namespace Xo {

ILightingUnits* GetAnalysisToolLightUnits();
ILightingUnits* GetLightPaintingLightUnits();
void LookUpAnalysisToolLightUnits();
void LookUpLightPaintingLightUnits();

} // namespace Xo
