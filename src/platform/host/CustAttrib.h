#pragma once
// Custom attributes: extra parameter sets that users attach to host objects.
// An object holds them in a container; each attribute answers interfaces by
// id. The radiosity attribute of lights tells whether the light takes part in
// the radiosity solution and how many samples its direct light gets.

#include <memory>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"

constexpr Interface_ID LIGHT_RADIOSITY_ATTRIBUTE_INTERFACE(0x46aa0b9f, 0x64866ff3);

class CustAttrib {
public:
    virtual ~CustAttrib() = default;
    // Interfaces answered by id; none by default.
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
};

class ICustAttribContainer {
public:
    int GetNumCustAttribs() const { return int(_attribs.size()); }
    // Null outside [0, GetNumCustAttribs()).
    CustAttrib* GetCustAttrib(int i) const;
    // The container owns what it is given; null is ignored.
    void AppendCustAttrib(std::unique_ptr<CustAttrib> attrib);

private:
    std::vector<std::unique_ptr<CustAttrib>> _attribs;
};

// The radiosity settings of one light.
class ILightRadiosityAttribute : public BaseInterface {
public:
    Interface_ID GetID() const override { return LIGHT_RADIOSITY_ATTRIBUTE_INTERFACE; }
    // Whether the light takes part in the solution at t; narrows valid.
    virtual bool IsIncluded(TimeValue t, Interval& valid) const = 0;
    // Direct-light samples of the light at t; narrows valid.
    virtual int GetSampleCount(TimeValue t, Interval& valid) const = 0;
};

// A custom attribute carrying the radiosity settings of a light (not
// animated).
class LightRadiosityAttribute : public CustAttrib, public ILightRadiosityAttribute {
public:
    LightRadiosityAttribute(bool included = true, int sampleCount = 32)
        : _included(included), _sampleCount(sampleCount) {}

    BaseInterface* GetInterface(Interface_ID id) override;
    bool IsIncluded(TimeValue, Interval&) const override { return _included; }
    int GetSampleCount(TimeValue, Interval&) const override { return _sampleCount; }

    void SetIncluded(bool on) { _included = on; }
    void SetSampleCount(int n) { _sampleCount = n; }

private:
    bool _included;
    int _sampleCount;
};
