/*
 * Checks the buffer size, then has libpng write the whole image in one call and passes on its
 * message on failure.
 */
#include "platform/host/PngWriter.h"

#include <cstring>

#include <png.h>

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string& error)
{
    // Widening to size_t keeps the product out of int; a 2 x 2 image needs exactly 12 bytes.
    if (width <= 0 || height <= 0 || rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
        error = "the image is not " + std::to_string(width) + " x " + std::to_string(height) + " RGB pixels";
        return false;
    }
    png_image image;
    // libpng expects every field it is not given to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), png_int_32(width) * 3, nullptr)) {
        error = image.message[0] ? image.message : "cannot write the file";
        png_image_free(&image);
        return false;
    }
    return true;
}
