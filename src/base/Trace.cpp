/*
 * Hands trace records to one process-wide sink and keeps the list of named levels. A Line writes
 * its record when it is destroyed, an Entry writes a pair around a scope, and both go through
 * TraceManager::write, which calls the installed sink or prints to standard error. Separate
 * mutexes guard the level list and the sink, while a per-thread counter supplies the nesting
 * depth. TraceCapture swaps in a sink that stores records and later puts the old one back.
 */
#include "base/Trace.h"

#include "base/ExBase.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace Xo {

namespace {

std::mutex& levelsMutex() {
    static std::mutex m;
    return m;
}

// A deque keeps level addresses stable as levels are added.
std::deque<Trace::Level>& levels() {
    static std::deque<Trace::Level> l;
    return l;
}

// Held while the sink runs as well as while it is swapped, and not recursive, so a sink must not
// trace or call setSink itself.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

TraceManager::Sink& sinkSlot() {
    static TraceManager::Sink s;
    return s;
}

thread_local int tEntryDepth = 0;

void writeToStderr(const TraceRecord& r) {
    const char* mark = r.kind == TraceRecord::Kind::Enter   ? "> "
                       : r.kind == TraceRecord::Kind::Leave ? "< "
                                                            : "";
    // The width argument pads an empty string, so depth 2 indents by four spaces.
    std::fprintf(stderr, "[%s] %*s%s%s (%s:%d)\n", r.level.c_str(), r.depth * 2, "", mark,
                 r.text.c_str(), r.file.c_str(), r.line);
}

} // namespace

Trace::Level* Trace::registerLevel(const char* name, const char* file) {
    // Search and insertion share one lock, so two threads registering the same name get the same
    // level; the file of the first registration stays.
    std::lock_guard<std::mutex> g(levelsMutex());
    for (auto& l : levels())
        if (l.name == name) return &l;
    auto& l = levels().emplace_back();
    l.name = name ? name : "";
    l.file = file ? file : "";
    return &l;
}

Trace::Level* Trace::findLevel(const char* name) {
    std::lock_guard<std::mutex> g(levelsMutex());
    for (auto& l : levels())
        if (l.name == name) return &l;
    return nullptr;
}

Trace::Level* Trace::MainTraceLevel() {
    static Level* main = registerLevel("Main", "trace");
    return main;
}

bool Trace::isEnabled(const Level* level) {
    return level && level->enabled.load(std::memory_order_relaxed);
}

void Trace::setEnabled(Level* level, bool on) {
    if (level) level->enabled.store(on, std::memory_order_relaxed);
}

Trace::Line::Line(Level* level, const char* file, int line)
    : _level(level), _file(file ? file : ""), _line(line) {}

Trace::Line::~Line() {
    try {
        TraceRecord r;
        r.kind = TraceRecord::Kind::Line;
        r.level = _level ? _level->name : "";
        r.file = _file;
        r.line = _line;
        r.text = _text.str();
        r.depth = tEntryDepth;
        TraceManager::getInstance().write(r);
    } catch (...) {
        // Tracing never fails the traced code.
    }
}

Trace::Entry::Entry(Level* level, const char* name, const char* file, int line)
    : _level(level), _active(Trace::isEnabled(level)), _name(name ? name : ""),
      _file(file ? file : ""), _line(line) {
    if (!_active) return;
    TraceRecord r{TraceRecord::Kind::Enter, _level->name, _file, _line, _name, tEntryDepth};
    // Raised after the Enter record is filled and lowered before the Leave record is, so an
    // outermost pair carries depth 0 and the lines inside it depth 1.
    ++tEntryDepth;
    TraceManager::getInstance().write(r);
}

Trace::Entry::~Entry() {
    // Tests the state saved at construction, not the level's current one, so switching the level
    // inside the scope cannot unbalance the depth.
    if (!_active) return;
    --tEntryDepth;
    try {
        TraceRecord r{TraceRecord::Kind::Leave, _level->name, _file, _line, _name, tEntryDepth};
        TraceManager::getInstance().write(r);
    } catch (...) {
    }
}

TraceManager& TraceManager::getInstance() {
    static TraceManager m;
    return m;
}

// Since write holds the same mutex during the call, no other thread is still inside the old sink
// once this returns.
TraceManager::Sink TraceManager::setSink(Sink sink) {
    std::lock_guard<std::mutex> g(sinkMutex());
    Sink old = std::move(sinkSlot());
    sinkSlot() = std::move(sink);
    return old;
}

void TraceManager::write(const TraceRecord& record) {
    std::lock_guard<std::mutex> g(sinkMutex());
    if (sinkSlot())
        sinkSlot()(record);
    else
        writeToStderr(record);
}

struct TraceCapture::Imp {
    mutable std::mutex mutex;
    std::vector<TraceRecord> records;
    TraceManager::Sink previous;
    std::vector<std::pair<Trace::Level*, bool>> levelStates;
};

TraceCapture::TraceCapture(std::initializer_list<Trace::Level*> levels) : _imp(new Imp) {
    for (Trace::Level* l : levels) {
        _imp->levelStates.emplace_back(l, Trace::isEnabled(l));
        Trace::setEnabled(l, true);
    }
    Imp* imp = _imp;
    _imp->previous = TraceManager::getInstance().setSink([imp](const TraceRecord& r) {
        std::lock_guard<std::mutex> g(imp->mutex);
        imp->records.push_back(r);
    });
}

TraceCapture::~TraceCapture() {
    // The sink goes back before _imp is deleted because the capturing lambda holds a raw pointer
    // to it. Nested captures must end in reverse order of creation for the same reason.
    TraceManager::getInstance().setSink(std::move(_imp->previous));
    for (auto& [l, on] : _imp->levelStates) Trace::setEnabled(l, on);
    delete _imp;
}

std::vector<TraceRecord> TraceCapture::records() const {
    std::lock_guard<std::mutex> g(_imp->mutex);
    return _imp->records;
}

bool TraceCapture::hasLine(const std::string& text) const {
    std::lock_guard<std::mutex> g(_imp->mutex);
    for (const auto& r : _imp->records)
        if (r.kind == TraceRecord::Kind::Line && r.text.find(text) != std::string::npos) return true;
    return false;
}

void TraceCapture::clear() {
    std::lock_guard<std::mutex> g(_imp->mutex);
    _imp->records.clear();
}

} // namespace Xo
