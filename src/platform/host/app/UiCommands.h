#pragma once
// The script commands of the user interface, in front of the module's own
// (every other command goes on to them):
//
//     select [NODE]...      makes these nodes the selection (none: clears it)
//     query NODE x y z      the module's point queries on the node's host
//                           face nearest to the point: lx, cd/m^2, %
//     press ID              presses control ID of the open rollouts (the
//                           first press opens the effect's panel): 1019
//                           Start, 1020 Stop, 1128 +, 1131 -, 1132 dropper
//     click x y             a click of the current command mode's mouse
//                           callback at the screen point through the scene
//                           camera (light painting, or the lighting-analysis
//                           tool, whose fields are printed)
//     answer [DIALOG] ID    the button pressed in the next modal dialog
//                           (of that template; default Continue, Yes)
//     wait [ms]             while the panel is open: the process-control
//                           rollout's status lines 1021, 1023 and bar 1022,
//                           refreshed by its 200 ms timer
//
// Every modal dialog shown is printed with the button that ended it.

#include <chrono>
#include <iosfwd>
#include <string>

#include "platform/host/app/Script.h"

class HostProgram;
class LoadedModule;
class SFXParamDlg;

class UiCommands : public ScriptDispatcher {
public:
    // The module's dispatcher takes every other command.
    UiCommands(LoadedModule& module, const HostProgram& program, ScriptDispatcher& moduleCommands, std::ostream& out);
    ~UiCommands() override;

    bool panelOpen() const { return _panel != nullptr; }

protected:
    void onSet(const ScriptCommand& c) override { _next.dispatch(c); }
    void onCall(const ScriptCommand& c) override { _next.dispatch(c); }
    void onStats(const ScriptCommand& c) override { _next.dispatch(c); }
    void onSave(const ScriptCommand& c) override { _next.dispatch(c); }
    void onOpen(const ScriptCommand& c) override { _next.dispatch(c); }
    void onRender(const ScriptCommand& c) override { _next.dispatch(c); }
    void onWait(const ScriptCommand& c) override;
    void onSelect(const ScriptCommand& c) override;
    void onQuery(const ScriptCommand& c) override;
    void onPress(const ScriptCommand& c) override;
    void onClick(const ScriptCommand& c) override;
    void onAnswer(const ScriptCommand& c) override;

private:
    void printToolFields();
    // Advances the virtual clock by the real time passed since the last
    // call, so the rollout's timers tick as they would.
    void pumpClock();

    LoadedModule& _module;
    const HostProgram& _program;
    ScriptDispatcher& _next;
    std::ostream& _out;
    SFXParamDlg* _panel = nullptr;
    std::chrono::steady_clock::time_point _lastPump;
};
