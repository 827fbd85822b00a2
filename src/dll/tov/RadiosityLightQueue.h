// The process-wide queue of light changes. A burst of change notifications
// for one light costs one update: entries are collected and served later,
// on the user-interface thread, by the window procedure of a hidden window
// (WM_USER). The same window is how a solver thread that ran out of memory
// has the user-interface thread reset its solution (WM_USER+1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "dll/tov/RadiosityNodeRecords.h"
#include "dll/tov/RadiositySolution.h"
#include "platform/win/WindowMessages.h"

class INode;

namespace Xo {

class RadiosityLightQueue {
public:
    struct Entry {
        RadiositySolution* solution;
        INode* node;
        RadiositySolution::UndoChanged* undoRecord;  // null when the hold was not recording
    };

    // Created on the thread that loads the module (its window belongs there).
    static RadiosityLightQueue& Instance();
    // False once the queue has been destroyed at exit.
    static bool IsAlive();

    HWND GetWindow() const { return _window; }
    // Queues the change and posts WM_USER, keeping at most one pending.
    void Enqueue(RadiositySolution* solution, INode* node, RadiositySolution::UndoChanged* undoRecord);
    void RemoveNode(RadiositySolution* solution, INode* node);
    // Drops every entry of the solution and empties lightRecords (when given).
    void RemoveSolution(LightRecordMap* lightRecords, RadiositySolution* solution);
    // A freed undo record: entries keep the change but no longer the record.
    void ForgetUndoRecord(const RadiositySolution::UndoChanged* undoRecord);
    std::size_t GetNbEntries() const { return _entries.size(); }
    // Light updates made since the queue was created.
    std::uint64_t GetNbUpdates() const { return _nbUpdates; }

    static LRESULT LightQueueWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    RadiosityLightQueue(const RadiosityLightQueue&) = delete;
    RadiosityLightQueue& operator=(const RadiosityLightQueue&) = delete;

private:
    RadiosityLightQueue();
    ~RadiosityLightQueue();

    struct KeyHash {
        std::size_t operator()(const Entry& e) const {
            return reinterpret_cast<std::uintptr_t>(e.solution) ^ reinterpret_cast<std::uintptr_t>(e.node);
        }
    };
    struct KeyEqual {
        bool operator()(const Entry& a, const Entry& b) const {
            return a.solution == b.solution && a.node == b.node;
        }
    };
    using EntrySet = std::unordered_multiset<Entry, KeyHash, KeyEqual>;

    void Serve();
    static void OutOfMemory(LPARAM effect);

    HWND _window = nullptr;
    EntrySet _entries{9};
    std::uint64_t _nbUpdates = 0;
};

} // namespace Xo
