#pragma once
// Lights of a scene file: standard omni, spot and directional lights,
// photometric lights (isotropic, spot, diffuse or web; point, line,
// rectangle or given shape points) and sky lights.
//
// Intensities may be given in physical units. A standard light's host value
// is a multiplier that the solution multiplies by the exposure control's
// physical scale S (1500 without one): an omni or spot of I cd is stored as
// I / S, of P lm as the candelas that send out P lm; a directional light of
// E lx as E / S (as E when its flux does not follow the exposure). A
// photometric light stores its flux in lm: I cd become 4 pi I lm
// (isotropic), pi I lm (diffuse) or the spot lobe's flux; a web light's
// flux is given in lm.

#include <memory>

#include "platform/host/Object.h"

class JsonRef;
class SceneFiles;

// Spot lobe of the light conversion: exponent ln 0.5 / ln cos(hotspot / 2)
// and flux per candela 2 pi / (e + 1) (1 - cos(falloff / 2)^(e + 1)), cone
// angles full and in degrees.
double SpotExponent(double hotspotDegrees);
double SpotLumensPerCandela(double hotspotDegrees, double falloffDegrees);

// physicalScale: the exposure's, 1500 without an exposure control.
std::shared_ptr<Object> ReadLight(const JsonRef& v, const SceneFiles& files, double physicalScale);
