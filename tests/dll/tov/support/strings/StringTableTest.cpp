/*
 * Checks the module's string table: which IDs have a text, how a text is copied into a buffer of
 * limited size, and when a load is reported to the trace. The fixture sets a module instance
 * before a test and clears it afterwards, because LoadResourceString returns null without one.
 * Loads share one buffer, so a result is good only until the next load, and tests that need it
 * longer copy it into a std::string.
 */
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/support/StringTable.h"

#include "base/Trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Only its address is used, as a non-null instance handle.
int gModuleToken;

class StringTable : public ::testing::Test {
protected:
    void SetUp() override { SetModuleInstance(&gModuleToken); }
    void TearDown() override { SetModuleInstance(nullptr); }
};

TEST_F(StringTable, NullWithoutInstanceHandleOrEntry) {
    SetModuleInstance(nullptr);
    EXPECT_EQ(LoadResourceString(1), nullptr);
    SetModuleInstance(&gModuleToken);
    EXPECT_STREQ(LoadResourceString(1), "Radiosity");
    // An unused ID inside the range gives null just like 0 and 168, the IDs directly outside it.
    EXPECT_EQ(LoadResourceString(8), nullptr);
    EXPECT_EQ(LoadResourceString(0), nullptr);
    EXPECT_EQ(LoadResourceString(168), nullptr);
    EXPECT_EQ(LoadResourceString(0xFFFFFFFFu), nullptr);
    EXPECT_STREQ(LoadResourceString(129), " :");  // leading blank kept
}

TEST_F(StringTable, HoldsExactly114EntriesBetweenOneAnd167) {
    const auto entries = Xo::StringTable::entries();
    ASSERT_EQ(entries.size(), 114u);
    int found = 0;
    // Runs past 167 so that a stray entry above the range would be counted and fail the checks.
    for (std::uint32_t id = 0; id <= 200; ++id) {
        const char* text = LoadResourceString(id);
        if (!text) continue;
        ++found;
        EXPECT_GE(id, 1u);
        EXPECT_LE(id, 167u);
        EXPECT_STREQ(text, Xo::StringTable::find(id));
        // Strictly shorter than the buffer, so the terminator fits too and no text of the table is
        // ever cut.
        EXPECT_LT(std::strlen(text), Xo::StringTable::BUFFER_SIZE);
    }
    EXPECT_EQ(found, 114);

    // Texts callers format or show, spot-checked character for character.
    EXPECT_STREQ(LoadResourceString(4), "Radiosity Plug-in (Orvand)");
    EXPECT_STREQ(LoadResourceString(71), "%s is not a photometric web.");
    EXPECT_STREQ(LoadResourceString(72), "The photometric web, %s, is not valid.");
    EXPECT_STREQ(LoadResourceString(73), "INTERNAL ERROR: Photometric webs cannot be loaded.");
    EXPECT_STREQ(LoadResourceString(78), "%.2f%%");
    EXPECT_STREQ(LoadResourceString(140), "%d:%.2d:%.2d");
    EXPECT_STREQ(LoadResourceString(167),
                 "Radiosity ran out of memory while processing. The solution was reset.");
}

TEST_F(StringTable, CallsShareOneBuffer) {
    const char* first = LoadResourceString(1);
    ASSERT_NE(first, nullptr);
    const std::string kept = first;  // what a caller must do to keep it
    const char* second = LoadResourceString(71);
    // The same address comes back, so first now shows the text of ID 71 although it was loaded for
    // ID 1.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "%s is not a photometric web.");
    EXPECT_EQ(kept, "Radiosity");
}

TEST(StringTableCopy, CutsAt255CharactersAndTerminates) {
    const std::string longText(300, 'x');
    // The eight extra characters, filled with 'z' below, reveal a write beyond the size passed in.
    char buffer[Xo::StringTable::BUFFER_SIZE + 8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(Xo::StringTable::copyText(longText.c_str(), buffer, Xo::StringTable::BUFFER_SIZE), 255u);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
    EXPECT_EQ(buffer[Xo::StringTable::BUFFER_SIZE], 'z');  // nothing past the buffer

    // The longest text that fits whole: 255 characters and the terminator fill 256.
    const std::string exact(255, 'y');
    EXPECT_EQ(Xo::StringTable::copyText(exact.c_str(), buffer, 256), 255u);
    EXPECT_EQ(std::string(buffer), exact);

    // A size of 1 has room for the terminator alone, so no characters are copied.
    EXPECT_EQ(Xo::StringTable::copyText("abc", buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Xo::StringTable::copyText(nullptr, buffer, 8), 0u);
    EXPECT_STREQ(buffer, "");
    // With size 0 not even a terminator may be written; the marker must survive.
    buffer[0] = 'q';
    EXPECT_EQ(Xo::StringTable::copyText("abc", buffer, 0), 0u);
    EXPECT_EQ(buffer[0], 'q');
}

TEST_F(StringTable, CallOffTheModuleThreadIsReported) {
    Xo::Trace::Level* level = Xo::Trace::registerLevel("Resources", "stringtable");
    Xo::TraceCapture capture({level});
    EXPECT_STREQ(LoadResourceString(3), "Start");
    EXPECT_FALSE(capture.hasLine("off the module thread"));

    std::string seen;
    // The text is copied inside the thread, and join comes before seen is read, so the two threads
    // never use it at the same time.
    std::thread t([&] { seen = LoadResourceString(5); });
    t.join();
    EXPECT_EQ(seen, "Continue");
    EXPECT_TRUE(capture.hasLine("LoadResourceString(5) called off the module thread"));
}

} // namespace
