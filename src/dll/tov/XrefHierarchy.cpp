/*
 * Records which externally referenced scene files hold nodes of the solution, so that a saved
 * solution can find those nodes again. Saving runs Build, then Save, and only then IndexOfNode,
 * because Save hands out the final indices. Loading runs Load, then ResolveNodes, which matches
 * the entries against the open scene, then FindNodeByName. Entries are written parent first, and
 * both Load and ResolveNodes depend on that order.
 */
#include "dll/tov/XrefHierarchy.h"

#include <strings.h>

#include <vector>

#include "base/ExBase.h"
#include "dll/tov/RadiosityPostLoad.h"
#include "dll/tov/RadiositySolution.h"
#include "dll/tov/core/radiosity/distributions/DiPersistence.h"
#include "dll/tov/core/radiosity/scene/SdNodeRecords.h"
#include "dll/tov/support/IOError.h"
#include "platform/host/INode.h"
#include "platform/host/XrefScenes.h"

namespace Xo {

namespace {

[[noreturn]] void badData() { throwIOError(IO_ERROR); }

// The smallest saved entry: its container, the parent record and an empty name.
constexpr ULONGLONG kMinEntryBytes = 3 * 6 + 8 + 1;

} // namespace

INode* LoadedXrefTable::findNodeByName(std::uint32_t entry, const LiString& name) const {
    return XrefHierarchy::FindNodeByName(*this, entry, name.str());
}

XrefHierarchy::XrefHierarchy(const RadiositySolution& solution, ISave* save, INode* sceneRoot)
    : _solution(solution), _save(save) {
    _root.xrefRoot = sceneRoot;
    _root.xrefNumber = 0;
    // Top-level entries store this -1 as their parent, which ResolveNodes reads as the scene root.
    _root.index = -1;
}

XrefHierarchy::~XrefHierarchy() {
    // Long sibling chains are unlinked one by one rather than recursively.
    std::vector<std::unique_ptr<TreeNode>> pending;
    if (_root.firstChild) pending.push_back(std::move(_root.firstChild));
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->firstChild) pending.push_back(std::move(node->firstChild));
        if (node->nextSibling) pending.push_back(std::move(node->nextSibling));
    }
}

bool XrefHierarchy::Build() {
    _count = 0;
    _nodeMap.clear();
    if (!_root.xrefRoot) return false;
    BuildChildren(_root);
    return _count > 0;
}

// Works depth first and returns whether a file was kept. A file stays when it holds a recorded
// node itself or when one nested in it does, since the nested entry needs its parent to be found
// again.
bool XrefHierarchy::BuildChildren(TreeNode& parent) {
    bool keptAny = false;
    const int n = GetXRefFileCount(parent.xrefRoot);
    for (int i = 0; i < n; ++i) {
        INode* tree = GetXRefTree(parent.xrefRoot, i);
        if (!tree) continue;
        auto node = std::make_unique<TreeNode>();
        node->parent = &parent;
        node->xrefRoot = tree;
        node->xrefNumber = i;
        // A placeholder until SaveChildren numbers the node.
        node->index = 0;
        bool indexed = false;
        for (int c = 0; c < tree->NumberOfChildren(); ++c) {
            INode* child = tree->GetChildNode(c);
            if (_solution._objectRecords.count(child) || _solution._lightRecords.count(child)) {
                // The raw pointer stays good because a file with an indexed child is always kept
                // below; a discarded one has put nothing in the map.
                _nodeMap[child] = node.get();
                indexed = true;
            }
        }
        const bool nested = BuildChildren(*node);
        if (!indexed && !nested) continue;
        ++_count;
        // Prepending reverses the siblings: files 0, 1, 2 end up as 2, 1, 0. This is harmless
        // because each entry saves its own xrefNumber.
        node->nextSibling = std::move(parent.firstChild);
        parent.firstChild = std::move(node);
        keptAny = true;
    }
    return keptAny;
}

IOResult XrefHierarchy::Save() {
    _runningIndex = 0;
    try {
        {
            DiSaveChunk chunk(_save, XrefChunk::Count);
            diWriteValue(_save, _count);
        }
        return SaveChildren(_root);
    } catch (const IOErrorEx& e) {
        // An exception with code 0 becomes IO_ERROR, so that a failure can't pass for success.
        return e.getCode() ? IOResult(e.getCode()) : IO_ERROR;
    }
}

IOResult XrefHierarchy::SaveChildren(const TreeNode& parent) {
    for (TreeNode* child = parent.firstChild.get(); child; child = child->nextSibling.get()) {
        // Numbers in preorder, so a parent's index is always below its children's. With files A
        // (holding B) and C, the reversed list gives C 0, A 1 and B 2, and B stores parent 1.
        child->index = _runningIndex++;
        if (!(child->index < _count))
            Assertions::throwAssertionFailed("xrefhierarchy", __LINE__, "_index < _count");
        {
            // This scope ends before the recursion, so a child's entry follows its parent's chunk
            // instead of nesting inside it.
            DiSaveChunk entry(_save, XrefChunk::Entry);
            {
                DiSaveChunk chunk(_save, XrefChunk::Parent);
                SdRecordWriter w;
                w.put(parent.index).put(child->xrefNumber);
                w.write(_save);
            }
            DiSaveChunk chunk(_save, XrefChunk::Name);
            const std::string name = GetXRefFileName(parent.xrefRoot, child->xrefNumber);
            const IOResult r = _save->WriteCString(name.c_str());
            if (r != IO_OK) return r;
        }
        const IOResult r = SaveChildren(*child);
        if (r != IO_OK) return r;
    }
    return IO_OK;
}

std::int32_t XrefHierarchy::IndexOfNode(INode* node) const {
    auto it = _nodeMap.find(node);
    return it == _nodeMap.end() ? -1 : it->second->index;
}

void XrefHierarchy::Load(LoadedXrefTable& table, ILoad* load) {
    // Taken before a sub-chunk is opened: at this point the current chunk is the whole table.
    const ULONGLONG tableLength = load->CurChunkLength();
    table.entries.clear();
    std::int32_t count = -1;
    while (diOpenNextChunk(load)) {
        DiLoadChunk chunk(load);
        if (chunk.id() == XrefChunk::Count) {
            if (count >= 0) badData();
            std::int32_t n = 0;
            sdReadRecord(load, &n, 4);
            // Bounds the count by what the table could hold before memory is reserved: the
            // smallest entry takes 27 bytes, so a table of 270 bytes may claim at most 10.
            if (n < 0 || ULONGLONG(n) > tableLength / kMinEntryBytes) badData();
            count = n;
            table.entries.reserve(std::size_t(n));
        } else if (chunk.id() == XrefChunk::Entry) {
            // The count must precede the entries, and an entry beyond it is an error.
            if (count < 0 || table.entries.size() >= std::size_t(count)) badData();
            LoadedXrefTable::Entry entry;
            const std::int32_t index = std::int32_t(table.entries.size());
            while (diOpenNextChunk(load)) {
                DiLoadChunk sub(load);
                if (sub.id() == XrefChunk::Parent) {
                    SdRecordReader r(load, 8);
                    entry.parent = r.get<std::int32_t>();
                    entry.xrefNumber = r.get<std::int32_t>();
                    // An entry's parent stands before it.
                    if (entry.parent < -1 || entry.parent >= index || entry.xrefNumber < 0) badData();
                } else if (sub.id() == XrefChunk::Name) {
                    char* text = nullptr;
                    const IOResult r = load->ReadCStringChunk(&text);
                    if (r != IO_OK && r != IO_END) throwIOError(std::uint32_t(r));
                    if (!text) badData();
                    entry.name = text;
                }
                sub.close();
            }
            table.entries.push_back(std::move(entry));
        }
        chunk.close();
    }
}

void XrefHierarchy::ResolveNodes(LoadedXrefTable& table, INode* sceneRoot) {
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        LoadedXrefTable::Entry& entry = table.entries[i];
        // Old results are cleared first, so the table can be resolved again after the scene has
        // changed.
        entry.root = nullptr;
        entry.nodes.clear();
        // The parent's root is already settled, as its entry stands earlier; if it stayed null,
        // everything nested below stays null too.
        INode* parent = entry.parent < 0 ? sceneRoot : table.entries[std::size_t(entry.parent)].root;
        if (!parent || !IsSceneRootNode(parent)) continue;
        if (entry.xrefNumber < 0 || entry.xrefNumber >= GetXRefFileCount(parent)) continue;
        const std::string name = GetXRefFileName(parent, entry.xrefNumber);
        // Position and name must both agree, ignoring case. A file that was moved or replaced
        // leaves the entry unresolved rather than bound to the wrong tree.
        if (strcasecmp(name.c_str(), entry.name.c_str()) != 0) continue;
        entry.root = GetXRefTree(parent, entry.xrefNumber);
    }
    for (LoadedXrefTable::Entry& entry : table.entries) {
        if (!entry.root) continue;
        // Collects descendants at every depth with an explicit stack, so a deep tree does not use
        // up the call stack.
        std::vector<INode*> pending{entry.root};
        while (!pending.empty()) {
            INode* node = pending.back();
            pending.pop_back();
            for (int c = 0; c < node->NumberOfChildren(); ++c) {
                INode* child = node->GetChildNode(c);
                auto [it, inserted] = entry.nodes.emplace(child->GetName(), child);
                if (!inserted) it->second = nullptr;  // a name two nodes hold names neither
                pending.push_back(child);
            }
        }
    }
}

INode* XrefHierarchy::FindNodeByName(const LoadedXrefTable& table, std::uint32_t entry, const std::string& name) {
    // Also catches an index of -1 converted to unsigned, which becomes 4294967295.
    if (entry >= table.entries.size()) return nullptr;
    const auto& nodes = table.entries[entry].nodes;
    auto it = nodes.find(name);
    // Null means either an unknown name or one shared by several nodes.
    return it == nodes.end() ? nullptr : it->second;
}

} // namespace Xo
