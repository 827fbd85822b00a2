/*
 * Turns script text into typed commands and runs them through a dispatcher. ParseScript cuts the
 * text into lines and drops comments, then hands each remaining line to parseLine, which looks the
 * first word up in kCommands and lets a LineReader consume the operands that kind of command
 * takes. LineReader and parseLine report a bad line by throwing ScriptError; ParseScript collects
 * these, so one pass can report several bad lines. RunScript refuses a script that has any error,
 * so a typing mistake near the end is found before the first command has had an effect.
 */
#include "platform/host/app/Script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>

#include "platform/host/app/SceneFiles.h"

namespace {

// Bounds the recursion of LineReader::value(), so a line with thousands of '[' ends in an error
// and not in an exhausted stack.
constexpr int kMaxListDepth = 8;

bool isSpace(char c) { return c == ' ' || c == '\t'; }
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
// ASCII letters, digits and '_' only, not starting with a digit; empty text is refused before s[0]
// is read.
bool isIdentifier(std::string_view s)
{
    return !s.empty() && isIdentStart(s[0]) && std::all_of(s.begin() + 1, s.end(), isIdentChar);
}

// Makes script text fit for an error message: at most 40 bytes, then "...", with control
// characters as '?'. A tab, or a newline that came from an escape, would otherwise break up the
// one-line message.
std::string shown(std::string_view s)
{
    std::string out;
    for (char c : s.substr(0, 40)) {
        // The cast matters where char is signed: bytes of non-ASCII text would be negative there,
        // and each would count as a control character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            out += '?';
        else
            out += c;
    }
    return s.size() > 40 ? out + "..." : out;
}

// Ignores the case of s but not of suffix, so the suffix must be given in lower case: "A.PNG" ends
// with ".png".
bool endsWith(const std::string& s, const char* suffix)
{
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

// Reads the tokens of one line.
class LineReader {
public:
    // Keeps a view of the line and a reference to the file name, so both must outlive the reader.
    LineReader(std::string_view line, const std::string& file, int lineNo)
        : _line(line), _file(file), _lineNo(lineNo)
    {
    }

    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(_file, _lineNo, message); }

    void skipSpace()
    {
        while (_pos < _line.size() && isSpace(_line[_pos]))
            ++_pos;
    }
    // Also moves _pos past the blanks. args() and end() rely on this: when it returns false,
    // _line[_pos] is the first character of the next token.
    bool atEnd()
    {
        skipSpace();
        return _pos >= _line.size();
    }

    // Whether the next value is a number.
    bool startsNumber()
    {
        skipSpace();
        if (_pos >= _line.size())
            return false;
        const char ch = _line[_pos];
        return (ch >= '0' && ch <= '9') || ch == '-' || ch == '+';
    }

    // A run of characters up to a space, quote or bracket (and a comma in a list).
    std::string_view bare(bool inList)
    {
        // Does not skip blanks first, so the result is empty when _pos stands on a blank, quote or
        // bracket. Outside a list a comma is an ordinary character: a,b is one word there, but two
        // elements in [a,b].
        const std::size_t start = _pos;
        while (_pos < _line.size()) {
            const char c = _line[_pos];
            if (isSpace(c) || c == '"' || c == '[' || c == ']' || (inList && c == ','))
                break;
            ++_pos;
        }
        return _line.substr(start, _pos - start);
    }

    // Expects _pos on the opening quote and leaves it just past the closing one. The result has
    // its escapes resolved, which is why it is a new string and not a view of the line.
    std::string quoted()
    {
        ++_pos; // the opening quote
        std::string out;
        while (_pos < _line.size()) {
            const char c = _line[_pos++];
            if (c == '"')
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape, so the string counts as not
            // closed.
            if (_pos >= _line.size())
                break;
            const char e = _line[_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: fail(std::string("unknown escape \\") + shown(std::string_view(&e, 1)) + " in a string");
            }
        }
        fail("a string is not closed");
    }

    // Reads one value and leaves _pos behind it. It either consumes at least one character or
    // throws, so loops that call it always come to an end. depth counts the lists already open
    // around the value.
    ScriptValue value(int depth = 0, bool inList = false)
    {
        skipSpace();
        if (_pos >= _line.size())
            fail("a value is missing");
        const char c = _line[_pos];
        if (c == '"')
            return ScriptValue::makeString(quoted());
        if (c == ']')
            fail("']' without '['");
        if (c == '[') {
            // The outermost list has depth 0, so eight nested lists are read and the ninth '['
            // fails.
            if (depth >= kMaxListDepth)
                fail("lists nest deeper than " + std::to_string(kMaxListDepth));
            ++_pos;
            std::vector<ScriptValue> items;
            for (;;) {
                skipSpace();
                if (_pos >= _line.size())
                    fail("a list is not closed with ']'");
                if (_line[_pos] == ']') {
                    ++_pos;
                    return ScriptValue::makeList(std::move(items));
                }
                // Commas are optional between elements: [1 2], [1,2] and [1 , 2] give the same
                // list. A comma must have an element on both sides, so [,1], [1,,2] and [1,] are
                // errors.
                if (_line[_pos] == ',') {
                    if (items.empty())
                        fail("a list starts with ','");
                    ++_pos;
                    skipSpace();
                    if (_pos < _line.size() && (_line[_pos] == ']' || _line[_pos] == ','))
                        fail("a list has an empty element");
                }
                items.push_back(value(depth + 1, true));
            }
        }
        return scalar(bare(inList));
    }

    // Sorts a bare word into boolean, integer, number or name, in that order. true and false match
    // in lower case only; True becomes a name.
    ScriptValue scalar(std::string_view word) const
    {
        if (word == "true")
            return ScriptValue::makeBoolean(true);
        if (word == "false")
            return ScriptValue::makeBoolean(false);
        const char* first = word.data();
        const char* last = word.data() + word.size();
        // A first character that may begin a number is required, so words such as inf and nan stay
        // names although from_chars would accept them. A lone '-', '+' or '.' is a name too.
        const bool numeric = !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) ||
                                               ((word[0] == '-' || word[0] == '+' || word[0] == '.') &&
                                                word.size() > 1));
        if (!numeric)
            return ScriptValue::makeName(std::string(word));
        // std::from_chars does not accept a leading '+', so it is stepped over for both attempts
        // below.
        if (word[0] == '+')
            ++first;
        std::int64_t i = 0;
        auto ri = std::from_chars(first, last, i);
        if (ri.ec == std::errc() && ri.ptr == last)
            return ScriptValue::makeInteger(i);
        // Only a word made wholly of digits after its sign fails here; it is not quietly turned
        // into a rounded double. For 99999999999999999999.5 the integer attempt stops at the '.',
        // so the word goes on to be read as a number.
        if (ri.ec == std::errc::result_out_of_range && ri.ptr == last)
            fail("the integer " + shown(word) + " is out of range");
        double d = 0.0;
        auto rd = std::from_chars(first, last, d);
        if (rd.ec == std::errc() && rd.ptr == last && std::isfinite(d))
            return ScriptValue::makeNumber(d);
        // The whole word has the form of a number but no finite double holds it, as with 1e400.
        if (rd.ptr == last)
            fail("the number " + shown(word) + " is out of range");
        // Starts like a number but is not one: a name such as 3rd-floor.
        return ScriptValue::makeName(std::string(word));
    }

    // A file name: a string or a bare word.
    std::string path(const char* what)
    {
        // A bare file name ends at a blank, quote or bracket, and stripComment has already cut the
        // line at a bare '#'. Names with such characters need quotes.
        skipSpace();
        if (_pos >= _line.size())
            fail(std::string("a file name is missing: ") + what);
        std::string p;
        if (_line[_pos] == '"')
            p = quoted();
        else if (_line[_pos] == '[' || _line[_pos] == ']')
            fail(std::string("a file name is expected, not a list: ") + what);
        else
            p = std::string(bare(false));
        // Only a quoted "" can get here empty, since a bare word has at least one character at
        // this point.
        if (p.empty())
            fail(std::string("the file name is empty: ") + what);
        return p;
    }

    // Scope.member, both identifiers.
    void target(ScriptCommand& c, const char* what)
    {
        skipSpace();
        // A quote or a bracket leaves t empty, which gives the shorter message without "not
        // '...'".
        const std::string_view t = _pos < _line.size() && _line[_pos] != '"' ? bare(false) : std::string_view();
        const std::size_t dot = t.find('.');
        // The split is at the first dot and the rest must be an identifier as well, so a.b.c is
        // refused.
        if (t.empty() || dot == std::string_view::npos || !isIdentifier(t.substr(0, dot)) ||
            !isIdentifier(t.substr(dot + 1)))
            fail(std::string("expected ") + what + (t.empty() ? "" : ", not '" + shown(t) + "'"));
        c.scope = std::string(t.substr(0, dot));
        c.member = std::string(t.substr(dot + 1));
    }

    // Values to the end of the line; with keywords, name:value is allowed.
    void args(ScriptCommand& c, bool keywords)
    {
        while (!atEnd()) {
            ScriptArg a;
            // In steps:3 the identifier run stops at ':', giving the keyword "steps" and the value
            // 3. If no ':' follows, _pos has not moved and value() reads the word from its start.
            // Without keywords, a:b stays a single name.
            if (keywords && isIdentStart(_line[_pos])) {
                std::size_t end = _pos;
                while (end < _line.size() && isIdentChar(_line[end]))
                    ++end;
                if (end < _line.size() && _line[end] == ':') {
                    a.keyword = std::string(_line.substr(_pos, end - _pos));
                    _pos = end + 1;
                    if (atEnd() || isSpace(_line[_pos]))
                        fail("the keyword " + a.keyword + ": has no value");
                }
            }
            a.value = value();
            c.args.push_back(std::move(a));
        }
    }

    // Takes only values of type Integer, so 5.0 is refused even though it is whole. Both bounds
    // are inclusive.
    std::int64_t integer(const char* what, std::int64_t lo, std::int64_t hi)
    {
        const ScriptValue v = value();
        if (v.type() != ScriptValue::Type::Integer)
            fail(std::string(what) + " must be an integer, not " + shown(v.toString()));
        if (v.integer() < lo || v.integer() > hi)
            fail(std::string(what) + " " + std::to_string(v.integer()) + " is outside [" + std::to_string(lo) +
                 ", " + std::to_string(hi) + "]");
        return v.integer();
    }

    // Shared by viewport and render. The size is optional, but width and height come together;
    // when left out, both keep the 0 they have in ScriptCommand.
    void imageFile(ScriptCommand& c)
    {
        c.path = path("the image to write");
        if (!endsWith(c.path, ".png"))
            fail("'" + c.word + "' writes a .png file, not '" + shown(c.path) + "'");
        if (!atEnd()) {
            // The range check has already limited the value to kMaxImageSide, so the narrowing to
            // int loses nothing.
            c.width = int(integer("the width", 1, kMaxImageSide));
            if (atEnd())
                fail("the width is given without the height");
            c.height = int(integer("the height", 1, kMaxImageSide));
        }
    }

    // Must come after a command's operands have been read: whatever is left on the line is then an
    // error.
    void end(const ScriptCommand& c, const char* usage)
    {
        if (!atEnd())
            fail("'" + c.word + "' takes nothing more (" + usage + "), not '" + shown(_line.substr(_pos)) + "'");
    }

private:
    std::string_view _line;
    const std::string& _file;
    int _lineNo;
    // Index of the next unread character; it may equal the line's length, so it is checked before
    // _line[_pos] is read.
    std::size_t _pos = 0;
};

// The one list of command words, used for parsing, for the "known:" message and for
// ScriptCommandWord. A new kind needs a row here, a case in parseLine and a case in
// ScriptDispatcher::dispatch.
const std::vector<ScriptCommandSpec> kCommands = {
    {"import", ScriptCommandKind::Import, "import SCENE.json"},
    {"set", ScriptCommandKind::Set, "set Block.param VALUE"},
    {"call", ScriptCommandKind::Call, "call interface.function [ARG | keyword:ARG]..."},
    {"wait", ScriptCommandKind::Wait, "wait [MILLISECONDS]"},
    {"stats", ScriptCommandKind::Stats, "stats"},
    {"viewport", ScriptCommandKind::Viewport, "viewport FILE.png [WIDTH HEIGHT]"},
    {"export", ScriptCommandKind::Export, "export FILE.ply"},
    {"save", ScriptCommandKind::Save, "save FILE"},
    {"open", ScriptCommandKind::Open, "open FILE"},
    {"time", ScriptCommandKind::Time, "time TICKS"},
    {"render", ScriptCommandKind::Render, "render FILE.png [WIDTH HEIGHT]"},
    {"select", ScriptCommandKind::Select, "select [NODE]..."},
    {"query", ScriptCommandKind::Query, "query WHAT [ARG]..."},
    {"press", ScriptCommandKind::Press, "press ID | rollout.control"},
    {"click", ScriptCommandKind::Click, "click ARG..."},
    {"answer", ScriptCommandKind::Answer, "answer [DIALOG] REPLY"},
};

// Expects a line with at least one character that is not a blank, already stripped of its comment.
// On an all-blank line find_first_not_of gives npos and substr would throw std::out_of_range,
// which ParseScript does not catch.
ScriptCommand parseLine(std::string_view line, const std::string& file, int lineNo)
{
    LineReader r(line, file, lineNo);
    r.skipSpace();
    std::string_view rest = line.substr(line.find_first_not_of(" \t"));
    const std::string_view word = rest.substr(0, std::min(rest.find_first_of(" \t"), rest.size()));
    // The match is exact, including case. The word runs to the next blank, so import"a.json" is an
    // unknown command and not an import.
    const auto spec = std::find_if(kCommands.begin(), kCommands.end(),
                                   [&](const ScriptCommandSpec& s) { return word == s.word; });
    if (spec == kCommands.end()) {
        std::string known;
        for (const ScriptCommandSpec& s : kCommands)
            known += (known.empty() ? "" : ", ") + std::string(s.word);
        r.fail("unknown command '" + shown(word) + "' (known: " + known + ")");
    }
    ScriptCommand c;
    c.kind = spec->kind;
    c.word = spec->word;
    // File and line are copied into the command so that failures while running can still name
    // their place.
    c.file = file;
    c.line = lineNo;
    // The known words contain no quote or bracket, so bare() stops exactly where word ended and
    // the operands begin there.
    r.bare(false); // the word itself

    switch (c.kind) {
    case ScriptCommandKind::Import:
        c.path = r.path("the scene to import");
        break;
    case ScriptCommandKind::Save:
        c.path = r.path("the scene file to write");
        break;
    case ScriptCommandKind::Open:
        c.path = r.path("the scene file to open");
        break;
    case ScriptCommandKind::Export:
        c.path = r.path("the PLY file to write");
        if (!endsWith(c.path, ".ply"))
            r.fail("'export' writes a .ply file, not '" + shown(c.path) + "'");
        break;
    case ScriptCommandKind::Viewport:
    case ScriptCommandKind::Render:
        r.imageFile(c);
        break;
    case ScriptCommandKind::Set:
        r.target(c, "Block.param");
        if (r.atEnd())
            r.fail("'set " + c.scope + "." + c.member + "' has no value");
        // Just one value is read, so several numbers must be given as a list: in "set A.b 1 2" the
        // 2 is rejected by end() below.
        c.args.push_back({"", r.value()});
        break;
    case ScriptCommandKind::Call:
        r.target(c, "interface.function");
        r.args(c, true);
        break;
    case ScriptCommandKind::Press:
        // A control id of an open rollout, or rollout.control.
        if (r.startsNumber())
            c.args.push_back({"", r.value()});
        else
            r.target(c, "rollout.control");
        break;
    case ScriptCommandKind::Wait:
        // Without a number c.integer stays empty, which is distinct from "wait 0".
        if (!r.atEnd())
            c.integer = r.integer("the wait in milliseconds", 0, kMaxWaitMs);
        break;
    case ScriptCommandKind::Time:
        if (r.atEnd())
            r.fail("'time' needs the time in ticks");
        // The range is -2147483647 to 2147483646, a signed 32-bit integer without its lowest and
        // highest value. The shift is done in 64 bits because 2147483648 does not fit a 32-bit
        // int.
        c.integer = r.integer("the time", -(std::int64_t(1) << 31) + 1, (std::int64_t(1) << 31) - 2);
        break;
    case ScriptCommandKind::Stats:
        break;
    case ScriptCommandKind::Select:
        // No arguments is valid here: a bare "select" gives an empty list, unlike query and click
        // below.
        r.args(c, false);
        break;
    case ScriptCommandKind::Query:
    case ScriptCommandKind::Click:
        r.args(c, true);
        if (c.args.empty())
            r.fail(std::string("'") + c.word + "' needs an argument (" + spec->usage + ")");
        break;
    case ScriptCommandKind::Answer:
        if (r.atEnd())
            r.fail("'answer' needs the reply");
        // [DIALOG] REPLY
        r.args(c, false);
        // The check above ensures at least one argument, so args holds one or two: a lone one is
        // the reply, and with two the dialog comes first.
        if (c.args.size() > 2)
            r.fail("'answer' takes a dialog and a reply");
        break;
    }
    r.end(c, spec->usage);
    return c;
}

// The line without its comment; quotes protect a '#'.
std::string_view stripComment(std::string_view line)
{
    // Must agree with LineReader::quoted() on where a string ends. In: set A.b "x#1" # note, the
    // first '#' is inside the quotes and stays, and the second starts the comment.
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Skips the escaped character, so \" does not end the string. Outside a string a backslash
        // has no special meaning.
        if (inString && c == '\\')
            ++i;
        else if (c == '"')
            inString = !inString;
        else if (c == '#' && !inString)
            return line.substr(0, i);
    }
    return line;
}

} // namespace

ScriptValue ScriptValue::makeInteger(std::int64_t v)
{
    ScriptValue s;
    s._type = Type::Integer;
    s._integer = v;
    return s;
}
ScriptValue ScriptValue::makeNumber(double v)
{
    ScriptValue s;
    s._type = Type::Number;
    s._number = v;
    return s;
}
ScriptValue ScriptValue::makeBoolean(bool v)
{
    ScriptValue s;
    s._type = Type::Boolean;
    s._boolean = v;
    return s;
}
ScriptValue ScriptValue::makeString(std::string v)
{
    ScriptValue s;
    s._type = Type::String;
    s._text = std::move(v);
    return s;
}
ScriptValue ScriptValue::makeName(std::string v)
{
    ScriptValue s;
    s._type = Type::Name;
    s._text = std::move(v);
    return s;
}
ScriptValue ScriptValue::makeList(std::vector<ScriptValue> items)
{
    ScriptValue s;
    s._type = Type::List;
    s._items = std::move(items);
    return s;
}

std::string ScriptValue::toString() const
{
    switch (_type) {
    case Type::Integer: return std::to_string(_integer);
    case Type::Number: {
        char buffer[32];
        // Writes the shortest digits that read back as the same double, at most 24 characters, so
        // the buffer suffices. No terminating zero is written, hence the length taken from r.ptr.
        auto r = std::to_chars(buffer, buffer + sizeof buffer, _number);
        return std::string(buffer, r.ptr);
    }
    case Type::Boolean: return _boolean ? "true" : "false";
    case Type::Name: return _text;
    case Type::String: {
        std::string out = "\"";
        for (char c : _text) {
            // Reverses the escapes that LineReader::quoted() resolves: a quote or backslash gets a
            // backslash and is then added itself by the last branch below. An escape added to one
            // side needs adding to the other.
            if (c == '"' || c == '\\')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else
                out += c;
        }
        return out + "\"";
    }
    case Type::List: {
        std::string out = "[";
        // Elements are joined by a blank and written recursively, so strings inside a list keep
        // their quotes.
        for (std::size_t i = 0; i < _items.size(); ++i)
            out += (i ? " " : "") + _items[i].toString();
        return out + "]";
    }
    }
    return {};
}

const std::vector<ScriptCommandSpec>& ScriptCommandTable() { return kCommands; }

// Gives "?" for a kind that has no row in the table. The pointer is to a string literal and stays
// valid.
const char* ScriptCommandWord(ScriptCommandKind kind)
{
    for (const ScriptCommandSpec& s : kCommands)
        if (s.kind == kind)
            return s.word;
    return "?";
}

// Does not throw ScriptError: every bad line ends up in the script's errors. The commands hold
// their own strings, so text need not outlive the call.
Script ParseScript(std::string_view text, const std::string& fileName)
{
    Script script;
    script.file = fileName;
    if (text.size() > kMaxScriptBytes) {
        script.errors.emplace_back(fileName, 0, "larger than " + std::to_string(kMaxScriptBytes) + " bytes");
        return script;
    }
    int lineNo = 0;
    std::size_t start = 0;
    // A final newline does not start another line: "a\nb\n" has two lines. An unterminated last
    // line is still read.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // Handles CRLF line ends. This has to precede the check for control characters, which
        // would refuse the '\r'; one in the middle of a line is still an error.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        try {
            // Runs before the comment is removed, so control characters in comments are refused
            // too. Tabs are allowed.
            const auto bad = std::find_if(line.begin(), line.end(), [](char c) {
                return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
            });
            if (bad != line.end())
                throw ScriptError(fileName, lineNo,
                                  "control character " + std::to_string(int(static_cast<unsigned char>(*bad))) +
                                      " in the line");
            line = stripComment(line);
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                continue;
            script.commands.push_back(parseLine(line, fileName, lineNo));
        } catch (const ScriptError& e) {
            // The bad line yields no command and reading goes on with the next one.
            script.errors.push_back(e);
            if (script.errors.size() >= kMaxScriptErrors) {
                // This closing note comes on top of the limit, so errors can hold kMaxScriptErrors
                // + 1 entries.
                script.errors.emplace_back(fileName, lineNo, "too many errors; the rest is not read");
                break;
            }
        }
    }
    return script;
}

// A failed read comes back as a Script with one error, so callers handle it just like a parse
// error and RunScript prints it.
Script ReadScriptFile(const std::string& path)
{
    std::string error;
    const std::optional<std::string> text = ReadRegularFile(path, kMaxScriptBytes, error);
    if (!text) {
        Script script;
        script.file = path;
        script.errors.emplace_back(path, 0, "cannot read the script: " + error);
        return script;
    }
    return ParseScript(*text, path);
}

void ScriptDispatcher::setHandler(ScriptCommandKind kind, Handler handler)
{
    // An empty handler is removed and not stored: dispatch would otherwise find it, and calling an
    // empty std::function throws std::bad_function_call.
    if (handler)
        _handlers[kind] = std::move(handler);
    else
        _handlers.erase(kind);
}

void ScriptDispatcher::dispatch(const ScriptCommand& c)
{
    // A handler that was set wins over the virtual one, which is then not called at all.
    if (const auto found = _handlers.find(c.kind); found != _handlers.end()) {
        found->second(c);
        return;
    }
    // There is no default case: a kind left out here would do nothing, and RunScript would count
    // it as having run.
    switch (c.kind) {
    case ScriptCommandKind::Import: onImport(c); break;
    case ScriptCommandKind::Set: onSet(c); break;
    case ScriptCommandKind::Call: onCall(c); break;
    case ScriptCommandKind::Wait: onWait(c); break;
    case ScriptCommandKind::Stats: onStats(c); break;
    case ScriptCommandKind::Viewport: onViewport(c); break;
    case ScriptCommandKind::Export: onExport(c); break;
    case ScriptCommandKind::Save: onSave(c); break;
    case ScriptCommandKind::Open: onOpen(c); break;
    case ScriptCommandKind::Time: onTime(c); break;
    case ScriptCommandKind::Render: onRender(c); break;
    case ScriptCommandKind::Select: onSelect(c); break;
    case ScriptCommandKind::Query: onQuery(c); break;
    case ScriptCommandKind::Press: onPress(c); break;
    case ScriptCommandKind::Click: onClick(c); break;
    case ScriptCommandKind::Answer: onAnswer(c); break;
    }
}

void ScriptDispatcher::unavailable(const ScriptCommand& c)
{
    throw ScriptUnavailable(c.file, c.line, "'" + c.word + "' is not available in this program");
}

// Commands that ran before a failure are not undone. An empty script without errors returns true.
bool RunScript(const Script& script, ScriptDispatcher& dispatcher, std::ostream& err)
{
    if (!script.ok()) {
        for (const ScriptError& e : script.errors)
            err << e.what() << '\n';
        return false;
    }
    bool allRan = true;
    for (const ScriptCommand& c : script.commands) {
        try {
            dispatcher.dispatch(c);
        } catch (const ScriptUnavailable& e) {
            // ScriptUnavailable derives from ScriptError, so its catch has to come first; in the
            // other order an unavailable command would stop the run.
            err << e.what() << '\n';
            allRan = false;
        } catch (const ScriptError& e) {
            err << e.what() << '\n';
            return false;
        } catch (const std::exception& e) {
            // Exceptions of other types carry no place in the script, so the command's file and
            // line are put in front here.
            err << c.file << ':' << c.line << ": " << e.what() << '\n';
            return false;
        }
    }
    return allRan;
}
