/*
 * Covers three small support services: the exception that carries a host I/O code, the list of
 * bitmap directories with the file lookup through it, and the search for two exported symbols. The
 * directory list belongs to the host's bitmap manager and is shared by the tests, so those that
 * set it empty it again. The symbol lookup also keeps its result between calls, and its test runs
 * the lookups in a fixed order to see each one replace the last.
 */
#include "dll/tov/support/BitmapPaths.h"
#include "dll/tov/support/IOError.h"
#include "dll/tov/support/JorvFunc.h"

#include "platform/host/BitmapManager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(IOError, CarriesTheHostCodeBehindAFixedText) {
    // The code is passed on unchanged whatever it is, the arbitrary 7 included, while the text
    // stays the same.
    for (std::uint32_t code : {std::uint32_t(IO_ERROR), std::uint32_t(IO_END), 7u}) {
        try {
            Xo::throwIOError(code);
            FAIL() << "no exception";
        } catch (const Xo::IOErrorEx& e) {
            EXPECT_EQ(e.getCode(), code);
            EXPECT_STREQ(e.what(), "IO ERROR Exception");
        }
    }
    EXPECT_THROW(Xo::throwIOError(IO_ERROR), std::exception);
}

// Splits a multi-string; fails the test when it is not terminated by an empty text
// within limit characters.
std::vector<std::string> splitMulti(const char* p, std::size_t limit) {
    std::vector<std::string> out;
    std::size_t used = 0;
    while (*p) {
        std::string s = p;
        // Counts each text with its terminator: "/maps/photometric" takes 18 and "C:\Program
        // Files\maps" 22, so the two-directory case uses 40 of the 256 allowed.
        used += s.size() + 1;
        if (used > limit) {
            ADD_FAILURE() << "multi-string not terminated";
            break;
        }
        p += s.size() + 1;
        out.push_back(std::move(s));
    }
    return out;
}

TEST(BitmapPaths, MultiStringOfTheMapDirectories) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"/maps"}, {"/maps/photometric", "C:\\Program Files\\maps"}};
    // It must come from new[], because the call releases the old array before handing back a new
    // one. The last array belongs to the caller, who deletes it.
    char* paths = new char[3]{'o', 'l', 'd'};  // replaced (and freed) by the call
    for (const auto& dirs : cases) {
        BMMSetMapDirs(dirs);
        Xo::collectBitmapPaths(paths);
        ASSERT_NE(paths, nullptr);
        EXPECT_EQ(splitMulti(paths, 256), dirs);
    }
    BMMSetMapDirs({});
    Xo::collectBitmapPaths(paths);
    EXPECT_EQ(paths[0], '\0');  // a lone NUL when there are none
    delete[] paths;

    char* none = nullptr;  // a null start is allowed
    Xo::collectBitmapPaths(none);
    EXPECT_EQ(none[0], '\0');
    delete[] none;
}

class BitmapLookup : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "xo-bmm-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        _root = tmpl;
        for (const char* d : {"empty", "first", "second"}) fs::create_directory(_root / d);
        // web.ies lies in two directories, so the result shows which one was searched first;
        // other.ies is only in the second.
        std::ofstream(_root / "first" / "web.ies") << "x";
        std::ofstream(_root / "second" / "web.ies") << "x";
        std::ofstream(_root / "second" / "other.ies") << "x";
        // Lies in the root, which is not a map directory, so a lookup that followed "../" out of
        // one would find it.
        std::ofstream(_root / "secret.ies") << "x";
        // A missing and an empty directory come first and must not stop the search. The slash
        // added to "first" must not be doubled in the resulting path.
        BMMSetMapDirs({(_root / "missing").string(), (_root / "empty").string(),
                       (_root / "first").string() + "/", (_root / "second").string()});
    }
    void TearDown() override {
        BMMSetMapDirs({});
        std::error_code ec;
        fs::remove_all(_root, ec);
    }
    fs::path _root;
};

TEST_F(BitmapLookup, ResolvesBaseNameInMapDirectoriesInOrder) {
    // A name that does not exist as given is cut after its last slash or backslash and looked up
    // in the directories in order. "C:\lights\web.ies" thus becomes first/web.ies. A base name
    // that is empty or ".." finds nothing, even though ".." exists in a directory.
    struct Case {
        std::string name;
        bool found;
        std::string result;  // the stored name afterwards
    };
    const std::string asGiven = (_root / "second" / "other.ies").string();
    const Case cases[] = {
        {"C:\\lights\\web.ies", true, (_root / "first" / "web.ies").string()},
        {"/nowhere/other.ies", true, (_root / "second" / "other.ies").string()},
        {"web.ies", true, (_root / "first" / "web.ies").string()},
        {asGiven, true, asGiven},  // exists as given: unchanged
        {"/nowhere/absent.ies", false, "/nowhere/absent.ies"},
        {"../secret.ies", false, "../secret.ies"},  // only the base name is searched
        {"first/..", false, "first/.."},
        {"lights\\", false, "lights\\"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lookup writes its result into this object, so each case needs a new one. On failure
        // the name must stay as it was.
        BitmapInfo info(c.name.c_str());
        EXPECT_EQ(BMMGetFullFilename(&info), c.found);
        EXPECT_EQ(std::string(info.Name()), c.result);
    }
    EXPECT_FALSE(BMMGetFullFilename(nullptr));
}

TEST(JorvFunc, FoundOnlyWhenBothExportsExist) {
    int fn = 0, object = 0;
    const ExportedSymbol both[] = {{JORV_FUNC_OBJECT_NAME, &object},
                                   {JORV_IS_SUBOBJ_ANIM_ENABLED_NAME, &fn}};
    const ExportedSymbol objectOnly[] = {{JORV_FUNC_OBJECT_NAME, &object}};
    const ExportedSymbol functionOnly[] = {{JORV_IS_SUBOBJ_ANIM_ENABLED_NAME, &fn}};
    // The plain names do not match; the lookup goes by the exact names in the two constants.
    const ExportedSymbol undecorated[] = {{"IsSubObjAnimEnabled", &fn}, {"gJORVFunc", &object}};

    LookUpJORVFunc();  // the 64-bit host core: nothing
    EXPECT_FALSE(HasJORVFunc());

    LookUpJORVFunc(both);
    EXPECT_TRUE(HasJORVFunc());
    EXPECT_EQ(GetJORVFuncObject(), &object);
    EXPECT_EQ(GetJORVIsSubObjAnimEnabled(), &fn);

    // Follows a successful lookup on purpose: the object found before must be gone, not left over.
    LookUpJORVFunc(objectOnly);  // the object is only looked for after the function
    EXPECT_FALSE(HasJORVFunc());
    EXPECT_EQ(GetJORVFuncObject(), nullptr);

    // The function's address is kept even though the pair is incomplete, so a non-null function
    // alone does not mean that HasJORVFunc is true.
    LookUpJORVFunc(functionOnly);
    EXPECT_FALSE(HasJORVFunc());
    EXPECT_EQ(GetJORVIsSubObjAnimEnabled(), &fn);

    LookUpJORVFunc(undecorated);
    EXPECT_FALSE(HasJORVFunc());

    // Ends with an empty lookup, so that the address of the local fn is not kept after the test
    // returns.
    LookUpJORVFunc();
    EXPECT_FALSE(HasJORVFunc());
    EXPECT_EQ(GetJORVIsSubObjAnimEnabled(), nullptr);
}

} // namespace
