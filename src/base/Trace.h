// Trace levels, scoped trace entries and trace lines. Levels are registered
// once by name and are off until switched on; output goes to a replaceable
// sink (standard error by default) so tests can capture it.
#pragma once

#include "base/ExBase.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace Xo {

struct TraceRecord {
    enum class Kind { Line, Enter, Leave };
    Kind kind = Kind::Line;
    std::string level;  // name of the level
    std::string file;   // source name without extension
    int line = 0;
    std::string text;   // the line's text, or the entry's name
    int depth = 0;      // nesting depth of entries on the writing thread
};

class Trace {
public:
    struct Level {
        std::string name;
        std::string file;
        std::atomic<bool> enabled{false};
    };

    // Registers (or finds) the level of that name; the pointer stays valid
    // for the life of the process.
    static Level* registerLevel(const char* name, const char* file);
    static Level* findLevel(const char* name);
    // The level the foundation library itself traces on ("Main").
    static Level* MainTraceLevel();

    static bool isEnabled(const Level* level);
    static void setEnabled(Level* level, bool on);

    // One trace line: stream into it; it is written when it goes out of scope.
    class Line {
    public:
        Line(Level* level, const char* file, int line);
        Line(Line&&) = delete;
        ~Line();
        template <typename T> Line& operator<<(const T& value) {
            _text << value;
            return *this;
        }
    private:
        Level* _level;
        std::string _file;
        int _line;
        std::ostringstream _text;
    };

    // Starts a line on the level. Written whether or not the level is on:
    // callers test isEnabled first (see XO_TRACE).
    static Line log(Level* level, const char* file, int line) { return Line(level, file, line); }

    // Marks a scope: an Enter record at construction and a Leave record at
    // destruction, both only when the level is on at construction.
    class Entry {
    public:
        Entry(Level* level, const char* name, const char* file, int line);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();
    private:
        Level* _level;
        bool _active;
        std::string _name;
        std::string _file;
        int _line;
    };
};

class TraceManager {
public:
    using Sink = std::function<void(const TraceRecord&)>;
    static TraceManager& getInstance();

    // Installs a sink (an empty one restores standard error); returns the old one.
    Sink setSink(Sink sink);
    void write(const TraceRecord& record);

private:
    TraceManager() = default;
};

// Test helper: captures every record while alive and switches the given
// levels on, restoring sink and level states afterwards.
class TraceCapture {
public:
    explicit TraceCapture(std::initializer_list<Trace::Level*> levels = {});
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceRecord> records() const;
    // True when a Line record contains the text.
    bool hasLine(const std::string& text) const;
    void clear();

private:
    struct Imp;
    Imp* _imp;
};

} // namespace Xo

// Writes a trace line on a level when that level is enabled:
//   XO_TRACE(level) << "Incremental step " << n;
#define XO_TRACE(level)                                                                      \
    if (!::Xo::Trace::isEnabled(level)) {                                                    \
    } else                                                                                   \
        ::Xo::Trace::log((level), ::Xo::sourceBaseName(__FILE__), __LINE__)
