/*
 * Derives the selection from the flags on the scene's nodes, walking the tree from the root on
 * each call. No list is stored, so an index is valid only until the selection or the tree changes.
 */
#include "platform/host/ui/HostSelection.h"

#include <vector>

#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"

namespace {

// Parents come before children. An unselected node's children are still visited, and the root
// itself is never listed.
void collect(INode* node, std::vector<INode*>& out, bool selectedOnly) {
    if (!node) return;
    if (!node->IsRootNode() && (!selectedOnly || node->Selected())) out.push_back(node);
    for (int i = 0; i < node->NumberOfChildren(); ++i) collect(node->GetChildNode(i), out, selectedOnly);
}

std::vector<INode*> selected() {
    std::vector<INode*> out;
    collect(GetCOREInterface()->GetRootNode(), out, true);
    return out;
}

} // namespace

int GetSelNodeCount() { return int(selected().size()); }

INode* GetSelNode(int i) {
    const std::vector<INode*> nodes = selected();
    return i >= 0 && i < int(nodes.size()) ? nodes[std::size_t(i)] : nullptr;
}

void SelectNode(INode* node, bool clearSelection) {
    // Clearing comes first, so node ends up selected even if it was before.
    if (clearSelection) ClearSelection();
    if (node) node->SetSelected(true);
}

void ClearSelection() {
    std::vector<INode*> all;
    collect(GetCOREInterface()->GetRootNode(), all, false);
    for (INode* node : all) node->SetSelected(false);
}
