// The xref-file tree of a scene being saved. Nodes of xref files are not
// saved with the scene, so the solution names them by their xref file (an
// index into the table written here, depth-first pre-order) and their name.
// Only xref files that hold a node with a record, or nest one that does,
// enter the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dll/tov/core/radiosity/rf/RfEngine.h"
#include "platform/host/ILoad.h"
#include "platform/host/ISave.h"

class INode;

namespace Xo {

class LoadedXrefTable;
class RadiositySolution;

namespace XrefChunk {
inline constexpr USHORT Count = 0xD51A;
inline constexpr USHORT Entry = 0xD51B;
inline constexpr USHORT Parent = 0xD51C;
inline constexpr USHORT Name = 0xD51D;
inline constexpr USHORT Table = 0xD51E;
} // namespace XrefChunk

class XrefHierarchy : public RfXrefIndex {
public:
    XrefHierarchy(const RadiositySolution& solution, ISave* save, INode* sceneRoot);
    ~XrefHierarchy() override;
    XrefHierarchy(const XrefHierarchy&) = delete;
    XrefHierarchy& operator=(const XrefHierarchy&) = delete;

    // Builds the tree from the scene root; whether any xref file holds a
    // node with a record.
    bool Build();
    std::int32_t GetCount() const { return _count; }
    // Writes 0xD51A and the entries at the current level; the host result.
    IOResult Save();
    // Index of the xref file whose scene holds node at its top level, or -1.
    std::int32_t IndexOfNode(INode* node) const;
    std::int32_t getXrefRecordIndex(INode* node) const override { return IndexOfNode(node); }

    // Reads the chunks of one 0xD51E (opened by the caller) into table;
    // parent indices must lie below their entry and the count must fit the
    // chunk. Failures throw Xo::IOErrorEx.
    static void Load(LoadedXrefTable& table, ILoad* load);
    // Matches the entries against the scene below sceneRoot and fills their
    // name tables.
    static void ResolveNodes(LoadedXrefTable& table, INode* sceneRoot);
    static INode* FindNodeByName(const LoadedXrefTable& table, std::uint32_t entry, const std::string& name);

private:
    struct TreeNode {
        TreeNode* parent = nullptr;
        std::unique_ptr<TreeNode> nextSibling;
        std::unique_ptr<TreeNode> firstChild;
        INode* xrefRoot = nullptr;
        std::int32_t xrefNumber = 0;
        std::int32_t index = -1;
    };

    bool BuildChildren(TreeNode& parent);
    IOResult SaveChildren(const TreeNode& parent);

    const RadiositySolution& _solution;
    ISave* _save;
    TreeNode _root;
    std::unordered_map<INode*, TreeNode*> _nodeMap;
    std::int32_t _runningIndex = 0;
    std::int32_t _count = 0;
};

} // namespace Xo
