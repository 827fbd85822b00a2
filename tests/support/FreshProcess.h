#pragma once
// Runs one test of the current test executable again in a new process, so a
// test can show that what it saved is read back by a process that shares no
// memory, caches or singletons with the writer.
//
//   TEST(SuiteFreshChild, Reload) {               // the child half
//       const char* path = std::getenv("XO_FRESH_FILE");
//       if (!path) GTEST_SKIP() << "run by Suite.SaveThenReload";
//       ...load path, check, fail with EXPECT_* as usual...
//   }
//   TEST(Suite, SaveThenReload) {                 // the parent half
//       ...save to a file...
//       EXPECT_EQ(XoTest::runTestInFreshProcess("SuiteFreshChild.Reload",
//                 {{"XO_FRESH_FILE", file}}), 0);
//   }
//
// Child halves live in suites whose names end in "FreshChild": test
// discovery leaves them out (see xo_test), so CTest runs only the parents.
//
// The child's exit status is 0 when the child test passed. The child should
// record something the parent can check (a file it writes), since a child that
// skipped also exits with 0.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace XoTest {

inline int runTestInFreshProcess(const std::string& testName,
                                 const std::vector<std::pair<std::string, std::string>>& env) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string filter = "--gtest_filter=" + testName;
        ::execl(exe, exe, filter.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Values a parent hands its child (or a child its parent) in a file: a
// count, then the floats. An unreadable file reads as no values.
inline void writeFloatFile(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint64_t n = values.size();
    out.write(reinterpret_cast<const char*>(&n), sizeof n);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(n * sizeof(float)));
}

inline std::vector<float> readFloatFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t n = 0;
    in.read(reinterpret_cast<char*>(&n), sizeof n);
    std::vector<float> values(in && n <= (std::uint64_t(1) << 28) ? std::size_t(n) : 0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    if (!in) values.clear();
    return values;
}

} // namespace XoTest
