#pragma once
// Distance defaults registered by plug-ins under a section and key, each in
// inches and in metres. A read answers the metre value when the host uses
// metric defaults, else the inch value, converted into the system unit.

#include <string>

void RegisterDistanceDefault(const std::string& section, const std::string& key, float inches, float metres);
// 0 for a key never registered.
float GetDistanceDefault(const std::string& section, const std::string& key);
// Whether the host picks metric defaults (settable for tests).
void SetMetricDistanceDefaults(bool metric);
bool GetMetricDistanceDefaults();
