// Helpers of the photometric web tests: temporary files, small photometric
// files built from a function, reading them into web objects, and the
// quadrature of a web's intensity over the sphere.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/lights/ComponentManager.h"
#include "platform/lights/LtCastablePtr.h"
#include "platform/lights/LtWeb.h"

namespace XoWebTest {

using namespace Xo;
constexpr double kPi = std::numbers::pi;

inline double deg(double d) { return d * kPi / 180.0; }

// A fresh directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        _path = std::filesystem::temp_directory_path() /
                ("xo_web_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    std::string path() const { return _path.string(); }
    std::string write(const std::string& name, const std::string& text) const {
        const auto p = _path / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << text;
        return p.string();
    }

private:
    std::filesystem::path _path;
};

// A type C file in the 2002 edition: the candela value at (v, h) in degrees
// is f(v, h).
struct IesSpec {
    std::string header = "IESNA:LM-63-2002\n[TEST] unit\n[MANUFAC] xo\n";
    std::string tilt = "TILT=NONE\n";
    std::vector<double> vertical{0, 45, 90, 135, 180};
    std::vector<double> horizontal{0};
    std::function<double(double, double)> f = [](double, double) { return 100.0; };
    double multiplier = 1.0;
    double ballast = 1.0;
    double ballastLamp = 1.0;
    int type = 1;

    std::string text() const {
        std::ostringstream s;
        s.precision(10);
        s << header << tilt;
        s << "1 -1 " << multiplier << ' ' << vertical.size() << ' ' << horizontal.size() << ' ' << type
          << " 2 0.1 0.2 0\n";
        s << ballast << ' ' << ballastLamp << " 50\n";
        for (double v : vertical) s << v << ' ';
        s << '\n';
        for (double h : horizontal) s << h << ' ';
        s << '\n';
        for (double h : horizontal) {
            for (double v : vertical) s << f(v, h) << ' ';
            s << '\n';
        }
        return s.str();
    }
};

struct ReadResult {
    LtCastablePtr<LtWeb> web;
    LtCastablePtr<LtPhotometricData> data;
};

inline LtCastablePtr<LtWebReader> makeReader() {
    LtCastablePtr<> component(ComponentManager::create(kLtWebReaderId));
    EXPECT_TRUE(component);
    return LtCastablePtr<LtWebReader>(LtCastTo<LtWebReader>(component.get(), kLtWebReaderInterfaceId));
}

// Reads a file through the reader component and hands the data to a new
// web object, as the web loader does.
inline ReadResult readWeb(const std::string& path, const char* dirs = nullptr) {
    bool found = false;
    LtCastablePtr<> data(makeReader()->read(path.c_str(), dirs, found));
    EXPECT_TRUE(found) << path;
    ReadResult r;
    if (!data) {
        ADD_FAILURE() << "no data for " << path;
        return r;
    }
    LtCastablePtr<> object(ComponentManager::create(kLtWebObjectId));
    r.web.reset(LtCastTo<LtWeb>(object.get(), kLtWebInterfaceId));
    r.web->setPhotometricData(data.get());
    r.data.reset(LtCastTo<LtPhotometricData>(data.get(), kLtPhotometricDataInterfaceId));
    return r;
}

inline ReadResult readText(const TempDir& dir, const std::string& text, const std::string& name = "web.ies") {
    return readWeb(dir.write(name, text));
}

// Integral over the sphere of an intensity given per direction: midpoint
// rule in cos(v) and h.
inline double functionFlux(const std::function<double(const GeVector3<double>&)>& f, int nCos, int nH) {
    double sum = 0.0;
    for (int i = 0; i < nCos; ++i) {
        const double u = -1.0 + (i + 0.5) * 2.0 / nCos;
        const double s = std::sqrt(1.0 - u * u);
        for (int j = 0; j < nH; ++j) {
            const double h = (j + 0.5) * 2.0 * kPi / nH;
            sum += f(GeVector3<double>(s * std::cos(h), s * std::sin(h), u));
        }
    }
    return sum * (2.0 / nCos) * (2.0 * kPi / nH);
}

// Integral of the web's intensity over the sphere (its luminous flux),
// through the direction lookup.
inline double sphereFlux(const LtWeb& web, int nCos, int nH, const std::function<GeVector3<float>(GeVector3<float>)>& turn = nullptr) {
    return functionFlux(
        [&](const GeVector3<double>& dd) {
            GeVector3<float> d(float(dd.x), float(dd.y), float(dd.z));
            if (turn) d = turn(d);
            return double(web.intensityFor(d));
        },
        nCos, nH);
}

} // namespace XoWebTest
