// The host's node selection over the current scene (the nodes' own
// selected state, in scene order).
#pragma once

class INode;

int GetSelNodeCount();
// Null outside [0, count).
INode* GetSelNode(int i);
// Selects node (after clearing the selection when asked).
void SelectNode(INode* node, bool clearSelection = true);
void ClearSelection();
