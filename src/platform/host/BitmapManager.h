// The host's bitmap manager as far as file look-up goes: the user's list of
// map directories and the resolution of a file name against it.
#pragma once

#include <string>
#include <vector>

// Names one bitmap (or other map) file.
class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(const char* name) { SetName(name); }

    const char* Name() const { return _name.c_str(); }
    void SetName(const char* name) { _name = name ? name : ""; }

private:
    std::string _name;
};

// The map directories in search order. Safe to call from any thread.
int BMMGetMapDirCount();
// Directory i, or "" when i is out of range.
std::string BMMGetMapDir(int i);
std::vector<std::string> BMMGetMapDirs();
void BMMSetMapDirs(std::vector<std::string> dirs);

// True when the named file exists as given, or when its base name (the text
// after the last '/' or '\') exists as a regular file in one of the map
// directories; the first such directory in order wins and its full name is
// stored in the info. The name is left unchanged when nothing is found.
// Only the base name is looked for, so the search never leaves the map
// directories.
bool BMMGetFullFilename(BitmapInfo* info);
