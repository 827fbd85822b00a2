/*
 * Constructs two scene exceptions, each starting with an empty runtime_error text and setting its
 * message through setReason in the constructor body.
 */
#include "dll/tov/core/radiosity/scene/SdEx.h"

#include <sstream>

namespace Xo {

SdEx::ExXmlError::ExXmlError(const char* file, int line) : std::runtime_error(""), SdEx(file, line)
{
    setReason(SD_XML_ERROR_REASON);
}

SdEx::ExDuplicateMaterial::ExDuplicateMaterial(const char* file, int line, const LiString& name)
    : std::runtime_error(""), SdEx(file, line), _materialName(name)
{
    // Only the reason holds the full sentence; _materialName keeps the name by itself.
    std::ostringstream reason;
    reason << "Material " << name << " already exists";
    setReason(reason.str());
}

} // namespace Xo
