/*
 * Collects listener output in one string behind a mutex, with Printf formatting its text first and
 * then going through Puts.
 */
#include "platform/host/ScriptListener.h"

#include <cstdarg>

#include "platform/host/HostLog.h"

void ScriptListener::Puts(const std::string& text) {
    std::lock_guard<std::mutex> guard(_mutex);
    _text += text;
}

void ScriptListener::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = HostFormatV(format, args);
    va_end(args);
    // Puts takes the lock; holding the non-recursive mutex here as well would deadlock.
    Puts(text);
}

std::string ScriptListener::GetText() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _text;
}

void ScriptListener::Clear() {
    std::lock_guard<std::mutex> guard(_mutex);
    _text.clear();
}

ScriptListener& GetScriptListener() {
    static ScriptListener listener;
    return listener;
}
