// The effect object's chunk reader: the entry point lives beside the effect
// tests, which feed it a saved effect and its damaged forms too.
#include "dll/tov/effect/EffectLoadFuzz.cpp"
