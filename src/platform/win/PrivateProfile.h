// Readers of Windows profile files ("[section]" headers and "key=value"
// lines), with the behaviour callers of the Windows functions rely on:
// - section and key names compare ignoring ASCII letter case;
// - blanks around names and values are ignored, and one pair of matching
//   quotes (' or ") around a whole value is removed;
// - lines starting with ';' are comments; lines without '=' are ignored;
// - when a section name occurs more than once, only its first occurrence
//   is searched; within it the first line of the key wins;
// - a missing file, section or key gives the caller's default.
// The file is only ever opened for reading; anything but a regular file
// (directory, pipe, device) reads as missing. At most the first 4 MiB of a
// file are read.
#pragma once

#include <cstdint>

// Integer value of a key: a leading decimal number with optional sign, as
// an unsigned 32-bit value (negative numbers arrive two's complement; cast to
// int to read them). Digits beyond 32 bits wrap. A value that does not start
// with a number gives 0; a missing key or an empty value gives defaultValue.
unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                                   const char* path);

// Text value of a key copied into buffer: at most size - 1 characters, always
// terminated when size > 0. A missing key copies defaultValue (null reads as
// "") without its trailing blanks. Returns the number of characters copied,
// without the terminator. A null section or key (the Windows name
// enumerations) is not supported here and copies "".
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer,
                                       std::uint32_t size, const char* path);
