/*
 * Gathers light changes per pair of solution and node, and updates each changed light once when a
 * hidden window takes WM_USER. Enqueue adds to the map and posts; the window procedure calls
 * Serve, which takes the whole map, runs the updates and puts back the entries whose solution is
 * running. Removed nodes and solutions leave through Drop, which keeps _nbEntries equal to the sum
 * of the entries' counts and clears the queued mark of the undo records.
 */
#include "dll/tov/RadiosityLightQueue.h"

#include <iterator>
#include <vector>

#include "dll/tov/RadiosityEffectLink.h"
#include "dll/tov/RadiositySceneConversion.h"
#include "dll/tov/RadiositySolutionUndo.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/Notifications.h"

namespace Xo {

namespace {

constexpr const char* kClassName = "RADIOSITY_LIGHT_QUEUE";
// Constant-initialized like the flag below, so both already hold their values when gCreatedAtLoad
// runs the constructor during dynamic initialization.
int gClassCount = 0;
// Lives outside the queue, so IsAlive can be asked after the static object is gone without
// touching it.
bool gQueueDestroyed = false;

// The queue exists from module load on.
[[maybe_unused]] const bool gCreatedAtLoad = (RadiosityLightQueue::Instance(), true);

} // namespace

RadiosityLightQueue& RadiosityLightQueue::Instance() {
    static RadiosityLightQueue queue;
    return queue;
}

RadiosityLightQueue::RadiosityLightQueue() {
    if (gClassCount == 0) {
        WNDCLASSA windowClass;
        windowClass.lpfnWndProc = &RadiosityLightQueue::LightQueueWndProc;
        windowClass.hInstance = GetModuleInstance();
        windowClass.lpszClassName = kClassName;
        RegisterClassA(&windowClass);
    }
    ++gClassCount;
    // Without WS_VISIBLE the window stays hidden and just receives messages. Windows delivers them
    // to the thread that created it, which is why Serve runs there.
    _window = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleInstance(),
                              nullptr);
}

bool RadiosityLightQueue::IsAlive() { return !gQueueDestroyed; }

RadiosityLightQueue::~RadiosityLightQueue() {
    gQueueDestroyed = true;
    // The window goes before its class, since a class cannot be unregistered while a window of it
    // exists.
    DestroyWindow(_window);
    if (--gClassCount == 0) UnregisterClassA(kClassName, GetModuleInstance());
}

void RadiosityLightQueue::Enqueue(RadiositySolution* solution, INode* node,
                                  RadiositySolution::UndoChanged* undoRecord) {
    MSG pending;
    // Takes out a waiting WM_USER, so the post at the end leaves a single one. The filter leaves
    // WM_USER + 1 in the queue.
    while (PeekMessageA(&pending, _window, WM_USER, WM_USER, PM_REMOVE)) {
    }
    // Three changes of one light end in one entry with count 3: _nbEntries grows by 3, yet Serve
    // makes one update.
    Changes& changes = _entries[Key{solution, node}];
    ++changes.count;
    ++_nbEntries;
    if (undoRecord) {
        undoRecord->SetQueued(true);
        changes.undoRecords.push_back(undoRecord);
    }
    PostMessageA(_window, WM_USER, 0, reinterpret_cast<LPARAM>(this));
}

void RadiosityLightQueue::Drop(ChangeMap& map, ChangeMap::iterator it) {
    for (RadiositySolution::UndoChanged* undo : it->second.undoRecords) undo->SetQueued(false);
    if (&map == &_entries) _nbEntries -= it->second.count;
    map.erase(it);
}

void RadiosityLightQueue::RemoveNode(RadiositySolution* solution, INode* node) {
    const auto it = _entries.find(Key{solution, node});
    if (it != _entries.end()) Drop(_entries, it);
}

void RadiosityLightQueue::RemoveSolution(LightRecordMap* lightRecords, RadiositySolution* solution) {
    for (auto it = _entries.begin(); it != _entries.end();) {
        const auto next = std::next(it);
        if (it->first.solution == solution) Drop(_entries, it);
        it = next;
    }
    if (lightRecords) lightRecords->clear();
}

void RadiosityLightQueue::ForgetUndoRecord(const RadiositySolution::UndoChanged* undoRecord) {
    for (auto& entry : _entries) std::erase(entry.second.undoRecords, undoRecord);
}

void RadiosityLightQueue::Serve() {
    ChangeMap served(9);
    // The updates run on a local map, so a change they enqueue lands in _entries and cannot
    // disturb the loop.
    served.swap(_entries);
    _nbEntries = 0;
    ChangeMap deferred;
    for (auto it = served.begin(); it != served.end(); ++it) {
        RadiositySolution& solution = *it->first.solution;
        INode* node = it->first.node;
        if (solution._running.load()) {
            // The job reads the light; the job's end has the queue served again.
            deferred.insert(*it);
            solution._lightsDeferred.store(true);
            continue;
        }
        const auto record = solution._lightRecords.find(node);
        // FOREVER is the neutral start: unless the update narrows it, the intersections below
        // change nothing.
        Interval validity = FOREVER;
        ++_nbUpdates;
        const bool ok = solution._conversion->UpdateLight(solution, node, validity);
        if (!ok) {
            if (record != solution._lightRecords.end()) record->second.invalidFlags |= InvalidLight;
            solution._invalidFlags |= InvalidLight;
            solution.PushInvalidatedPrompt();
        } else if (record != solution._lightRecords.end()) {
            record->second.validity &= validity;
            solution._validity &= validity;
        }
        for (RadiositySolution::UndoChanged* undo : it->second.undoRecords) {
            if (ok) undo->ClearChangeKind(InvalidLight);
            undo->SetQueued(false);
        }
    }
    // Changes the updates themselves caused are dropped.
    for (const auto& entry : served) {
        // Must come before the deferred entries go back: their keys are in served too, so they
        // would be dropped here.
        const auto it = _entries.find(entry.first);
        if (it != _entries.end()) Drop(_entries, it);
    }
    for (auto& entry : deferred) {
        // A job that ended meanwhile may have missed the flag: post for it.
        RadiositySolution& solution = *entry.first.solution;
        // The exchange takes the flag, so several deferred lights of one solution lead to one post
        // here.
        if (!solution._running.load() && solution._lightsDeferred.exchange(false))
            PostMessageA(_window, WM_USER, 0, reinterpret_cast<LPARAM>(this));
        Changes& changes = _entries[entry.first];
        changes.count += entry.second.count;
        _nbEntries += entry.second.count;
        changes.undoRecords.insert(changes.undoRecords.end(), entry.second.undoRecords.begin(),
                                   entry.second.undoRecords.end());
    }
}

void RadiosityLightQueue::OutOfMemory(LPARAM parameter) {
    // A null or vanished effect skips the reset and the notification, but the error is still
    // logged.
    auto* effect = reinterpret_cast<RadiosityEffectLink*>(parameter);
    // The effect may be gone by the time the message is served.
    if (effect && RadiosityEffectLink::IsAlive(effect)) {
        RadiositySolution& solution = effect->GetSolution();
        solution.Reset(effect, true, false);
        BroadcastNotification(SolutionNotification::Stopped, &solution);
    }
    char title[StringTable::BUFFER_SIZE];
    StringTable::copyText(StringTable::find(1), title, sizeof title);
    GetCOREInterface()->Log()->LogText(LOG_TYPE_ERROR, true, title, StringTable::find(167));
}

// CreateWindowExA already calls this while the constructor runs, so Instance() may be used only in
// the WM_USER branch: for a creation message it would re-enter the unfinished static
// initialization.
LRESULT RadiosityLightQueue::LightQueueWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        Instance().Serve();
        return 0;
    }
    if (message == WM_USER + 1) {
        OutOfMemory(lParam);
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace Xo
