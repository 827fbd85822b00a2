#pragma once
// The mesh's display cache: arrays the viewport draw builds from the mesh and
// keeps until reset. Answered under MESH_DISPLAY_DATA_INTERFACE.

#include <atomic>

#include "platform/host/HostIds.h"

inline constexpr Interface_ID MESH_DISPLAY_DATA_INTERFACE(0x121970f0, 0x40c84d55);

class IMeshDisplayData : public BaseInterface {
public:
    Interface_ID GetID() const override { return MESH_DISPLAY_DATA_INTERFACE; }
    // Drops every cached array; the next draw rebuilds them.
    virtual void InvalidateDisplayData() = 0;
};

class MeshDisplayData : public IMeshDisplayData {
public:
    void InvalidateDisplayData() override {
        _cached.store(false);
        ++_nbResets;
    }
    // Called by a draw: the arrays now exist.
    void BuildDisplayData() { _cached.store(true); }
    bool HasCachedData() const { return _cached.load(); }
    // How often the cache was reset.
    int GetResetCount() const { return _nbResets.load(); }

private:
    std::atomic<bool> _cached{false};
    std::atomic<int> _nbResets{0};
};
