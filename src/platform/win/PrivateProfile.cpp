/*
 * Answers each lookup by reading the profile file again and scanning it line by line, so nothing
 * is cached and a changed file is seen by the next call. Both public functions go through
 * findValue, which tells a missing key (no value) from a key with empty text. The integer reader
 * uses its default in both cases, while the string reader does so only for a missing key.
 */
#include "platform/win/PrivateProfile.h"

#include "platform/win/MbsICmp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxFileBytes = 4u << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Xo::Win::tolower(static_cast<unsigned char>(a[i])) !=
            Xo::Win::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Reads a regular file without blocking on special files; nothing when the
// file cannot be read.
std::optional<std::string> readProfileFile(const char* path) {
    if (!path || !*path) return std::nullopt;
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when path names a pipe; the fstat
        // below then turns away whatever is not a regular file.
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char chunk[8192];
    while (data.size() < kMaxFileBytes) {
        const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - data.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// The value of section/key in the file, unquoted and trimmed; nothing when
// the file, the section or the key is missing.
std::optional<std::string> findValue(const char* section, const char* key, const char* path) {
    std::optional<std::string> file = readProfileFile(path);
    if (!file) return std::nullopt;
    std::string_view text = *file;
    // A UTF-8 byte order mark would otherwise stick to the first line and hide a section header
    // there.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    const std::string_view wantSection = trim(section);
    const std::string_view wantKey = trim(key);
    bool inSection = false;
    bool sectionSeen = false;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        // The last line may lack a newline; npos + 1 would wrap to 0 and remove nothing, so the
        // loop would never end.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (inSection) return std::nullopt;  // end of the first matching section
            std::string_view name = line.substr(1);
            const std::size_t close = name.find(']');
            if (close != std::string_view::npos) name = name.substr(0, close);
            inSection = !sectionSeen && equalNoCase(trim(name), wantSection);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        // The first '=' splits the line, so a=b=c has key a and value b=c.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!equalNoCase(trim(line.substr(0, eq)), wantKey)) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // Trimming came first, so blanks inside the quotes survive. The size check keeps a lone
        // quote, which is both front and back, from being stripped as a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::uint32_t copyOut(std::string_view text, char* buffer, std::uint32_t size) {
    // size must be at least 1, or size - 1 would wrap; GetPrivateProfileStringA ensures this. With
    // size 4, hello is cut to hel and 3 is returned.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

} // namespace

unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* path) {
    const unsigned int fallback = static_cast<unsigned int>(defaultValue);
    if (!section || !key) return fallback;
    const std::optional<std::string> value = findValue(section, key, path);
    if (!value || value->empty()) return fallback;

    const char* p = value->c_str();
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Unsigned arithmetic wraps by definition where int would overflow. For -12 the loop gives 12
    // and the negation 4294967284, which is -12 as an int.
    unsigned int result = 0;
    for (; *p >= '0' && *p <= '9'; ++p) result = result * 10u + static_cast<unsigned int>(*p - '0');
    return negative ? 0u - result : result;
}

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer,
                                       std::uint32_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    if (!section || !key) return copyOut("", buffer, size);
    if (const std::optional<std::string> value = findValue(section, key, path))
        return copyOut(*value, buffer, size);
    // Only trailing blanks and tabs go; leading ones stay, unlike in an unquoted value from the
    // file.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.remove_suffix(1);
    return copyOut(def, buffer, size);
}
