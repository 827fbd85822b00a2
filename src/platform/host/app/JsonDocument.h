#pragma once
// A JSON text parsed with the line of every value kept, and a read-only
// reference into it whose typed reads fail with that line: every reader of
// a scene file says where a wrong value stands.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

class JsonRef;

class JsonDocument {
public:
    // Containers nest at most this deep; deeper input is refused.
    static constexpr int kMaxDepth = 64;

    // Throws SceneImportError(fileName, line) on a syntax error, a key given
    // twice in one object or nesting deeper than kMaxDepth.
    JsonDocument(const std::string& text, std::string fileName);
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    JsonRef root() const;
    const std::string& fileName() const { return _fileName; }

private:
    friend class JsonRef;
    friend class PositionedDomBuilder;

    int lineOf(const nlohmann::json& container, std::size_t index) const;
    int lineOf(const nlohmann::json& container, const std::string& key) const;

    std::string _fileName;
    nlohmann::json _root;
    int _rootLine = 1;
    // Lines of the elements of every array and the members of every object,
    // keyed by the container's payload (which stays put when the value that
    // holds it moves).
    std::unordered_map<const void*, std::vector<int>> _arrayLines;
    std::unordered_map<const void*, std::unordered_map<std::string, int>> _memberLines;
};

// A value of a JsonDocument with its line and a short name for messages
// ("'intensity'", "element 3 of 'faces'"). Valid while the document lives.
class JsonRef {
public:
    JsonRef(const JsonDocument& doc, const nlohmann::json& value, int line, std::string name);

    const nlohmann::json& json() const { return *_value; }
    int line() const { return _line; }
    const std::string& name() const { return _name; }
    const JsonDocument& document() const { return *_doc; }

    // Throws SceneImportError at this value's line: "<name>: message".
    [[noreturn]] void fail(const std::string& message) const;

    bool isObject() const { return _value->is_object(); }
    bool isArray() const { return _value->is_array(); }
    bool isString() const { return _value->is_string(); }
    bool isNumber() const { return _value->is_number(); }
    bool isNull() const { return _value->is_null(); }

    // Each fails unless the value has that type.
    const JsonRef& expectObject() const;
    const JsonRef& expectArray() const;

    // ---- objects (each fails on a value that is not an object)
    bool has(const char* key) const;
    // A member that must be there.
    JsonRef at(const char* key) const;
    std::optional<JsonRef> find(const char* key) const;
    // Fails at the first member whose key is not in the list.
    void allowKeys(std::initializer_list<const char*> keys) const;

    // ---- arrays (each fails on a value that is not an array)
    std::size_t size() const;
    JsonRef operator[](std::size_t i) const;
    // Fails unless the array has between lo and hi elements.
    const JsonRef& expectSize(std::size_t lo, std::size_t hi) const;

    // ---- scalars
    // A finite number within [lo, hi].
    double number(double lo = -1e30, double hi = 1e30) const;
    // An integer (a number without fraction) within [lo, hi].
    long long integer(long long lo, long long hi) const;
    bool boolean() const;
    const std::string& string() const;
    // Element i of an array read as number() or integer() would read it,
    // without making a reference unless it fails (for long lists).
    double numberAt(std::size_t i, double lo = -1e30, double hi = 1e30) const;
    long long integerAt(std::size_t i, long long lo, long long hi) const;
    // A string that is one of the choices; answers its position.
    int choice(std::initializer_list<const char*> choices) const;

    // ---- optional members with defaults
    double numberOr(const char* key, double fallback, double lo = -1e30, double hi = 1e30) const;
    long long integerOr(const char* key, long long fallback, long long lo, long long hi) const;
    bool booleanOr(const char* key, bool fallback) const;
    std::string stringOr(const char* key, const std::string& fallback) const;

private:
    const JsonDocument* _doc;
    const nlohmann::json* _value;
    int _line;
    std::string _name;
};
