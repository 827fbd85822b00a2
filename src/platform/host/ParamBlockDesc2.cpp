#include "platform/host/ParamBlockDesc2.h"

#include "platform/host/ClassDesc2.h"

ParamBlockDesc2::ParamBlockDesc2(BlockID id, std::string name, int localNameId, ClassDesc2* classDesc,
                                 std::uint32_t flags, int refNo, Rollout rollout)
    : _id(id), _name(std::move(name)), _localNameId(localNameId), _classDesc(classDesc), _flags(flags),
      _refNo(refNo), _rollout(rollout) {
    if (_classDesc) _classDesc->AddParamBlockDesc(this);
}

ParamDef& ParamBlockDesc2::AddParam(ParamDef def) {
    _params.push_back(std::move(def));
    return _params.back();
}

const ParamDef* ParamBlockDesc2::GetParamDef(ParamID id) const {
    for (const ParamDef& d : _params)
        if (d.id == id) return &d;
    return nullptr;
}

ParamID ParamBlockDesc2::NameToID(const std::string& internalName) const {
    for (const ParamDef& d : _params)
        if (d.internalName == internalName) return d.id;
    return -1;
}
