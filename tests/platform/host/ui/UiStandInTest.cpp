// The user-interface stand-in: modal dialogs always end (script, default
// button, close), timers fire in order on the virtual clock, the viewport
// maps screen points to the camera's rays, command modes enter and exit
// one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/MasterScale.h"
#include "platform/host/Matrix3.h"
#include "platform/host/ui/CommandModes.h"
#include "platform/host/ui/UnitsDisplay.h"
#include "platform/win/Dialogs.h"

namespace {

// Messages are kept in order of arrival with their wParam, which carries the control id of a press
// and the id of a timer. With endOnPress off, a press is recorded but does not close the dialog.
struct Recorder {
    std::vector<std::pair<UINT, WPARAM>> messages;
    bool endOnPress = true;
};
// A dialog procedure is a plain function without captures, so it finds the running test's recorder
// here. It is set only between SetUp and TearDown, and recordingProc uses it without a null check.
Recorder* gRecorder = nullptr;

// A press ends the dialog with the control's id as the result, so pressing button 2 returns 2.
// Closing gives 99, which no control here has, so the two ways out can be told apart.
INT_PTR recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    gRecorder->messages.emplace_back(message, wParam);
    if (message == WM_COMMAND && gRecorder->endOnPress) EndDialog(window, INT_PTR(LOWORD(wParam)));
    if (message == WM_CLOSE) EndDialog(window, 99);
    return 1;
}

class DialogStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        gRecorder = &recorder;
        // Scripted input is held outside the fixture, so what an earlier test left over must not
        // reach this one.
        Xo::Win::resetDialogScripts();
        // The last field names the default button: 1 here, and 0 in the second template for a
        // dialog that has none.
        RegisterDialogTemplate({9001, "Test", 10, 10,
                                {{1, ControlKind::Button, "OK"}, {2, ControlKind::Button, "No"},
                                 {3, ControlKind::Check, "Box"}},
                                1});
        RegisterDialogTemplate({9002, "Plain", 10, 10, {{5, ControlKind::Static, "x"}}, 0});
    }
    void TearDown() override { gRecorder = nullptr; }
    Recorder recorder;
};

TEST_F(DialogStandIn, ModalRunsTakeTheScriptThenTheDefaultThenClose) {
    // The script serves one run only. The first run takes its press and returns 2; the second
    // finds no script and falls back to the default button.
    Xo::Win::scriptDialogInput(9001, {{Xo::Win::DialogInput::Check, 3}, {Xo::Win::DialogInput::Press, 2}});
    EXPECT_EQ(DialogBoxParamA(nullptr, 9001, nullptr, recordingProc, 0), 2);
    EXPECT_EQ(recorder.messages.front().first, WM_INITDIALOG);
    EXPECT_EQ(recorder.messages.back().first, WM_DESTROY);
    EXPECT_EQ(DialogBoxParamA(nullptr, 9001, nullptr, recordingProc, 0), 1) << "the default button";
    EXPECT_EQ(DialogBoxParamA(nullptr, 9002, nullptr, recordingProc, 0), 99) << "no default: closed";
    recorder.endOnPress = false;
    EXPECT_EQ(DialogBoxParamA(nullptr, 9001, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0),
              -1)
        << "a procedure that never ends still returns";
    EXPECT_EQ(DialogBoxParamA(nullptr, 4242, nullptr, recordingProc, 0), -1) << "unknown template";
    // The scripted run, the default run and the one whose procedure never ends add up to three;
    // dialogs 9002 and 4242 are not counted under this id.
    EXPECT_EQ(Xo::Win::modalDialogsShown(9001), 3);
    EXPECT_TRUE(ListDialogs().empty());
}

TEST_F(DialogStandIn, TimersFireOnTheVirtualClockInOrder) {
    HWND window = CreateDialogParamA(nullptr, 9002, nullptr, recordingProc, 0);
    ASSERT_NE(window, nullptr);
    SetTimer(window, 1, 200, nullptr);
    SetTimer(window, 2, 300, nullptr);
    // Creating the dialog may already have sent messages; clearing them leaves only what the clock
    // causes.
    recorder.messages.clear();
    // One millisecond short of the first timer, so nothing may fire yet.
    Xo::Win::advanceVirtualClock(199);
    EXPECT_TRUE(recorder.messages.empty());
    Xo::Win::advanceVirtualClock(401);  // t = 600: 200, 300, 400, 600 (1 and 2)
    std::vector<WPARAM> ids;
    for (const auto& m : recorder.messages)
        if (m.first == WM_TIMER) ids.push_back(m.second);
    // Timers repeat: 1 fires at 200, 400 and 600, 2 at 300 and 600. Where both are due at 600,
    // timer 1 comes first.
    EXPECT_EQ(ids, (std::vector<WPARAM>{1, 2, 1, 1, 2}));
    EXPECT_TRUE(KillTimer(window, 1));
    EXPECT_FALSE(KillTimer(window, 1));
    SetWindowLongPtrA(window, GWLP_USERDATA, 77);
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_USERDATA), 77);
    // Timer 2 is still running here, so a count of 0 afterwards shows that destroying the window
    // removed it.
    DestroyDialogWindow(window);
    EXPECT_EQ(Xo::Win::activeTimers(), 0) << "a destroyed dialog's timers go with it";
    EXPECT_EQ(GetDialogControl(window, 5), nullptr);
}

TEST(Viewport, ScreenPointsMapToTheCamerasRays) {
    View view;
    view.screenW = 640;
    view.screenH = 480;
    view.fov = 2.0f * std::atan(1.0f);  // 90 degrees: f = 320 pixels
    // A camera at (0, 0, 5) looking down -z (view space is world space moved).
    view.affineTM = TransMatrix(Point3(0, 0, -5));
    ViewExp viewport(view);
    const struct {
        float sx, sy;
        Point3 dir;
    } cases[] = {
        {320, 240, Point3(0, 0, -1)},
        {640, 240, Point3(1, 0, -1).Normalize()},  // the right edge at 45 degrees
        {320, 0, Point3(0, 0.75f, -1).Normalize()},  // the top edge: y up, 240 / 320
    };
    for (const auto& c : cases) {
        Ray ray;
        viewport.MapScreenToWorldRay(c.sx, c.sy, ray);
        // The matrix takes world to view by moving 5 down, so its inverse puts the eye, where the
        // rays start, at z = 5.
        EXPECT_NEAR(ray.p.z, 5.0f, 1e-5f);
        EXPECT_NEAR(ray.dir.x, c.dir.x, 1e-5f);
        EXPECT_NEAR(ray.dir.y, c.dir.y, 1e-5f);
        EXPECT_NEAR(ray.dir.z, c.dir.z, 1e-5f);
        // The ray's point projects back onto the screen point.
        const Point3 at = view.affineTM.PointTransform(ray.p + ray.dir * 3.0f);
        // The distance of 3 is arbitrary, as each point of a ray falls on the same screen point.
        // Going back through ViewToScreen makes sure that both mappings agree on the focal length
        // and on y pointing up.
        const Point3 screen = view.ViewToScreen(at);
        EXPECT_NEAR(screen.x, c.sx, 1e-3f);
        EXPECT_NEAR(screen.y, c.sy, 1e-3f);
    }
}

// Mode and mouse callback in one object: MouseProc hands out the mode itself, and proc returns the
// message it got, so the result of sendMouse shows what arrived.
class CountingMode : public CommandMode, public MouseCallBack {
public:
    int Class() override { return 1; }
    int ID() override { return 1; }
    MouseCallBack* MouseProc(int* n) override {
        *n = 1;
        return this;
    }
    void EnterMode() override { ++entered; }
    void ExitMode() override { ++exited; }
    int proc(HWND, int message, int, int, IPoint2 m) override {
        last = m;
        return message;
    }
    int entered = 0, exited = 0;
    IPoint2 last;
};

TEST(CommandModes, OneIsCurrentAndReplacingItExitsIt) {
    CountingMode a, b;
    EXPECT_EQ(Xo::Host::sendMouse(MOUSE_POINT, 1, 2, 0), -1) << "no mode";
    SetCommandMode(&a);
    EXPECT_EQ(Xo::Host::sendMouse(MOUSE_MOVE, 3, 4, 0), MOUSE_MOVE);
    EXPECT_EQ(a.last.x, 3);
    SetCommandMode(&b);
    EXPECT_EQ(a.exited, 1);
    EXPECT_EQ(b.entered, 1);
    // Both modes are local variables, so each has to be taken out before the test ends, or the
    // current mode could point to a destroyed object.
    DeleteMode(&a);
    EXPECT_EQ(GetCommandMode(), &b) << "removing another mode leaves the current one";
    DeleteMode(&b);
    EXPECT_EQ(GetCommandMode(), nullptr);
    EXPECT_EQ(b.exited, 1);
}

TEST(DisplayUnits, DistancesShowInTheDisplayUnit) {
    SetDisplayUnit(UNITS_METERS);
    EXPECT_EQ(FormatUniverseValue(1.25f), "1.250m");
    // With -1 the number stays the same and only the unit's suffix goes.
    SetDisplayUnit(-1);
    EXPECT_EQ(FormatUniverseValue(1.25f), "1.250");
    SetDisplayUnit(UNITS_METERS);
    ILightingUnits units;
    EXPECT_EQ(units.ConvertIlluminanceFromInternational(100.0), 100.0);
    units.SetUnitSystem(ILightingUnits::American);
    // A foot-candle is one lumen per square foot, and a square metre has 10.7639 square feet, so
    // this many lux make exactly 1.
    EXPECT_NEAR(units.ConvertIlluminanceFromInternational(10.763910416709722), 1.0, 1e-12);
    // There and back: 321 lx are about 29.82 foot-candles, and converting those with the American
    // system set has to return 321.
    EXPECT_NEAR(units.ConvertIlluminanceToInternational(units.ConvertIlluminanceToAmerican(321.0)), 321.0, 1e-9);
}

} // namespace
