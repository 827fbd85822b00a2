#include "dll/tov/TovPersistenceContext.h"

#include "dll/tov/core/radiosity/distributions/CombinedBtdf.h"
#include "dll/tov/core/radiosity/distributions/DiBsdf.h"
#include "dll/tov/core/radiosity/distributions/DiDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"
#include "dll/tov/core/radiosity/distributions/WebDdf.h"

#include <cstring>

namespace Xo {

TovPersistenceContext::~TovPersistenceContext() = default;

std::unique_ptr<DiDdf> TovPersistenceContext::createDdf(const char* tag, ILoad* load)
{
    if (std::strcmp(tag, WebDdf::TAG) == 0)
        return std::make_unique<WebDdf>(*this, load);
    if (std::strcmp(tag, "directional_ddf") == 0)
        return std::make_unique<DirectionalDdf>(*this, load);
    return nullptr;
}

std::unique_ptr<DiBtdf> TovPersistenceContext::createBtdf(const char* tag, ILoad* load)
{
    if (std::strcmp(tag, "combined_btdf") == 0)
        return std::make_unique<CombinedBtdf>(*this, load);
    return nullptr;
}

std::unique_ptr<SdEnvironment> TovPersistenceContext::createEnvironment(const char* tag, ILoad* load)
{
    return createKnownEnvironment(tag, load);
}

} // namespace Xo
