// The host's enumeration of the files a scene element uses, and its own
// dialog for locating missing files.
#pragma once

#include <functional>

class INode;

class NameEnumCallback {
public:
    virtual ~NameEnumCallback() = default;
    virtual void RecordName(const char* name) = 0;
};

// Enumeration flags: only files the host cannot find.
inline constexpr int FILE_ENUM_MISSING_ONLY = 0x100;

// The files of a node's object and material: photometric web files of
// lights, and the file names maps report (SetMapFileName). With
// FILE_ENUM_MISSING_ONLY only names the bitmap manager cannot resolve.
void EnumNodeAuxFiles(INode* node, NameEnumCallback& callback, int flags);
// Files registered for a map or material (address as its key).
void SetAuxFileName(const void* owner, const char* name);

// The host's dialog for locating files: whether anything changed. The
// answer comes from the hook (none: nothing changes).
void SetLocateFilesHook(std::function<bool()> hook);
bool RunLocateFilesDialog();
