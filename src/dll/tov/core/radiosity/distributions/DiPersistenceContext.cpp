/*
 * Gives each factory hook its default behaviour, which is to refuse the tag by throwing. The hooks
 * share one throwing helper and read nothing from the stream, so the load position and any holder
 * passed in stay as they were. A derived context overrides the hooks for the kinds it can build
 * and inherits the refusal for the rest.
 */
#include "dll/tov/core/radiosity/distributions/DiPersistenceContext.h"

#include "dll/tov/core/radiosity/distributions/DiEx.h"

namespace Xo {

namespace {

// Being noreturn, it lets the hooks that return a unique_ptr end without a return statement.
// Callers pass their own __LINE__, so the number in the error tells which hook was reached; the
// tag itself is not reported.
[[noreturn]] void throwUnknownTag(int line)
{
    throw DiEx::ExXmlError("dipersistencecontext", line);
}

} // namespace

DiPersistenceContext::~DiPersistenceContext() = default;

std::unique_ptr<DiDdf> DiPersistenceContext::createDdf(const char*, ILoad*) { throwUnknownTag(__LINE__); }
std::unique_ptr<DiBrdf> DiPersistenceContext::createBrdf(const char*, ILoad*) { throwUnknownTag(__LINE__); }
std::unique_ptr<DiBtdf> DiPersistenceContext::createBtdf(const char*, ILoad*) { throwUnknownTag(__LINE__); }

// An override of one createSurfProp overload hides the others in calls made through the derived
// type; calls through DiPersistenceContext still reach them all.
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<float>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<double>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<int>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<bool>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<CoSpectrumT<double>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<GeVector3<float>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<GeVector3<double>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<GePoint3<float>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<GePoint3<double>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}
void DiPersistenceContext::createSurfProp(const char*, std::unique_ptr<DiSurfProp<CoSpectrumT<float>>>&, ILoad*)
{
    throwUnknownTag(__LINE__);
}

} // namespace Xo
