#pragma once
// Common base of host materials and texture maps: name, class ids, flags,
// sub-map slots, update and validity, interface look-up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/Interval.h"
#include "platform/host/ReferenceTarget.h"

class Texmap;

class MtlBase : public ReferenceTarget {
public:
    explicit MtlBase(std::string name = {});
    ~MtlBase() override;

    const std::string& GetName() const { return _name; }
    void SetName(const std::string& name) { _name = name; }

    Class_ID ClassID() const override = 0;
    SClass_ID SuperClassID() const override = 0;
    virtual bool IsSubClassOf(Class_ID id) const { return id == ClassID(); }

    // Material flags (display options and the like).
    std::uint32_t GetMtlFlags() const { return _flags; }
    void SetMtlFlag(std::uint32_t mask, bool on = true) { _flags = on ? (_flags | mask) : (_flags & ~mask); }
    bool TestMtlFlag(std::uint32_t mask) const { return (_flags & mask) != 0; }

    // Sub-map slots. Out-of-range indices give no map and are never on.
    virtual int NumSubTexmaps() const { return int(_subMaps.size()); }
    virtual Texmap* GetSubTexmap(int i) const;
    // Ignored for an index outside the slots.
    virtual void SetSubTexmap(int i, std::shared_ptr<Texmap> map);
    // Whether the slot's map is switched on (a missing map may be on).
    virtual bool SubTexmapOn(int i) const;
    void SetSubTexmapOn(int i, bool on);
    // The weight of the slot's map against the owner's own value (0..1).
    float GetSubTexmapAmount(int i) const;
    void SetSubTexmapAmount(int i, float amount);
    // Present and switched on.
    bool SubTexmapActive(int i) const { return GetSubTexmap(i) && SubTexmapOn(i); }

    // Brings the object to time t and narrows valid by its validity there.
    virtual void Update(TimeValue t, Interval& valid);
    // Own validity intersected with that of every present sub-map.
    virtual Interval Validity(TimeValue t);
    void SetValidity(const Interval& valid) { _validity = valid; }

    // Update bookkeeping, for callers that need to know an update happened.
    int GetUpdateCount() const { return _updateCount.load(); }
    TimeValue GetLastUpdateTime() const { return _lastUpdateTime.load(); }

    // Interfaces answered by id; none by default.
    BaseInterface* GetInterface(Interface_ID id) override;
    virtual void* GetInterface(std::uint32_t id);

protected:
    void SetNumSubTexmapSlots(int n);
    void NoteUpdate(TimeValue t);

private:
    struct SubMapSlot {
        std::shared_ptr<Texmap> map;
        bool on = true;
        float amount = 1.0f;
    };
    bool validSlot(int i) const { return i >= 0 && i < int(_subMaps.size()); }

    std::string _name;
    std::uint32_t _flags = 0;
    Interval _validity = FOREVER;
    std::vector<SubMapSlot> _subMaps;
    std::atomic<int> _updateCount{0};
    std::atomic<TimeValue> _lastUpdateTime{0};
};
