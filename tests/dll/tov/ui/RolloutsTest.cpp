// The effect's rollouts on the dialog stand-in, over the solution tests'
// room: the process-control captions and enable table, progress on the
// 200 ms timer, the statistics texts, light painting through the camera
// with its undo, the refine-selection spinner and the refresh message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "../effect/EffectFixtures.h"
#include "../solution/SolutionFixtures.h"
#include "dll/tov/ui/EffectRollouts.h"
#include "platform/host/ActiveViewport.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/ui/HostSelection.h"

namespace {

using namespace EffectTest;
using namespace SolutionTest;
using namespace Xo;
using Rollouts = TOVObjectImp::Dlg;

// Returns at most 127 characters, because the buffer also holds the terminating zero. Texts
// compared through this helper have to stay below that length.
std::string textOf(HWND window, int id) {
    char buffer[128];
    GetDlgItemTextA(window, id, buffer, sizeof(buffer));
    return buffer;
}

// The solution works on its own thread while the test thread owns the windows, the messages and
// the virtual clock. Tests press buttons, wait for the solution, then move the clock by hand, so
// what the timer shows depends on the steps taken and not on real time.
class EffectRollouts : public EffectFixture {
protected:
    void SetUp() override {
        EffectFixture::SetUp();
        GetCOREInterface()->SetRootNode(room.root.get());
        auto c = std::make_unique<RoomConversion>(room);
        solution().SetSceneConversion(std::move(c));
        // A low ray count and a cap of three refine steps keep each solve short.
        solution().SetRaysPerStepBase(40);
        solution().SetRefineStepLimit(3);
        block(EffectBlock::RadiosityParams).SetValue(RadParam::InitialQuality, 0, 60.0f);
        // The preference is not part of the effect and would outlast a test, so it is set to false
        // here and again in TearDown.
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
        // The panel is created last, over a solution and blocks that are already set up. It is
        // released through DeleteThis, not by a smart pointer.
        panel = static_cast<Rollouts*>(effect->CreateEffectParamDialog());
        ASSERT_EQ(panel->GetRollouts().size(), 5u);
    }
    void TearDown() override {
        // A solver held in the stage hook spins until release is set, so this comes before
        // WaitForIdle, which could otherwise wait forever after a test that stopped early. The
        // panel is closed only once the solution is idle, and the root is withdrawn while the room
        // still exists.
        release.store(true);
        solution().WaitForIdle();
        // Null when the test has already closed the panel itself.
        if (panel) panel->DeleteThis();
        ClearSelection();
        GetCOREInterface()->SetRootNode(nullptr);
        SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
        EffectFixture::TearDown();
    }
    // Searches by dialog id on each call, so no window handle is kept past the life of its
    // rollout. Gives null when no rollout has that id.
    HWND rollout(int dialogId) const {
        for (IParamMap2* map : panel->GetRollouts())
            if (map->GetDialogId() == dialogId) return map->GetHWnd();
        return nullptr;
    }
    HWND process() const { return rollout(109); }
    // Start from the rollout and wait; the next timer tick shows the end.
    void solve() {
        // The press only starts the work. The wait lets the solver finish, the dispatch delivers
        // messages posted meanwhile, and the 200 ms step reaches a timer tick that writes the
        // final state.
        Xo::Win::pressDialogButton(process(), 1019);
        solution().WaitForIdle();
        Xo::Win::dispatchPendingMessages();
        Xo::Win::advanceVirtualClock(200);
    }
    // Stops the solver at the first stage it enters, so a test can look at the rollout while work
    // is certainly under way. Has to be called before Start is pressed.
    void holdInShooting() {
        solution().SetStageHook([this](int) {
            // The exchange returns false only for the first stage, which then waits below. Later
            // stages see true and pass straight through. A stop request also ends the wait.
            if (held.exchange(true)) return;
            while (!release.load() && !solution().IsStopRequested()) std::this_thread::yield();
        });
    }
    // Refreshes the process rollout directly, without waiting for a timer tick.
    void update() { TOVObjectImp::ProcessControlDlg::Instance().Update(0); }

    HostRoom room;
    Rollouts* panel = nullptr;
    // Set by the solver thread once it has reached the hook. The test waits for it before it reads
    // any text.
    std::atomic<bool> held{false};
    // Set by the test thread to let the held solver go on. Both flags are atomic because the two
    // threads share them.
    std::atomic<bool> release{false};
};

TEST_F(EffectRollouts, ThePanelHoldsARolloutPerBlockAndClosesThemAll) {
    // The order counts too: the process rollout has to be first, since other tests reach it as
    // GetRollouts()[0].
    const int expected[5] = {109, 183, 185, 186, 110};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(panel->GetRollouts()[std::size_t(k)]->GetDialogId(), expected[k]);
    EXPECT_EQ(panel->GetRollouts()[0]->GetTitle(), "Radiosity Processing Parameters");
    EXPECT_EQ(GetDialogControl(process(), 1119)->tooltip, "Resets the radiosity solution and the geometry");
    EXPECT_GE(Xo::Win::activeTimers(), 1);
    panel->DeleteThis();
    // Keeps TearDown from deleting the panel a second time.
    panel = nullptr;
    EXPECT_TRUE(ListRollouts().empty());
    EXPECT_EQ(Xo::Win::activeTimers(), 0) << "the progress timer goes with its rollout";
    EXPECT_EQ(LiveFonts(), 0) << "the statistics' bold font is deleted";
}

TEST_F(EffectRollouts, StartCaptionAndEnableTableFollowTheSolution) {
    HWND w = process();
    EXPECT_EQ(textOf(w, 1019), "Start");
    EXPECT_TRUE(IsDlgItemEnabled(w, 1019));
    EXPECT_FALSE(IsDlgItemEnabled(w, 1020));
    EXPECT_FALSE(IsDlgItemEnabled(w, 1118));
    EXPECT_FALSE(IsDlgItemEnabled(w, 1119));
    EXPECT_EQ(textOf(w, 1136), "No Exposure Control Selected");

    block(EffectBlock::RadiosityParams).SetValue(RadParam::ProcessInRenderOnly, 0, 1);
    update();
    EXPECT_FALSE(IsDlgItemEnabled(w, 1019)) << "processing in renders only";
    // Put back to 0 so that Start is enabled again for solve() below.
    block(EffectBlock::RadiosityParams).SetValue(RadParam::ProcessInRenderOnly, 0, 0);
    update();

    solve();
    ASSERT_TRUE(solution().HasComputedLighting());
    // The room was built with the block's meshing parameters.
    solution().GetMeshingParameters().ReadFromParamBlock(0, &block(EffectBlock::Meshing));
    update();
    EXPECT_EQ(textOf(w, 1019), "Continue");
    EXPECT_TRUE(IsDlgItemEnabled(w, 1118));
    EXPECT_TRUE(IsDlgItemEnabled(w, 1119));
    // The preference alone does not change the caption while solution and block still agree.
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, true);
    update();
    EXPECT_EQ(textOf(w, 1019), "Continue") << "up to date";
    IParamBlock2& meshing = block(EffectBlock::Meshing);
    // Flips the switch whatever its present value, so the block is sure to differ from what the
    // solution holds.
    meshing.SetValue(MeshParam::MeshingEnabled, 0, meshing.GetInt(MeshParam::MeshingEnabled, 0) ? 0 : 1);
    update();
    EXPECT_EQ(textOf(w, 1019), "Update & Start");
    // The meshing values still differ here, yet the caption returns to Continue. "Update & Start"
    // needs both the preference and a difference.
    SetRadiosityPreference(RADIOSITY_PREF_UPDATE_ON_START, false);
    update();
    EXPECT_EQ(textOf(w, 1019), "Continue");
    EXPECT_FALSE(IsDlgButtonChecked(w, 1292)) << "the preference changing elsewhere re-checks the box";
}

TEST_F(EffectRollouts, ProgressShowsOnTheTimerWhileTheSolutionWorks) {
    HWND w = process();
    holdInShooting();
    Xo::Win::pressDialogButton(w, 1019);
    while (!held.load()) std::this_thread::yield();
    // The solver is already held in its stage, so an empty text can only mean that no tick has
    // come. 199 ms is one short of the period and the single step after it completes the 200.
    Xo::Win::advanceVirtualClock(199);
    EXPECT_EQ(textOf(w, 1021), "") << "no tick yet";
    Xo::Win::advanceVirtualClock(1);
    EXPECT_EQ(textOf(w, 1021), "Shooting Direct Lights");
    EXPECT_EQ(textOf(w, 1023), "Solution Quality: 0.0%");
    EXPECT_TRUE(GetDialogControl(w, 1023)->shown);
    EXPECT_TRUE(IsDlgItemEnabled(w, 1020)) << "Stop while busy";
    EXPECT_FALSE(IsDlgItemEnabled(w, 1019));
    const int repaints = GetDialogControl(w, 1021)->repaints;
    // 400 ms is two more ticks with the solver still held, so the text stays the same and the
    // repaint count must not move.
    Xo::Win::advanceVirtualClock(400);
    EXPECT_EQ(GetDialogControl(w, 1021)->repaints, repaints) << "an unchanged text is not written again";
    release.store(true);
    solution().WaitForIdle();
    // The end of the work also shows only on a tick, so the clock has to move once more after the
    // solution is idle.
    Xo::Win::advanceVirtualClock(200);
    EXPECT_EQ(textOf(w, 1021), "");
    EXPECT_FALSE(GetDialogControl(w, 1023)->shown);
    EXPECT_EQ(textOf(w, 1019), "Continue");
}

// What the status lines read in every stage a solve enters, taken as the
// stage begins (its counters and divisors may still be 0).
TEST_F(EffectRollouts, ProgressTextsByStage) {
    struct Seen {
        int state;
        std::string left, right;
        float f;
    };
    std::vector<Seen> seen;
    // Each stage waits at its start while this thread reads the texts (they
    // are read on the user-interface thread only).
    std::atomic<int> waiting{0};
    std::atomic<bool> go{false};
    // A handshake: the hook publishes its state and spins on go, the loop below reads the texts
    // and sets go, and the hook sets it back to false to show it has moved on. The stage cannot
    // advance while its texts are read.
    solution().SetStageHook([&](int state) {
        waiting.store(state);
        while (!go.load()) std::this_thread::yield();
        go.store(false);
    });
    // Asks for one global refine step. The check at the end does not demand that the refining
    // stage was seen, only the other three.
    block(EffectBlock::RadiosityParams).SetValue(RadParam::GlobalRefineSteps, 0, 1);
    Xo::Win::pressDialogButton(process(), 1019);
    for (;;) {
        // Taking the state out and leaving 0 handles each stage once.
        if (const int state = waiting.exchange(0)) {
            char left[100], right[100];
            const float f = effect->FormatProgress(left, sizeof(left), right, sizeof(right));
            seen.push_back({state, left, right, f});
            go.store(true);
            while (go.load()) std::this_thread::yield();
            continue;
        }
        // Waits at most 1 ms, then looks for a waiting stage again. A longer wait would only delay
        // the solver, which cannot finish while a stage is held.
        if (solution().WaitForJobEnd(std::chrono::milliseconds(1))) break;
    }
    solution().WaitForIdle();
    // The hook refers to locals of this test, so it is removed once the solver is idle.
    solution().SetStageHook(nullptr);
    ASSERT_FALSE(seen.empty());
    bool shooting = false, solving = false, reconstructing = false;
    for (const Seen& s : seen) {
        // A division by a counter that is still 0 would give infinity or not-a-number, so the
        // fraction is checked to be finite as well as within 0 to 1.
        EXPECT_TRUE(std::isfinite(s.f) && s.f >= 0.0f && s.f <= 1.0f) << s.state << " " << s.f;
        switch (s.state) {
        case 3:
            shooting = true;
            EXPECT_EQ(s.left, "Shooting Direct Lights");
            // rfind with start 0 returns 0 only if the text begins with the prefix. The figure
            // after it is left open.
            EXPECT_EQ(s.right.rfind("Solution Quality: ", 0), 0u) << s.right;
            break;
        case 4:
        case 5:
            solving = true;
            EXPECT_EQ(s.left, "Processing Radiosity...");
            break;
        case 6: EXPECT_EQ(s.left, "Refining Solution..."); break;
        case 8:
            reconstructing = true;
            EXPECT_EQ(s.left, "Reconstructing Scene...");
            EXPECT_EQ(s.right, "0.0%");
            break;
        default: break;
        }
    }
    EXPECT_TRUE(shooting && solving && reconstructing);
}

// A status text that changes past its 63rd character is written too (a
// 64-character read-back would take it for the same text).
TEST_F(EffectRollouts, AStatusChangeFarIntoTheTextIsShown) {
    HWND w = process();
    const std::string a(70, 'a');
    std::string b = a;
    // Index 66 is the 67th character, so the first 63 characters of both strings are equal.
    b[66] = 'b';
    SetTextIfChanged(w, 1021, a.c_str());
    const int repaints = GetDialogControl(w, 1021)->repaints;
    SetTextIfChanged(w, 1021, a.c_str());
    EXPECT_EQ(GetDialogControl(w, 1021)->repaints, repaints);
    SetTextIfChanged(w, 1021, b.c_str());
    // Both strings have 70 characters, below the 127 that textOf can return, so the whole text is
    // compared.
    EXPECT_EQ(textOf(w, 1021), b.substr(0, 127));
    EXPECT_EQ(GetDialogControl(w, 1021)->repaints, repaints + 1);
}

// The panel rebinds to another effect: its rollouts show that effect's
// blocks and serve it.
TEST_F(EffectRollouts, ThePanelFollowsTheEffectItIsGiven) {
    auto other = makeEffect();
    // Only this effect has a pressure of 42, so the spinner can show it only if the rollout reads
    // the new effect's block.
    other->GetParamBlockByID(EffectBlock::LightPainting)->SetValue(LightPaintParam::Pressure, 0, 42.0f);
    panel->SetThing(other.get());
    EXPECT_EQ(panel->GetThing(), other.get());
    EXPECT_EQ(TOVObjectImp::ProcessControlDlg::Instance().GetOwner(), other.get());
    EXPECT_FLOAT_EQ(GetDialogControl(rollout(185), 1035)->value, 42.0f);
    // Bound back before other goes out of scope, since TearDown still uses the panel after that.
    panel->SetThing(effect.get());
    EXPECT_EQ(TOVObjectImp::StatDlg::Instance().GetOwner(), effect.get());
}

TEST_F(EffectRollouts, StatisticsShowTheSolutionsCountsAndElapsedTime) {
    solve();
    // 3725 seconds is 1 hour (3600), 2 minutes (120) and 5 seconds, hence 1:02:05.
    effect->SetElapsedSeconds(3725);
    effect->RefreshStatistics();
    HWND w = rollout(110);
    EXPECT_EQ(textOf(w, 1144), "1:02:05");
    EXPECT_EQ(textOf(w, 1140), "3");
    EXPECT_EQ(textOf(w, 1141), "1");
    EXPECT_EQ(textOf(w, 1143), std::to_string(solution().GetNbElements()));
    EXPECT_EQ(FormatElapsed(0), "0:00:00");
    // 360000 / 3600 is exactly 100: hours are not wrapped into days and may take three digits.
    EXPECT_EQ(FormatElapsed(360000), "100:00:00");
    block(EffectBlock::Meshing).SetValue(MeshParam::MeshingEnabled, 0, 0);
    effect->RefreshStatistics();
    EXPECT_EQ(textOf(w, 1142), "<disabled>");
}

TEST_F(EffectRollouts, TheRefineSelectionSpinnerIsUsedOnceWhenEnabled) {
    HWND w = process();
    block(EffectBlock::RadiosityParams).SetValue(RadParam::SelectionRefineSteps, 0, 3);
    panel->GetRollouts()[0]->UpdateUI(0);
    update();
    EXPECT_FALSE(IsDlgItemEnabled(w, 1039)) << "no solution yet";
    // The block holds 3, but the getter gives 0 as long as the spinner is disabled.
    EXPECT_EQ(TOVObjectImp::ProcessControlDlg::Instance().SelectionRefineSteps(), 0);
    solve();
    // This solve ran with the spinner disabled, so the steps were not used and the 3 remains.
    EXPECT_EQ(block(EffectBlock::RadiosityParams).GetInt(RadParam::SelectionRefineSteps, 0), 3);
    update();
    EXPECT_FALSE(IsDlgItemEnabled(w, 1039)) << "nothing selected";
    // The spinner needs both a solution and a selected node. The first is there since solve(), and
    // this adds the second.
    room.geometry[1]->SetSelected(true);
    update();
    ASSERT_TRUE(IsDlgItemEnabled(w, 1039));
    EXPECT_EQ(TOVObjectImp::ProcessControlDlg::Instance().SelectionRefineSteps(), 3);
    solve();
    // A solve with the spinner enabled uses the steps and sets them back to 0, so a further
    // Continue does not repeat them.
    EXPECT_EQ(block(EffectBlock::RadiosityParams).GetInt(RadParam::SelectionRefineSteps, 0), 0);
}

TEST_F(EffectRollouts, RefreshesWaitAtMostOnceAndResetAsksFirst) {
    HWND w = process();
    effect->RefreshProcessRollout();
    effect->RefreshProcessRollout();
    // The same message is given as both ends of the range, so nothing else in the queue is
    // counted. Two requests leave one message, and dispatching it empties the queue.
    EXPECT_EQ(Xo::Win::countPendingMessages(w, kProcessRolloutRefresh, kProcessRolloutRefresh), 1);
    Xo::Win::dispatchPendingMessages();
    EXPECT_EQ(Xo::Win::countPendingMessages(w, kProcessRolloutRefresh, kProcessRolloutRefresh), 0);

    solve();
    // The script answers No for one dialog only. The second press finds no script and takes the
    // default Yes, which resets the solution.
    Xo::Win::scriptDialogInput(187, {{Xo::Win::DialogInput::Press, 1147}});
    Xo::Win::pressDialogButton(w, 1118);
    EXPECT_TRUE(solution().HasComputedLighting()) << "No keeps the solution";
    Xo::Win::pressDialogButton(w, 1118);
    EXPECT_FALSE(solution().HasComputedLighting()) << "Yes by default";
}

TEST_F(EffectRollouts, MeshingAndRenderingControlsFollowTheirSwitches) {
    HWND m = rollout(183);
    IParamBlock2& meshing = block(EffectBlock::Meshing);
    meshing.SetValue(MeshParam::MeshingEnabled, 0, 1);
    meshing.SetValue(MeshParam::UseAdaptiveMeshing, 0, 0);
    meshing.SetValue(MeshParam::ShootDirectLights, 0, 0);
    // The values were written straight to the block, so the rollout is told to read them again.
    TOVObjectImp::MeshingDlg::Instance().Update(0);
    EXPECT_TRUE(IsDlgItemEnabled(m, 1066));
    EXPECT_FALSE(IsDlgItemEnabled(m, 1161)) << "adaptive sizes off";
    EXPECT_TRUE(IsDlgItemEnabled(m, 1166));
    EXPECT_FALSE(IsDlgItemEnabled(m, 1162)) << "no light settings";
    // The check box updates at once.
    Xo::Win::pressDialogButton(m, 1159);
    EXPECT_EQ(meshing.GetInt(MeshParam::UseAdaptiveMeshing, 0), 1);
    EXPECT_TRUE(IsDlgItemEnabled(m, 1161));
    EXPECT_FALSE(IsDlgItemEnabled(m, 1166));
    EXPECT_TRUE(IsDlgItemEnabled(m, 1162));

    HWND r = rollout(186);
    EXPECT_EQ(ListGetText(r, 1075, 0), "2x2");
    EXPECT_EQ(ListGetText(r, 1076, 5), "32x32");
    // Row 4 carries the number 5, so a row index must not be taken for the number stored with it.
    EXPECT_EQ(GetDialogControl(r, 1075)->items[4].second, 5);
    // Control ids are unique only within one window: 1131 here is not the 1131 of the light
    // painting rollout.
    Xo::Win::pressDialogButton(r, 1131);
    EXPECT_EQ(block(EffectBlock::RenderMethod).GetInt(RenderParam::ReuseDirectIllumination, 0), 1);
    EXPECT_EQ(solution().GetRenderMethod(), 4);
    EXPECT_FALSE(IsDlgItemEnabled(r, 1133)) << "no regather while re-using";
    Xo::Win::pressDialogButton(r, 1132);
    EXPECT_EQ(block(EffectBlock::RenderMethod).GetInt(RenderParam::ReuseDirectIllumination, 0), 0);
    EXPECT_TRUE(IsDlgItemEnabled(r, 1133));
}

// Painting through the camera: a camera inside the room looks straight
// down at the floor, the floor node is selected.
class LightPainting : public EffectRollouts {
protected:
    // Order matters: painting needs a finished solution and a selected node, and the buttons are
    // enabled by Update, so that comes last.
    void SetUp() override {
        EffectRollouts::SetUp();
        View view;
        // The matrix takes world points to view space, so it shifts by the negated camera
        // position. The camera stands at (1.6, 2.1, 2.4), which maps to the origin, and looks
        // along negative z.
        view.affineTM = TransMatrix(Point3(-1.6f, -2.1f, -2.4f));
        viewport = std::make_unique<ViewExp>(view);
        SetActiveViewport(viewport.get());
        solve();
        room.geometry[0]->SetSelected(true);
        effect->RefreshStatistics();
        TOVObjectImp::LightPaintingDlg::Instance().Update(0);
    }
    // Shoots a ray down from the camera's position and returns the light on the floor there. Uses
    // EXPECT because the ASSERT macros need a function that returns void.
    float floorIlluminance() {
        PointLighting hit;
        EXPECT_TRUE(solution().QueryPoint(PickRay{GePoint3<float>(1.6f, 2.1f, 2.4f), GeVector3<float>(0, 0, -1)},
                                          hit, true));
        EXPECT_EQ(hit.node, room.geometry[0]);
        return hit.illuminance;
    }
    static TOVObjectImp::LightPaintingDlg& painting() { return TOVObjectImp::LightPaintingDlg::Instance(); }
    // Press and release on the same pixel, with no move between them. The second event has no
    // button flag, which marks the release.
    void stroke() {
        Xo::Host::sendMouse(MOUSE_POINT, 320, 240, MOUSE_LBUTTON);
        Xo::Host::sendMouse(MOUSE_POINT, 320, 240, 0);
    }
    void TearDown() override {
        // The viewport was handed over as a raw pointer, so it is withdrawn before the member that
        // owns it is destroyed.
        SetActiveViewport(nullptr);
        EffectRollouts::TearDown();
    }
    HWND window() const { return rollout(185); }

    std::unique_ptr<ViewExp> viewport;
};

TEST_F(LightPainting, PlusTwiceReturnsToNoModeAndUnchecksTheButton) {
    ASSERT_TRUE(IsDlgItemEnabled(window(), 1128));
    Xo::Win::pressDialogButton(window(), 1128);
    EXPECT_EQ(painting().GetPaintMode(), 1);
    // The dialog object itself is the active command mode, so leaving paint mode also has to take
    // it off the host.
    EXPECT_EQ(GetCommandMode(), &painting());
    EXPECT_TRUE(GetDialogControl(window(), 1128)->checked);
    EXPECT_EQ(GetDialogControl(window(), 1128)->highlight, 4u);
    // Pressing the other button switches mode directly, and the first loses its check without
    // being pressed again.
    Xo::Win::pressDialogButton(window(), 1131);
    EXPECT_TRUE(GetDialogControl(window(), 1131)->checked);
    EXPECT_FALSE(GetDialogControl(window(), 1128)->checked);
    Xo::Win::pressDialogButton(window(), 1131);
    EXPECT_EQ(painting().GetPaintMode(), 0);
    EXPECT_EQ(GetCommandMode(), nullptr);
    EXPECT_FALSE(GetDialogControl(window(), 1131)->checked);
    // Nothing selected: the buttons go off.
    ClearSelection();
    painting().Update(0);
    EXPECT_FALSE(IsDlgItemEnabled(window(), 1128));
}

TEST_F(LightPainting, PressureZeroPaintsNothingAndHoldsNoUndo) {
    IParamBlock2& lp = block(EffectBlock::LightPainting);
    lp.SetValue(LightPaintParam::Intensity, 0, 300.0f);
    lp.SetValue(LightPaintParam::Pressure, 0, 0.0f);
    Xo::Win::pressDialogButton(window(), 1128);
    // Both readings are taken after the button press, so only the stroke lies between them.
    const float before = floorIlluminance();
    const std::size_t entries = theHold.NumUndoEntries();
    stroke();
    // Compared for exact equality: with no pressure the stored value must not be touched, not even
    // by rounding.
    EXPECT_EQ(floorIlluminance(), before);
    EXPECT_EQ(theHold.NumUndoEntries(), entries);
    EXPECT_TRUE(CursorIsSystem(GetCursor()));
    EXPECT_EQ(CursorId(GetCursor()), 7);
}

TEST_F(LightPainting, AStrokeIsOneUndoEntryThatRestoresAndRedoesTheValues) {
    IParamBlock2& lp = block(EffectBlock::LightPainting);
    lp.SetValue(LightPaintParam::Intensity, 0, 300.0f);
    lp.SetValue(LightPaintParam::Pressure, 0, 50.0f);
    Xo::Win::pressDialogButton(window(), 1128);
    const float before = floorIlluminance();
    const std::size_t entries = theHold.NumUndoEntries();
    // Press, drag and release form one stroke. The move also paints, but the undo count may grow
    // by only one.
    Xo::Host::sendMouse(MOUSE_POINT, 320, 240, MOUSE_LBUTTON);
    Xo::Host::sendMouse(MOUSE_MOVE, 320, 240, MOUSE_LBUTTON);
    Xo::Host::sendMouse(MOUSE_POINT, 320, 240, 0);
    const float painted = floorIlluminance();
    EXPECT_GT(painted, before);
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    ASSERT_TRUE(theHold.Undo());
    // Undo has to bring back exactly the earlier value, while redo may differ by one part in ten
    // thousand.
    EXPECT_EQ(floorIlluminance(), before);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_NEAR(floorIlluminance(), painted, 1e-4f * painted);

    // The dropper picks the illuminance under the cursor as the intensity.
    Xo::Win::pressDialogButton(window(), 1132);
    // The dropper works on a plain move with no button held.
    Xo::Host::sendMouse(MOUSE_MOVE, 320, 240, 0);
    EXPECT_FLOAT_EQ(lp.GetFloat(LightPaintParam::Intensity, 0), floorIlluminance());
    EXPECT_EQ(CursorId(GetCursor()), 140);
    // Clear empties the selected node's paint.
    Xo::Win::pressDialogButton(window(), 1129);
    EXPECT_EQ(painting().GetPaintMode(), 0);
    // The call returns false when the node has no paint left, which shows that the button had
    // already removed it.
    EXPECT_FALSE(solution().ClearObjectLightPaint(room.geometry[0])) << "already cleared";
}

} // namespace
