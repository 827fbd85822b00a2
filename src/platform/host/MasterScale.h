#pragma once
// The scene's system unit: GetMasterScale(type) is the number of units of the
// given type in one system unit. Settable for tests; 1.0 for every type by default.

constexpr int UNITS_INCHES = 0;
constexpr int UNITS_FEET = 1;
constexpr int UNITS_MILES = 2;
constexpr int UNITS_MILLIMETERS = 3;
constexpr int UNITS_CENTIMETERS = 4;
constexpr int UNITS_METERS = 5;
constexpr int UNITS_KILOMETERS = 6;
constexpr int NUM_UNIT_TYPES = 7;

// Unknown unit types answer 1.0.
double GetMasterScale(int unitType);
// Ignored for unknown unit types.
void SetMasterScale(int unitType, double scale);
// Back to 1.0 for every type.
void ResetMasterScale();
