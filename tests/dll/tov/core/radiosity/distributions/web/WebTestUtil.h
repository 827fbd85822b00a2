// Small photometric webs and settings for the web distribution tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dll/tov/core/radiosity/distributions/WebDdf.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/Settings.h"
#include "platform/host/HostDirectories.h"
#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtPhotometricData.h"
#include "platform/lights/LtWeb.h"

namespace XoWebTest {

constexpr double kPi = 3.141592653589793;

inline std::vector<float> radians(const std::vector<double>& degrees) {
    std::vector<float> out;
    for (double d : degrees) out.push_back(float(d * kPi / 180.0));
    return out;
}

// Photometric data of the light library with one reference owned by the caller.
inline Xo::LtPhotometricDataImp* makeData(int symmetry, const std::vector<double>& verticalDeg,
                                          const std::vector<double>& horizontalDeg, std::vector<float> candelas,
                                          const std::string& name) {
    auto* data = new Xo::LtPhotometricDataImp();
    data->setGrid(symmetry, radians(verticalDeg), radians(horizontalDeg), std::move(candelas));
    data->setFileName(name, name);
    return data;
}

// A new web object of the light library (one reference owned by the caller)
// holding data (null: a web without data).
inline Xo::LtWeb* makeWeb(Xo::LtCastable* data) {
    Xo::LtCastablePtr<> component(Xo::ComponentManager::create(Xo::kLtWebObjectId));
    Xo::LtWeb* web = Xo::LtCastTo<Xo::LtWeb>(component.get(), Xo::kLtWebInterfaceId);
    if (data) web->setPhotometricData(data);
    return web;
}

// Web data of a web built from data; the data reference is released.
inline Xo::RCShdPtr<Xo::WebDdf::WebData> makeWebData(Xo::LtCastable* data) {
    Xo::LtCastablePtr<> own(data);
    return Xo::WebDdf::WebData::create(makeWeb(data));
}

// Candelas of f(vertical radians, horizontal radians) over a grid, one row
// of vertical values per horizontal angle.
template <class F>
std::vector<float> gridValues(const std::vector<double>& verticalDeg, const std::vector<double>& horizontalDeg, F f) {
    std::vector<float> out;
    for (double h : horizontalDeg)
        for (double v : verticalDeg) out.push_back(float(f(v * kPi / 180.0, h * kPi / 180.0)));
    return out;
}

inline std::vector<double> steps(double first, double last, double step) {
    std::vector<double> out;
    for (double a = first; a <= last + 1e-9; a += step) out.push_back(a);
    return out;
}

// The private settings file with the given lines under [PhotometricWebs]
// while alive; the defaults afterwards.
class WebSettings {
public:
    explicit WebSettings(const std::string& lines) {
        char pattern[] = "/tmp/xo_web_settings_XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        _dir = dir;
        std::ofstream(_dir + "/TavrinRadiosity.ini") << "[PhotometricWebs]\n" << lines << "\n";
        SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, _dir);
        ResetPluginIniPath();
    }
    ~WebSettings() {
        SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, "");
        ResetPluginIniPath();
        if (!_dir.empty()) {
            std::remove((_dir + "/TavrinRadiosity.ini").c_str());
            std::remove(_dir.c_str());
        }
    }
    WebSettings(const WebSettings&) = delete;
    WebSettings& operator=(const WebSettings&) = delete;

private:
    std::string _dir;
};

// The module handle set (so that its string table answers) on this thread.
class ModuleScope {
public:
    ModuleScope() : _old(GetModuleInstance()) { SetModuleInstance(&_token); }
    ~ModuleScope() { SetModuleInstance(_old); }

private:
    void* _old;
    int _token = 0;
};

// Replaces the light library's factory of a component kind while alive.
class FactoryScope {
public:
    FactoryScope(const Xo::LtId& id, Xo::ComponentManager::Factory factory)
        : _id(id), _old(Xo::ComponentManager::registerFactory(id, factory)) {}
    ~FactoryScope() { Xo::ComponentManager::registerFactory(_id, _old); }

private:
    Xo::LtId _id;
    Xo::ComponentManager::Factory _old;
};

// Relative rounding bound of the sampler fill's integral for a web of
// constant intensity: the fill adds every sample's share to one
// single-precision total, and a recursive sum of N positive terms is off by
// at most about N units of 2^-24 in relative terms. A cell takes
// max(ceil(100 x its share of the cells' area x cell count), minimum samples)
// samples, at most 100 + minimum + 1 on average; a few more roundings turn the
// total into the integral.
inline double fillRoundingBound(const Xo::HistogramSphericalSectorDst<float>& sampler, int minimumSamples = 5) {
    const double cells = double(sampler.getNbBands()) * sampler.getNbSectors();
    return (cells * (100.0 + minimumSamples + 1.0) + 8.0) * std::ldexp(1.0, -24);
}

inline std::string exampleWeb(const std::string& name) { return std::string(XO_EXAMPLE_WEBS_DIR) + "/" + name; }

} // namespace XoWebTest
