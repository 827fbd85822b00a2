#include "dll/tov/RadiosityLightQueue.h"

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
int gClassCount = 0;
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
    _window = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleInstance(),
                              nullptr);
}

bool RadiosityLightQueue::IsAlive() { return !gQueueDestroyed; }

RadiosityLightQueue::~RadiosityLightQueue() {
    gQueueDestroyed = true;
    DestroyWindow(_window);
    if (--gClassCount == 0) UnregisterClassA(kClassName, GetModuleInstance());
}

void RadiosityLightQueue::Enqueue(RadiositySolution* solution, INode* node,
                                  RadiositySolution::UndoChanged* undoRecord) {
    MSG pending;
    while (PeekMessageA(&pending, _window, WM_USER, WM_USER, PM_REMOVE)) {
    }
    if (undoRecord) undoRecord->SetQueued(true);
    _entries.insert(Entry{solution, node, undoRecord});
    PostMessageA(_window, WM_USER, 0, reinterpret_cast<LPARAM>(this));
}

void RadiosityLightQueue::RemoveNode(RadiositySolution* solution, INode* node) {
    const auto range = _entries.equal_range(Entry{solution, node, nullptr});
    for (auto it = range.first; it != range.second; ++it)
        if (it->undoRecord) it->undoRecord->SetQueued(false);
    _entries.erase(range.first, range.second);
}

void RadiosityLightQueue::RemoveSolution(LightRecordMap* lightRecords, RadiositySolution* solution) {
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->solution != solution) {
            ++it;
            continue;
        }
        if (it->undoRecord) it->undoRecord->SetQueued(false);
        it = _entries.erase(it);
    }
    if (lightRecords) lightRecords->clear();
}

void RadiosityLightQueue::ForgetUndoRecord(const RadiositySolution::UndoChanged* undoRecord) {
    // Entries are keys plus a record pointer: the pointer is not part of the
    // key, so it may be cleared in place.
    for (const Entry& e : _entries)
        if (e.undoRecord == undoRecord) const_cast<Entry&>(e).undoRecord = nullptr;
}

void RadiosityLightQueue::Serve() {
    EntrySet served(9);
    served.swap(_entries);
    std::vector<Entry> deferred;
    for (auto it = served.begin(); it != served.end();) {
        RadiositySolution& solution = *it->solution;
        INode* node = it->node;
        auto runEnd = it;
        while (runEnd != served.end() && runEnd->solution == it->solution && runEnd->node == node) ++runEnd;
        if (solution._running.load()) {
            // The job reads the light; the job's end has the queue served again.
            deferred.insert(deferred.end(), it, runEnd);
            solution._lightsDeferred.store(true);
            it = runEnd;
            continue;
        }
        const auto record = solution._lightRecords.find(node);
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
        for (auto e = it; e != runEnd; ++e) {
            if (!e->undoRecord) continue;
            if (ok) e->undoRecord->ClearChangeKind(InvalidLight);
            e->undoRecord->SetQueued(false);
        }
        it = runEnd;
    }
    // Changes the updates themselves caused are dropped.
    for (const Entry& e : served) {
        const auto range = _entries.equal_range(e);
        for (auto it = range.first; it != range.second; ++it)
            if (it->undoRecord) it->undoRecord->SetQueued(false);
        _entries.erase(range.first, range.second);
    }
    for (const Entry& e : deferred) _entries.insert(e);
}

void RadiosityLightQueue::OutOfMemory(LPARAM parameter) {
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
