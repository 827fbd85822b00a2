#pragma once
// Host scene objects: the object a node shows, its evaluated state, and the
// kinds the engine tells apart (triangle-mesh geometry and lights).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/CustAttrib.h"
#include "platform/host/HostIds.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Interval.h"
#include "platform/host/Mesh.h"
#include "platform/host/ReferenceTarget.h"

class INode;
class Object;
class View;

constexpr Class_ID TRIOBJ_CLASS_ID(0x0009, 0);

// The result of evaluating a node's object pipeline at a time.
class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* ob) : obj(ob) {}

    Object* obj = nullptr;
};

class Object : public ReferenceTarget {
public:
    Object(Class_ID classId, SClass_ID superClassId);
    ~Object() override;

    Class_ID ClassID() const override { return _classId; }
    SClass_ID SuperClassID() const override { return _superClassId; }
    virtual bool IsSubClassOf(Class_ID id) const { return id == ClassID(); }

    // The object's state at t (the object itself).
    virtual ObjectState Eval(TimeValue t);
    // The object at the bottom of the pipeline (this object).
    virtual Object* FindBaseObject() { return this; }

    virtual bool IsRenderable() const { return _renderable; }
    void SetRenderable(bool on) { _renderable = on; }

    virtual Interval ObjectValidity(TimeValue t) const;
    void SetObjectValidity(const Interval& valid) { _validity = valid; }

    virtual bool CanConvertToType(Class_ID id) const { return id == ClassID(); }
    // The object converted to the class, or null; a result other than this
    // object belongs to the caller.
    virtual Object* ConvertToType(TimeValue t, Class_ID id);

    // The mesh rendered for a node; needDelete tells whether the caller must
    // delete it. Null when the object has no mesh. The view may be null.
    virtual Mesh* GetRenderMesh(TimeValue t, INode* node, View* view, bool& needDelete);

    // Parameter blocks, by position and by block id; null when absent.
    int NumParamBlocks() const { return int(_blocks.size()); }
    IParamBlock2* GetParamBlock(int i) const;
    IParamBlock2* GetParamBlockByID(BlockID id) const;
    // Appends a block (or returns the one of that id).
    IParamBlock2* AddParamBlock(BlockID id);

    // Interfaces answered by id. The object owns what it is given; a second
    // interface of the same id replaces the first.
    BaseInterface* GetInterface(Interface_ID id) override;
    void AddInterface(std::unique_ptr<BaseInterface> iface);

    // The object's custom attributes; null while it has none.
    ICustAttribContainer* GetCustAttribContainer() const { return _custAttribs.get(); }
    // The container, made on first use.
    ICustAttribContainer& AllocCustAttribContainer();

private:
    Class_ID _classId;
    SClass_ID _superClassId;
    bool _renderable = true;
    Interval _validity = FOREVER;
    std::vector<std::unique_ptr<IParamBlock2>> _blocks;
    std::vector<std::unique_ptr<BaseInterface>> _interfaces;
    std::unique_ptr<ICustAttribContainer> _custAttribs;
};

// Geometry held as a triangle mesh.
class TriObject : public Object {
public:
    TriObject();
    explicit TriObject(const Mesh& m);

    Mesh& GetMesh() { return mesh; }
    const Mesh& GetMesh() const { return mesh; }

    Mesh* GetRenderMesh(TimeValue t, INode* node, View* view, bool& needDelete) override;

    Mesh mesh;
};

// A light; whether it is switched on.
class LightObject : public Object {
public:
    explicit LightObject(Class_ID classId);

    bool GetUseLight() const { return _on; }
    void SetUseLight(bool on) { _on = on; }

private:
    bool _on = true;
};
