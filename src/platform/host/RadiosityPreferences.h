#pragma once

// The host's "RadiosityPreferences" boolean preferences, by number. All
// start false. Preference 5: save the converted scene geometry with the
// solution even when the meshing settings would not keep it.

bool GetRadiosityPreference(int index);
void SetRadiosityPreference(int index, bool on);

inline constexpr int RADIOSITY_PREF_SAVE_SCENE_GEOMETRY = 5;
