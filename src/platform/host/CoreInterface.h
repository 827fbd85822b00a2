#pragma once
// The host core: current time, scene root, log, prompt line, user-cancel
// state and interfaces looked up by id. One per process
// (GetCOREInterface); its time, root and state are settable for tests.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/HostIds.h"
#include "platform/host/HostLog.h"
#include "platform/host/Interval.h"

class INode;
struct RendParams;

class CoreInterface {
public:
    CoreInterface();
    ~CoreInterface();
    CoreInterface(const CoreInterface&) = delete;
    CoreInterface& operator=(const CoreInterface&) = delete;

    TimeValue GetTime() const { return _time.load(); }
    void SetTime(TimeValue t) { _time.store(t); }

    // The scene root: the core's own unless another was set.
    INode* GetRootNode() const;
    // Not owned; null goes back to the core's own root.
    void SetRootNode(INode* root);
    // A fresh own root (the old scene is deleted), time 0, the cancel flag
    // cleared, the prompt and the log emptied.
    void ResetScene();

    // Node lookup in the current scene; null when absent.
    INode* GetINodeByHandle(std::uint32_t handle) const;
    INode* GetINodeByName(const std::string& name) const;

    HostLog* Log() { return &_log; }

    // Prompt line: a stack of prompts; a temporary prompt shows instead of
    // the top one for a duration (kept here until replaced or cleared).
    void PushPrompt(const std::string& text);
    void PopPrompt();
    void ReplacePrompt(const std::string& text);
    void DisplayTempPrompt(const std::string& text, int msec = 1000);
    void RemoveTempPrompt();
    // The temporary prompt when there is one, else the top of the stack.
    std::string GetPrompt() const;
    int GetTempPromptDuration() const;

    // The user asked to cancel the current operation.
    bool GetCancel() const { return _cancel.load(); }
    void SetCancel(bool on) { _cancel.store(on); }

    // The mode of the save in progress (STREAM_MODE_*): a reduced save
    // leaves out what only a full scene file needs.
    int GetSaveMode() const { return _saveMode.load(); }
    void SetSaveMode(int mode) { _saveMode.store(mode); }

    // Fills a render-parameter record for the current renderer.
    void SetupRendParams(RendParams& params) const;
    // The flags such records carry (RENDER_FLAG_*).
    void SetRenderParamFlags(std::uint32_t flags) { _renderFlags.store(flags); }

    // Interfaces of the core by id; not owned. Registering an id again
    // replaces the previous one.
    BaseInterface* GetInterface(Interface_ID id) const;
    void RegisterInterface(BaseInterface* iface);
    void UnregisterInterface(Interface_ID id);

private:
    std::atomic<TimeValue> _time{0};
    std::atomic<bool> _cancel{false};
    std::atomic<std::uint32_t> _renderFlags{0};
    std::atomic<int> _saveMode{0};
    std::unique_ptr<INode> _ownRoot;
    INode* _root = nullptr;
    HostLog _log;
    mutable std::mutex _mutex;  // prompt and interfaces
    std::vector<std::string> _prompts;
    std::string _tempPrompt;
    int _tempPromptMsec = 0;
    std::vector<BaseInterface*> _interfaces;
};

CoreInterface* GetCOREInterface();
