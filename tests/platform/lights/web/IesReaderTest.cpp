// Reading photometric files: editions and layouts, scaling, refusal of
// damaged files, and the file search.
#include "WebTestUtil.h"

#include <cstring>

namespace XoWebTest {
namespace {

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again: with "\n" to "\r\n", "a\nb" matches at 1 and goes on at 3, the "b". `from` must
// not be empty, since an empty string matches at every position and the loop would not end.
// Without a match the text comes back unchanged.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
    return s;
}

// The values differ along both angles, so a reader that swaps the two gives other numbers: v = 90,
// h = 45 is 212.5, while v = 45, h = 90 is 190.
IesSpec variedSpec() {
    IesSpec s;
    // A range from 0 to 180 is what makes the reader report plane symmetry, which the layout test
    // expects.
    s.horizontal = {0, 45, 90, 135, 180};
    s.f = [](double v, double h) { return 100 + v + 0.5 * h; };
    return s;
}

// Layouts of the same web must read the same.
struct LayoutCase {
    // Also becomes the last part of the test's name, so it must be unique within the suite and
    // made of letters and digits.
    const char* name;
    // Takes the plain file's text and returns the same web in another layout.
    std::function<std::string(const std::string&)> rewrite;
    // googletest finds this through the argument's type; without it a failing case would be
    // printed as raw bytes.
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class IesLayout : public testing::TestWithParam<LayoutCase> {};

// Both files come from one text, so any difference between the two webs is due to the layout
// alone.
TEST_P(IesLayout, ReadsTheSameWebAsThePlainFile) {
    TempDir dir;
    const std::string plain = variedSpec().text();
    // The two files need different names, as they share a directory.
    ReadResult a = readText(dir, plain, "plain.ies");
    ReadResult b = readText(dir, GetParam().rewrite(plain), "variant.ies");
    ASSERT_TRUE(a.web && b.web);
    EXPECT_EQ(b.web->getSymmetry(), kLtWebSymmetryPlane);
    // Apart from v = 0 and 180 and h = 0 and 225, these directions fall between multiples of 45
    // degrees, so interpolation is compared too. Horizontal angles above 180 reach the half that
    // the file leaves to symmetry.
    for (double v = 0; v <= 180; v += 20)
        for (double h = 0; h <= 360; h += 25)
            ASSERT_FLOAT_EQ(b.web->intensityAt(float(deg(v)), float(deg(h))), a.web->intensityAt(float(deg(v)), float(deg(h))))
                << GetParam().name;
    // The comparison above would miss an error that changes both webs alike; this pins one
    // tabulated value, 212.5.
    EXPECT_FLOAT_EQ(b.web->intensityAt(float(deg(90)), float(deg(45))), 100 + 90 + 22.5);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, IesLayout,
    testing::Values(
        LayoutCase{"crlf", [](const std::string& s) { return replaceAll(s, "\n", "\r\n"); }},
        LayoutCase{"cr", [](const std::string& s) { return replaceAll(s, "\n", "\r"); }},
        LayoutCase{"commas", [](const std::string& s) {
                       // The text ahead of TILT stays as it is, because spaces there belong to
                       // labels and not to number lists. Rows that end in a space now end in a
                       // comma, which must not be read as one more value.
                       const auto t = s.find("TILT");
                       return s.substr(0, t) + replaceAll(s.substr(t), " ", ",");
                   }},
        LayoutCase{"commasAndSpaces", [](const std::string& s) {
                       // A comma with spaces on both sides has to count as a single separator, not
                       // as an empty value between two.
                       const auto t = s.find("TILT");
                       return s.substr(0, t) + replaceAll(s.substr(t), " ", " , ");
                   }},
        LayoutCase{"oneValuePerLine", [](const std::string& s) {
                       // This is the newline that ends the TILT line, so that line stays whole and
                       // the values after it are split up. A space at the end of a row leaves a
                       // line holding just a tab.
                       const auto t = s.find('\n', s.find("TILT"));
                       return s.substr(0, t) + replaceAll(s.substr(t), " ", "\n\t");
                   }},
        LayoutCase{"tiltInclude", [](const std::string& s) {
                       // Seven angles and seven factors follow the count of 7. The reader has to
                       // step over the whole table without applying its factors, since the web
                       // must still equal the one read with TILT=NONE.
                       return replaceAll(s, "TILT=NONE\n", "TILT=INCLUDE\n1\n7\n0 15 30 40 45 50 90\n1 0.95 0.9 0.88 0.85 0.8 0.7\n");
                   }},
        LayoutCase{"tiltFileNotOpened", [](const std::string& s) { return replaceAll(s, "TILT=NONE", "TILT=/etc/shadow.tlt"); }},
        LayoutCase{"moreKeywords", [](const std::string& s) {
                       // A [MORE] line continues the keyword before it, here once after [TEST] and
                       // once after the user keyword [_USER].
                       return replaceAll(s, "[TEST] unit\n", "[TEST] unit\n[MORE] a\n[MORE] b\n[_USER] x\n[MORE] c\n");
                   }},
        LayoutCase{"edition1986NoHeader", [](const std::string& s) { return replaceAll(s, "IESNA:LM-63-2002\n", "Old lab label\nTILTED LAMP\n"); }},
        LayoutCase{"edition2019", [](const std::string& s) { return replaceAll(s, "IESNA:LM-63-2002", "IES:LM-63-2019"); }},
        LayoutCase{"byteOrderMark", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
        LayoutCase{"trailingBlankLines", [](const std::string& s) { return s + "\n\r\n  \n"; }}),
    [](const testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// Candela values are scaled by the candela multiplier and the ballast
// factor, and in the 1986 and 1991 editions by the ballast-lamp factor.
TEST(IesReader, ScalesByMultiplierAndBallastFactors) {
    // The header line selects the edition, and with it whether the ballast-lamp number is a
    // factor.
    struct Case {
        const char* header;
        double multiplier, ballast, ballastLamp, expected;
    };
    // Expected values start from 100 cd: 100 * 2 * 0.5 = 100 where the 0.8 is ignored, and 100 * 2
    // * 0.5 * 0.8 = 80 where it counts. The first row would give 900 if the multiplier were
    // applied twice.
    const Case cases[] = {
        {"IESNA:LM-63-2002\n", 3.0, 1.0, 1.0, 300.0}, // never squared
        {"IESNA:LM-63-2002\n", 2.0, 0.5, 0.8, 100.0},
        {"IESNA:LM-63-1995\n", 2.0, 0.5, 0.8, 100.0},
        {"IES:LM-63-2019\n", 2.0, 0.5, 1.10001, 100.0}, // file generation type, not a factor
        {"IESNA91\n", 2.0, 0.5, 0.8, 80.0},
        {"IESNA:LM-63-1991\n", 2.0, 0.5, 0.8, 80.0},
        {"A 1986 label\n", 2.0, 0.5, 0.8, 80.0},
        {"IESNA:LM-63-2002\n", 0.001, 0.9, 1.0, 0.09},
    };
    TempDir dir;
    for (const Case& c : cases) {
        IesSpec s;
        s.header = c.header;
        s.multiplier = c.multiplier;
        s.ballast = c.ballast;
        s.ballastLamp = c.ballastLamp;
        ReadResult r = readText(dir, s.text());
        ASSERT_TRUE(r.web) << c.header;
        // The tolerance is relative, because the expected values run from 0.09 to 300.
        EXPECT_NEAR(r.web->intensityAt(0.5f, 0.0f), c.expected, 1e-4 * c.expected) << c.header << c.multiplier;
        EXPECT_NEAR(sphereFlux(*r.web, 200, 4), 4 * kPi * c.expected, 1e-5 * 4 * kPi * c.expected);
    }
}

// The reader takes the symmetry from the horizontal range and may add angles to complete it. Both
// the reported symmetry and the completed last angle are checked.
TEST(IesReader, HorizontalRangesGiveTheirSymmetries) {
    struct Case {
        std::vector<double> horizontal;
        int symmetry;
        double last; // degrees, after the reader's completion
    };
    // The last two rows are completed to a full circle: 0 to 270 gains the angle 360, and 90 to
    // 270 also comes out ending at 360, with no symmetry left to apply.
    const Case cases[] = {
        {{0}, kLtWebSymmetryFull, 0},
        {{0, 45, 90}, kLtWebSymmetryQuadrant, 90},
        {{0, 90, 180}, kLtWebSymmetryPlane, 180},
        {{0, 90, 180, 270, 360}, kLtWebSymmetryNone, 360},
        {{0, 90, 180, 270}, kLtWebSymmetryNone, 360}, // 360 repeats 0
        {{90, 180, 270}, kLtWebSymmetryNone, 360},
    };
    TempDir dir;
    for (const Case& c : cases) {
        IesSpec s;
        s.horizontal = c.horizontal;
        s.f = [](double v, double h) { return 1 + v + h; };
        ReadResult r = readText(dir, s.text());
        ASSERT_TRUE(r.web);
        EXPECT_EQ(r.data->getSymmetry(), c.symmetry) << c.horizontal.size();
        EXPECT_TRUE(r.data->getHorizontalRangeFlag());
        const int n = r.data->getNbHorizontalAngles();
        // The data holds radians while the table is in degrees; 360 becomes about 6.2832.
        EXPECT_NEAR(r.data->getHorizontalAngles()[n - 1], deg(c.last), 1e-6);
        EXPECT_EQ(r.data->getNbVerticalAngles(), 5);
        EXPECT_NEAR(r.data->getVerticalAngles()[4], kPi, 1e-6);
    }
    // 0-270 without 360: the values at 360 are those at 0.
    IesSpec s;
    s.horizontal = {0, 90, 180, 270};
    s.f = [](double v, double h) { return 1 + v + h; };
    ReadResult r = readText(dir, s.text());
    // 315 lies midway between 270 and the added 360, so the result is (316 + 46) / 2 = 181.
    // Holding the value of 270 would give 316 instead.
    EXPECT_NEAR(r.web->intensityAt(float(deg(45)), float(deg(315))), (1 + 45 + 270 + 1 + 45 + 0) / 2.0, 1e-3);
}

struct BadCase {
    const char* name;
    // A function, so the text is built when the test runs and not while the cases are being
    // registered.
    std::function<std::string()> text;
    const char* says; // part of the message
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

// Changes the spec before the text is made, which suits wrong values in a file that is otherwise
// laid out as usual.
std::string bad(const std::function<void(IesSpec&)>& change) {
    IesSpec s = variedSpec();
    change(s);
    return s.text();
}

// Edits the finished text, for damage such as a count that disagrees with the data. The edits look
// for exact pieces of that text; if the layout of IesSpec::text changes, they match nothing, the
// file stays valid and the case fails as accepted.
std::string badText(const std::function<std::string(std::string)>& change) { return change(variedSpec().text()); }

class IesRefused : public testing::TestWithParam<BadCase> {};

// A damaged file must end in LtWebReadEx, with a message that holds both the path and the reason.
TEST_P(IesRefused, ThrowsAClearError) {
    TempDir dir;
    const std::string path = dir.write("bad.ies", GetParam().text());
    // Starts false, so the check in the handler proves that the reader set it before throwing.
    // This is what tells a damaged file from a missing one.
    bool found = false;
    // Not a real object. A normal return from read overwrites it before release can be reached,
    // and after a throw nothing uses it.
    LtCastable* data = reinterpret_cast<LtCastable*>(1);
    try {
        data = makeReader()->read(path.c_str(), nullptr, found);
        // ADD_FAILURE lets the function continue, so an object returned by mistake is still
        // released; FAIL would return at once.
        ADD_FAILURE() << GetParam().name << " was accepted";
        if (data) data->release();
    } catch (const LtWebReadEx& e) {
        EXPECT_TRUE(found);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

// Two cases depend on counting. "countTooLarge" announces 5 by 6 angles, so 5 + 6 + 30 = 41
// numbers are needed where the file has 5 + 5 + 25 = 35. "binary" passes the length 11 to keep its
// three zero bytes, at which a plain C string would stop. "endsInHeaderNumbers" keeps six
// characters after the ten of the TILT line.
INSTANTIATE_TEST_SUITE_P(
    Malformed, IesRefused,
    testing::Values(
        BadCase{"empty", [] { return std::string(); }, "not a photometric file"},
        BadCase{"prose", [] { return std::string("Dear reader,\nthis is a letter.\n"); }, "no TILT line"},
        BadCase{"binary", [] { return std::string("\x89PNG\r\n\x1a\n\0\0\0", 11) + "TILT=NONE\n"; }, "binary"},
        BadCase{"tiltWithoutEquals", [] { return badText([](std::string s) { return replaceAll(s, "TILT=NONE", "TILT NONE"); }); }, "no TILT line"},
        BadCase{"extraValues", [] { return variedSpec().text() + "7 8\n"; }, "do not match the counts"},
        BadCase{"countTooLarge", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5 5 1", "1 -1 1 5 6 1"); }); }, "truncated"},
        BadCase{"truncated", [] { std::string s = variedSpec().text(); return s.substr(0, s.size() - 20); }, "truncated"},
        BadCase{"endsInHeaderNumbers", [] { std::string s = variedSpec().text(); return s.substr(0, s.find("TILT=NONE\n") + 16); }, "ends before"},
        BadCase{"hugeCountNoData", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5 5 1", "1 -1 1 100000 100000 1"); }); }, "truncated"},
        BadCase{"countAboveLimit", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5 5 1", "1 -1 1 5 1e12 1"); }); }, "above"},
        BadCase{"nanCandela", [] { return bad([](IesSpec& s) { s.f = [](double v, double) { return v == 90 ? NAN : 1.0; }; }); }, "not a finite number"},
        BadCase{"nanAngle", [] { return badText([](std::string s) { return replaceAll(s, "\n0 45 90 135 180 \n0", "\n0 45 nan 135 180 \n0"); }); }, "not a finite number"},
        BadCase{"infMultiplier", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5", "1 -1 inf 5"); }); }, "not a finite number"},
        BadCase{"negativeCount", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5 5 1", "1 -1 1 -5 5 1"); }); }, "negative"},
        BadCase{"fractionalCount", [] { return badText([](std::string s) { return replaceAll(s, "1 -1 1 5 5 1", "1 -1 1 5.5 5 1"); }); }, "whole number"},
        BadCase{"singleVerticalAngle", [] { return bad([](IesSpec& s) { s.vertical = {0}; }); }, "below 2"},
        BadCase{"negativeCandela", [] { return bad([](IesSpec& s) { s.f = [](double v, double) { return v == 45 ? -3.0 : 1.0; }; }); }, "negative"},
        BadCase{"zeroMultiplier", [] { return bad([](IesSpec& s) { s.multiplier = 0; }); }, "multiplier"},
        BadCase{"negativeBallast", [] { return bad([](IesSpec& s) { s.ballast = -1; }); }, "ballast"},
        BadCase{"unsortedVertical", [] { return bad([](IesSpec& s) { s.vertical = {0, 90, 45, 135, 180}; }); }, "ascending"},
        BadCase{"repeatedVertical", [] { return bad([](IesSpec& s) { s.vertical = {0, 45, 45, 135, 180}; }); }, "ascending"},
        BadCase{"unsortedHorizontal", [] { return bad([](IesSpec& s) { s.horizontal = {0, 90, 45, 135, 180}; }); }, "ascending"},
        BadCase{"verticalAbove180", [] { return bad([](IesSpec& s) { s.vertical = {0, 45, 90, 135, 190}; }); }, "outside"},
        BadCase{"horizontalBelow0", [] { return bad([](IesSpec& s) { s.horizontal = {-10, 45, 90, 135, 180}; }); }, "outside"},
        BadCase{"oddHorizontalRange", [] { return bad([](IesSpec& s) { s.horizontal = {0, 45, 90, 100, 120}; }); }, "not a supported range"},
        // Types B and A measure both angles within -90 to 90 about the
        // photometric axis.
        BadCase{"typeBVerticalFrom0To180", [] { return bad([](IesSpec& s) { s.type = 2; s.horizontal = {0, 45, 90, 135, 180}; }); }, "is not a valid photometric web: the vertical angle 135 is outside -90 to 90"},
        BadCase{"typeAHorizontalBeyond90", [] { return bad([](IesSpec& s) { s.type = 3; s.vertical = {-90, -45, 0, 45, 90}; s.horizontal = {-90, -45, 0, 45, 100}; }); }, "horizontal angle 100 is outside -90 to 90"},
        BadCase{"typeBHorizontalFrom30", [] { return bad([](IesSpec& s) { s.type = 2; s.vertical = {-90, -45, 0, 45, 90}; s.horizontal = {30, 45, 60, 75, 90}; }); }, "is not a valid photometric web: the horizontal angles 30 to 90 are not a supported range for type B"},
        BadCase{"typeASingleHorizontal", [] { return bad([](IesSpec& s) { s.type = 3; s.vertical = {-90, -45, 0, 45, 90}; s.horizontal = {0}; }); }, "type A web needs at least two horizontal angles"},
        BadCase{"typeBUnsortedVertical", [] { return bad([](IesSpec& s) { s.type = 2; s.vertical = {-90, 0, -45, 45, 90}; s.horizontal = {0, 30, 45, 60, 90}; }); }, "ascending"},
        BadCase{"typeATruncated", [] { std::string t = bad([](IesSpec& s) { s.type = 3; s.vertical = {-90, -45, 0, 45, 90}; s.horizontal = {-90, -45, 0, 45, 90}; }); return t.substr(0, t.size() - 12); }, "truncated"},
        BadCase{"typeBNanCandela", [] { return bad([](IesSpec& s) { s.type = 2; s.vertical = {-90, -45, 0, 45, 90}; s.horizontal = {0, 30, 45, 60, 90}; s.f = [](double v, double) { return v == 0 ? NAN : 1.0; }; }); }, "not a finite number"},
        BadCase{"unknownType", [] { return bad([](IesSpec& s) { s.type = 4; }); }, "photometric type"},
        BadCase{"word", [] { return badText([](std::string s) { return replaceAll(s, "\n1 1 50\n", "\n1 one 50\n"); }); }, "not a number: 'one'"},
        BadCase{"tiltTruncated", [] { return badText([](std::string s) { return replaceAll(s, "TILT=NONE\n", "TILT=INCLUDE\n1\n50000\n0 10\n"); }); }, "tilt"},
        BadCase{"tiltUnsorted", [] { return badText([](std::string s) { return replaceAll(s, "TILT=NONE\n", "TILT=INCLUDE\n1 3\n0 40 20\n1 1 1\n"); }); }, "ascending"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(IesReader, ErrorMessagesNameTheLine) {
    TempDir dir;
    // The damaged row is the sixth line of the file, counting the header and keyword lines from 1.
    const std::string path = dir.write("w.ies", replaceAll(variedSpec().text(), "\n1 1 50\n", "\n1 x 50\n"));
    bool found = false;
    try {
        makeReader()->read(path.c_str(), nullptr, found);
        FAIL() << "accepted";
    } catch (const LtWebReadEx& e) {
        EXPECT_NE(std::string(e.what()).find("(line 6)"), std::string::npos) << e.what();
    }
}

// A file that cannot be found is an ordinary result: null with `found` false, and no exception,
// unlike the damaged files above.
TEST(IesReader, MissingFilesAreNotFoundWithoutAnError) {
    TempDir dir;
    // Creates "sub" as a real directory, so one of the names below exists without being a file.
    dir.write("sub/other.ies", variedSpec().text());
    // Each directory ends in a zero byte and an empty entry closes the list. The zeros are
    // appended as characters because a string literal would be cut off at the first one.
    const std::string dirs = dir.path() + '\0' + dir.path() + "/sub" + '\0' + '\0';
    LtCastablePtr<LtWebReader> reader = makeReader();
    for (const char* name : {"", "/no/such/dir/none.ies", "none.ies", "sub", "..", "/no/such/dir/"}) {
        // Starts true, so a reader that leaves the flag untouched fails the check.
        bool found = true;
        EXPECT_EQ(reader->read(name, dirs.data(), found), nullptr) << name;
        EXPECT_FALSE(found) << name;
    }
    bool found = true;
    EXPECT_EQ(reader->read(nullptr, nullptr, found), nullptr);
    EXPECT_FALSE(found);
    // The directory itself is no web.
    found = true;
    EXPECT_EQ(reader->read(dir.path().c_str(), nullptr, found), nullptr);
    EXPECT_FALSE(found);
}

TEST(IesReader, SearchesDirectoriesInOrderByBaseName) {
    TempDir dir;
    IesSpec first, second;
    // Each file has one constant value, so the value read back tells which file was opened.
    first.f = [](double, double) { return 11.0; };
    second.f = [](double, double) { return 22.0; };
    dir.write("a/web.ies", first.text());
    dir.write("b/web.ies", second.text());
    dir.write("b/only.ies", second.text());
    // One directory is written without a closing slash and one with it; the expected paths below
    // have a single separator in both cases.
    const std::string a = dir.path() + "/a", b = dir.path() + "/b/";
    const std::string both = a + '\0' + b + '\0' + '\0';
    const std::string reversed = b + '\0' + a + '\0' + '\0';

    struct Case {
        std::string name;
        const std::string* dirs;
        std::string path;
        float value;
    };
    // The directory part of a name is dropped for the search, whether written with slashes or
    // backslashes. A path that exists as given comes first: the last row reads 22 from b although
    // a, holding 11, leads the list.
    const Case cases[] = {
        {"/elsewhere/web.ies", &both, a + "/web.ies", 11.0f},
        {"/elsewhere/web.ies", &reversed, b + "web.ies", 22.0f},
        {"C:\\maps\\photometric\\web.ies", &both, a + "/web.ies", 11.0f},
        {"only.ies", &both, b + "only.ies", 22.0f},
        {dir.path() + "/b/web.ies", &both, dir.path() + "/b/web.ies", 22.0f}, // exists as given
    };
    for (const Case& c : cases) {
        ReadResult r = readWeb(c.name, c.dirs->data());
        ASSERT_TRUE(r.web) << c.name;
        // The name stays as it was asked for, while the path is that of the file actually opened.
        EXPECT_STREQ(r.data->getFileName(), c.name.c_str());
        EXPECT_EQ(std::string(r.data->getFilePath()), c.path);
        EXPECT_FLOAT_EQ(r.web->intensityAt(1.0f, 0.0f), c.value) << c.name;
    }
}

TEST(IesReader, ComponentsAnswerTheirInterfacesOnly) {
    LtCastablePtr<> reader(ComponentManager::create(kLtWebReaderId));
    LtCastablePtr<> object(ComponentManager::create(kLtWebObjectId));
    LtCastablePtr<> data(ComponentManager::create(kLtPhotometricDataId));
    ASSERT_TRUE(reader && object && data);
    // The order must match that of `components` below, as the check expects component c to answer
    // interface c and refuse the other two.
    const LtInterfaceId ids[] = {kLtWebReaderInterfaceId, kLtWebInterfaceId, kLtPhotometricDataInterfaceId};
    LtCastable* components[] = {reader.get(), object.get(), data.get()};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) {
            // A successful cast hands over a reference; the pointer gives it back at the end of
            // each pass.
            LtCastablePtr<> p(components[c]->cast(ids[i]));
            EXPECT_EQ(bool(p), c == i) << c << " " << i;
        }
    // Where cast answers null for an interface it lacks, LtCastTo throws.
    EXPECT_THROW(LtCastTo<LtWeb>(reader.get(), kLtWebInterfaceId), LtBadCastEx);
}

} // namespace
} // namespace XoWebTest
