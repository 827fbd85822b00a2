#pragma once
// The scripting listener: the output window of the host's scripting
// language. Text written to it is kept so that it can be read back.
// Safe to write from any thread.

#include <mutex>
#include <string>

class ScriptListener {
public:
    void Puts(const std::string& text);
    // printf-style; a null format writes nothing.
    void Printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    std::string GetText() const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::string _text;
};

// The host's one listener.
ScriptListener& GetScriptListener();
