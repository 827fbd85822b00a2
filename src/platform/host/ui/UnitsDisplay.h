// How the host shows quantities: distances in the user's display unit
// (FormatUniverseValue), and the lighting-unit interface that shows
// illuminance and luminance in the international or the American system.
#pragma once

#include <string>

#include "platform/host/HostIds.h"

// The display unit (a unit type of GetMasterScale, or -1 for generic units
// shown without a unit word).
void SetDisplayUnit(int unitType);
int GetDisplayUnit();
// A distance in system units as the user sees it: "%.3f" and the unit word
// ("m", "cm", "mm", "km", "'" for feet, "\"" for inches; none for generic).
std::string FormatUniverseValue(float value);

inline constexpr Interface_ID LIGHTING_UNITS_INTERFACE(0x7246dc, 0x4384dc);

class ILightingUnits : public BaseInterface {
public:
    // 0 the American system (fc, cd/ft^2), 1 the international (lx, cd/m^2).
    enum System { American = 0, International = 1 };
    Interface_ID GetID() const override { return LIGHTING_UNITS_INTERFACE; }
    System GetUnitSystem() const { return _system; }
    void SetUnitSystem(System system) { _system = system; }
    const char* GetIlluminanceUnits() const { return _system == International ? "lx" : "fc"; }
    const char* GetLuminanceUnits() const { return _system == International ? "cd/m^2" : "cd/ft^2"; }
    // From lx and cd/m^2 into the current system.
    double ConvertIlluminanceFromInternational(double lx) const;
    double ConvertLuminanceFromInternational(double cdm2) const;
    // An illuminance held in one system into the other.
    double ConvertIlluminanceToAmerican(double lx) const { return lx / kSquareFeetPerSquareMetre; }
    double ConvertIlluminanceToInternational(double fc) const { return fc * kSquareFeetPerSquareMetre; }

    static constexpr double kSquareFeetPerSquareMetre = 10.763910416709722;

private:
    System _system = International;
};
