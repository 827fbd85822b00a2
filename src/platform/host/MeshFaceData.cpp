/*
 * Keeps a mesh's per-face data channels, one per class id, and implements a channel of ints that
 * grows, shrinks and copies along with the faces. The manager owns the channels and lends raw
 * pointers to them. It does not pass face changes on: the caller reaches the channels by lookup or
 * enumeration and tells them itself.
 */
#include "platform/host/MeshFaceData.h"

#include <algorithm>

FaceDataMgr::FaceDataMgr(const FaceDataMgr& other) : IFaceDataMgr()
{
    *this = other;
}

FaceDataMgr& FaceDataMgr::operator=(const FaceDataMgr& other)
{
    if (this == &other)
        return *this;
    // Clones are gathered aside first, so an exception while cloning leaves the current channels
    // as they were.
    std::vector<std::unique_ptr<IFaceDataChannel>> copies;
    copies.reserve(other._channels.size());
    for (const auto& c : other._channels)
        copies.push_back(c->CloneChannel());
    _channels = std::move(copies);
    return *this;
}

IFaceDataChannel* FaceDataMgr::GetFaceDataChan(const Class_ID& id) const
{
    for (const auto& c : _channels)
        if (c->DataChannelID() == id)
            return c.get();
    return nullptr;
}

bool FaceDataMgr::AddFaceDataChan(std::unique_ptr<IFaceDataChannel> channel)
{
    if (!channel || GetFaceDataChan(channel->DataChannelID()))
        return false;
    _channels.push_back(std::move(channel));
    return true;
}

bool FaceDataMgr::RemoveFaceDataChan(const Class_ID& id)
{
    auto it = std::find_if(_channels.begin(), _channels.end(),
                           [&](const auto& c) { return c->DataChannelID() == id; });
    if (it == _channels.end())
        return false;
    // Destroys the channel, so pointers to it obtained earlier dangle.
    _channels.erase(it);
    return true;
}

bool FaceDataMgr::EnumFaceDataChans(IFaceDataChannelsEnumCallBack& cb) const
{
    for (const auto& c : _channels)
        if (!cb.Proc(c.get()))
            return false;
    return true;
}

bool IntFaceDataChannel::FacesCreated(std::uint32_t at, std::uint32_t num)
{
    // Position equal to the size is allowed and appends.
    if (at > _data.size())
        return false;
    _data.insert(_data.begin() + at, num, _default);
    return true;
}

bool IntFaceDataChannel::FacesDeleted(std::uint32_t from, std::uint32_t num)
{
    // Summed in 64 bits: in 32 bits, from 4294967295 plus num 2 would wrap to 1 and pass.
    if (std::uint64_t(from) + num > _data.size())
        return false;
    _data.erase(_data.begin() + from, _data.begin() + from + num);
    return true;
}

bool IntFaceDataChannel::FaceCopied(std::uint32_t from, std::uint32_t to)
{
    if (from >= _data.size() || to >= _data.size())
        return false;
    _data[to] = _data[from];
    return true;
}

std::unique_ptr<IFaceDataChannel> IntFaceDataChannel::CloneChannel() const
{
    auto c = std::make_unique<IntFaceDataChannel>(0, _default);
    c->_data = _data;
    return c;
}
