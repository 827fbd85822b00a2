/*
 * Turns printf-style arguments into strings and appends log entries under the log's mutex.
 * LogEntry and LogEntryV both end in LogText, so the formatting is finished before the lock is
 * taken.
 */
#include "platform/host/HostLog.h"

#include <cstdio>

std::string HostFormatV(const char* format, va_list args) {
    if (!format)
        return {};
    // The measuring pass uses up the list it is given, so it gets a copy and args stays fresh for
    // the writing pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative count is a formatting error and gives the same empty text as a zero length.
    if (n <= 0)
        return {};
    // One extra char for the terminator: "abc" measures 3, is written into 4 and cut back to 3.
    std::string text(std::size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(n));
    return text;
}

std::string HostFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = HostFormatV(format, args);
    va_end(args);
    return text;
}

void HostLog::LogEntry(std::uint32_t type, bool dialog, const char* title, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogEntryV(type, dialog, title, format, args);
    va_end(args);
}

void HostLog::LogEntryV(std::uint32_t type, bool dialog, const char* title, const char* format, va_list args) {
    LogText(type, dialog, title ? title : "", HostFormatV(format, args));
}

void HostLog::LogText(std::uint32_t type, bool dialog, const std::string& title, const std::string& text) {
    std::lock_guard<std::mutex> guard(_mutex);
    _entries.push_back(HostLogEntry{type, dialog, title, text});
}

bool HostLog::GetQuietMode() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _quiet;
}

void HostLog::SetQuietMode(bool quiet) {
    std::lock_guard<std::mutex> guard(_mutex);
    _quiet = quiet;
}

// Returns a copy, so the caller can walk it while other threads log.
std::vector<HostLogEntry> HostLog::GetEntries() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _entries;
}

std::size_t HostLog::NumEntries() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _entries.size();
}

void HostLog::Clear() {
    std::lock_guard<std::mutex> guard(_mutex);
    _entries.clear();
}
