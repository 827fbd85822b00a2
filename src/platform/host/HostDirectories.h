// The host core's directory query: the folder the host keeps for a purpose,
// by numeric code. Nothing is known until the embedding application (or a
// test) sets it.
#pragma once

#include <string>

// Code of the plug-in configuration directory.
inline constexpr int HOST_DIR_PLUGIN_CONFIG = 9;

// The directory of that code, or "" when none is set. Safe from any thread.
std::string GetHostDirectory(int code);
void SetHostDirectory(int code, std::string path);
void ClearHostDirectories();
