#pragma once
// Per-face data channels of a mesh and their manager, answered by the mesh
// under FACEDATAMGR_INTERFACE. Whoever changes the mesh's faces tells every
// channel, so each face keeps its data.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/host/HostIds.h"

inline constexpr Interface_ID FACEDATAMGR_INTERFACE(0x1b454148, 0x6a066927);

class IFaceDataChannel {
public:
    virtual ~IFaceDataChannel() = default;

    // Identifies the kind of data; at most one channel of a kind per mesh.
    virtual Class_ID DataChannelID() const = 0;
    virtual std::uint32_t Count() const = 0;

    // Inserts num faces with default data before position at; false when at is past the end.
    virtual bool FacesCreated(std::uint32_t at, std::uint32_t num) = 0;
    // Removes num faces from position from; false when the run is not inside the channel.
    virtual bool FacesDeleted(std::uint32_t from, std::uint32_t num) = 0;
    virtual void AllFacesDeleted() = 0;
    // Copies face from's data to face to; false when either is out of range.
    virtual bool FaceCopied(std::uint32_t from, std::uint32_t to) = 0;

    // A channel of the same kind and content (for mesh copies).
    virtual std::unique_ptr<IFaceDataChannel> CloneChannel() const = 0;
};

// Visitor over a mesh's channels; returning false stops the enumeration.
class IFaceDataChannelsEnumCallBack {
public:
    virtual ~IFaceDataChannelsEnumCallBack() = default;
    virtual bool Proc(IFaceDataChannel* channel) = 0;
};

class IFaceDataMgr : public BaseInterface {
public:
    Interface_ID GetID() const override { return FACEDATAMGR_INTERFACE; }

    virtual std::uint32_t NumFaceDataChans() const = 0;
    virtual IFaceDataChannel* GetFaceDataChan(const Class_ID& id) const = 0;
    // Takes the channel; false (channel dropped) when one of that kind is present.
    virtual bool AddFaceDataChan(std::unique_ptr<IFaceDataChannel> channel) = 0;
    virtual bool RemoveFaceDataChan(const Class_ID& id) = 0;
    // Visits the channels in order; true when every visit answered true.
    virtual bool EnumFaceDataChans(IFaceDataChannelsEnumCallBack& cb) const = 0;
};

class FaceDataMgr : public IFaceDataMgr {
public:
    FaceDataMgr() = default;
    FaceDataMgr(const FaceDataMgr& other);
    FaceDataMgr& operator=(const FaceDataMgr& other);

    std::uint32_t NumFaceDataChans() const override { return std::uint32_t(_channels.size()); }
    IFaceDataChannel* GetFaceDataChan(const Class_ID& id) const override;
    bool AddFaceDataChan(std::unique_ptr<IFaceDataChannel> channel) override;
    bool RemoveFaceDataChan(const Class_ID& id) override;
    bool EnumFaceDataChans(IFaceDataChannelsEnumCallBack& cb) const override;

private:
    std::vector<std::unique_ptr<IFaceDataChannel>> _channels;
};

// A channel that keeps one int per face; new faces take the default value.
class IntFaceDataChannel : public IFaceDataChannel {
public:
    static constexpr Class_ID ClassID() { return Class_ID(0x5e1f0a11, 0x1d7c0002); }

    explicit IntFaceDataChannel(std::uint32_t count = 0, int defaultValue = 0)
        : _data(count, defaultValue), _default(defaultValue) {}

    Class_ID DataChannelID() const override { return ClassID(); }
    std::uint32_t Count() const override { return std::uint32_t(_data.size()); }
    bool FacesCreated(std::uint32_t at, std::uint32_t num) override;
    bool FacesDeleted(std::uint32_t from, std::uint32_t num) override;
    void AllFacesDeleted() override { _data.clear(); }
    bool FaceCopied(std::uint32_t from, std::uint32_t to) override;
    std::unique_ptr<IFaceDataChannel> CloneChannel() const override;

    int Get(std::uint32_t face) const { return face < _data.size() ? _data[face] : _default; }
    void Set(std::uint32_t face, int value) { if (face < _data.size()) _data[face] = value; }
    const std::vector<int>& Data() const { return _data; }

private:
    std::vector<int> _data;
    int _default;
};
