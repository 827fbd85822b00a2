// The process-wide queue of light changes. A burst of change notifications
// for one light costs one update: entries are collected and served later,
// on the user-interface thread, by the window procedure of a hidden window
// (WM_USER). The same window is how a solver thread that ran out of memory
// has the user-interface thread reset its solution (WM_USER+1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "dll/tov/RadiosityNodeRecords.h"
#include "dll/tov/RadiositySolution.h"
#include "platform/win/WindowMessages.h"

class INode;

namespace Xo {

class RadiosityLightQueue {
public:
    // Created on the thread that loads the module (its window belongs there).
    static RadiosityLightQueue& Instance();
    // False once the queue has been destroyed at exit.
    static bool IsAlive();

    HWND GetWindow() const { return _window; }
    // Queues the change of the node in the solution, with the undo record
    // made for it (null when the hold was not recording), and posts WM_USER,
    // keeping at most one pending.
    void Enqueue(RadiositySolution* solution, INode* node, RadiositySolution::UndoChanged* undoRecord);
    void RemoveNode(RadiositySolution* solution, INode* node);
    // Drops every entry of the solution and empties lightRecords (when given).
    void RemoveSolution(LightRecordMap* lightRecords, RadiositySolution* solution);
    // A freed undo record: its entry keeps the change but no longer the record.
    void ForgetUndoRecord(const RadiositySolution::UndoChanged* undoRecord);
    // Changes queued (every change counts, also several of one light).
    std::size_t GetNbEntries() const { return _nbEntries; }
    // Light updates made since the queue was created.
    std::uint64_t GetNbUpdates() const { return _nbUpdates; }

    static LRESULT LightQueueWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    RadiosityLightQueue(const RadiosityLightQueue&) = delete;
    RadiosityLightQueue& operator=(const RadiosityLightQueue&) = delete;

private:
    RadiosityLightQueue();
    ~RadiosityLightQueue();

    // The changes of one light of one solution: a burst of notifications
    // is served by one update.
    struct Key {
        RadiositySolution* solution;
        INode* node;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return reinterpret_cast<std::uintptr_t>(k.solution) ^ reinterpret_cast<std::uintptr_t>(k.node);
        }
    };
    struct Changes {
        std::size_t count = 0;
        std::vector<RadiositySolution::UndoChanged*> undoRecords;
    };
    using ChangeMap = std::unordered_map<Key, Changes, KeyHash>;

    void Serve();
    // Drops the key's changes from the map; their undo records leave the queue.
    void Drop(ChangeMap& map, ChangeMap::iterator it);
    static void OutOfMemory(LPARAM effect);

    HWND _window = nullptr;
    ChangeMap _entries{9};
    std::size_t _nbEntries = 0;
    std::uint64_t _nbUpdates = 0;
};

} // namespace Xo
