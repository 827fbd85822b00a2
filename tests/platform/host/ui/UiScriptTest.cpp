// The bundled user-interface script through xo-host and the module: the
// rollouts open, Start shows progress from the rollout's timer, the floor
// is painted, the lighting-analysis tool reads a point and the scripted
// query at that point gives the same illuminance; a reset answered No
// keeps the solution.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/app/Script.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// text search in the tests.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(UiScript, TheToolAndTheQueryReadTheSameIlluminance) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("xo-ui-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The shell changes into the folder first, so both output files land there. The single quotes
    // keep paths with spaces in one piece.
    const std::string command = "cd '" + folder.string() + "' && '" + std::string(XO_HOST_PROGRAM) + "' --module '" +
                                XO_RADIOSITY_MODULE + "' '" + XO_EXAMPLES_DIR + "/room/ui.script' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    // Both files are read and the folder removed before the first ASSERT, because a failing ASSERT
    // leaves the test at once and would leave the folder behind.
    const std::string out = readFile(folder / "out.txt");
    const std::string err = readFile(folder / "err.txt");
    std::filesystem::remove_all(folder);
    // The exit code has a meaning only if the program ended by itself and not by a signal, hence
    // this check first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_NE(out.find("opened 5 rollouts\n"), std::string::npos) << out;
    EXPECT_NE(out.find("pressed 1019 in \"Radiosity Processing Parameters\"\n"), std::string::npos) << out;
    // Only the control's id and the opening quote are matched, so the progress text itself may
    // vary.
    EXPECT_NE(out.find("1021 \""), std::string::npos) << "progress from the rollout\n" << out;
    EXPECT_NE(out.find("processing ended\n1019 \"Continue\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("click 320 400 (light painting)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("dialog 187 \"Reset Radiosity Solution\" answered 0\n"), std::string::npos) << out;

    // The matches hold iterators into out and not copies, so out has to stay alive and unchanged
    // until the numbers are converted.
    std::smatch tool, query;
    ASSERT_TRUE(std::regex_search(out, tool, std::regex("Illuminance: ([0-9.]+) lx"))) << out;
    ASSERT_TRUE(std::regex_search(out, query, std::regex("query floor \\([^)]*\\): ([0-9.]+) lx"))) << out;
    // Comparing the ratio makes the tolerance relative: 500 against 504 lx gives 0.992 and passes,
    // 500 against 510 gives 0.980 and fails.
    const double a = std::stod(tool[1].str()), b = std::stod(query[1].str());
    EXPECT_GT(a, 0.0);
    EXPECT_NEAR(a / b, 1.0, 0.01) << "the tool's point is printed in millimetres";
}

// Bad user-interface lines fail with their file and line, never reach the
// module with values that do not fit.
TEST(UiScript, BadLinesFailWithTheirLine) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"select nobody", "t.script:1: the scene has no node \"nobody\""},
        {"click 1e300 0", "t.script:1: x must lie in [-1000000, 1000000]"},
        {"answer 187 99999", "t.script:1: the button id must lie in [0, 65535]"},
        {"press 5", "t.script:1: no open rollout has control 5"},
        {"query floor 1 2", "t.script:1: 'query' needs a node and a point"},
        {"click 3 4", "t.script:1: no command mode takes the click"},
    };
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("xo-ui-bad-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const auto& c : cases) {
        // The stream is a temporary: it is closed, and its text written out, at the end of this
        // statement, before the program starts. Opening it also empties the script of the previous
        // case.
        std::ofstream(folder / "t.script") << c.line << '\n';
        const std::string command = "cd '" + folder.string() + "' && '" + std::string(XO_HOST_PROGRAM) +
                                    "' --module '" + XO_RADIOSITY_MODULE + "' t.script > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // The code has to be exactly 1, which tells a reported script error from a crash or from a
        // shell that did not find the program (127).
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.line;
        EXPECT_NE(readFile(folder / "err.txt").find(c.error), std::string::npos)
            << c.line << ": " << readFile(folder / "err.txt");
    }
    std::filesystem::remove_all(folder);
}

// The user-interface lines: a control by its id, a reply for a dialog.
TEST(UiScript, PressTakesAnIdAndAnswerADialogAndItsReply) {
    const Script ok = ParseScript("press 1019\npress Process.Start\nanswer 187 1147\nanswer 1057\n", "t.script");
    ASSERT_TRUE(ok.ok());
    ASSERT_EQ(ok.commands.size(), 4u);
    EXPECT_EQ(ok.commands[0].args.at(0).value.integer(), 1019);
    EXPECT_EQ(ok.commands[1].scope, "Process");
    EXPECT_EQ(ok.commands[2].args.size(), 2u);
    EXPECT_EQ(ok.commands[3].args.size(), 1u);
    // Parsing goes on after a bad line: three arguments for answer and none for press give two
    // errors from one pass.
    const Script bad = ParseScript("answer 1 2 3\npress\n", "t.script");
    ASSERT_EQ(bad.errors.size(), 2u);
    EXPECT_EQ(bad.errors[0].line(), 1);
}

} // namespace
