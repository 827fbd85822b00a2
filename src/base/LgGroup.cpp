/*
 * Routes each log line to the one installed logger or, when there is none, to a fallback stream. A
 * write holds the active-logger lock shared from reading gActive until the line is queued, while
 * install and remove take it exclusively, so neither returns while a writer still uses the old
 * logger. Inside that lock, the logger's own mutex guards its lines.
 */
#include "base/LgGroup.h"

#include <iostream>
#include <map>
#include <memory>
#include <shared_mutex>

namespace Xo {

namespace {

std::mutex& majorGroupsMutex() {
    static std::mutex m;
    return m;
}

// Never destroyed: groups may be used from other static destructors.
std::map<std::string, std::unique_ptr<LgMajorGroup>>& majorGroups() {
    static auto* groups = new std::map<std::string, std::unique_ptr<LgMajorGroup>>();
    return *groups;
}

// Writers hold it shared while they use the active logger, so removing a
// logger waits for them.
std::shared_mutex& activeMutex() {
    static auto* m = new std::shared_mutex();
    return *m;
}

LgQueue* gActive = nullptr; // guarded by activeMutex()

std::mutex& outMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::ostream* gOut = nullptr; // guarded by outMutex(); null means std::cout

} // namespace

LgMajorGroup* LgMajorGroup::getInstanceForName(const char* name) {
    std::string key = name ? name : "";
    std::lock_guard<std::mutex> g(majorGroupsMutex());
    auto& slot = majorGroups()[key];
    if (!slot) slot.reset(new LgMajorGroup(key));
    return slot.get();
}

LgMinorGroup::LgMinorGroup(LgMajorGroup* major, const char* name)
    : _major(major), _name(name ? name : "") {}

LgQueue::LgQueue(std::size_t capacity) : _capacity(capacity ? capacity : 1) {}

// Waits for writes in progress before the members are destroyed.
LgQueue::~LgQueue() { remove(this); }

LgQueue* LgQueue::install(LgQueue* logger) {
    std::unique_lock<std::shared_mutex> g(activeMutex());
    LgQueue* previous = gActive;
    gActive = logger;
    return previous;
}

void LgQueue::remove(LgQueue* logger) {
    std::unique_lock<std::shared_mutex> g(activeMutex());
    // A logger already replaced must not clear its successor: after install(a) and install(b),
    // destroying a leaves b active.
    if (gActive == logger) gActive = nullptr;
}

LgQueue* LgQueue::getActive() {
    std::shared_lock<std::shared_mutex> g(activeMutex());
    return gActive;
}

std::ostream* LgQueue::setStandardOutput(std::ostream* out) {
    std::lock_guard<std::mutex> g(outMutex());
    // Reports std::cout instead of null, so a caller can pass the result back to restore the
    // stream.
    std::ostream* previous = gOut ? gOut : &std::cout;
    gOut = out;
    return previous;
}

void LgQueue::addEntry(LgEntry&& entry) {
    std::string text = entry.getText();
    std::lock_guard<std::mutex> g(_mutex);
    // Capacity is at least 1, so a full queue has a line to pop. With capacity 2 and a, b queued,
    // adding c leaves b, c and raises the drop count by one.
    if (_lines.size() >= _capacity) {
        _lines.pop_front();
        ++_nbDropped;
    }
    _lines.push_back(std::move(text));
}

std::vector<std::string> LgQueue::takeLines() {
    std::lock_guard<std::mutex> g(_mutex);
    std::vector<std::string> out(std::make_move_iterator(_lines.begin()),
                                 std::make_move_iterator(_lines.end()));
    // The moved-from strings still occupy the deque until cleared; the drop count is kept.
    _lines.clear();
    return out;
}

std::size_t LgQueue::getNbLines() const {
    std::lock_guard<std::mutex> g(_mutex);
    return _lines.size();
}

std::size_t LgQueue::getNbDropped() const {
    std::lock_guard<std::mutex> g(_mutex);
    return _nbDropped;
}

void LgQueue::write(const LgMinorGroup* group, const std::string& text) {
    if (!LgMinorGroup::isOn(group)) return;
    {
        std::shared_lock<std::shared_mutex> g(activeMutex());
        if (gActive) {
            LgEntry entry = gActive->reserveEntry();
            entry << group->getName() << ' ' << text;
            gActive->addEntry(std::move(entry));
            return;
        }
    }
    // The active-logger lock is already released here, so slow output does not hold up install or
    // remove.
    std::lock_guard<std::mutex> g(outMutex());
    std::ostream& out = gOut ? *gOut : std::cout;
    out << group->getName() << ' ' << text << '\n';
    out.flush();
}

} // namespace Xo
