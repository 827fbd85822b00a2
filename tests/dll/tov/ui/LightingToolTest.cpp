// The lighting-analysis tool over a solved floor under a lamp: a click
// through the camera shows what the point query gives, selects the picked
// node, and the dialog keeps its place and quantity between activations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../queries/QueryFixtures.h"
#include "base/ZarvonInit.h"
#include "dll/tov/ModuleInitialisation.h"
#include "dll/tov/support/ModuleInstance.h"
#include "dll/tov/ui/LightingStatisticsTool.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/ActiveViewport.h"
#include "platform/host/MasterScale.h"
#include "platform/host/Notifications.h"
#include "platform/host/ViewportCore.h"
#include "platform/host/ui/HostSelection.h"
#include "platform/host/ui/UnitsDisplay.h"

namespace {

using namespace QueryTest;
using Xo::LightingStatisticsTool;

// The module as the host loads it (its initialisation makes the task work
// group the solutions run on); the rollout tests make effects on it.
class ModuleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int instance;
        if (!GetModuleInstance()) SetModuleInstance(&instance);
        Xo::InitialiseModule();
        _packages = std::make_unique<ZarvonInit>();
    }
    void TearDown() override { _packages.reset(); }

private:
    // The engine packages (and their task work group) stay up for every test.
    std::unique_ptr<ZarvonInit> _packages;
};
const ::testing::Environment* const kModule = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

std::string textOf(HWND window, int id) {
    char buffer[128];
    GetDlgItemTextA(window, id, buffer, sizeof(buffer));
    return buffer;
}

std::string threeDecimals(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.3f", double(v));
    return buffer;
}

class LightingTool : public ::testing::Test {
protected:
    void SetUp() override {
        static int instance;
        if (!GetModuleInstance()) SetModuleInstance(&instance);
        floor = scene.add({"floor", Point3(0, 0, 0), Point3(2, 0, 0), Point3(2, 2, 0), Point3(0, 2, 0), 4});
        other = scene.root->CreateChild("other");
        scene.solve(Xo::GePoint3<float>(1.0f, 1.0f, 1.0f));
        GetCOREInterface()->SetRootNode(scene.root.get());
        // A camera 5 m above the floor's centre looking straight down.
        View view;
        view.affineTM = TransMatrix(Point3(-1.0f, -1.0f, -5.0f));
        viewport = std::make_unique<ViewExp>(view);
        SetActiveViewport(viewport.get());
        SetDisplayUnit(UNITS_METERS);
    }
    void TearDown() override {
        tool().End();
        GetCOREInterface()->SetRootNode(nullptr);
        SetActiveViewport(nullptr);
    }
    static LightingStatisticsTool& tool() { return LightingStatisticsTool::Instance(); }
    HWND window() const { return tool().GetWindow(); }
    int click(int x, int y) { return Xo::Host::sendMouse(MOUSE_POINT, x, y, MOUSE_LBUTTON); }

    LitPanels scene;
    std::unique_ptr<ViewExp> viewport;
    INode* floor = nullptr;
    INode* other = nullptr;
};

TEST_F(LightingTool, AClickShowsWhatThePointQueryGives) {
    ASSERT_TRUE(tool().Begin(&scene.solution()));
    ListSetSelection(window(), 1070, 0);
    SendMessageA(window(), WM_COMMAND, MAKEWPARAM(1070, CBN_SELCHANGE), 0);
    EXPECT_EQ(GetCommandMode(), &tool());
    ASSERT_TRUE(tool().IsDialogShown());
    EXPECT_EQ(textOf(window(), 1081), "lx") << "the first update replaces the template's unit";
    EXPECT_EQ(textOf(window(), 1074), "No object selected");

    const int redraws = GetViewportCore()->GetRedrawCount();
    EXPECT_EQ(click(320, 240), 1);
    Xo::PointLighting expected;
    ASSERT_TRUE(scene.solution().QueryPoint(downAt(1.0f, 1.0f, 5.0f), expected, false));
    EXPECT_NEAR(expected.illuminance / kIntensity, 1.0, 0.01) << "I / h^2 below the lamp";
    EXPECT_EQ(textOf(window(), 1075), threeDecimals(expected.illuminance));
    EXPECT_EQ(textOf(window(), 1078), threeDecimals(expected.objectAverageIlluminance));
    EXPECT_EQ(textOf(window(), 1088), threeDecimals(expected.scenePeakIlluminance));
    EXPECT_EQ(textOf(window(), 1077), threeDecimals(expected.reflectance * 100.0f));
    EXPECT_EQ(textOf(window(), 1074), "floor");
    EXPECT_EQ(textOf(window(), 1071), "1.000m");
    EXPECT_EQ(textOf(window(), 1073), "0.000m");
    EXPECT_EQ(textOf(window(), 1076), "4.000m^2");
    EXPECT_EQ(GetSelNodeCount(), 1);
    EXPECT_EQ(GetSelNode(0), floor);
    EXPECT_EQ(GetViewportCore()->GetRedrawCount(), redraws + 1);
    EXPECT_EQ(GetViewportCore()->GetLastRedrawFlags(), 8u);
    // The only selected node again: no reselection, no redraw.
    click(330, 250);
    EXPECT_EQ(GetViewportCore()->GetRedrawCount(), redraws + 1);

    // The other quantity, without a new pick: values and units together.
    ListSetSelection(window(), 1070, 1);
    SendMessageA(window(), WM_COMMAND, MAKEWPARAM(1070, CBN_SELCHANGE), 0);
    const Xo::PointLighting& record = tool().GetRecord();
    EXPECT_EQ(textOf(window(), 1075), threeDecimals(record.luminance));
    EXPECT_EQ(textOf(window(), 1084), "cd/m^2");

    // Empty space keeps the last values.
    const std::string before = textOf(window(), 1075);
    click(2, 2);
    EXPECT_EQ(textOf(window(), 1075), before);
    EXPECT_EQ(GetSelNode(0), floor);

    // Losing the node leaves the values and names no object.
    tool().ForgetNode(floor);
    BroadcastNotification(92);
    EXPECT_EQ(textOf(window(), 1074), "No object selected");
    EXPECT_EQ(textOf(window(), 1075), before);
}

TEST_F(LightingTool, AFrozenNodeClearsTheSelection) {
    other->SetSelected(true);
    floor->Freeze(true);
    ASSERT_TRUE(tool().Begin(&scene.solution()));
    click(320, 240);
    EXPECT_EQ(tool().GetRecord().node, floor);
    EXPECT_EQ(GetSelNodeCount(), 0);
    floor->Freeze(false);
}

TEST_F(LightingTool, ClosingKeepsThePlaceAndQuantityForTheNextActivation) {
    ASSERT_TRUE(tool().Begin(&scene.solution()));
    SetDialogPosition(window(), 50, 60);
    ListSetSelection(window(), 1070, 1);
    click(320, 240);
    Xo::Win::pressDialogButton(window(), 1067);
    EXPECT_EQ(GetCommandMode(), nullptr);
    EXPECT_FALSE(tool().IsDialogShown());
    EXPECT_EQ(tool().GetRecord().node, nullptr) << "Close clears the record";

    ASSERT_TRUE(tool().Begin(&scene.solution()));
    int x = 0, y = 0;
    ASSERT_TRUE(GetDialogPosition(window(), x, y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(ListGetSelection(window(), 1070), 1);
    EXPECT_EQ(GetWindowContextHelpId(window()), 12540);
    SendMessageA(window(), WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    EXPECT_EQ(LastHelpContext(), 12540);
    // The host replacing the mode ends it too.
    SetCommandMode(nullptr);
    EXPECT_FALSE(tool().IsDialogShown());
}

TEST_F(LightingTool, RefusesWithoutASolutionOrInQuietMode) {
    Xo::RadiositySolution empty;
    EXPECT_FALSE(tool().Begin(&empty));
    GetCOREInterface()->Log()->SetQuietMode(true);
    EXPECT_FALSE(tool().Begin(&scene.solution()));
    GetCOREInterface()->Log()->SetQuietMode(false);
    EXPECT_EQ(GetCommandMode(), nullptr);
}

TEST_F(LightingTool, AmericanUnitsConvertTheValues) {
    ILightingUnits units;
    units.SetUnitSystem(ILightingUnits::American);
    GetCOREInterface()->RegisterInterface(&units);
    ASSERT_TRUE(tool().Begin(&scene.solution()));
    ListSetSelection(window(), 1070, 0);  // the tool keeps the last quantity chosen
    click(320, 240);
    GetCOREInterface()->UnregisterInterface(LIGHTING_UNITS_INTERFACE);
    EXPECT_EQ(textOf(window(), 1081), "fc");
    EXPECT_EQ(textOf(window(), 1075),
              threeDecimals(float(tool().GetRecord().illuminance / ILightingUnits::kSquareFeetPerSquareMetre)));
}

// The area text reads the formatted side back as a number and a unit word.
TEST(AreaText, SquaresTheSideInTheDisplayUnit) {
    const struct {
        int unit;
        double scale;
        float area;
        const char* text;
    } cases[] = {
        {UNITS_METERS, 1.0, 4.0f, "4.000m^2"},
        {-1, 1.0, 2.25f, "2.250^2"},  // generic units: no unit word, "^2" right after the number
        {UNITS_CENTIMETERS, 100.0, 4.0f, "40000.000cm^2"},
        {UNITS_FEET, 1.0, 9.0f, "9.000'^2"},
        {UNITS_METERS, 1.0, 0.0f, "0.000m^2"},
    };
    for (const auto& c : cases) {
        SetDisplayUnit(c.unit);
        if (c.unit >= 0) SetMasterScale(c.unit, c.scale);
        EXPECT_EQ(Xo::FormatAreaText(c.area), c.text) << c.text;
        ResetMasterScale();
    }
    SetDisplayUnit(UNITS_METERS);
}

} // namespace
