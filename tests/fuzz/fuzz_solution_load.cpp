// The solution's chunk reader: the entry point lives beside the persistence
// tests, which feed it a saved file and its damaged forms too.
#include "dll/tov/persistence/SolutionLoadFuzz.cpp"
