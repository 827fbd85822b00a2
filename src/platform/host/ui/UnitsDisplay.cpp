/*
 * Formats distances in one process-wide display unit, held in an atomic so it can be set and read
 * from different threads, and converts lighting quantities from international units into the
 * selected system.
 */
#include "platform/host/ui/UnitsDisplay.h"

#include <atomic>
#include <cstdio>

#include "platform/host/MasterScale.h"

namespace {

std::atomic<int> gDisplayUnit{UNITS_METERS};

const char* unitWord(int unit) {
    switch (unit) {
    case UNITS_INCHES: return "\"";
    case UNITS_FEET: return "'";
    case UNITS_MILES: return "mi";
    case UNITS_MILLIMETERS: return "mm";
    case UNITS_CENTIMETERS: return "cm";
    case UNITS_METERS: return "m";
    case UNITS_KILOMETERS: return "km";
    default: return "";
    }
}

} // namespace

void SetDisplayUnit(int unitType) { gDisplayUnit.store(unitType); }
int GetDisplayUnit() { return gDisplayUnit.load(); }

std::string FormatUniverseValue(float value) {
    const int unit = gDisplayUnit.load();
    // A unit outside the table is neither scaled nor given a word: with -1, 2.5 becomes "2.500".
    const double shown = unit >= 0 && unit < NUM_UNIT_TYPES ? double(value) * GetMasterScale(unit) : double(value);
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f%s", shown, unitWord(unit));
    return text;
}

double ILightingUnits::ConvertIlluminanceFromInternational(double lx) const {
    return _system == International ? lx : ConvertIlluminanceToAmerican(lx);
}

double ILightingUnits::ConvertLuminanceFromInternational(double cdm2) const {
    // One square metre holds about 10.764 square feet, so 107.64 cd/m^2 becomes about 10 cd/ft^2.
    return _system == International ? cdm2 : cdm2 / kSquareFeetPerSquareMetre;
}
