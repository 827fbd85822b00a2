/*
 * A table of distances keyed by section and key, with one switch that selects the metric or the
 * inch value for all of them. Values are stored as registered and converted at read time, so a
 * later change of the switch or the system unit affects the next read.
 */
#include "platform/host/DistanceDefaults.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/host/MasterScale.h"

namespace {

struct Defaults {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::pair<float, float>> values;
    bool metric = false;
};

Defaults& defaults() {
    static Defaults d;
    return d;
}

} // namespace

void RegisterDistanceDefault(const std::string& section, const std::string& key, float inches, float metres) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> guard(d.mutex);
    // Registering the same section and key again overwrites both values.
    d.values[{section, key}] = {inches, metres};
}

float GetDistanceDefault(const std::string& section, const std::string& key) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> guard(d.mutex);
    auto it = d.values.find({section, key});
    if (it == d.values.end()) return 0.0f;
    // GetMasterScale(type): units of that type in one system unit.
    if (d.metric) return float(double(it->second.second) / GetMasterScale(UNITS_METERS));
    // If one system unit is a foot, the scale is 12 inches, so a default of 24 inches answers 24 /
    // 12 = 2.
    return float(double(it->second.first) / GetMasterScale(UNITS_INCHES));
}

void SetMetricDistanceDefaults(bool metric) {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> guard(d.mutex);
    d.metric = metric;
}

bool GetMetricDistanceDefaults() {
    Defaults& d = defaults();
    std::lock_guard<std::mutex> guard(d.mutex);
    return d.metric;
}
