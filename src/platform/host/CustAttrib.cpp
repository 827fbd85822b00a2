/*
 * Index lookup and ownership transfer for attribute containers, and the radiosity attribute's
 * answer to an interface query.
 */
#include "platform/host/CustAttrib.h"

CustAttrib* ICustAttribContainer::GetCustAttrib(int i) const
{
    if (i < 0 || i >= int(_attribs.size())) return nullptr;
    return _attribs[std::size_t(i)].get();
}

void ICustAttribContainer::AppendCustAttrib(std::unique_ptr<CustAttrib> attrib)
{
    if (attrib) _attribs.push_back(std::move(attrib));
}

BaseInterface* LightRadiosityAttribute::GetInterface(Interface_ID id)
{
    // The interface base may lie at another address than the CustAttrib base, so callers should
    // use this pointer, not cast the attribute's address.
    if (id == LIGHT_RADIOSITY_ATTRIBUTE_INTERFACE) return static_cast<ILightRadiosityAttribute*>(this);
    return nullptr;
}
