#pragma once
// Writes 8-bit RGB images as PNG files (libpng).

#include <cstdint>
#include <string>
#include <vector>

// rgb holds width x height pixels, three bytes each, rows from the top.
// False, with the reason in error, when the sizes do not match or the file
// cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error);
