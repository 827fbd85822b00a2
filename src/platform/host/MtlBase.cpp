#include "platform/host/MtlBase.h"

#include <algorithm>

#include "platform/host/Texmap.h"

MtlBase::MtlBase(std::string name) : _name(std::move(name)) {}

MtlBase::~MtlBase() = default;

Texmap* MtlBase::GetSubTexmap(int i) const { return validSlot(i) ? _subMaps[i].map.get() : nullptr; }

void MtlBase::SetSubTexmap(int i, std::shared_ptr<Texmap> map) {
    if (validSlot(i))
        _subMaps[i].map = std::move(map);
}

bool MtlBase::SubTexmapOn(int i) const { return validSlot(i) && _subMaps[i].on; }

void MtlBase::SetSubTexmapOn(int i, bool on) {
    if (validSlot(i))
        _subMaps[i].on = on;
}

float MtlBase::GetSubTexmapAmount(int i) const { return validSlot(i) ? _subMaps[i].amount : 0.0f; }

void MtlBase::SetSubTexmapAmount(int i, float amount) {
    if (validSlot(i))
        _subMaps[i].amount = std::clamp(amount, 0.0f, 1.0f);
}

void MtlBase::Update(TimeValue t, Interval& valid) {
    NoteUpdate(t);
    valid &= Validity(t);
}

Interval MtlBase::Validity(TimeValue t) {
    Interval valid = _validity;
    for (const SubMapSlot& slot : _subMaps)
        if (slot.map)
            valid &= slot.map->Validity(t);
    return valid;
}

BaseInterface* MtlBase::GetInterface(Interface_ID) { return nullptr; }

void* MtlBase::GetInterface(std::uint32_t) { return nullptr; }

void MtlBase::SetNumSubTexmapSlots(int n) { _subMaps.resize(std::size_t(std::max(n, 0))); }

void MtlBase::NoteUpdate(TimeValue t) {
    _lastUpdateTime.store(t);
    _updateCount.fetch_add(1);
}
