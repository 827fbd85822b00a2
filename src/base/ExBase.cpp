/*
 * Composes the exceptions' texts and throws them from plain functions, so that a check elsewhere
 * needs only a call. A reason set by a constructor wins in what(); the exceptions without one get
 * a text made on demand from type name and position.
 */
#include "base/ExBase.h"

#include <cstring>

namespace Xo {

ExBase::ExBase(const char* file, int line) : _file(file ? file : ""), _line(line) {}

void ExBase::setReason(const std::string& reason) { _reason = reason; }

const char* ExBase::what() const noexcept {
    try {
        if (!_reason.empty()) return _reason.c_str();
        // Composed here because a virtual call in the base constructor would not reach the derived
        // typeName(). The member keeps the returned pointer valid after the call.
        _what = std::string(typeName()) + " (" + _file + ":" + std::to_string(_line) + ")";
        return _what.c_str();
    } catch (...) {
        // Building the string may run out of memory, and an exception leaving a noexcept function
        // ends the program.
        return "Xo::ExBase";
    }
}

namespace Assertions {

ExAssertionFailed::ExAssertionFailed(const char* file, int line, const char* condition)
    : ExBase(file, line), _condition(condition ? condition : "") {
    setReason("Assertion failed: " + _condition + " (" + std::string(getFile()) + ":" +
              std::to_string(line) + ")");
}

ExProgramAborted::ExProgramAborted(const char* file, int line) : ExBase(file, line) {
    setReason("Program aborted (" + std::string(getFile()) + ":" + std::to_string(line) + ")");
}

void throwAssertionFailed(const char* file, int line, const char* condition) {
    throw ExAssertionFailed(file, line, condition);
}

void throwProgramAborted(const char* file, int line) { throw ExProgramAborted(file, line); }

} // namespace Assertions

namespace RCExUtil {

ExNullPtr::ExNullPtr(const char* file, int line) : ExBase(file, line) {
    setReason("Null pointer dereferenced");
}

void throwExNullPtr(const char* file, int line) { throw ExNullPtr(file, line); }

} // namespace RCExUtil

namespace InSingletonEx {

ExSingleton::ExSingleton(const char* file, int line, const char* typeName)
    : ExBase(file, line), _typeName(typeName ? typeName : "") {}

} // namespace InSingletonEx

const char* sourceBaseName(const char* path) {
    static thread_local std::string buffer;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    // Cuts at the first dot: "src/a.test.cpp" gives "a".
    const char* dot = std::strchr(base, '.');
    buffer.assign(base, dot ? static_cast<size_t>(dot - base) : std::strlen(base));
    return buffer.c_str();
}

} // namespace Xo
