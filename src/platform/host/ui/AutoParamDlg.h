// The host's automatic rollout of a parameter block: a block descriptor
// flagged P_AUTO_UI names its dialog and title, and declares which controls
// of that dialog show which of its parameters; the host then builds and
// runs the rollout without a line of the plug-in's own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/ui/ParamMap2.h"

class IParamBlock2;

// The controls of a block's automatic rollout (replaces earlier ones).
void DeclareAutoParamControls(const ParamBlockDesc2* desc, std::vector<ParamControlBinding> controls);
// Those declared for desc; empty when none were.
std::vector<ParamControlBinding> GetAutoParamControls(const ParamBlockDesc2* desc);

// Builds the rollout of the block: its descriptor's dialog and start state,
// the title string read through loadString (the plug-in's string table, as
// the class descriptor's module gives it), its user procedure when the
// descriptor has one, and the declared controls. Null when the block has
// no descriptor, the descriptor no automatic user interface, or the dialog
// template is unknown. Close it with DestroyRParamMap2.
IParamMap2* CreateAutoParamDlg(IParamBlock2* block, const char* (*loadString)(std::uint32_t id));

// The open rollout that shows the block, or null.
IParamMap2* FindParamMap(const IParamBlock2* block);
