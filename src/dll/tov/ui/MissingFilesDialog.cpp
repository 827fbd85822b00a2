/*
 * Walks the scene twice, once for files the host reports missing and once for map channels that
 * materials read but render meshes lack, then shows both results in one list. Run collects first
 * and opens the dialog when either result has entries; DlgProc fills the list and turns the
 * pressed control into Run's answer. The walkers write straight into the dialog's two members
 * through references, so the collect methods clear those members beforehand.
 */
#include "dll/tov/ui/MissingFilesDialog.h"

#include <cstdio>
#include <vector>

#include "dll/tov/support/StringTable.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Mtl.h"
#include "platform/host/Object.h"
#include "platform/host/Texmap.h"

namespace Xo {

namespace {

// Channel 0 passes the name alone, other channels pass the number and then the name, so the string
// resources must take their arguments in that order. A missing resource gives an empty line.
std::string formatLine(std::uint32_t id, int channel, const char* name) {
    const char* format = LoadResourceString(id);
    if (!format) return {};
    const std::string copy(format);
    char line[100];  // lines are cut to 99 characters
    if (channel == 0)
        std::snprintf(line, sizeof(line), copy.c_str(), name);
    else
        std::snprintf(line, sizeof(line), copy.c_str(), channel, name);
    return line;
}

// The map channels one slot's maps read (constant maps read none).
void addSlotChannels(const MtlBase* material, BitArray& channels, int depth) {
    // The depth limit stops a very deep or cyclic map tree from recursing without end.
    if (!material || depth > 16) return;
    for (int i = 0; i < material->NumSubTexmaps(); ++i) {
        if (!material->SubTexmapActive(i)) continue;
        const Texmap* map = material->GetSubTexmap(i);
        if (map->ClassID() != CONSTANT_TEXMAP_CLASS_ID) {
            const int channel = map->GetMapChannel();
            if (channel >= 0 && channel < MissingFilesDialog::kChannels) channels.Set(channel);
        }
        // A constant map adds no channel of its own, but its sub-maps are still visited.
        addSlotChannels(map, channels, depth + 1);
    }
}

} // namespace

void MissingFilesDialog::QorFileNamesEnum::RecordName(const char* name) {
    // The set keeps a file used by several nodes once, and in sorted order.
    if (name && *name) _names.insert(name);
}

std::uint32_t MissingFilesDialog::NodesMissingFilesEnum::proc(INode* node) {
    EnumNodeAuxFiles(node, _callback, kEnumFlags);
    return 0;
}

// The result is the union over the material's slots: one slot reading channel 1 and another
// reading channel 3 give bits 1 and 3. The returned reference points into the cache and survives
// later insertions, since unordered_map does not move its elements.
const BitArray& MissingFilesDialog::QorMissingUVWEnum::RequiredChannels(Mtl* material) {
    auto found = _cache.find(material);
    if (found != _cache.end()) return found->second;
    BitArray channels(kChannels);
    const int slots = material->IsMultiMtl() ? std::max(material->NumSubMtls(), 1) : 1;
    for (int s = 0; s < slots; ++s) {
        const Mtl* slot = material->IsMultiMtl() ? material->GetSubMtl(s) : material;
        if (!slot) continue;
        // Face mapping takes its coordinates from the faces themselves, so such a slot needs no
        // mesh channel.
        if (slot->Requirements(-1) & MTL_REQ_FACE_MAP) continue;
        addSlotChannels(slot, channels, 0);
    }
    return _cache.emplace(material, channels).first->second;
}

std::uint32_t MissingFilesDialog::QorMissingUVWEnum::proc(INode* node) {
    if (NodeRadiosityProperties* props = node->GetRadiosityProperties())
        if (props->IsExcluded()) return 0;
    const TimeValue t = GetCOREInterface()->GetTime();
    Object* object = node->EvalWorldState(t).obj;
    if (!object || !node->Renderable() || !object->IsRenderable() || !node->GetMtl()) return 0;
    if (object->SuperClassID() != GEOMOBJECT_CLASS_ID && object->SuperClassID() != SHAPE_CLASS_ID) return 0;
    // Set by GetRenderMesh when the caller must delete the mesh, which has to wait until the
    // mapSupport queries are done.
    bool needDelete = false;
    Mesh* mesh = object->GetRenderMesh(t, node, nullptr, needDelete);
    if (!mesh) return 0;  // no render mesh: skipped
    const BitArray& required = RequiredChannels(node->GetMtl());
    BitArray missing(kChannels);
    for (int k = 0; k < kChannels; ++k)
        if (required[k] && !mesh->mapSupport(k)) missing.Set(k);
    // Nodes that lack nothing get no entry, so Run can take an empty map to mean nothing is
    // missing. With channels 1 and 3 required and 0 and 1 supported, bit 3 is stored.
    if (missing.NumberSet() > 0) _map[node] = missing;
    if (needDelete) delete mesh;
    return 0;
}

void MissingFilesDialog::CollectMissingFiles() {
    _missingFiles.clear();
    QorFileNamesEnum names(_missingFiles);
    NodesMissingFilesEnum walker(names);
    walker.enumerate();
}

void MissingFilesDialog::CollectMissingChannels() {
    _missingChannels.clear();
    QorMissingUVWEnum walker(_missingChannels);
    walker.enumerate();
}

bool MissingFilesDialog::Run() {
    CollectMissingFiles();
    CollectMissingChannels();
    if (_missingFiles.empty() && _missingChannels.empty()) return true;
    return DoModal() == 1;
}

void MissingFilesDialog::FillList() {
    HWND window = GetWindow();
    ListReset(window, 1056);
    // Nodes in scene order, so the list reads the same every time.
    std::vector<INode*> nodes;
    for (const auto& [node, channels] : _missingChannels) nodes.push_back(node);
    // The map iterates in no fixed order, so the nodes are sorted by name; the order among nodes
    // sharing a name is not fixed.
    std::sort(nodes.begin(), nodes.end(),
              [](INode* a, INode* b) { return std::string(a->GetName()) < std::string(b->GetName()); });
    for (INode* node : nodes) {
        const BitArray& channels = _missingChannels.at(node);
        for (int k = 0; k < kChannels; ++k)
            if (channels[k]) ListAddItem(window, 1056, formatLine(k == 0 ? 141 : 138, k, node->GetName()));
    }
    for (const std::string& file : _missingFiles) ListAddItem(window, 1056, file);
}

INT_PTR MissingFilesDialog::DlgProc(UINT message, WPARAM wParam, LPARAM) {
    HWND window = GetWindow();
    switch (message) {
    case WM_INITDIALOG:
        ShowDlgItem(window, 1060, _cancellable);
        EnableDlgItem(window, 1061, !_missingFiles.empty());
        FillList();
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1057: EndDialog(window, 1); return 1;
        case 1060: EndDialog(window, 0); return 1;
        case 1061: {
            EnableDialogWindow(window, false);
            const bool changed = RunLocateFilesDialog();
            EnableDialogWindow(window, true);
            if (changed) {
                // Meshes are not examined again here; FillList empties the list and writes the
                // stored channels along with the new files.
                CollectMissingFiles();
                FillList();
            }
            return 1;
        }
        default: return 0;
        }
    case WM_CLOSE: EndDialog(window, 0); return 1;
    default: return 0;
    }
}

} // namespace Xo
