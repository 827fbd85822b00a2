// Seeds of the fuzz targets (tests/fuzz): the persistence tests hand the
// files they save here, and with XO_FUZZ_SEED_DIR set each is written to
// $XO_FUZZ_SEED_DIR/<target>/<name>. Without the variable nothing happens.
//   XO_FUZZ_SEED_DIR=$PWD/tests/fuzz/seeds
//   XO_FUZZ_REGRESSION_DIR=$PWD/tests/fuzz/regressions ctest --test-dir build
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace XoTestSeeds {

// prefix: a leading byte for targets that read a selector first (-1: none).
inline void writeFuzzSeed(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes,
                          int prefix = -1) {
    const char* root = std::getenv("XO_FUZZ_SEED_DIR");
    if (!root || !*root) return;
    const std::filesystem::path dir = std::filesystem::path(root) / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    if (prefix >= 0) out.put(char(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFuzzSeed(const std::string& target, const std::string& name, const std::string& text,
                          int prefix = -1) {
    writeFuzzSeed(target, name, std::vector<std::uint8_t>(text.begin(), text.end()), prefix);
}

// An input that once broke a reader, kept for the fuzz targets' replay:
// written to $XO_FUZZ_REGRESSION_DIR/<target>/<name> when that is set.
inline void writeFuzzRegression(const std::string& target, const std::string& name,
                                const std::vector<std::uint8_t>& bytes, int prefix = -1) {
    const char* root = std::getenv("XO_FUZZ_REGRESSION_DIR");
    if (!root || !*root) return;
    const std::filesystem::path dir = std::filesystem::path(root) / target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    if (prefix >= 0) out.put(char(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace XoTestSeeds
