#include "platform/win/PrivateProfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PrivateProfile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "xo-profile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        _dir = tmpl;
        _file = (_dir / "test.ini").string();
        std::ofstream out(_file, std::ios::binary);
        out << "\xEF\xBB\xBF; leading comment\n"
               "[Radiosity]\n"
               "MultiThread = 0\n"
               "  ShootingWeight=  0.25  \r\n"
               "Quoted = \"  spaced value  \"\n"
               "Single='x'\n"
               "Mismatched=\"abc'\n"
               "Empty =\n"
               "Negative=-3\r\n"
               "Plus=+7\n"
               "Trailing=12abc\n"
               "Letters=abc\n"
               "Huge=4294967297\n"
               "Inline=5 ; not a comment\n"
               "NoEquals\n"
               ";Commented=1\n"
               "key=first\n"
               "KEY=second\n"
               "\n"
               "[ photometricwebs ]\n"
               "SplitHorz\t=\t12\n"
               "[Radiosity]\n"
               "Later=1\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(_dir, ec);
    }

    fs::path _dir;
    std::string _file;
};

TEST_F(PrivateProfile, ReadsKeysLikeTheWindowsReaders) {
    struct Case {
        const char* section;
        const char* key;
        const char* text;  // null: the key is not found
        int number;        // integer reader with default 99
    };
    const Case cases[] = {
        {"radiosity", "multithread", "0", 0},
        {"RADIOSITY", "ShootingWeight", "0.25", 0},
        {"Radiosity", "Quoted", "  spaced value  ", 0},
        {"Radiosity", "Single", "x", 0},
        {"Radiosity", "Mismatched", "\"abc'", 0},
        {"Radiosity", "Empty", "", 99},  // an empty value gives the integer default
        {"Radiosity", "Negative", "-3", -3},
        {"Radiosity", "Plus", "+7", 7},
        {"Radiosity", "Trailing", "12abc", 12},
        {"Radiosity", "Letters", "abc", 0},
        {"Radiosity", "Huge", "4294967297", 1},  // wraps at 32 bits
        {"Radiosity", "Inline", "5 ; not a comment", 5},
        {"Radiosity", "NoEquals", nullptr, 99},
        {"Radiosity", ";Commented", nullptr, 99},
        {"Radiosity", "Key", "first", 0},  // the first line of a key wins
        {"PhotometricWebs", "SplitHorz", "12", 12},
        {"Radiosity", "Later", nullptr, 99},  // only the first section of a name counts
        {"Missing", "MultiThread", nullptr, 99},
        {"Radiosity", "Missing", nullptr, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        char buffer[64];
        const std::uint32_t n =
            GetPrivateProfileStringA(c.section, c.key, "<none>", buffer, sizeof buffer, _file.c_str());
        const char* want = c.text ? c.text : "<none>";
        EXPECT_STREQ(buffer, want);
        EXPECT_EQ(n, std::strlen(want));
        EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA(c.section, c.key, 99, _file.c_str())),
                  c.number);
    }
}

TEST_F(PrivateProfile, StringReaderTruncatesAndTerminates) {
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "ShootingWeight", "", buffer, 4, _file.c_str()), 3u);
    EXPECT_STREQ(buffer, "0.2");
    EXPECT_EQ(buffer[4], 'z');  // nothing written past size

    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "ShootingWeight", "", buffer, 1, _file.c_str()), 0u);
    EXPECT_STREQ(buffer, "");

    buffer[0] = 'q';
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "ShootingWeight", "", buffer, 0, _file.c_str()), 0u);
    EXPECT_EQ(buffer[0], 'q');
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "ShootingWeight", "", nullptr, 8, _file.c_str()), 0u);

    // The default loses its trailing blanks and is truncated the same way.
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "Missing", "dflt  ", buffer, 8, _file.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "Missing", "defaults", buffer, 8, _file.c_str()), 7u);
    EXPECT_STREQ(buffer, "default");
    EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "Missing", nullptr, buffer, 8, _file.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, "Missing", "d", buffer, 8, _file.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST_F(PrivateProfile, UnreadableSourcesGiveTheDefault) {
    const std::string fifo = (_dir / "pipe.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // would block a plain open()
    const std::string missing = (_dir / "missing.ini").string();
    const std::string dir = _dir.string();
    const char* paths[] = {missing.c_str(), dir.c_str(), fifo.c_str(), "", nullptr};
    for (const char* path : paths) {
        SCOPED_TRACE(path ? path : "null");
        char buffer[16];
        EXPECT_EQ(GetPrivateProfileStringA("Radiosity", "MultiThread", "d", buffer, sizeof buffer, path), 1u);
        EXPECT_STREQ(buffer, "d");
        EXPECT_EQ(GetPrivateProfileIntA("Radiosity", "MultiThread", -4, path), static_cast<unsigned>(-4));
    }
}

} // namespace
