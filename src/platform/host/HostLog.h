#pragma once
// The host's log: entries with a type, a dialog flag, a title and a text.
// Entries are kept in memory so that they can be read back (and cleared).
// Safe to write from any thread.

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Entry types (bit values; a log filter may combine them).
constexpr std::uint32_t LOG_TYPE_ERROR = 1;
constexpr std::uint32_t LOG_TYPE_WARNING = 2;
constexpr std::uint32_t LOG_TYPE_INFO = 4;
constexpr std::uint32_t LOG_TYPE_DEBUG = 8;

struct HostLogEntry {
    std::uint32_t type = 0;
    bool dialog = false;  // whether the host was asked to show it in a dialog
    std::string title;
    std::string text;
};

class HostLog {
public:
    // Formats the text printf-style. A null format gives an empty text.
    void LogEntry(std::uint32_t type, bool dialog, const char* title, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 5, 6)))
#endif
        ;
    void LogEntryV(std::uint32_t type, bool dialog, const char* title, const char* format, va_list args);
    // Takes the text as it is (no formatting).
    void LogText(std::uint32_t type, bool dialog, const std::string& title, const std::string& text);

    // In quiet mode the host shows no dialogs; entries are still recorded.
    bool GetQuietMode() const;
    void SetQuietMode(bool quiet);

    std::vector<HostLogEntry> GetEntries() const;
    std::size_t NumEntries() const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<HostLogEntry> _entries;
    bool _quiet = false;
};

// printf-style formatting into a string, without a length limit.
std::string HostFormatV(const char* format, va_list args);
std::string HostFormat(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
