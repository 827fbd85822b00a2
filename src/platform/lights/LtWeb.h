// Photometric webs of the light component library: the reader that turns a
// photometric file into photometric data, the photometric data itself, and
// the web object that answers intensities for directions.
//
// Web frame: a direction is (sin v cos h, sin v sin h, cos v), the vertical
// angle v measured from +z and the horizontal angle h about z from +x. For a
// file of photometric type C, +z is the nadir of the luminaire (vertical
// angle 0) and +x is horizontal angle 0. All angles are radians.
//
// Components are created through ComponentManager::create with the kind ids
// below; including this header registers them.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/lights/LtCastable.h"
#include "platform/lights/LtEmitter.h"
#include "primitives/GeLinearMatrix3.h"
#include "primitives/GeVector3.h"

namespace Xo {

// Component kinds.
inline constexpr LtId kLtWebReaderId{0x4C74576562526561ull, 0x6465724945530001ull};    // LtIesReader
inline constexpr LtId kLtWebObjectId{0x4C74576562526561ull, 0x5765624F626A0002ull};    // LtWebObject
inline constexpr LtId kLtPhotometricDataId{0x4C74576562526561ull, 0x50686F746F0003ull}; // LtPhotometricDataImp

// Interfaces.
inline constexpr LtInterfaceId kLtWebReaderInterfaceId{0x4C74496E74657266ull, 0x5765625265610003ull};
inline constexpr LtInterfaceId kLtWebInterfaceId{0x4C74496E74657266ull, 0x5765620000000004ull};
inline constexpr LtInterfaceId kLtPhotometricDataInterfaceId{0x4C74496E74657266ull, 0x50686F746F440005ull};

// Symmetry of a web about its z axis.
enum LtWebSymmetry : int {
    kLtWebSymmetryNone = 0,     // horizontal angles cover 0 .. 2 pi
    kLtWebSymmetryPlane = 1,    // mirror about the x-z plane: angles cover 0 .. pi
    kLtWebSymmetryQuadrant = 2, // mirror about x-z and y-z: angles cover 0 .. pi/2
    kLtWebSymmetryFull = 3,     // the same in every direction about z: one angle
};

// A photometric file was found but is not a photometric web, or is damaged.
// what() names the file and the problem.
class LtWebReadEx : public std::runtime_error {
public:
    explicit LtWebReadEx(const std::string& message) : std::runtime_error(message) {}
};

// Measured intensities on a grid of (vertical, horizontal) angles.
class LtPhotometricData : public LtCastable {
public:
    // The name the data was read under (as given to the reader). Stays valid
    // while the data lives.
    virtual const char* getFileName() const = 0;
    // The path of the file actually opened (the name, or a search
    // directory's file of that base name).
    virtual const char* getFilePath() const = 0;

    // True when the horizontal angles run from 0 to the end of the
    // symmetry's base range (2 pi, pi, pi/2) so that the other parts of the
    // circle are mirror images of the stored range.
    virtual bool getHorizontalRangeFlag() const = 0;
    virtual int getSymmetry() const = 0;

    // Strictly ascending angles in radians: vertical within [0, pi],
    // horizontal within [0, 2 pi].
    virtual int getNbVerticalAngles() const = 0;
    virtual const float* getVerticalAngles() const = 0;
    virtual int getNbHorizontalAngles() const = 0;
    virtual const float* getHorizontalAngles() const = 0;

    // Intensity in candela (file multipliers applied) at vertical angle
    // index v and horizontal angle index h; indices are not checked.
    virtual float getCandela(int h, int v) const = 0;
    // All values, one row of getNbVerticalAngles() per horizontal angle.
    virtual const float* getCandelas() const = 0;
};

// Reads photometric files.
class LtWebReader : public LtCastable {
public:
    // Reads `fileName`; when no file of that name exists, its base name is
    // looked up in each of `searchDirectories` in order (texts separated by
    // NUL, ended by an empty text; null means none). Gives the photometric
    // data with one reference owned by the caller and found = true; gives
    // null and found = false when no file was found. A file that is found
    // but cannot be read as a photometric web throws LtWebReadEx.
    virtual LtCastable* read(const char* fileName, const char* searchDirectories, bool& found) = 0;
};

// Intensity distribution of one photometric web. Its emitter intensity is
// the multiplier. Lookups may run concurrently with each other and with
// setMultiplier; the other setters must not run during lookups.
class LtWeb : public LtEmitter {
public:
    // Intensity (candela times the multiplier) for a direction of the web's
    // outer frame; the own rotation R takes it into the photometric frame
    // (R d, matrix times column vector). The direction need not be unit
    // length; the zero vector gives 0.
    virtual float intensityFor(const GeVector3<float>& direction) const = 0;
    // Intensity at angles of the photometric frame, interpolated bilinearly
    // over the angle grid and folded by the symmetry. Outside the vertical
    // range it is 0.
    virtual float intensityAt(float vertical, float horizontal) const = 0;

    virtual int getSymmetry() const = 0;

    virtual float getMultiplier() const = 0;
    virtual void setMultiplier(float multiplier) = 0;

    // True when the web has no own rotation (R is the identity).
    virtual bool isUnrotated() const = 0;
    virtual GeLinearMatrix3<float> getRotation() const = 0;
    virtual void setRotation(const GeLinearMatrix3<float>& rotation) = 0;

    // First and last angle of the grid. Without data: (0, pi) and (0, 2 pi).
    virtual void getVerticalRange(float& first, float& last) const = 0;
    virtual void getHorizontalRange(float& first, float& last) const = 0;

    // The data with a new reference owned by the caller, or null.
    virtual LtCastable* getPhotometricData() const = 0;
    // Takes its own reference to `data` (null clears). Data that does not
    // answer the photometric-data interface throws LtBadCastEx. A web
    // without data has intensity 1 in every direction and symmetry 3.
    virtual void setPhotometricData(LtCastable* data) = 0;
};

// Registers the reader, web-object and photometric-data kinds with
// ComponentManager (again, when a test removed them). Returns true.
bool registerWebComponents();

namespace LtWebDetail {
// Runs the registration during static initialisation of every program that
// uses these ids.
inline const bool registered = registerWebComponents();
} // namespace LtWebDetail

} // namespace Xo
