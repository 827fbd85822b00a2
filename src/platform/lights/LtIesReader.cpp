#include "platform/lights/LtIesReader.h"

#include "platform/lights/LtCastablePtr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <vector>

namespace Xo {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
// Angles in files are given in degrees with a few decimals.
constexpr double kAngleTolerance = 1e-3;

bool isRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The part after the last separator; names may come with either kind of
// separator (and a drive letter).
std::string baseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    return base;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

struct Token {
    std::string_view text;
    int line;
};

// The numbers after the TILT line, with the line each one is on.
class Numbers {
public:
    Numbers(std::string_view text, int firstLine, const std::string& fileName) : _fileName(fileName) {
        int line = firstLine;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n' || c == '\r') {
                // CR LF, LF and a lone CR each end one line.
                if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
                ++line;
                ++i;
            } else if (c == ' ' || c == '\t' || c == ',' || c == '\f' || c == '\v') {
                ++i;
            } else {
                const std::size_t b = i;
                while (i < text.size() && !std::strchr(" \t,\f\v\r\n", text[i])) ++i;
                _tokens.push_back({text.substr(b, i - b), line});
            }
        }
    }

    std::size_t remaining() const { return _tokens.size() - _next; }
    int line() const { return _next < _tokens.size() ? _tokens[_next].line : (_tokens.empty() ? 0 : _tokens.back().line); }

    [[noreturn]] void fail(const std::string& problem) const {
        throw LtWebReadEx(_fileName + " is not a valid photometric web: " + problem);
    }
    [[noreturn]] void failAtLine(const std::string& problem, int line) const {
        fail(problem + " (line " + std::to_string(line) + ")");
    }

    // The next value, which must be a finite number.
    double number(const char* what) {
        if (_next >= _tokens.size()) fail(std::string("the file ends before the ") + what);
        const Token& t = _tokens[_next++];
        std::string_view s = t.text;
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        double v = 0.0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
            failAtLine(std::string("the ") + what + " is not a number: '" + std::string(t.text) + "'", t.line);
        if (!std::isfinite(v)) failAtLine(std::string("the ") + what + " is not a finite number", t.line);
        return v;
    }

    // The next value, which must be a whole number within [lo, hi].
    long count(const char* what, long lo, long hi) {
        const int at = line();
        const double v = number(what);
        if (v != std::floor(v)) failAtLine(std::string("the ") + what + " is not a whole number", at);
        if (v < double(lo)) {
            if (v < 0) failAtLine(std::string("the ") + what + " is negative", at);
            failAtLine(std::string("the ") + what + " is below " + std::to_string(lo), at);
        }
        if (v > double(hi)) failAtLine(std::string("the ") + what + " is above " + std::to_string(hi), at);
        return static_cast<long>(v);
    }

private:
    const std::string& _fileName;
    std::vector<Token> _tokens;
    std::size_t _next = 0;
};

std::vector<double> readAscending(Numbers& in, long n, const char* what, double lo, double hi) {
    std::vector<double> a;
    a.reserve(std::size_t(n));
    for (long i = 0; i < n; ++i) {
        const int at = in.line();
        const double v = in.number(what);
        if (v < lo - kAngleTolerance || v > hi + kAngleTolerance) {
            std::ostringstream msg;
            msg << "the " << what << " " << v << " is outside " << lo << " to " << hi;
            in.failAtLine(msg.str(), at);
        }
        if (i > 0 && !(v > a.back())) in.failAtLine(std::string("the ") + what + "s are not in ascending order", at);
        a.push_back(std::clamp(v, lo, hi));
    }
    return a;
}

bool near(double a, double b) { return std::fabs(a - b) <= kAngleTolerance; }

// Linear interpolation of a column set at horizontal angle h (degrees)
// within the given angles.
std::vector<double> columnAt(const std::vector<double>& hAngles, const std::vector<double>& values, std::size_t nV,
                             double h) {
    std::size_t i = 0;
    while (i + 2 < hAngles.size() && h > hAngles[i + 1]) ++i;
    std::vector<double> col(nV);
    if (hAngles.size() == 1) {
        std::copy_n(values.begin(), nV, col.begin());
        return col;
    }
    const double t = std::clamp((h - hAngles[i]) / (hAngles[i + 1] - hAngles[i]), 0.0, 1.0);
    for (std::size_t v = 0; v < nV; ++v)
        col[v] = (1.0 - t) * values[i * nV + v] + t * values[(i + 1) * nV + v];
    return col;
}

// Photometric types B and A, turned into the type C web the rest of the
// system samples.
//
// The web frame is type C's: +z is the nadir (vertical angle 0, the
// luminaire's vertical axis out of its opening), +x is horizontal angle 0
// (the luminaire's length, its major axis) and +y horizontal angle 90 (its
// width, the minor axis). A type B or A file measures the hemisphere about
// the photometric axis (H, V) = (0, 0), which is the luminaire's vertical
// axis, with horizontal angles H and vertical angles V from -90 to 90
// degrees:
//  - type B: the polar axis is the width (+y). V turns the plane through the
//    polar axis from the nadir towards +x; H is the latitude within that
//    plane, positive towards +y:  d = (cos H sin V, sin H, cos H cos V).
//  - type A: the polar axis is the length (+x). H turns the plane through the
//    polar axis from the nadir towards +y; V is the latitude, positive
//    towards +x:  d = (sin V, cos V sin H, cos V cos H).
// With the luminaire aimed so that its length points up, V is the elevation
// and H the lateral angle (positive to the right, looking along the beam) in
// both types; they differ in which angle lines are great circles: lines of
// constant V through the lateral poles in type B, lines of constant H
// through the upper and lower poles in type A.
// Horizontal angles starting at 0 (normally 0 to 90) describe a luminaire
// laterally symmetric about its vertical reference plane: H and -H agree,
// which is a type C web symmetric about its 0-180 plane. Angles starting
// below 0 (normally -90 to 90) describe a web without symmetry. Directions
// outside the measured angles, the back hemisphere among them, get 0.

constexpr long kTypeC = 1;
constexpr long kTypeB = 2;

// Exact at multiples of 90 degrees, so that grid directions on the axes and
// on the hemisphere's rim are exact too.
void sinCosDeg(double a, double& s, double& c) {
    const double q = a / 90.0;
    if (q == std::floor(q) && std::fabs(q) < 1e9) {
        static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
        static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
        const long k = ((static_cast<long>(q) % 4) + 4) % 4;
        s = kSin[k];
        c = kCos[k];
        return;
    }
    s = std::sin(a * kDegToRad);
    c = std::cos(a * kDegToRad);
}

// Cell index i and weight t of x within the ascending angles a (at least
// two); false when x lies outside them.
bool locateAngle(const std::vector<double>& a, double x, std::size_t& i, double& t) {
    // Angles computed from a grid direction may miss a measured limit by
    // rounding.
    constexpr double kSlack = 1e-7;
    if (!(x >= a.front() - kSlack && x <= a.back() + kSlack)) return false;
    x = std::clamp(x, a.front(), a.back());
    const std::size_t above = std::size_t(std::upper_bound(a.begin(), a.end(), x) - a.begin());
    i = std::min(above == 0 ? 0 : above - 1, a.size() - 2);
    t = std::clamp((x - a[i]) / (a[i + 1] - a[i]), 0.0, 1.0);
    return true;
}

// A type C grid in degrees: the values of each horizontal angle, all
// vertical angles each.
struct TypeCGrid {
    int symmetry = kLtWebSymmetryNone;
    std::vector<double> vertical;
    std::vector<double> horizontal;
    std::vector<double> values;
};

// The type C web of a type B or A file (angles in degrees, `values` one row
// of vertical angles per horizontal angle), by sampling the bilinear
// interpolation of the file's values in its own angles at every node of a
// type C grid.
TypeCGrid resampleToTypeC(long type, const std::vector<double>& hAngles, const std::vector<double>& vAngles,
                          const std::vector<double>& values, bool mirrored) {
    const std::size_t nV = vAngles.size();
    auto at = [&](double h, double v) {
        std::size_t ih = 0, iv = 0;
        double th = 0.0, tv = 0.0;
        if (!locateAngle(hAngles, h, ih, th) || !locateAngle(vAngles, v, iv, tv)) return 0.0;
        auto column = [&](std::size_t k) {
            return (1.0 - tv) * values[k * nV + iv] + tv * values[k * nV + iv + 1];
        };
        return (1.0 - th) * column(ih) + th * column(ih + 1);
    };

    // 2.5 degrees keeps the flux of smooth webs well within 0.5 %; a file
    // measured more finely keeps its own step, down to 1 degree (the
    // sampler's cost grows with the square of the grid's resolution).
    double finest = 2.5;
    for (const std::vector<double>* a : {&hAngles, &vAngles})
        for (std::size_t k = 1; k < a->size(); ++k) finest = std::min(finest, (*a)[k] - (*a)[k - 1]);
    const long steps = static_cast<long>(std::ceil(90.0 / std::max(finest, 1.0) - 1e-9));

    TypeCGrid grid;
    grid.symmetry = mirrored ? kLtWebSymmetryPlane : kLtWebSymmetryNone;
    // The measured hemisphere is the type C lower hemisphere: vertical 0-90.
    for (long i = 0; i <= steps; ++i) grid.vertical.push_back(90.0 * double(i) / double(steps));
    const long nH = (mirrored ? 2 : 4) * steps;
    for (long j = 0; j <= nH; ++j) grid.horizontal.push_back(90.0 * double(j) / double(steps));

    grid.values.reserve(grid.horizontal.size() * grid.vertical.size());
    for (double c : grid.horizontal) {
        double sinC = 0.0, cosC = 0.0;
        sinCosDeg(c, sinC, cosC);
        for (double gamma : grid.vertical) {
            double sinG = 0.0, cosG = 0.0;
            sinCosDeg(gamma, sinG, cosG);
            const double x = sinG * cosC, y = sinG * sinC, z = cosG;
            double h = 0.0, v = 0.0;
            if (type == kTypeB) {
                h = std::asin(std::clamp(y, -1.0, 1.0)) / kDegToRad;
                // At the lateral poles every V names the same direction.
                v = std::hypot(x, z) > 0.0 ? std::atan2(x, z) / kDegToRad
                                           : std::clamp(0.0, vAngles.front(), vAngles.back());
                if (mirrored) h = std::fabs(h);
            } else {
                v = std::asin(std::clamp(x, -1.0, 1.0)) / kDegToRad;
                // At the poles on the length axis every H names the same
                // direction.
                h = std::hypot(y, z) > 0.0 ? std::atan2(y, z) / kDegToRad
                                           : std::clamp(0.0, hAngles.front(), hAngles.back());
                if (mirrored) h = std::fabs(h);
            }
            grid.values.push_back(at(h, v));
        }
    }
    return grid;
}

} // namespace

LtCastable* LtIesReader::cast(const LtInterfaceId& id) {
    return id == kLtWebReaderInterfaceId ? answer() : nullptr;
}

std::string LtIesReader::findFile(const char* fileName, const char* searchDirectories) {
    if (!fileName || !*fileName) return {};
    if (isRegularFile(fileName)) return fileName;
    const std::string base = baseName(fileName);
    if (base.empty() || base == "." || base == "..") return {};
    if (!searchDirectories) return {};
    for (const char* dir = searchDirectories; *dir; dir += std::strlen(dir) + 1) {
        std::string candidate = dir;
        if (candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
        candidate += base;
        if (isRegularFile(candidate)) return candidate;
    }
    return {};
}

LtCastable* LtIesReader::read(const char* fileName, const char* searchDirectories, bool& found) {
    found = false;
    const std::string path = findFile(fileName, searchDirectories);
    if (path.empty()) return nullptr;
    found = true;

    const std::string name = fileName;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in) throw LtWebReadEx(name + " cannot be opened for reading");
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxFileSize) throw LtWebReadEx(name + " is too large for a photometric web");
    std::string text;
    text.reserve(ec ? 0 : std::size_t(size));
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, std::size_t(in.gcount()));
        if (text.size() > kMaxFileSize) throw LtWebReadEx(name + " is too large for a photometric web");
    }
    if (in.bad()) throw LtWebReadEx(name + " could not be read");
    return parse(text, name, path);
}

LtPhotometricDataImp* LtIesReader::parse(std::string_view text, const std::string& fileName,
                                         const std::string& filePath) {
    auto notPhotometric = [&](const std::string& why) -> LtWebReadEx {
        return LtWebReadEx(fileName + " is not a photometric file: " + why);
    };
    if (text.find('\0') != std::string_view::npos) throw notPhotometric("it holds binary data");
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);

    // Header: an optional format line, then keyword or label lines up to
    // the TILT line.
    int year = 1986;
    std::size_t pos = 0;
    int line = 0;
    std::string_view tilt;
    bool haveTilt = false;
    while (pos < text.size() && !haveTilt) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view l = trim(text.substr(pos, end - pos));
        ++line;
        // CR LF, LF and a lone CR each end one line.
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n' && (pos == end || text[end] == '\r')) ++pos;
        if (line == 1) {
            if (startsWithNoCase(l, "IESNA:LM-63-1995")) year = 1995;
            else if (startsWithNoCase(l, "IESNA:LM-63-2002")) year = 2002;
            else if (startsWithNoCase(l, "IES:LM-63-2019") || startsWithNoCase(l, "IESNA:LM-63-2019")) year = 2019;
            else if (startsWithNoCase(l, "IESNA91") || startsWithNoCase(l, "IESNA:LM-63-1991")) year = 1991;
            else if (startsWithNoCase(l, "IESNA") || startsWithNoCase(l, "IES:")) year = 2002;
        }
        // A label of an old file may start with the word TILT too.
        if (startsWithNoCase(l, "TILT")) {
            const std::string_view rest = trim(l.substr(4));
            if (!rest.empty() && rest.front() == '=') {
                tilt = trim(rest.substr(1));
                haveTilt = true;
            }
        }
    }
    if (!haveTilt) throw notPhotometric("it has no TILT line");
    if (tilt.empty()) throw notPhotometric("the TILT line names nothing");

    Numbers in(text.substr(pos), line + 1, fileName);

    // Tilt data describes how output changes when the lamp is tilted away
    // from its design position; the web is used in its design position, so
    // it is read, checked and not applied. A tilt file named on the line is
    // not opened.
    if (equalsNoCase(tilt, "INCLUDE")) {
        in.count("lamp-to-luminaire geometry", 1, 3);
        const long n = in.count("number of tilt angles", 0, 100000);
        if (std::size_t(n) * 2 > in.remaining()) in.fail("the tilt data is truncated");
        readAscending(in, n, "tilt angle", 0.0, 180.0);
        for (long i = 0; i < n; ++i) {
            const int at = in.line();
            if (in.number("tilt multiplier") < 0.0) in.failAtLine("a tilt multiplier is negative", at);
        }
    }

    in.count("number of lamps", 1, 1000000);
    in.number("lumens per lamp");
    int at = in.line();
    const double candelaMultiplier = in.number("candela multiplier");
    if (!(candelaMultiplier > 0.0)) in.failAtLine("the candela multiplier is not positive", at);
    const long nV = in.count("number of vertical angles", 2, 100000);
    const long nH = in.count("number of horizontal angles", 1, 100000);
    at = in.line();
    const long type = in.count("photometric type", 1, 3);
    const char* typeName = type == kTypeC ? "type C" : type == kTypeB ? "type B" : "type A";
    in.count("units type", 1, 2);
    // Negative dimensions are valid: they describe round luminous openings.
    in.number("luminous width");
    in.number("luminous length");
    in.number("luminous height");
    at = in.line();
    const double ballast = in.number("ballast factor");
    if (!(ballast > 0.0)) in.failAtLine("the ballast factor is not positive", at);
    // The 1986 and 1991 editions keep the ballast-lamp photometric factor
    // here; later editions leave it unused (2019: file generation type).
    at = in.line();
    const double ballastLamp = in.number("ballast-lamp photometric factor");
    double scale = candelaMultiplier * ballast;
    if (year <= 1991) {
        if (!(ballastLamp > 0.0)) in.failAtLine("the ballast-lamp photometric factor is not positive", at);
        scale *= ballastLamp;
    }
    in.number("input watts");

    const std::uint64_t expected = std::uint64_t(nV) + std::uint64_t(nH) + std::uint64_t(nV) * std::uint64_t(nH);
    if (in.remaining() < expected) {
        std::ostringstream msg;
        msg << "the file is truncated: " << nV << " vertical and " << nH << " horizontal angles need " << expected
            << " values, the file has " << in.remaining();
        in.fail(msg.str());
    }
    if (in.remaining() > expected) {
        std::ostringstream msg;
        msg << "the values do not match the counts: " << nV << " vertical and " << nH
            << " horizontal angles need " << expected << " values, the file has " << in.remaining();
        in.fail(msg.str());
    }

    // Type C measures vertical angles from the nadir and horizontal angles
    // about it; types B and A measure both from the photometric axis.
    const double vLow = type == kTypeC ? 0.0 : -90.0, vHigh = type == kTypeC ? 180.0 : 90.0;
    const double hLow = type == kTypeC ? 0.0 : -90.0, hHigh = type == kTypeC ? 360.0 : 90.0;
    std::vector<double> vAngles = readAscending(in, nV, "vertical angle", vLow, vHigh);
    std::vector<double> hAngles = readAscending(in, nH, "horizontal angle", hLow, hHigh);
    std::vector<double> values(std::size_t(nV) * std::size_t(nH));
    for (double& c : values) {
        at = in.line();
        c = in.number("candela value");
        if (c < 0.0) in.failAtLine("a candela value is negative", at);
        c *= scale;
    }

    // Symmetry from the horizontal range: 0 alone, 0-90, 0-180, 0-360 (a
    // last angle above 180 repeats angle 0 at 360), and 90-270, mirrored
    // into 0-360. Types B and A: 0-90 (lateral symmetry) or -90-90, turned
    // into a type C web.
    int symmetry = kLtWebSymmetryNone;
    const double first = hAngles.front(), last = hAngles.back();
    if (type != kTypeC) {
        if (nH < 2) in.fail(std::string("a ") + typeName + " web needs at least two horizontal angles");
        if (first > kAngleTolerance) {
            std::ostringstream msg;
            msg << "the horizontal angles " << first << " to " << last << " are not a supported range for "
                << typeName;
            in.fail(msg.str());
        }
        const bool mirrored = near(first, 0.0);
        TypeCGrid grid = resampleToTypeC(type, hAngles, vAngles, values, mirrored);
        symmetry = grid.symmetry;
        vAngles = std::move(grid.vertical);
        hAngles = std::move(grid.horizontal);
        values = std::move(grid.values);
    } else if (nH == 1) {
        symmetry = kLtWebSymmetryFull;
        hAngles.front() = 0.0;
    } else if (near(first, 0.0) && near(last, 90.0)) {
        symmetry = kLtWebSymmetryQuadrant;
    } else if (near(first, 0.0) && near(last, 180.0)) {
        symmetry = kLtWebSymmetryPlane;
    } else if (near(first, 0.0) && last > 180.0) {
        if (!near(last, 360.0)) {
            hAngles.push_back(360.0);
            values.insert(values.end(), values.begin(), values.begin() + nV);
        }
    } else if (near(first, 90.0) && near(last, 270.0)) {
        // Mirror about the 90-270 plane: h and 180 - h agree.
        std::vector<double> full;
        for (double a : hAngles) {
            full.push_back(a);
            full.push_back(std::fmod(540.0 - a, 360.0));
        }
        full.push_back(0.0);
        full.push_back(360.0);
        std::sort(full.begin(), full.end());
        full.erase(std::unique(full.begin(), full.end(), [](double a, double b) { return near(a, b); }), full.end());
        std::vector<double> mirrored;
        mirrored.reserve(full.size() * std::size_t(nV));
        for (double h : full) {
            const double src = (h >= 90.0 && h <= 270.0) ? h : std::fmod(540.0 - h, 360.0);
            const std::vector<double> col = columnAt(hAngles, values, std::size_t(nV), src);
            mirrored.insert(mirrored.end(), col.begin(), col.end());
        }
        hAngles = std::move(full);
        values = std::move(mirrored);
    } else {
        std::ostringstream msg;
        msg << "the horizontal angles " << first << " to " << last << " are not a supported range";
        in.fail(msg.str());
    }
    if (near(hAngles.front(), 0.0)) hAngles.front() = 0.0;
    if (symmetry == kLtWebSymmetryNone && near(hAngles.back(), 360.0)) hAngles.back() = 360.0;

    std::vector<float> v(vAngles.size()), h(hAngles.size()), c(values.size());
    std::transform(vAngles.begin(), vAngles.end(), v.begin(), [](double a) { return float(a * kDegToRad); });
    std::transform(hAngles.begin(), hAngles.end(), h.begin(), [](double a) { return float(a * kDegToRad); });
    for (std::size_t i = 0; i < values.size(); ++i) {
        c[i] = float(values[i]);
        if (!std::isfinite(c[i])) in.fail("a scaled candela value is too large");
    }

    LtCastablePtr<LtPhotometricDataImp> data(new LtPhotometricDataImp);
    try {
        data->setGrid(symmetry, std::move(v), std::move(h), std::move(c));
    } catch (const std::invalid_argument& e) {
        in.fail(e.what());
    }
    data->setFileName(fileName, filePath);
    return data.detach();
}

} // namespace Xo
