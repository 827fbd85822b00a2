// Machine-wide tuning values from the private settings file
// "TavrinRadiosity.ini" in the host's plug-in configuration directory.
// Nothing here writes the file; a missing file, section or key, or an invalid
// value, gives the default. Every getter reads the file afresh, except the
// "IgnoreLightChanges" flag, which is read once at load.
#pragma once

#include <string>

// Full path of the settings file: the host's plug-in configuration directory
// without its trailing separators, one '/' and the file name. Built on the
// first call that finds the directory known and kept from then on; "" (so
// every getter gives its default) while the host reports no directory.
std::string GetPluginIniPath();
// Forgets the built path so the next call rebuilds it (for tests).
void ResetPluginIniPath();

// "Radiosity" / "ShootingWeight": the number when it lies in [0, 1], else 0.5.
float GetShootingWeight();

// "PhotometricWebs" / "SplitHorz", "SplitVert", "MinimumSamples": the value,
// or 4, 4 and 5 when missing or below 1.
int GetWebSplitHorz();
int GetWebSplitVert();
int GetWebMinimumSamples();

// "Radiosity" / "IgnoreLightChanges": read once by LoadIgnoreLightChanges
// (at library load); GetIgnoreLightChanges answers the value read then
// (false before).
void LoadIgnoreLightChanges();
bool GetIgnoreLightChanges();

// "Radiosity" / "MultiThread": non-zero (default 1) means one engine worker
// per processor.
bool ReadMultiThreadSetting();

// "Radiosity" / "ShareMeshes": the text converted to a number without any
// range check (text that is not a number gives 0); 1.5 when empty or missing.
float ReadShareMeshesSetting();
