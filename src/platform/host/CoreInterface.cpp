/*
 * Holds the session state that plug-in code asks the host for. Time, cancel flag, render flags and
 * save mode are separate atomics, while the prompts and the interface list share one mutex. The
 * scene root is a plain pointer to either the core's own tree or one set from outside, and neither
 * the mutex nor an atomic guards it. Node lookups start from whichever root is current.
 */
#include "platform/host/CoreInterface.h"

#include <algorithm>

#include "platform/host/INode.h"
#include "platform/host/RendParams.h"

CoreInterface::CoreInterface() : _ownRoot(INode::CreateRootNode()) { _root = _ownRoot.get(); }

// Defined here, where INode is a complete type, because the unique_ptr member must be able to
// delete it; the header only declares INode.
CoreInterface::~CoreInterface() = default;

INode* CoreInterface::GetRootNode() const { return _root; }

void CoreInterface::SetRootNode(INode* root) { _root = root ? root : _ownRoot.get(); }

void CoreInterface::ResetScene() {
    // The assignment deletes the previous own tree, so _root has to be pointed at the new one
    // next. A root set from outside is merely let go, not deleted. Registered interfaces survive
    // the reset.
    _ownRoot = INode::CreateRootNode();
    _root = _ownRoot.get();
    _time.store(0);
    _cancel.store(false);
    _renderFlags.store(0);
    _saveMode.store(0);
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _prompts.clear();
        _tempPrompt.clear();
        _tempPromptMsec = 0;
    }
    _log.Clear();
}

INode* CoreInterface::GetINodeByHandle(std::uint32_t handle) const {
    return _root ? _root->FindNodeByHandle(handle) : nullptr;
}

INode* CoreInterface::GetINodeByName(const std::string& name) const {
    return _root ? _root->FindNodeByName(name) : nullptr;
}

void CoreInterface::PushPrompt(const std::string& text) {
    std::lock_guard<std::mutex> guard(_mutex);
    _prompts.push_back(text);
}

void CoreInterface::PopPrompt() {
    std::lock_guard<std::mutex> guard(_mutex);
    // Popping an empty stack does nothing, so a surplus pop is harmless.
    if (!_prompts.empty())
        _prompts.pop_back();
}

void CoreInterface::ReplacePrompt(const std::string& text) {
    std::lock_guard<std::mutex> guard(_mutex);
    // With no prompt to replace, this acts as a push.
    if (_prompts.empty())
        _prompts.push_back(text);
    else
        _prompts.back() = text;
}

void CoreInterface::DisplayTempPrompt(const std::string& text, int msec) {
    std::lock_guard<std::mutex> guard(_mutex);
    _tempPrompt = text;
    _tempPromptMsec = msec;
}

void CoreInterface::RemoveTempPrompt() {
    std::lock_guard<std::mutex> guard(_mutex);
    _tempPrompt.clear();
    _tempPromptMsec = 0;
}

std::string CoreInterface::GetPrompt() const {
    std::lock_guard<std::mutex> guard(_mutex);
    // Empty text counts as no temporary prompt: after DisplayTempPrompt("", 500) the top of the
    // stack still shows, though the duration reads 500.
    if (!_tempPrompt.empty())
        return _tempPrompt;
    return _prompts.empty() ? std::string() : _prompts.back();
}

int CoreInterface::GetTempPromptDuration() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _tempPromptMsec;
}

BaseInterface* CoreInterface::GetInterface(Interface_ID id) const {
    std::lock_guard<std::mutex> guard(_mutex);
    // GetID runs with the mutex held, here and in the two methods below, so an implementation must
    // not call the prompt or interface methods: std::mutex is not recursive and the call would
    // deadlock.
    for (BaseInterface* i : _interfaces)
        if (i->GetID() == id)
            return i;
    return nullptr;
}

void CoreInterface::RegisterInterface(BaseInterface* iface) {
    if (!iface)
        return;
    std::lock_guard<std::mutex> guard(_mutex);
    Interface_ID id = iface->GetID();
    auto it = std::find_if(_interfaces.begin(), _interfaces.end(), [&](BaseInterface* i) { return i->GetID() == id; });
    // Replacing in place keeps one entry per id, so lookup can stop at its first match.
    if (it != _interfaces.end())
        *it = iface;
    else
        _interfaces.push_back(iface);
}

void CoreInterface::UnregisterInterface(Interface_ID id) {
    std::lock_guard<std::mutex> guard(_mutex);
    std::erase_if(_interfaces, [&](BaseInterface* i) { return i->GetID() == id; });
}

CoreInterface* GetCOREInterface() {
    // Never destroyed: a loaded plug-in's unload clean-ups run after the
    // process's static destructors and still withdraw what they registered.
    static CoreInterface* core = new CoreInterface;
    return core;
}

// Writes flags alone; the other fields of the record keep what the caller put there.
void CoreInterface::SetupRendParams(RendParams& params) const { params.flags = _renderFlags.load(); }
