// Exceptions of the distributions package.
#pragma once

#include "base/ExBase.h"

#include <stdexcept>

namespace Xo {

class DiEx : public ExBase {
public:
    class ExXmlError;

    DiEx(const char* file, int line) : ExBase(file, line) {}

    // A heap copy of the exception, of its most derived type.
    virtual DiEx* clone() const { return new DiEx(*this); }

protected:
    const char* typeName() const noexcept override { return "Xo::DiEx"; }
};

// Malformed or unknown saved distribution data. Derives from both
// std::runtime_error (with an empty text) and the package's exception; the
// reason is "Error encountered in XML scene description".
class DiEx::ExXmlError : public std::runtime_error, public DiEx {
public:
    ExXmlError(const char* file, int line);

    ExXmlError* clone() const override { return new ExXmlError(*this); }

    // The reason (the two bases would make what() ambiguous otherwise).
    const char* what() const noexcept override { return DiEx::what(); }

protected:
    const char* typeName() const noexcept override { return "Xo::DiEx::ExXmlError"; }
};

inline constexpr const char* DI_XML_ERROR_REASON = "Error encountered in XML scene description";

} // namespace Xo
