// Exceptions and assertions of the engine. Every internal failure is an
// exception carrying the source file (named without extension), the line and,
// for a failed check, the condition text. Nothing here ends the process.
#pragma once

#include <exception>
#include <string>

namespace Xo {

class ExBase : public std::exception {
public:
    ExBase(const char* file, int line);
    ~ExBase() override = default;

    const char* getFile() const { return _file.c_str(); }
    int getLine() const { return _line; }

    void setReason(const std::string& reason);
    const std::string& getReason() const { return _reason; }

    // The reason when one was set, else "<type name> (<file>:<line>)".
    const char* what() const noexcept override;

protected:
    // Name used by what() when no reason is set.
    virtual const char* typeName() const noexcept { return "Xo::ExBase"; }

private:
    std::string _file;
    int _line;
    std::string _reason;
    mutable std::string _what;
};

namespace Assertions {

class ExAssertionFailed : public ExBase {
public:
    ExAssertionFailed(const char* file, int line, const char* condition);
    const std::string& getCondition() const { return _condition; }

protected:
    const char* typeName() const noexcept override { return "Xo::Assertions::ExAssertionFailed"; }

private:
    std::string _condition;
};

class ExProgramAborted : public ExBase {
public:
    ExProgramAborted(const char* file, int line);

protected:
    const char* typeName() const noexcept override { return "Xo::Assertions::ExProgramAborted"; }
};

[[noreturn]] void throwAssertionFailed(const char* file, int line, const char* condition);
[[noreturn]] void throwProgramAborted(const char* file, int line);

} // namespace Assertions

namespace RCExUtil {

class ExNullPtr : public ExBase {
public:
    ExNullPtr(const char* file, int line);

protected:
    const char* typeName() const noexcept override { return "Xo::RCExUtil::ExNullPtr"; }
};

[[noreturn]] void throwExNullPtr(const char* file = "rcshdptr.inline", int line = 0);

} // namespace RCExUtil

namespace InSingletonEx {

// Base of the singleton-holder failures; carries the holder's type name.
class ExSingleton : public ExBase {
public:
    ExSingleton(const char* file, int line, const char* typeName);
    const std::string& getTypeName() const { return _typeName; }

private:
    std::string _typeName;
};

class ExNotInitialized : public ExSingleton {
public:
    using ExSingleton::ExSingleton;
protected:
    const char* typeName() const noexcept override { return "Xo::InSingletonEx::ExNotInitialized"; }
};

class ExAlreadyInitialized : public ExSingleton {
public:
    using ExSingleton::ExSingleton;
protected:
    const char* typeName() const noexcept override { return "Xo::InSingletonEx::ExAlreadyInitialized"; }
};

class ExAlreadyDestroyed : public ExSingleton {
public:
    using ExSingleton::ExSingleton;
protected:
    const char* typeName() const noexcept override { return "Xo::InSingletonEx::ExAlreadyDestroyed"; }
};

} // namespace InSingletonEx

// Source name for assertion texts: the file's base name without extension.
// The result lives in a per-thread buffer until the next call on that thread.
const char* sourceBaseName(const char* path);

} // namespace Xo

// Checks a condition and throws Xo::Assertions::ExAssertionFailed with the
// given source name, line and the condition text when it does not hold.
#define XO_ASSERT_AT(source, line, cond)                                                  \
    do {                                                                                  \
        if (!(cond)) ::Xo::Assertions::throwAssertionFailed((source), (line), #cond);     \
    } while (0)

// Same with the current file (base name, no extension) and line.
#define XO_ASSERT(cond) XO_ASSERT_AT(::Xo::sourceBaseName(__FILE__), __LINE__, cond)
