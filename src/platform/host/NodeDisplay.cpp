#include "platform/host/NodeDisplay.h"

#include <algorithm>

#include "platform/host/CoreInterface.h"

void NodeDisplayRegistry::RegisterNodeDisplayCallback(NodeDisplayCallback* cb)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (cb && !IsRegistered(cb))
        _callbacks.push_back(cb);
}

void NodeDisplayRegistry::UnRegisterNodeDisplayCallback(NodeDisplayCallback* cb)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (cb && cb == _current)
        SetNodeCallback(nullptr);
    std::erase(_callbacks, cb);
}

bool NodeDisplayRegistry::SetNodeCallback(NodeDisplayCallback* cb)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (cb && !IsRegistered(cb))
        return false;
    if (cb == _current)
        return true;
    NodeDisplayCallback* previous = _current;
    _current = cb;
    if (previous)
        previous->MarkInactive();
    if (cb)
        cb->MarkActive();
    return true;
}

NodeDisplayCallback* NodeDisplayRegistry::GetNodeCallback() const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _current;
}

bool NodeDisplayRegistry::IsRegistered(const NodeDisplayCallback* cb) const
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return std::find(_callbacks.begin(), _callbacks.end(), cb) != _callbacks.end();
}

NodeDisplayRegistry* GetNodeDisplayRegistry()
{
    return static_cast<NodeDisplayRegistry*>(GetCOREInterface()->GetInterface(NODE_DISPLAY_REGISTRY_INTERFACE));
}
