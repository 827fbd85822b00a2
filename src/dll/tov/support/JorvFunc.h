// The optional function table of the host's sister edition. When both of its
// exports are found in the host core library at load, host materials are
// brought up to date at time 0 before their colours are read, and objects may
// be evaluated at time 0. They are exported only under their 32-bit decorated
// names, so a 64-bit host core never has them and the table stays empty.
#pragma once

#include <span>

// One named export of a library.
struct ExportedSymbol {
    const char* name;
    void* address;
};

inline constexpr const char* JORV_IS_SUBOBJ_ANIM_ENABLED_NAME =
    "?IsSubObjAnimEnabled@JORVFunc@@QAE_NKVClass_ID@@PAVAnimatable@@@Z";
inline constexpr const char* JORV_FUNC_OBJECT_NAME = "?gJORVFunc@@3VJORVFunc@@A";

// True when the sister edition's table object was found.
bool HasJORVFunc();

// The two addresses found by the last look-up (null when not found).
void* GetJORVIsSubObjAnimEnabled();
void* GetJORVFuncObject();

// Looks the table up in the host core library's exports: first the member
// function, and only when that was found, the object. Replaces the result of
// any earlier look-up.
void LookUpJORVFunc();
// The same over a given export table; lets tests reach the branches that a
// 64-bit host core never takes. Nothing is ever loaded.
void LookUpJORVFunc(std::span<const ExportedSymbol> coreExports);
