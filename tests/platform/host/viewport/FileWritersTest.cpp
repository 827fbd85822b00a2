/*
 * Writes small images and meshes out through WritePng and WritePly, reads them back with
 * independent readers, and compares the result with what went in. PNG files are decoded by libpng,
 * while PLY text goes through a small parser that accepts a file or an in-memory stream. Both
 * tests also check that an unwritable path gives false and an error message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <png.h>

#include "platform/host/PngWriter.h"
#include "platform/host/app/PlyWriter.h"

namespace {

// The process id in the name keeps test processes running at the same time from overwriting each
// other's files.
std::string tempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("xo_viewport_" + std::to_string(::getpid()) + "_" + name)).string();
}

// The whole file read back with libpng as 8-bit RGB.
bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb)
{
    png_image image;
    // libpng's simplified API needs a zeroed structure with its version set before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it: 7 by 3 pixels give 63 bytes.
    image.format = PNG_FORMAT_RGB;
    width = int(image.width);
    height = int(image.height);
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// A tiny reader of the ASCII PLY files we write.
struct PlyFile {
    std::vector<std::string> comments;
    std::vector<std::array<float, 6>> vertices;
    std::vector<std::vector<int>> faces;
};

// Checks here use EXPECT because gtest's ASSERT macros cannot return from a function with a
// result.
PlyFile readPly(std::istream& in)
{
    PlyFile ply;
    std::string line, word;
    std::size_t nbVertices = 0, nbFaces = 0;
    std::getline(in, line);
    EXPECT_EQ(line, "ply");
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream s(line);
        s >> word;
        if (word == "comment")
            ply.comments.push_back(line.substr(8));
        else if (word == "element") {
            // The second word picks the counter and the text after the last space is the count, so
            // "element vertex 9" sets nbVertices to 9. An element of any other name counts as
            // faces.
            s >> word;
            (word == "vertex" ? nbVertices : nbFaces) = std::stoul(s.str().substr(s.str().rfind(' ') + 1));
        }
    }
    for (std::size_t i = 0; i < nbVertices; ++i) {
        std::array<float, 6> v{};
        for (float& x : v)
            in >> x;
        ply.vertices.push_back(v);
    }
    for (std::size_t i = 0; i < nbFaces; ++i) {
        // Zero makes a stream that has already failed yield an empty face instead of an arbitrary
        // size.
        int n = 0;
        in >> n;
        std::vector<int> f(static_cast<std::size_t>(n));
        for (int& k : f)
            in >> k;
        ply.faces.push_back(f);
    }
    EXPECT_TRUE(bool(in));
    return ply;
}

} // namespace

TEST(PngWriter, ImagesRoundTripAndFailuresAreReported)
{
    const int w = 7, h = 3;
    std::vector<std::uint8_t> rgb(std::size_t(w * h * 3));
    // 37 is odd, so all 63 bytes differ and swapped channels, pixels or rows would show.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t(i * 37 % 256);
    const std::string path = tempPath("round.png");
    std::string error;
    ASSERT_TRUE(WritePng(path, w, h, rgb, error)) << error;
    int rw = 0, rh = 0;
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(readPng(path, rw, rh, back));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, rgb);
    std::filesystem::remove(path);

    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", w, h, rgb, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // Four rows need 84 bytes but the buffer holds 63; the call must fail without leaving a file,
    // which the earlier removal lets the last check see.
    EXPECT_FALSE(WritePng(path, w, h + 1, rgb, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Two meshes, one moved by its transform: every visible face's corners come
// back in world space with their own vertex colours; a mesh without colours
// is mid grey; hidden faces, broken faces and filtered faces are left out.
TEST(PlyWriter, MeshesRoundTripInWorldSpaceWithTheirColours)
{
    Mesh coloured;
    coloured.setNumVerts(4);
    coloured.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
    coloured.setNumFaces(4);
    coloured.faces[0].setVerts(0, 1, 2);
    coloured.faces[1].setVerts(0, 2, 3);
    coloured.faces[2].setVerts(0, 3, 9); // broken
    coloured.faces[3].setVerts(1, 0, 3);
    coloured.faces[3].Hide();
    coloured.setNumMaps(1);
    MeshMap& vc = coloured.Map(0);
    vc.SetUsed(true);
    vc.tv = {Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    vc.tf = {TVFace(0, 1, 2), TVFace(2, 2, 7), TVFace(0, 0, 0), TVFace(0, 0, 0)};

    Mesh plain;
    plain.setNumVerts(3);
    plain.verts = {Point3(0, 0, 0), Point3(0, 0, 2), Point3(0, 2, 0)};
    plain.setNumFaces(1);
    plain.faces[0].setVerts(0, 1, 2);

    const std::vector<PlyMesh> meshes = {{"coloured", &coloured, Matrix3()},
                                         {"plain\nsecond line", &plain, TransMatrix(Point3(10, 0, 0))}};
    const std::string path = tempPath("round.ply");
    std::string error;
    ASSERT_TRUE(WritePly(path, meshes, error)) << error;
    std::ifstream in(path);
    const PlyFile ply = readPly(in);
    std::filesystem::remove(path);

    EXPECT_EQ(ply.comments, (std::vector<std::string>{"object coloured", "object plain second line"}));
    // Three surviving faces with three corners each: vertices are written per corner, not shared,
    // and numbering runs on across meshes.
    ASSERT_EQ(ply.vertices.size(), 9u);
    ASSERT_EQ(ply.faces.size(), 3u);
    EXPECT_EQ(ply.faces[2], (std::vector<int>{6, 7, 8}));
    const std::array<float, 6> expected[9] = {
        {0, 0, 0, 255, 0, 0},    {1, 0, 0, 0, 255, 0},    {1, 1, 0, 0, 0, 255},
        {0, 0, 0, 0, 0, 255},    {1, 1, 0, 0, 0, 255},    {0, 1, 0, 128, 128, 128}, // index 7 out of range
        {10, 0, 0, 128, 128, 128}, {10, 0, 2, 128, 128, 128}, {10, 2, 0, 128, 128, 128},
    };
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_FLOAT_EQ(ply.vertices[i][k], expected[i][k]) << i << "," << k;

    // The filter sees world normals: leave out faces turned to -x.
    std::ostringstream filtered;
    // Returning true drops a face. The plain triangle's normal is (-1, 0, 0), so it goes; the two
    // coloured faces point along z and stay.
    WritePly(filtered, meshes, [](const PlyMesh&, int, const Point3& n) { return n.x < -0.5f; });
    std::istringstream back(filtered.str());
    EXPECT_EQ(readPly(back).faces.size(), 2u);

    EXPECT_FALSE(WritePly("/nonexistent-folder/x.ply", meshes, error));
    EXPECT_FALSE(error.empty());
}
