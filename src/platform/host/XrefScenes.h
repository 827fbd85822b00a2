#pragma once

// Xref files of the stand-in host: a scene root (the host scene's root or
// the root of an xref scene) lists the scene files it references, each with
// its file name and its own tree of nodes, whose root may list further xref
// files. The nodes of an xref scene are not saved with the referencing file.
//
// The list lives beside the nodes (keyed by root node), so that nodes stay as
// they are; a root that is destroyed must have its list cleared first.

#include <memory>
#include <string>

class INode;

// Whether node is the root of a scene (the host scene or an xref scene).
bool IsSceneRootNode(const INode* node);
int GetXRefFileCount(const INode* root);
// Name of xref file i of root; empty outside the list.
std::string GetXRefFileName(const INode* root, int i);
// Root node of xref file i's tree; null outside the list.
INode* GetXRefTree(const INode* root, int i);

// Appends an xref file to root's list; the root owns the tree. Answers the
// tree's root.
INode* AddXRefFile(INode* root, const std::string& fileName, std::unique_ptr<INode> tree);
// Removes xref file i (later files move down by one).
void RemoveXRefFile(INode* root, int i);
// Drops root's list (and, recursively, the trees it owns).
void ClearXRefFiles(INode* root);
