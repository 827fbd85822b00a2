/*
 * Parses JSON text into a DOM while recording the source line of each value, then offers typed,
 * range-checked reads that report failures at that line. The parser pulls characters through
 * TrackingIterator, which keeps a shared ReadPosition up to date; PositionedDomBuilder receives
 * the parser's events, stores the values and copies the current line into the document's tables,
 * keyed by container. JsonRef looks lines up there as it steps from a container to a member or
 * element, and carries a name along for messages. Syntax errors and failed reads both surface as
 * SceneImportError.
 */
#include "platform/host/app/JsonDocument.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/host/app/SceneImportError.h"

using nlohmann::json;

namespace {

// Where the parser stands: the line of the last character it read.
struct ReadPosition {
    int line = 1;
    // The line the next character will be on. It runs ahead of line once a newline has been
    // stepped over, so an event raised at that moment still gets the line of the last character
    // read.
    int nextLine = 1;
};

// Walks the text for the parser and notes the line of every character it
// reads, so that each parser event knows its line.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    TrackingIterator(const char* p, ReadPosition* pos) : _p(p), _pos(pos) {}

    // Reading a character, not stepping past it, is what moves the reported line. A newline counts
    // as part of the line it ends, so a number whose end is found by reading the newline after it
    // keeps its own line.
    const char& operator*() const {
        _pos->line = _pos->nextLine;
        return *_p;
    }
    TrackingIterator& operator++() {
        if (*_p == '\n')
            ++_pos->nextLine;
        ++_p;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    // Only the text pointer is compared; the end iterator shares the same position record but is
    // never dereferenced.
    bool operator==(const TrackingIterator& o) const { return _p == o._p; }
    bool operator!=(const TrackingIterator& o) const { return _p != o._p; }

private:
    const char* _p = nullptr;
    ReadPosition* _pos = nullptr;
};

// nlohmann's parse messages start with their own position ("... parse error
// at line 3, column 5: "); ours is put in front by the error type.
std::string parseMessage(const std::string& what)
{
    const std::size_t column = what.find("column ");
    if (column != std::string::npos) {
        const std::size_t colon = what.find(": ", column);
        if (colon != std::string::npos)
            return what.substr(colon + 2);
    }
    const std::size_t bracket = what.find("] ");
    return bracket != std::string::npos ? what.substr(bracket + 2) : what;
}

} // namespace

// Builds the document's values as the parser reports them, noting the line
// of each in its container.
class PositionedDomBuilder : public nlohmann::json_sax<json> {
public:
    PositionedDomBuilder(JsonDocument& doc, const ReadPosition& pos) : _doc(doc), _pos(pos) {}

    bool null() override { return put(json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return put(json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return put(json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)) != nullptr; }
    bool string(string_t& v) override { return put(json(std::move(v))) != nullptr; }
    bool binary(binary_t&) override { return refuse("binary values are not JSON text"); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    // Duplicates can be detected here because put() creates the member as soon as its value
    // starts, so an earlier member of the same name is already in the object. The key is held in
    // _key until that value arrives.
    bool key(string_t& k) override {
        const json& obj = *_stack.back();
        if (obj.contains(k))
            return refuse("key \"" + k + "\" given twice in one object");
        _key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The line of the last character read: where the parser gave up.
        _errorLine = _pos.line;
        _error = parseMessage(ex.what());
        return false;
    }

    bool failed() const { return !_error.empty(); }
    int errorLine() const { return _errorLine; }
    const std::string& error() const { return _error; }

private:
    // Places a value in the innermost open container, or at the root if none is open, and returns
    // its final address, which open() pushes on the stack.
    json* put(json&& v) {
        const int line = _pos.line;
        if (_stack.empty()) {
            _doc._root = std::move(v);
            _doc._rootLine = line;
            return &_doc._root;
        }
        json& parent = *_stack.back();
        if (parent.is_array()) {
            auto* arr = parent.get_ptr<json::array_t*>();
            _doc._arrayLines[arr].push_back(line);
            // Growing the array may move its earlier elements, but no pointer on the stack refers
            // to them: the array is the innermost open container, so its earlier children are
            // closed. Line tables keyed by those children's payloads stay valid too, since a move
            // hands the payload over.
            arr->push_back(std::move(v));
            return &arr->back();
        }
        auto* obj = parent.get_ptr<json::object_t*>();
        // _key may be overwritten by keys of a nested object later, which does no harm because the
        // slot for this member is already made.
        _doc._memberLines[obj][_key] = line;
        json& slot = (*obj)[_key];
        slot = std::move(v);
        return &slot;
    }

    bool open(json&& container) {
        // The stack holds the containers already open, so the 64th level is accepted and the 65th
        // refused, before anything is stored for it.
        if (int(_stack.size()) >= JsonDocument::kMaxDepth)
            return refuse("nesting deeper than " + std::to_string(JsonDocument::kMaxDepth) + " levels");
        json* v = put(std::move(container));
        _stack.push_back(v);
        return true;
    }

    bool close() {
        _stack.pop_back();
        return true;
    }

    // Returning false from an event makes the parser stop, so the first refusal is the one
    // reported.
    bool refuse(const std::string& message) {
        _errorLine = _pos.line;
        _error = message;
        return false;
    }

    JsonDocument& _doc;
    const ReadPosition& _pos;
    // Containers still open, outermost first; the pointers lead into the document's own tree.
    std::vector<json*> _stack;
    std::string _key;
    // Empty means no failure so far, which is what failed() tests.
    std::string _error;
    int _errorLine = 0;
};

JsonDocument::JsonDocument(const std::string& text, std::string fileName) : _fileName(std::move(fileName))
{
    ReadPosition pos;
    PositionedDomBuilder builder(*this, pos);
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Both iterators and the builder refer to the same pos, so a character read by the parser is
    // at once visible as the builder's current line. Text after the root value is a syntax error
    // as well.
    const bool ok = json::sax_parse(TrackingIterator(begin, &pos), TrackingIterator(end, &pos), &builder);
    if (!ok || builder.failed())
        throw SceneImportError(_fileName, builder.failed() ? builder.errorLine() : pos.line,
                               builder.failed() ? builder.error() : "malformed JSON");
}

JsonRef JsonDocument::root() const { return JsonRef(*this, _root, _rootLine, "the scene"); }

// Answers 0 when no line is recorded, for example for an index past the end. The lookup uses the
// address of the array's payload, the same key put() used.
int JsonDocument::lineOf(const json& container, std::size_t index) const
{
    auto it = _arrayLines.find(container.get_ptr<const json::array_t*>());
    if (it == _arrayLines.end() || index >= it->second.size())
        return 0;
    return it->second[index];
}

int JsonDocument::lineOf(const json& container, const std::string& key) const
{
    auto it = _memberLines.find(container.get_ptr<const json::object_t*>());
    if (it == _memberLines.end())
        return 0;
    auto m = it->second.find(key);
    return m == it->second.end() ? 0 : m->second;
}

// ---------------------------------------------------------------------------

JsonRef::JsonRef(const JsonDocument& doc, const nlohmann::json& value, int line, std::string name)
    : _doc(&doc), _value(&value), _line(line), _name(std::move(name))
{
}

// The name goes in front of the message, giving for example "'intensity': expected a number".
void JsonRef::fail(const std::string& message) const
{
    throw SceneImportError(_doc->fileName(), _line, _name + ": " + message);
}

const JsonRef& JsonRef::expectObject() const
{
    if (!isObject())
        fail("expected an object");
    return *this;
}

const JsonRef& JsonRef::expectArray() const
{
    if (!isArray())
        fail("expected an array");
    return *this;
}

bool JsonRef::has(const char* key) const
{
    expectObject();
    return _value->contains(key);
}

// An absent key gives nullopt, but a key whose value is null counts as present and gives a
// reference to that null.
std::optional<JsonRef> JsonRef::find(const char* key) const
{
    expectObject();
    auto it = _value->find(key);
    if (it == _value->end())
        return std::nullopt;
    return JsonRef(*_doc, *it, _doc->lineOf(*_value, key), std::string("'") + key + "'");
}

JsonRef JsonRef::at(const char* key) const
{
    std::optional<JsonRef> v = find(key);
    // A missing member has no line of its own, so the error is placed at the object that lacks it.
    if (!v)
        fail(std::string("missing '") + key + "'");
    return *v;
}

void JsonRef::allowKeys(std::initializer_list<const char*> keys) const
{
    expectObject();
    for (auto it = _value->begin(); it != _value->end(); ++it) {
        bool known = false;
        for (const char* k : keys)
            known = known || it.key() == k;
        if (!known)
            JsonRef(*_doc, it.value(), _doc->lineOf(*_value, it.key()), "'" + it.key() + "'")
                .fail("unknown key in " + _name);
    }
}

std::size_t JsonRef::size() const
{
    // Without this check the JSON library would answer 1 for a number or string and the member
    // count for an object.
    expectArray();
    return _value->size();
}

JsonRef JsonRef::operator[](std::size_t i) const
{
    expectArray();
    if (i >= _value->size())
        fail("has no element " + std::to_string(i));
    // Names build up through nested arrays and count from zero: element 0 of the third face is
    // called "element 0 of element 2 of 'faces'".
    return JsonRef(*_doc, (*_value)[i], _doc->lineOf(*_value, i), "element " + std::to_string(i) + " of " + _name);
}

const JsonRef& JsonRef::expectSize(std::size_t lo, std::size_t hi) const
{
    const std::size_t n = size();
    if (n < lo || n > hi) {
        if (lo == hi)
            fail("expected " + std::to_string(lo) + " elements, found " + std::to_string(n));
        fail("expected " + std::to_string(lo) + " to " + std::to_string(hi) + " elements, found " +
             std::to_string(n));
    }
    return *this;
}

double JsonRef::number(double lo, double hi) const
{
    if (!_value->is_number())
        fail("expected a number");
    const double v = _value->get<double>();
    // Must come before the range test, since a NaN compares false with both bounds and would pass
    // it.
    if (!std::isfinite(v))
        fail("the number is not finite");
    if (v < lo || v > hi) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%g is outside [%g, %g]", v, lo, hi);
        fail(buf);
    }
    return v;
}

// Handles the library's three number forms separately: non-negative integers are parsed as
// unsigned, negative ones as signed, and anything with a fraction or exponent, or too large for 64
// bits, as floating point.
long long JsonRef::integer(long long lo, long long hi) const
{
    const std::string range = " is outside [" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
    if (_value->is_number_unsigned()) {
        const unsigned long long u = _value->get<unsigned long long>();
        // The order matters. A negative hi would turn into a huge unsigned bound, so it is ruled
        // out first, and u is compared with hi before it is cast, so the cast cannot wrap:
        // 18446744073709551615 is refused instead of becoming -1.
        if (hi < 0 || u > static_cast<unsigned long long>(hi) || static_cast<long long>(u) < lo)
            fail(std::to_string(u) + range);
        return static_cast<long long>(u);
    }
    if (_value->is_number_integer()) {
        const long long v = _value->get<long long>();
        if (v < lo || v > hi)
            fail(std::to_string(v) + range);
        return v;
    }
    if (_value->is_number_float()) {
        const double d = _value->get<double>();
        // Whole values written as floating point are accepted: 3.0 gives 3 and 1e3 gives 1000,
        // while 3.5 falls through to the error at the end.
        if (std::isfinite(d) && d == std::floor(d)) {
            if (d < double(lo) || d > double(hi))
                fail(std::to_string(d) + range);
            return static_cast<long long>(d);
        }
    }
    fail("expected an integer");
}

// The quick path skips the line lookup and the name string that a JsonRef costs. Whatever it does
// not accept, including an index past the end, goes to the ordinary path, which repeats the checks
// and throws with the right line and name.
double JsonRef::numberAt(std::size_t i, double lo, double hi) const
{
    expectArray();
    if (i < _value->size()) {
        const nlohmann::json& e = (*_value)[i];
        if (e.is_number()) {
            const double v = e.get<double>();
            if (std::isfinite(v) && v >= lo && v <= hi)
                return v;
        }
    }
    return (*this)[i].number(lo, hi);
}

long long JsonRef::integerAt(std::size_t i, long long lo, long long hi) const
{
    expectArray();
    if (i < _value->size()) {
        const nlohmann::json& e = (*_value)[i];
        // The library's is_number_integer() is also true for unsigned values, so these are
        // excluded here and get their own comparison below. A value such as 2.0 matches neither
        // branch and is accepted by integer() at the end.
        if (e.is_number_integer() && !e.is_number_unsigned()) {
            const long long v = e.get<long long>();
            if (v >= lo && v <= hi)
                return v;
        } else if (e.is_number_unsigned()) {
            const unsigned long long u = e.get<unsigned long long>();
            if (hi >= 0 && u <= static_cast<unsigned long long>(hi) && static_cast<long long>(u) >= lo)
                return static_cast<long long>(u);
        }
    }
    return (*this)[i].integer(lo, hi);
}

bool JsonRef::boolean() const
{
    if (!_value->is_boolean())
        fail("expected true or false");
    return _value->get<bool>();
}

// The reference points into the document's tree, so it is valid only as long as the document is.
const std::string& JsonRef::string() const
{
    if (!_value->is_string())
        fail("expected a string");
    return *_value->get_ptr<const std::string*>();
}

int JsonRef::choice(std::initializer_list<const char*> choices) const
{
    const std::string& s = string();
    int i = 0;
    std::string list;
    for (const char* c : choices) {
        if (s == c)
            return i;
        // The list for the error message grows as choices are passed over, so it is complete
        // exactly when none matched. With the choices "box" and "mesh", the string "mesh" answers
        // 1.
        list += (i ? ", \"" : "\"") + std::string(c) + "\"";
        ++i;
    }
    fail("\"" + s + "\" is not one of " + list);
}

// The fallback applies only to an absent key and is returned without a range check. A member that
// is present but null or of the wrong type fails; the other readers with a fallback below behave
// the same way.
double JsonRef::numberOr(const char* key, double fallback, double lo, double hi) const
{
    std::optional<JsonRef> v = find(key);
    return v ? v->number(lo, hi) : fallback;
}

long long JsonRef::integerOr(const char* key, long long fallback, long long lo, long long hi) const
{
    std::optional<JsonRef> v = find(key);
    return v ? v->integer(lo, hi) : fallback;
}

bool JsonRef::booleanOr(const char* key, bool fallback) const
{
    std::optional<JsonRef> v = find(key);
    return v ? v->boolean() : fallback;
}

std::string JsonRef::stringOr(const char* key, const std::string& fallback) const
{
    std::optional<JsonRef> v = find(key);
    return v ? v->string() : fallback;
}
