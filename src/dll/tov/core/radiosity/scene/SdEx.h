// Exceptions of the scene package.
#pragma once

#include "base/ExBase.h"
#include "resmgt/LiString.h"

#include <stdexcept>

namespace Xo {

class SdEx : public ExBase {
public:
    class ExXmlError;
    class ExDuplicateMaterial;

    SdEx(const char* file, int line) : ExBase(file, line) {}

    // A heap copy of the exception, of its most derived type, for rethrowing.
    virtual SdEx* clone() const { return new SdEx(*this); }

protected:
    const char* typeName() const noexcept override { return "Xo::SdEx"; }
};

// Malformed saved or legacy engine data. Derives from std::runtime_error
// (with an empty text) and from the package's exception, in that order.
class SdEx::ExXmlError : public std::runtime_error, public SdEx {
public:
    ExXmlError(const char* file, int line);

    ExXmlError* clone() const override { return new ExXmlError(*this); }
    // The reason of the SdEx part (the two bases would make what() ambiguous).
    const char* what() const noexcept override { return SdEx::what(); }

protected:
    const char* typeName() const noexcept override { return "Xo::SdEx::ExXmlError"; }
};

// A second material of a name already used in the scene.
// Reason: "Material " + name + " already exists".
class SdEx::ExDuplicateMaterial : public std::runtime_error, public SdEx {
public:
    ExDuplicateMaterial(const char* file, int line, const LiString& name);

    ExDuplicateMaterial* clone() const override { return new ExDuplicateMaterial(*this); }
    const char* what() const noexcept override { return SdEx::what(); }

    const LiString& getMaterialName() const { return _materialName; }

protected:
    const char* typeName() const noexcept override { return "Xo::SdEx::ExDuplicateMaterial"; }

private:
    LiString _materialName;
};

inline constexpr const char* SD_XML_ERROR_REASON = "Error encountered in XML scene description";

} // namespace Xo
