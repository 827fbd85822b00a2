// The parameter dialog an effect gives the host's panel: the host rebinds
// it to another effect of the same class, or closes it.
#pragma once

#include "platform/host/HostIds.h"

class ReferenceTarget;

class SFXParamDlg {
public:
    virtual ~SFXParamDlg() = default;
    virtual Class_ID ClassID() = 0;
    virtual void SetThing(ReferenceTarget* thing) = 0;
    virtual ReferenceTarget* GetThing() = 0;
    // Closes the dialog and frees it.
    virtual void DeleteThis() = 0;
};
