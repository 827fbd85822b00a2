#pragma once
// The host application's edition id. Classes may hide themselves from the
// creation lists of some editions; this host is the full edition (0).

int GetAppID();
// For tests: the edition the host reports (0 restores the full edition).
void SetAppIDForTesting(int id);
