// Log groups: named minor groups under named major groups, each with its own
// on/off level, and the queue through which their lines reach the active
// logger. A line is "<group name> <text>"; with no active logger it goes to
// standard output (replaceable for tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Xo {

class LgMajorGroup {
public:
    // Finds or creates the major group of that name; it lives for the process.
    static LgMajorGroup* getInstanceForName(const char* name);

    const std::string& getName() const { return _name; }

    LgMajorGroup(const LgMajorGroup&) = delete;
    LgMajorGroup& operator=(const LgMajorGroup&) = delete;

private:
    explicit LgMajorGroup(std::string name) : _name(std::move(name)) {}
    std::string _name;
};

class LgMinorGroup {
public:
    // Off until enabled.
    LgMinorGroup(LgMajorGroup* major, const char* name);
    LgMinorGroup(const LgMinorGroup&) = delete;
    LgMinorGroup& operator=(const LgMinorGroup&) = delete;

    LgMajorGroup* getMajorGroup() const { return _major; }
    const std::string& getName() const { return _name; }

    void enable() { _enabled.store(true, std::memory_order_relaxed); }
    void disable() { _enabled.store(false, std::memory_order_relaxed); }
    bool isEnabled() const { return _enabled.load(std::memory_order_relaxed); }

    // Level test that accepts a missing group (never enabled).
    static bool isOn(const LgMinorGroup* group) { return group && group->isEnabled(); }

private:
    LgMajorGroup* _major;
    std::string _name;
    std::atomic<bool> _enabled{false};
};

// One reserved line of a queue, filled by streaming and then added.
class LgEntry {
public:
    LgEntry() = default;
    LgEntry(LgEntry&&) = default;
    LgEntry& operator=(LgEntry&&) = default;

    template <typename T> LgEntry& operator<<(const T& value) {
        _text << value;
        return *this;
    }
    std::string getText() const { return _text.str(); }

private:
    std::ostringstream _text;
};

// A logger: a bounded queue of finished lines. When full, the oldest line is
// dropped and counted, so an undrained logger cannot grow without bound.
class LgQueue {
public:
    explicit LgQueue(std::size_t capacity = 4096);
    // Removes itself when it is the active logger.
    virtual ~LgQueue();
    LgQueue(const LgQueue&) = delete;
    LgQueue& operator=(const LgQueue&) = delete;

    // The active logger (null when none). install returns the logger it
    // replaced; remove clears the active logger only when it is that one.
    // After remove returns no thread is still writing into the logger.
    static LgQueue* install(LgQueue* logger);
    static void remove(LgQueue* logger);
    static LgQueue* getActive();

    // Where lines go without an active logger; null restores std::cout.
    // Returns the previous stream.
    static std::ostream* setStandardOutput(std::ostream* out);

    LgEntry reserveEntry() { return LgEntry(); }
    void addEntry(LgEntry&& entry);

    // Takes every queued line, oldest first.
    std::vector<std::string> takeLines();
    std::size_t getNbLines() const;
    std::size_t getNbDropped() const;

    // One line of a group: nothing unless the group's level is on; then
    // "<group name> <text>" queued to the active logger or written to
    // standard output.
    static void write(const LgMinorGroup* group, const std::string& text);

private:
    mutable std::mutex _mutex;
    std::size_t _capacity;
    std::deque<std::string> _lines;
    std::size_t _nbDropped = 0;
};

// Collects one line and writes it through LgQueue::write when it ends.
class LgLine {
public:
    explicit LgLine(const LgMinorGroup* group) : _group(group) {}
    LgLine(LgLine&&) = delete;
    ~LgLine() { LgQueue::write(_group, _text.str()); }
    template <typename T> LgLine& operator<<(const T& value) {
        _text << value;
        return *this;
    }

private:
    const LgMinorGroup* _group;
    std::ostringstream _text;
};

} // namespace Xo

// Writes a log line of a minor group (a pointer, possibly null) only when its
// level is on; the streamed values are not evaluated otherwise:
//   XO_LOG(group) << "Eye rays = " << n;
#define XO_LOG(group)                                                                        \
    if (!::Xo::LgMinorGroup::isOn(group)) {                                                  \
    } else                                                                                   \
        ::Xo::LgLine(group)
