/*
 * Checks how the plug-in's ini file is found and how its values are read, by writing real files to
 * a temporary directory and asking the getters for the result. The fixture registers that
 * directory as the host's plug-in configuration directory and resets the kept ini path, so a test
 * starts with a path of its own. Tests write a file, call a getter and compare. Two pieces of
 * state outlive a single call: the ini path, kept until ResetPluginIniPath, and the
 * ignore-light-changes flag, which changes only through LoadIgnoreLightChanges.
 */
#include "dll/tov/support/Settings.h"

#include "platform/host/HostDirectories.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include "support/FuzzSeeds.h"

namespace {

namespace fs = std::filesystem;

class Settings : public ::testing::Test {
protected:
    // The directory has to be set before a getter runs, and the reset drops a path kept from an
    // earlier test. Without it the getters could go on reading the previous test's directory.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "xo-settings-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and tmpl holds the real name afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        _dir = tmpl;
        SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, _dir.string());
        ResetPluginIniPath();
    }
    void TearDown() override {
        ClearHostDirectories();
        ResetPluginIniPath();
        std::error_code ec;
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the teardown.
        fs::remove_all(_dir, ec);
    }

    void writeFile(const std::string& content) {
        // Static, so the seed names keep counting across calls and tests in one run: settings-0,
        // settings-1 and so on.
        static int seed = 0;
        XoTestSeeds::writeFuzzSeed("fuzz_settings", "settings-" + std::to_string(seed++), content);
        // Truncation makes each call replace the whole file. The stream closes when the function
        // returns, so the text is on disk before a getter reads it.
        std::ofstream out(_dir / "TavrinRadiosity.ini", std::ios::binary | std::ios::trunc);
        out << content;
    }

    fs::path _dir;
};

// Every key of both sections set to the same text.
std::string allKeys(const std::string& v) {
    return "[Radiosity]\nMultiThread=" + v + "\nShareMeshes=" + v + "\nShootingWeight=" + v +
           "\nIgnoreLightChanges=" + v + "\n[PhotometricWebs]\nSplitHorz=" + v +
           "\nSplitVert=" + v + "\nMinimumSamples=" + v + "\n";
}

TEST_F(Settings, EveryGetterFallsBackOrValidatesAsDocumented) {
    struct Case {
        const char* name;
        const char* file;  // null: no file
        float weight;
        int splitHorz, splitVert, minSamples;
        bool multiThread;
        float shareMeshes;
        bool ignoreLights;
    };
    const std::string empty = allKeys("");
    const std::string abc = allKeys("abc");
    // The values all differ from the defaults, so a lookup that ignored section names would show
    // up: SplitHorz=12 under [Radiosity] must still give 4.
    const std::string wrongSections =  // each key in the other section
        "[PhotometricWebs]\nMultiThread=0\nShareMeshes=3\nShootingWeight=0.2\nIgnoreLightChanges=1\n"
        "[Radiosity]\nSplitHorz=12\nSplitVert=12\nMinimumSamples=12\n";
    // Only some settings are range checked. The weight 1.01 falls back to 0.5 and the zero or
    // negative counts to 4, 4 and 5, while ShareMeshes passes -7 through and the two switches take
    // -1 and 2 as on.
    const std::string outOfRange =
        "[Radiosity]\nMultiThread=-1\nShareMeshes=-7\nShootingWeight=1.01\nIgnoreLightChanges=2\n"
        "[PhotometricWebs]\nSplitHorz=0\nSplitVert=-2\nMinimumSamples=0\n";
    // The lower-case section and key and the blanks around the equals sign must not matter:
    // "multithread = 0" still turns the setting off.
    const std::string valid =
        "[radiosity]\nmultithread = 0\nShareMeshes = 2.25\nShootingWeight = 1\nIgnoreLightChanges=1\n"
        "[PhotometricWebs]\nSplitHorz=12\nSplitVert=3\nMinimumSamples=20\n";
    // Text that is no number reads as zero, and the setting's own check then decides. For "abc"
    // the weight becomes 0, which is in range, but the split counts return to 4 because zero is
    // not allowed there.
    const Case cases[] = {
        {"missing file", nullptr, 0.5f, 4, 4, 5, true, 1.5f, false},
        {"missing keys", wrongSections.c_str(), 0.5f, 4, 4, 5, true, 1.5f, false},
        {"empty values", empty.c_str(), 0.5f, 4, 4, 5, true, 1.5f, false},
        {"abc", abc.c_str(), 0.0f, 4, 4, 5, false, 0.0f, false},
        {"out of range", outOfRange.c_str(), 0.5f, 4, 4, 5, true, -7.0f, true},
        {"valid", valid.c_str(), 1.0f, 12, 3, 20, false, 2.25f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(_dir / "TavrinRadiosity.ini", ec);
        if (c.file) writeFile(c.file);
        EXPECT_EQ(GetShootingWeight(), c.weight);
        EXPECT_EQ(GetWebSplitHorz(), c.splitHorz);
        EXPECT_EQ(GetWebSplitVert(), c.splitVert);
        EXPECT_EQ(GetWebMinimumSamples(), c.minSamples);
        EXPECT_EQ(ReadMultiThreadSetting(), c.multiThread);
        EXPECT_EQ(ReadShareMeshesSetting(), c.shareMeshes);
        // The getter returns the value of the last load, so each row has to load again or it would
        // see the previous row's flag.
        LoadIgnoreLightChanges();
        EXPECT_EQ(GetIgnoreLightChanges(), c.ignoreLights);
    }
}

TEST_F(Settings, ShootingWeightAcceptsOnlyNumbersFromZeroToOne) {
    struct Case {
        const char* text;
        float weight;
    };
    // The leading number counts and the rest is dropped, so "0.3xyz" gives 0.3 and "0,7" stops at
    // the comma and gives 0. Quotes around the value are removed. A number outside 0 to 1, nan
    // included, gives the default 0.5.
    const Case cases[] = {
        {"1", 1.0f},       {"0", 0.0f},        {"1.01", 0.5f},  {"-0.1", 0.5f},
        {"abc", 0.0f},     {"0.3xyz", 0.3f},   {"1e-1", 0.1f},  {"\"0.6\"", 0.6f},
        {"nan", 0.5f},     {"inf", 0.5f},      {"0,7", 0.0f},   // no decimal comma
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(std::string("[Radiosity]\nShootingWeight=") + c.text + "\n");
        EXPECT_FLOAT_EQ(GetShootingWeight(), c.weight);
    }
}

TEST_F(Settings, ValuesAreReadAfreshButIgnoreLightChangesOnlyAtLoad) {
    writeFile("[Radiosity]\nIgnoreLightChanges=1\n[PhotometricWebs]\nSplitHorz=7\n");
    LoadIgnoreLightChanges();
    EXPECT_EQ(GetWebSplitHorz(), 7);
    // Both values change in the file, but only SplitHorz shows it at once: 7 becomes 9, while the
    // flag stays true until the next load.
    writeFile("[Radiosity]\nIgnoreLightChanges=0\n[PhotometricWebs]\nSplitHorz=9\n");
    EXPECT_EQ(GetWebSplitHorz(), 9);
    EXPECT_TRUE(GetIgnoreLightChanges());
    LoadIgnoreLightChanges();
    EXPECT_FALSE(GetIgnoreLightChanges());
}

TEST_F(Settings, PathHasOneSeparatorWhateverTheDirectoryEndsWith) {
    const std::string dir = _dir.string();
    for (const char* tail : {"", "/", "//", "\\", "\\\\", "/\\/"}) {
        SCOPED_TRACE(tail);
        SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, dir + tail);
        // The path is kept once built, so without this reset later tails would be compared with
        // the path of the first one.
        ResetPluginIniPath();
        EXPECT_EQ(GetPluginIniPath(), dir + "/TavrinRadiosity.ini");
    }
    writeFile("[PhotometricWebs]\nSplitVert=11\n");
    EXPECT_EQ(GetWebSplitVert(), 11);  // the built path reaches the file
}

TEST_F(Settings, PathIsBuiltOnceTheDirectoryIsKnownAndThenKept) {
    ClearHostDirectories();
    ResetPluginIniPath();
    EXPECT_EQ(GetPluginIniPath(), "");  // no directory: no path, never "/TavrinRadiosity.ini"
    EXPECT_EQ(GetWebMinimumSamples(), 5);

    SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, _dir.string());
    // No reset is needed here, because the empty path from the earlier call is not kept: the next
    // call after the directory is known builds the real one.
    const std::string built = GetPluginIniPath();
    EXPECT_EQ(built, _dir.string() + "/TavrinRadiosity.ini");
    SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, "/elsewhere");
    EXPECT_EQ(GetPluginIniPath(), built);

    SetHostDirectory(HOST_DIR_PLUGIN_CONFIG, "/");
    ResetPluginIniPath();
    EXPECT_EQ(GetPluginIniPath(), "/TavrinRadiosity.ini");  // the root directory itself
}

} // namespace
