/*
 * Checks reading and running of scripts. Text goes through ParseScript, which returns typed
 * commands together with the errors it met, and RunScript then hands the commands of an error-free
 * script to a dispatcher in order. The parse tests are driven by tables, one row per script line,
 * so new syntax is covered by adding a row. The run tests record what a small dispatcher received
 * and compare the error stream with the expected text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "platform/host/app/Script.h"

namespace {

using V = ScriptValue;

// The checks here are EXPECT and not ASSERT, because ASSERT cannot be used in a function that
// returns a value. A line that fails to parse therefore yields an empty command, and the caller's
// comparisons fail as well instead of reading past the end.
ScriptCommand parseOne(const std::string& line)
{
    const Script s = ParseScript(line, "t.script");
    // The emptiness test matters because the message is only safe to build from errors[0] when
    // there is one.
    EXPECT_TRUE(s.ok()) << line << ": " << (s.errors.empty() ? "" : s.errors[0].what());
    EXPECT_EQ(s.commands.size(), 1u) << line;
    return s.commands.empty() ? ScriptCommand{} : s.commands[0];
}

// Wraps bare values as arguments with an empty name, which is how the table expects positional
// arguments to be stored. Named ones such as GatherSteps:3 are written out with their name.
std::vector<ScriptArg> positional(std::initializer_list<ScriptValue> values)
{
    std::vector<ScriptArg> args;
    for (const ScriptValue& v : values)
        args.push_back({"", v});
    return args;
}

} // namespace

TEST(ScriptParse, GoodLinesBecomeTypedCommands)
{
    struct Case {
        // Rows fill these members by position, so a row that needs a late one must spell out the
        // earlier ones as empty. Members left out take their defaults, and the loop compares those
        // too: a plain "wait" must leave integer unset, while "wait 250" must give 250.
        std::string line;
        ScriptCommandKind kind;
        std::string path, scope, member;
        std::vector<ScriptArg> args;
        std::optional<std::int64_t> integer;
        int width = 0, height = 0;
    };
    using K = ScriptCommandKind;
    // The value kinds are part of the check: -12 is an integer, 0.8 and 1e3 are numbers, a quoted
    // word is a string and a bare word is a name. List elements may be parted by commas or by
    // spaces.
    const Case cases[] = {
        {"import room.json", K::Import, "room.json"},
        {"  import \"my room.json\"   # with a comment", K::Import, "my room.json"},
        {"set RadiosityParams.radQuality 0.8", K::Set, "", "RadiosityParams", "radQuality", positional({V::makeNumber(0.8)})},
        {"set Meshing.meshingEnabled true", K::Set, "", "Meshing", "meshingEnabled", positional({V::makeBoolean(true)})},
        {"set Meshing.size -12", K::Set, "", "Meshing", "size", positional({V::makeInteger(-12)})},
        {"call tovOps.Start", K::Call, "", "tovOps", "Start"},
        {"call tovOps.Reset true false", K::Call, "", "tovOps", "Reset",
         positional({V::makeBoolean(true), V::makeBoolean(false)})},
        {"call tovOps.GatherObjects Nodes:[\"red box\", floor] GatherSteps:3", K::Call, "", "tovOps", "GatherObjects",
         {{"Nodes", V::makeList({V::makeString("red box"), V::makeName("floor")})}, {"GatherSteps", V::makeInteger(3)}}},
        {"call tovOps.GetPointIlluminance \"floor\" [1 2.5 0] [[1e3]]", K::Call, "", "tovOps", "GetPointIlluminance",
         positional({V::makeString("floor"), V::makeList({V::makeInteger(1), V::makeNumber(2.5), V::makeInteger(0)}),
                     V::makeList({V::makeList({V::makeNumber(1000)})})})},
        {"wait", K::Wait},
        {"wait 250", K::Wait, "", "", "", {}, 250},
        {"stats", K::Stats},
        {"viewport room-view.png", K::Viewport, "room-view.png"},
        {"viewport out/view.PNG 320 200", K::Viewport, "out/view.PNG", "", "", {}, std::nullopt, 320, 200},
        {"export room.ply", K::Export, "room.ply"},
        {"save room.scene", K::Save, "room.scene"},
        {"open room.scene", K::Open, "room.scene"},
        {"time -160", K::Time, "", "", "", {}, -160},
        {"render frame.png 64 48", K::Render, "frame.png", "", "", {}, std::nullopt, 64, 48},
        {"select", K::Select},
        {"select \"red box\" floor", K::Select, "", "", "", positional({V::makeString("red box"), V::makeName("floor")})},
        {"query illuminance floor", K::Query, "", "", "", positional({V::makeName("illuminance"), V::makeName("floor")})},
        {"press ProcessControl.Start", K::Press, "", "ProcessControl", "Start"},
        {"click 120 80", K::Click, "", "", "", positional({V::makeInteger(120), V::makeInteger(80)})},
        {"answer \"Yes\"\r", K::Answer, "", "", "", positional({V::makeString("Yes")})},
        {"set A.b \"say \\\"hi\\\" \\\\ # not a comment\"", K::Set, "", "A", "b",
         positional({V::makeString("say \"hi\" \\ # not a comment")})},
    };
    for (const Case& k : cases) {
        const ScriptCommand c = parseOne(k.line);
        EXPECT_EQ(c.kind, k.kind) << k.line;
        // Lines count from 1, and each row is parsed as a script of its own.
        EXPECT_EQ(c.line, 1) << k.line;
        EXPECT_EQ(c.file, "t.script");
        EXPECT_EQ(c.path, k.path) << k.line;
        EXPECT_EQ(c.scope, k.scope) << k.line;
        EXPECT_EQ(c.member, k.member) << k.line;
        EXPECT_EQ(c.args, k.args) << k.line;
        EXPECT_EQ(c.integer, k.integer) << k.line;
        EXPECT_EQ(c.width, k.width) << k.line;
        EXPECT_EQ(c.height, k.height) << k.line;
    }
}

// Every bad line is reported with its file and line, the good ones around
// it are still read, and nothing is run.
TEST(ScriptParse, BadLinesGiveFileAndLine)
{
    struct Case {
        std::string line;
        std::string message; // a part of it
    };
    // Each row has to give exactly one error, since the checks below derive the line number from
    // the row index. The nesting row opens nine lists, one more than the eight allowed. The last
    // row passes the length 6 so that the zero character after "stats" stays in the string instead
    // of ending it.
    const Case cases[] = {
        {"frobnicate x", "unknown command 'frobnicate'"},
        {"import", "a file name is missing"},
        {"import a.json b.json", "takes nothing more"},
        {"import \"a.json", "a string is not closed"},
        {"import \"\"", "the file name is empty"},
        {"set Quality 3", "expected Block.param, not 'Quality'"},
        {"set A.b", "has no value"},
        {"set A.b 1 2", "takes nothing more"},
        {"set A.b [1 2", "a list is not closed"},
        {"set A.b [1,,2]", "an empty element"},
        {"set A.b 1]", "not ']'"},
        {"set A.b ]", "']' without '['"},
        {"set A.b \"\\q\"", "unknown escape \\q"},
        {"set A.b 99999999999999999999", "the integer 99999999999999999999 is out of range"},
        {"set A.b 1e999", "out of range"},
        {"set A.b -inf", "out of range"},
        {"set A.b " + std::string(9, '[') + std::string(9, ']'), "nest deeper than 8"},
        {"call .Start", "expected interface.function"},
        {"call tovOps.Reset steps:", "has no value"},
        {"wait soon", "must be an integer, not soon"},
        {"wait -1", "outside [0, 86400000]"},
        {"wait 1.5", "must be an integer"},
        {"time", "needs the time"},
        {"time 4294967296", "outside"},
        {"viewport view.jpg", "writes a .png file"},
        {"viewport view.png 640", "without the height"},
        {"viewport view.png 0 10", "the width 0 is outside [1, 16384]"},
        {"viewport view.png 10 20000", "the height 20000 is outside"},
        {"export room.obj", "writes a .ply file"},
        {"stats now", "takes nothing more"},
        {"press Start", "expected rollout.control"},
        {"query", "needs an argument"},
        {"answer", "needs the reply"},
        {std::string("stats\0", 6), "control character 0"},
    };
    std::string text = "# header\n\nstats\n";
    for (const Case& k : cases)
        text += k.line + "\n";
    text += "export ok.ply\n";
    const Script s = ParseScript(text, "bad.script");
    // An ASSERT, because the loop indexes errors by row and would read out of range if some were
    // absent.
    ASSERT_EQ(s.errors.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ScriptError& e = s.errors[i];
        EXPECT_EQ(e.file(), "bad.script");
        EXPECT_EQ(e.line(), int(i) + 4) << cases[i].line;
        EXPECT_NE(e.message().find(cases[i].message), std::string::npos) << cases[i].line << " -> " << e.what();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // text begins with file, line and a colon.
        EXPECT_EQ(std::string(e.what()).rfind("bad.script:" + std::to_string(i + 4) + ": ", 0), 0u) << e.what();
    }
    ASSERT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(s.commands[1].line, int(std::size(cases)) + 4);

    // So many errors that the reader stops.
    std::string many;
    // The count has to stay above kMaxScriptErrors, or the limit is not reached.
    for (int i = 0; i < 200; ++i)
        many += "nonsense\n";
    const Script stopped = ParseScript(many, "n.script");
    // The one extra entry is the closing message that says reading stopped.
    EXPECT_EQ(stopped.errors.size(), kMaxScriptErrors + 1);
    EXPECT_NE(stopped.errors.back().message().find("too many errors"), std::string::npos);

    const Script missing = ReadScriptFile("/nonexistent/x.script");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0].line(), 0);
}

namespace {

// Records what it ran; "save" fails, "stats" is not available.
class RecordingDispatcher : public ScriptDispatcher {
public:
    // Holds the command word of each handled command, in the order of the calls.
    std::vector<std::string> ran;

protected:
    void onImport(const ScriptCommand& c) override { ran.push_back(c.word); }
    void onExport(const ScriptCommand& c) override { ran.push_back(c.word); }
    // The exception text becomes the part after file and line in the reported error.
    void onSave(const ScriptCommand&) override { throw std::runtime_error("disk full"); }
};

} // namespace

TEST(ScriptRun, CommandsRunInOrderUntilOneFails)
{
    const Script s = ParseScript("import a.json\nstats\nexport a.ply\nsave a.scene\nexport b.ply\n", "r.script");
    RecordingDispatcher d;
    std::ostringstream err;
    EXPECT_FALSE(RunScript(s, d, err));
    // An unavailable command is reported and skipped; a failure stops the run.
    EXPECT_EQ(d.ran, (std::vector<std::string>{"import", "export"}));
    EXPECT_EQ(err.str(), "r.script:2: 'stats' is not available in this program\nr.script:4: disk full\n");

    RecordingDispatcher clean;
    std::ostringstream none;
    EXPECT_TRUE(RunScript(ParseScript("import a.json\n", "r.script"), clean, none));
    EXPECT_TRUE(none.str().empty());

    // A handler set from outside takes its kind's commands, and gives them back.
    RecordingDispatcher added;
    std::vector<std::string> rendered;
    // The lambda holds a reference to rendered, which is declared before the run and outlives
    // every call made through it.
    added.setHandler(ScriptCommandKind::Stats, [&](const ScriptCommand& c) { rendered.push_back(c.word); });
    std::ostringstream quiet;
    EXPECT_TRUE(RunScript(ParseScript("stats\nimport a.json\n", "r.script"), added, quiet)) << quiet.str();
    EXPECT_EQ(rendered, (std::vector<std::string>{"stats"}));
    // Stats went to the handler alone, while import still reached the override.
    EXPECT_EQ(added.ran, (std::vector<std::string>{"import"}));
    // A null handler removes the earlier one, so stats is unavailable again. The run then returns
    // false although nothing threw: a skipped command is enough to make the result a failure.
    added.setHandler(ScriptCommandKind::Stats, nullptr);
    EXPECT_FALSE(RunScript(ParseScript("stats\n", "r.script"), added, quiet));

    RecordingDispatcher never;
    std::ostringstream errors;
    EXPECT_FALSE(RunScript(ParseScript("import a.json\nbogus\n", "r.script"), never, errors));
    EXPECT_TRUE(never.ran.empty());
    EXPECT_EQ(errors.str().rfind("r.script:2: unknown command 'bogus'", 0), 0u);
}
