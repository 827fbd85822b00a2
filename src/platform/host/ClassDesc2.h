#pragma once
// Class descriptors: what the host knows of a plug-in class before any of
// its objects exists (names, ids, creation) and, for ClassDesc2, the
// descriptors of the parameter blocks its objects carry and the interface
// descriptors it publishes.

#include <string>
#include <vector>

#include "platform/host/FPMixinInterface.h"
#include "platform/host/HostIds.h"
#include "platform/host/ParamBlockDesc2.h"

class ReferenceMaker;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    // A new object of the class; loading tells that a file is being read.
    virtual void* Create(bool loading = false) = 0;
    virtual int BeginEditParams() { return 0; }
    virtual int EndEditParams() { return 0; }
    virtual const char* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const char* Category() = 0;
    virtual bool OkToCreate() { return true; }
    virtual const char* InternalName() { return nullptr; }
    virtual void* HInstance() { return nullptr; }

    // Published interface descriptors (not owned).
    void AddInterface(FPInterfaceDesc* desc) { _interfaces.push_back(desc); }
    int NumInterfaces() const { return int(_interfaces.size()); }
    FPInterfaceDesc* GetInterfaceAt(int i) const;
    FPInterfaceDesc* GetInterface(Interface_ID id) const;

private:
    std::vector<FPInterfaceDesc*> _interfaces;
};

class ClassDesc2 : public ClassDesc {
public:
    // Block descriptors register themselves here (not owned).
    void AddParamBlockDesc(ParamBlockDesc2* desc) { _blockDescs.push_back(desc); }
    int NumParamBlockDescs() const { return int(_blockDescs.size()); }
    ParamBlockDesc2* GetParamBlockDesc(int i) const;
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id) const;

    // Creates a block for every auto-construct descriptor, in registration
    // order, and makes it reference RefNo() of the owner. The blocks delete
    // themselves when their last reference goes.
    void MakeAutoParamBlocks(ReferenceMaker* owner);

    // The rollout dialog procedure of a block's parameter map.
    virtual void SetUserDlgProc(ParamBlockDesc2* desc, int mapId, void* proc);
    void* GetUserDlgProc(BlockID id, int mapId = 0) const;

private:
    std::vector<ParamBlockDesc2*> _blockDescs;
};
