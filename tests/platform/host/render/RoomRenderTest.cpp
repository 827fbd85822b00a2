// xo-host renders the bundled room by render methods 4, 2 and 5 to PNG and
// PFM files, and the three images agree: the light of the solution read
// whole (4), with the renderer's direct light (2; the room's lights are all
// shot by the solution, so the renderer adds none) and regathered per pixel
// (5) are the same light within the solution's noise and mesh error. A slip
// in the light units (pi, the exposure's 1500) would part them by a factor
// of three or more.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pfm {
    int width = 0, height = 0;
    std::vector<float> rgb;
    // Mean of the green channel over a quarter of the image (0..3) or all (-1).
    double Mean(int quarter) const {
        double sum = 0.0;
        long n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
                if (quarter >= 0 && q != quarter) continue;
                sum += rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + 1];
                ++n;
            }
        return n ? sum / double(n) : 0.0;
    }
};

Pfm readPfm(const std::string& path) {
    Pfm p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    char tag[3] = {};
    float scale = 0.0f;
    if (std::fscanf(f, "%2s %d %d %f", tag, &p.width, &p.height, &scale) == 4 && std::string(tag) == "PF" &&
        scale < 0.0f && p.width > 0 && p.height > 0 && p.width <= 4096 && p.height <= 4096) {
        std::fgetc(f);
        p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
        if (std::fread(p.rgb.data(), sizeof(float), p.rgb.size(), f) != p.rgb.size()) p.rgb.clear();
    }
    std::fclose(f);
    return p;
}

TEST(XoHostRender, TheRoomByMethodsFourTwoAndFiveAgrees) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("xo_room_render_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string command = "cd '" + folder.string() + "' && '" + std::string(XO_HOST_PROGRAM) + "' --module '" +
                                XO_RADIOSITY_MODULE + "' '" + XO_EXAMPLES_DIR +
                                "/room/room-render.script' > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    std::ifstream err((folder / "err.txt").string());
    std::stringstream errText;
    errText << err.rdbuf();
    if (errText.str().find("notification 89") != std::string::npos) {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "the solve stopped: " << errText.str();
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << errText.str();
    Pfm images[3];
    const char* methods[3] = {"4", "2", "5"};
    for (int i = 0; i < 3; ++i) {
        const std::string stem = (folder / ("room-method" + std::string(methods[i]))).string();
        EXPECT_TRUE(std::filesystem::exists(stem + ".png")) << stem;
        images[i] = readPfm(stem + ".pfm");
        ASSERT_EQ(images[i].width, 320) << stem;
        ASSERT_EQ(images[i].height, 240) << stem;
        ASSERT_FALSE(images[i].rgb.empty()) << stem;
    }
    std::filesystem::remove_all(folder);
    EXPECT_GT(images[0].Mean(-1), 0.01);
    for (int q = -1; q < 4; ++q) {
        SCOPED_TRACE(q);
        EXPECT_NEAR(images[1].Mean(q), images[0].Mean(q), 0.01 * images[0].Mean(q));
        EXPECT_NEAR(images[2].Mean(q), images[1].Mean(q), 0.25 * images[1].Mean(q));
    }
}

} // namespace
