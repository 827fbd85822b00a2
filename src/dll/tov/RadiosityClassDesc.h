// The class descriptor of the radiosity effect: what the host sees of the
// class before an object exists, and the list of the effect's parameter
// block descriptors and published interfaces.
#pragma once

#include "platform/host/ClassDesc2.h"

namespace Xo {

class RadiosityClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // A new effect object; null when it cannot be made.
    void* Create(bool loading) override;
    int BeginEditParams() override { return 0; }
    int EndEditParams() override { return 0; }
    const char* ClassName() override;
    SClass_ID SuperClassID() override;
    Class_ID ClassID() override;
    const char* Category() override { return ""; }
    bool OkToCreate() override { return true; }
    const char* InternalName() override { return "Tavrin_Radiosity"; }
    void* HInstance() override;
};

// The one descriptor, built by the module's initialisation (null before).
RadiosityClassDesc* GetRadiosityClassDesc();

} // namespace Xo
