/*
 * Completes the XML error by setting its reason once both bases are built.
 */
#include "dll/tov/core/radiosity/distributions/DiEx.h"

namespace Xo {

DiEx::ExXmlError::ExXmlError(const char* file, int line) : std::runtime_error(""), DiEx(file, line)
{
    setReason(DI_XML_ERROR_REASON);
}

} // namespace Xo
