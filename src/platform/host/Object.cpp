#include "platform/host/Object.h"

#include <algorithm>

Object::Object(Class_ID classId, SClass_ID superClassId) : _classId(classId), _superClassId(superClassId) {}

Object::~Object() { NotifyTargetDeleted(); }

ObjectState Object::Eval(TimeValue) { return ObjectState(this); }

Interval Object::ObjectValidity(TimeValue) const { return _validity; }

ICustAttribContainer& Object::AllocCustAttribContainer()
{
    if (!_custAttribs) _custAttribs = std::make_unique<ICustAttribContainer>();
    return *_custAttribs;
}

Object* Object::ConvertToType(TimeValue, Class_ID id) { return id == ClassID() ? this : nullptr; }

Mesh* Object::GetRenderMesh(TimeValue, INode*, View*, bool& needDelete) {
    needDelete = false;
    return nullptr;
}

IParamBlock2* Object::GetParamBlock(int i) const {
    return i >= 0 && i < int(_blocks.size()) ? _blocks[std::size_t(i)].get() : nullptr;
}

IParamBlock2* Object::GetParamBlockByID(BlockID id) const {
    for (const auto& b : _blocks)
        if (b->ID() == id)
            return b.get();
    return nullptr;
}

IParamBlock2* Object::AddParamBlock(BlockID id) {
    if (IParamBlock2* b = GetParamBlockByID(id))
        return b;
    _blocks.push_back(std::make_unique<IParamBlock2>(id));
    return _blocks.back().get();
}

BaseInterface* Object::GetInterface(Interface_ID id) {
    for (const auto& i : _interfaces)
        if (i->GetID() == id)
            return i.get();
    return nullptr;
}

void Object::AddInterface(std::unique_ptr<BaseInterface> iface) {
    if (!iface)
        return;
    Interface_ID id = iface->GetID();
    auto it = std::find_if(_interfaces.begin(), _interfaces.end(),
                           [&](const std::unique_ptr<BaseInterface>& i) { return i->GetID() == id; });
    if (it != _interfaces.end())
        *it = std::move(iface);
    else
        _interfaces.push_back(std::move(iface));
}

TriObject::TriObject() : Object(TRIOBJ_CLASS_ID, GEOMOBJECT_CLASS_ID) {}

TriObject::TriObject(const Mesh& m) : Object(TRIOBJ_CLASS_ID, GEOMOBJECT_CLASS_ID), mesh(m) {}

Mesh* TriObject::GetRenderMesh(TimeValue, INode*, View*, bool& needDelete) {
    needDelete = false;
    return &mesh;
}

LightObject::LightObject(Class_ID classId) : Object(classId, LIGHT_CLASS_ID) {}
