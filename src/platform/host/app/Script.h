#pragma once
// The stand-in host program's scripts: one command per line, read into
// typed commands before anything runs, and run in order through a
// dispatcher that the program fills.
//
//     # a comment; blank lines are skipped
//     import room.json
//     set RadiosityParams.radQuality 0.8
//     call tovOps.Start
//     wait 60000
//     stats
//     viewport room-view.png 640 480
//     export room.ply
//
// Values: integers, numbers, true and false, "strings" (escapes \" \\ \n
// \t), bare names, and lists in brackets ([1 2 3], ["a", "b"]). Arguments
// of call may be given by keyword (steps:3). Every error names the file and
// the line; nothing in a script can crash the reader.

#include <cstdint>
#include <functional>
#include <map>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/app/FileLineError.h"

// A bad or failing script line (see FileLineError).
class ScriptError : public FileLineError {
public:
    using FileLineError::FileLineError;
};

// A command this program cannot run (yet): reported, skipped, and the run
// goes on, but it no longer counts as a success.
class ScriptUnavailable : public ScriptError {
public:
    using ScriptError::ScriptError;
};

class ScriptValue {
public:
    enum class Type { Integer, Number, Boolean, String, Name, List };

    static ScriptValue makeInteger(std::int64_t v);
    static ScriptValue makeNumber(double v);
    static ScriptValue makeBoolean(bool v);
    static ScriptValue makeString(std::string v);
    static ScriptValue makeName(std::string v);
    static ScriptValue makeList(std::vector<ScriptValue> items);

    Type type() const { return _type; }
    bool isNumeric() const { return _type == Type::Integer || _type == Type::Number; }
    std::int64_t integer() const { return _integer; }
    // Integers and numbers.
    double number() const { return _type == Type::Integer ? double(_integer) : _number; }
    bool boolean() const { return _boolean; }
    // Strings and names.
    const std::string& text() const { return _text; }
    const std::vector<ScriptValue>& items() const { return _items; }

    // The value written back in script form.
    std::string toString() const;
    bool operator==(const ScriptValue&) const = default;

private:
    Type _type = Type::Integer;
    std::int64_t _integer = 0;
    double _number = 0.0;
    bool _boolean = false;
    std::string _text;
    std::vector<ScriptValue> _items;
};

struct ScriptArg {
    // Empty for a positional argument.
    std::string keyword;
    ScriptValue value;

    bool operator==(const ScriptArg&) const = default;
};

enum class ScriptCommandKind {
    Import, Set, Call, Wait, Stats, Viewport, Export, Save, Open, Time,
    // For the render-time and user-interface commands to come.
    Render, Select, Query, Press, Click, Answer,
};

struct ScriptCommand {
    ScriptCommandKind kind = ScriptCommandKind::Stats;
    // The command word and where it stands.
    std::string word;
    std::string file;
    int line = 0;

    // import, viewport, export, save, open, render: the file named.
    std::string path;
    // set, call, press: the two halves of Block.param, iface.fn, rollout.control.
    std::string scope;
    std::string member;
    // set: its one value; call, select, query, click, answer: what follows.
    std::vector<ScriptArg> args;
    // wait: the milliseconds (none: until done); time: the time.
    std::optional<std::int64_t> integer;
    // viewport, render: the image size; 0 when not given.
    int width = 0;
    int height = 0;
};

// One line of the command table.
struct ScriptCommandSpec {
    const char* word;
    ScriptCommandKind kind;
    const char* usage;
};
const std::vector<ScriptCommandSpec>& ScriptCommandTable();
const char* ScriptCommandWord(ScriptCommandKind kind);

struct Script {
    std::string file;
    std::vector<ScriptCommand> commands;
    // Every bad line (up to kMaxScriptErrors); a script with errors is not run.
    std::vector<ScriptError> errors;

    bool ok() const { return errors.empty(); }
};

constexpr std::size_t kMaxScriptBytes = std::size_t(16) << 20;
constexpr std::size_t kMaxScriptErrors = 50;
constexpr int kMaxImageSide = 16384;
constexpr std::int64_t kMaxWaitMs = 24LL * 3600 * 1000;

Script ParseScript(std::string_view text, const std::string& fileName);
// Reads and parses a script file; a file that cannot be read is one error.
Script ReadScriptFile(const std::string& path);

// Runs commands. Each kind goes to the handler set for it, else to its
// virtual handler; a handler the program does not fill reports that the
// command is not available.
class ScriptDispatcher {
public:
    using Handler = std::function<void(const ScriptCommand&)>;

    virtual ~ScriptDispatcher() = default;

    // Throws ScriptError (or any std::exception) when the command fails.
    void dispatch(const ScriptCommand& command);
    // A command added from outside (e.g. render): it takes the kind's
    // commands in place of the virtual handler; an empty one gives them back.
    void setHandler(ScriptCommandKind kind, Handler handler);

protected:
    virtual void onImport(const ScriptCommand& c) { unavailable(c); }
    virtual void onSet(const ScriptCommand& c) { unavailable(c); }
    virtual void onCall(const ScriptCommand& c) { unavailable(c); }
    virtual void onWait(const ScriptCommand& c) { unavailable(c); }
    virtual void onStats(const ScriptCommand& c) { unavailable(c); }
    virtual void onViewport(const ScriptCommand& c) { unavailable(c); }
    virtual void onExport(const ScriptCommand& c) { unavailable(c); }
    virtual void onSave(const ScriptCommand& c) { unavailable(c); }
    virtual void onOpen(const ScriptCommand& c) { unavailable(c); }
    virtual void onTime(const ScriptCommand& c) { unavailable(c); }
    virtual void onRender(const ScriptCommand& c) { unavailable(c); }
    virtual void onSelect(const ScriptCommand& c) { unavailable(c); }
    virtual void onQuery(const ScriptCommand& c) { unavailable(c); }
    virtual void onPress(const ScriptCommand& c) { unavailable(c); }
    virtual void onClick(const ScriptCommand& c) { unavailable(c); }
    virtual void onAnswer(const ScriptCommand& c) { unavailable(c); }

    // Throws ScriptUnavailable: "file:line: 'word' is not available in this program".
    [[noreturn]] virtual void unavailable(const ScriptCommand& c);

private:
    std::map<ScriptCommandKind, Handler> _handlers;
};

// Runs the commands in order; the first failure stops the run and is
// written to err as "file:line: message". An unavailable command is written
// the same way and skipped. A script with parse errors is not run: its
// errors are written instead. True when every command ran.
bool RunScript(const Script& script, ScriptDispatcher& dispatcher, std::ostream& err);
