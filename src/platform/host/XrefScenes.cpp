/*
 * Keeps each root's xref files in a process-wide table, with a second map marking the roots of
 * xref trees. Both maps change together under one mutex. The table owns the trees, so a pointer
 * handed out lasts only until its file is removed or cleared.
 */
#include "platform/host/XrefScenes.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/host/INode.h"

namespace {

struct XrefFile {
    std::string name;
    std::unique_ptr<INode> tree;
};

struct XrefTable {
    std::mutex lock;
    std::unordered_map<const INode*, std::vector<XrefFile>> files;
    std::unordered_map<const INode*, bool> xrefRoots;
};

XrefTable& table() {
    static XrefTable* t = new XrefTable;  // outlives every static node
    return *t;
}

} // namespace

bool IsSceneRootNode(const INode* node) {
    if (!node) return false;
    // A root the node itself knows about needs no lock; the table is asked only about xref roots.
    if (node->IsRootNode()) return true;
    XrefTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.xrefRoots.count(node) != 0;
}

int GetXRefFileCount(const INode* root) {
    XrefTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.files.find(root);
    return it == t.files.end() ? 0 : int(it->second.size());
}

std::string GetXRefFileName(const INode* root, int i) {
    XrefTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.files.find(root);
    if (it == t.files.end() || i < 0 || i >= int(it->second.size())) return {};
    return it->second[std::size_t(i)].name;
}

INode* GetXRefTree(const INode* root, int i) {
    XrefTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.files.find(root);
    if (it == t.files.end() || i < 0 || i >= int(it->second.size())) return nullptr;
    return it->second[std::size_t(i)].tree.get();
}

INode* AddXRefFile(INode* root, const std::string& fileName, std::unique_ptr<INode> tree) {
    if (!root || !tree) return nullptr;
    XrefTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Taken before the move below empties tree.
    INode* node = tree.get();
    t.xrefRoots[node] = true;
    t.files[root].push_back(XrefFile{fileName, std::move(tree)});
    return node;
}

void RemoveXRefFile(INode* root, int i) {
    // Declared outside the locked block, so the nodes are destroyed after the mutex is released.
    std::unique_ptr<INode> tree;
    {
        XrefTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.files.find(root);
        if (it == t.files.end() || i < 0 || i >= int(it->second.size())) return;
        tree = std::move(it->second[std::size_t(i)].tree);
        it->second.erase(it->second.begin() + i);
        t.xrefRoots.erase(tree.get());
    }
    // The removed root may list files of its own under its address, so they go while the node
    // still exists.
    ClearXRefFiles(tree.get());
}

void ClearXRefFiles(INode* root) {
    std::vector<XrefFile> files;
    {
        XrefTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.files.find(root);
        if (it == t.files.end()) return;
        // Moved out so that the recursion below runs unlocked; each call takes the non-recursive
        // mutex again. It ends at roots without a list.
        files = std::move(it->second);
        t.files.erase(it);
        for (XrefFile& f : files) t.xrefRoots.erase(f.tree.get());
    }
    for (XrefFile& f : files) ClearXRefFiles(f.tree.get());
}
