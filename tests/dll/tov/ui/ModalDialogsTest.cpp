// The reset warning and the missing-files dialog on the dialog stand-in:
// scripted answers, the texts and lines they show, and when they ask
// nothing at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dll/tov/ui/MissingFilesDialog.h"
#include "dll/tov/ui/ResetWarningDialog.h"
#include "dll/tov/support/ModuleInstance.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/RadiosityCore.h"
#include "platform/host/Texmap.h"

namespace {

using Xo::MissingFilesDialog;
using Xo::ResetWarningDialog;
using Xo::Win::DialogInput;

// What a modal run showed, read before its window went.
struct Shown {
    // These defaults stay in place for any member the observer does not fill in.
    int templateId = 0;
    INT_PTR result = 0;
    std::string text;
    std::vector<std::string> lines;
    // Both start false and cancelShown is set only when control 1060 exists, so a dialog without
    // that control also reads as not showing it.
    bool cancelShown = false, browseEnabled = false;
};

// Each modal run appends one record to shown, so its size counts the dialogs that really opened
// and its entries are in the order of the runs. Scripts, preferences and scene root are new for
// each test, so no answer carries over.
class ModalDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The address serves only as a non-null token. It is static because the module instance is
        // set once and never reset in TearDown, so it has to outlive the fixture that set it.
        static int instance;
        if (!GetModuleInstance()) SetModuleInstance(&instance);
        Xo::Win::resetDialogScripts();
        // The lambda captures this and writes to shown, which is why TearDown takes the observer
        // away before the fixture is destroyed.
        Xo::Win::setModalObserver([this](int id, HWND window, INT_PTR result) {
            Shown s;
            s.templateId = id;
            s.result = result;
            char text[256];
            GetDlgItemTextA(window, 1149, text, sizeof(text));
            s.text = text;
            // Items are copied in list order, which the tests compare as a whole, so both a
            // missing line and a wrong order fail.
            if (DialogControl* list = GetDialogControl(window, 1056))
                for (const auto& item : list->items) s.lines.push_back(item.first);
            if (DialogControl* cancel = GetDialogControl(window, 1060)) s.cancelShown = cancel->shown;
            s.browseEnabled = IsDlgItemEnabled(window, 1061);
            shown.push_back(s);
        });
        // The interface and the root are handed over as raw pointers to members of this fixture.
        GetCOREInterface()->RegisterInterface(&prefs);
        GetCOREInterface()->SetRootNode(root.get());
    }
    void TearDown() override {
        Xo::Win::setModalObserver(nullptr);
        Xo::Win::resetDialogScripts();
        // Both registrations point into the fixture, so they are withdrawn here while prefs and
        // root still exist.
        GetCOREInterface()->UnregisterInterface(RADIOSITY_PREFERENCES_INTERFACE);
        GetCOREInterface()->SetRootNode(nullptr);
    }

    // Builds a one-triangle node under root. The material may ask for mapping channels the mesh
    // lacks, and that mismatch is what the dialog reports.
    INode* addMeshNode(const std::string& name, std::shared_ptr<Mtl> material, bool uvw1) {
        Mesh mesh;
        mesh.setNumVerts(3);
        mesh.setVert(0, Point3(0, 0, 0));
        mesh.setVert(1, Point3(1, 0, 0));
        mesh.setVert(2, Point3(0, 1, 0));
        mesh.setNumFaces(1);
        mesh.faces[0].setVerts(0, 1, 2);
        // Channel 1 is the only mapping channel these meshes can get. A map on channel 3 or 0
        // therefore counts as missing even when uvw1 is true.
        if (uvw1) mesh.setMapSupport(1);
        INode* node = root->CreateChild(name);
        node->SetObjectRef(std::make_shared<TriObject>(mesh));
        node->SetMtl(std::move(material));
        return node;
    }
    // The channel decides the outcome: 1 is satisfied by a mesh made with uvw1, 3 gives a UVW 3
    // line, and 0 gives a vertex colour line.
    static std::shared_ptr<StdMtl> mappedMaterial(int channel) {
        auto material = std::make_shared<StdMtl>();
        auto map = std::make_shared<CheckerTexmap>(AColor(1, 1, 1, 1), AColor(0, 0, 0, 1));
        map->SetMapChannel(channel);
        material->SetChannelMap(MTL_CHANNEL_DIFFUSE, map);
        return material;
    }

    RadiosityPreferences prefs;
    std::unique_ptr<INode> root = INode::CreateRootNode();
    std::vector<Shown> shown;
};

TEST_F(ModalDialogs, ResetWarningSaysWhatIsLostAndYesConfirms) {
    const struct {
        ResetWarningDialog::Kind kind;
        const char* text;
    } cases[] = {
        {ResetWarningDialog::SolutionOnly, "Are you sure you wish to reset the radiosity solution?"},
        {ResetWarningDialog::SolutionAndGeometry,
         "Are you sure you wish to reset the radiosity solution and its geometry?"},
        {ResetWarningDialog::ActionRequiresReset,
         "This action requires the radiosity solution to be reset. Are you sure?"},
    };
    for (const auto& c : cases) {
        // Cleared in each pass so that shown[0] belongs to the current kind.
        shown.clear();
        EXPECT_TRUE(ResetWarningDialog(c.kind).Run()) << "Yes is the default answer";
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].templateId, 187);
        EXPECT_EQ(shown[0].text, c.text);
    }
    // Button 1147 answers No. The script has to be set before Run, which does not return until the
    // dialog has closed.
    Xo::Win::scriptDialogInput(187, {{DialogInput::Press, 1147}});
    EXPECT_FALSE(ResetWarningDialog(ResetWarningDialog::SolutionOnly).Run());
}

TEST_F(ModalDialogs, DoNotAskAgainHoldsOnlyWithYes) {
    // No with the box checked: the box is ignored.
    Xo::Win::scriptDialogInput(187, {{DialogInput::Check, 1148}, {DialogInput::Press, 1147}});
    EXPECT_FALSE(ResetWarningDialog(ResetWarningDialog::SolutionOnly).Run());
    // The script was used up by the run before, so this one takes the default Yes. That it opens
    // at all, making the count 2, shows the checked box was not stored with No.
    EXPECT_TRUE(ResetWarningDialog(ResetWarningDialog::SolutionOnly).Run());
    EXPECT_EQ(shown.size(), 2u);
    // Yes with it checked: the next reset asks nothing.
    Xo::Win::scriptDialogInput(187, {{DialogInput::Check, 1148}, {DialogInput::Press, 1146}});
    EXPECT_TRUE(ResetWarningDialog(ResetWarningDialog::SolutionOnly).Run());
    EXPECT_EQ(shown.size(), 3u);
    // A suppressed warning returns true as if Yes had been pressed. The choice was made under
    // SolutionOnly yet also silences SolutionAndGeometry, so these kinds share one setting.
    EXPECT_TRUE(ResetWarningDialog(ResetWarningDialog::SolutionAndGeometry).Run());
    EXPECT_EQ(shown.size(), 3u) << "no dialog";
    // Without the preferences interface the warning is always shown.
    GetCOREInterface()->UnregisterInterface(RADIOSITY_PREFERENCES_INTERFACE);
    // The stored choice lives behind the interface. With that gone the count goes from 3 to 4
    // although the box was checked earlier.
    EXPECT_TRUE(ResetWarningDialog(ResetWarningDialog::SolutionOnly).Run());
    EXPECT_EQ(shown.size(), 4u);
}

TEST_F(ModalDialogs, NothingMissingShowsNoDialog) {
    // A material without maps asks for no channel, so a mesh without mapping is fine here. The
    // second node asks for channel 1 and has it.
    addMeshNode("plain", std::make_shared<StdMtl>(), false);
    addMeshNode("mapped", mappedMaterial(1), true);
    MissingFilesDialog dialog(true);
    EXPECT_TRUE(dialog.Run());
    EXPECT_TRUE(shown.empty());
}

TEST_F(ModalDialogs, MissingChannelsComeFirstThenTheSortedFiles) {
    // The nodes are added out of the expected order: wall before lamp shade, zeta before alpha.
    // Channel 0 must come before channel 3, which neither scene order nor a plain text sort would
    // give, as "UVW" sorts before "Vertex".
    addMeshNode("wall", mappedMaterial(3), true);       // has channel 1 only
    addMeshNode("lamp shade", mappedMaterial(0), true);  // vertex colours
    INode* web = root->CreateChild("web");
    auto light = std::make_shared<PhotometricLight>();
    light->SetWebFileName("nowhere/zeta.ies");
    web->SetObjectRef(light);
    auto texture = std::make_shared<StdMtl>();
    SetAuxFileName(texture.get(), "nowhere/alpha.png");
    addMeshNode("floor", texture, false);

    // Button 1060 is Cancel, the answer that makes Run return false.
    Xo::Win::scriptDialogInput(111, {{DialogInput::Press, 1060}});
    MissingFilesDialog cancellable(true);
    EXPECT_FALSE(cancellable.Run()) << "Cancel";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"(Missing Vertex Color Channel): lamp shade",
                                                        "(Missing UVW 3 Mapping Channel): wall", "nowhere/alpha.png",
                                                        "nowhere/zeta.ies"}));
    EXPECT_TRUE(shown[0].cancelShown);
    EXPECT_TRUE(shown[0].browseEnabled);

    // Passing false hides Cancel. No script is left, so the run ends with the default answer and
    // becomes shown[1].
    MissingFilesDialog plain(false);
    EXPECT_TRUE(plain.Run()) << "Continue is the default";
    EXPECT_FALSE(shown[1].cancelShown);
    SetAuxFileName(texture.get(), nullptr);
}

TEST_F(ModalDialogs, BrowseIsOffWithChannelsOnlyAndRefillsTheFilesWhenSomethingChanged) {
    addMeshNode("wall", mappedMaterial(3), true);
    MissingFilesDialog dialog(true);
    // A missing channel alone still opens the dialog, but there is no file to look for, so Browse
    // is disabled.
    EXPECT_TRUE(dialog.Run());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].browseEnabled);
    EXPECT_EQ(shown[0].lines, std::vector<std::string>{"(Missing UVW 3 Mapping Channel): wall"});

    auto texture = std::make_shared<StdMtl>();
    SetAuxFileName(texture.get(), "nowhere/beta.png");
    addMeshNode("floor", texture, false);
    int locates = 0;
    // Browse calls this hook, and returning true reports a change, so the files are collected
    // again. The name is cleared first, otherwise beta.png would be listed once more.
    SetLocateFilesHook([&] {
        ++locates;
        SetAuxFileName(texture.get(), nullptr);  // the user found it
        return true;
    });
    // Browse, then Continue. The observer reads the list after both presses, so shown[1] holds the
    // refilled lines.
    Xo::Win::scriptDialogInput(111, {{DialogInput::Press, 1061}, {DialogInput::Press, 1057}});
    MissingFilesDialog browse(true);
    EXPECT_TRUE(browse.Run());
    // The hook refers to locals of this test and must be gone before they are.
    SetLocateFilesHook(nullptr);
    EXPECT_EQ(locates, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].lines, std::vector<std::string>{"(Missing UVW 3 Mapping Channel): wall"})
        << "files collected again after Browse, channels kept";
}

} // namespace
