/*
 * Encodes pictures as PNG in memory with libpng and writes the file only once the encoding is
 * complete. write_png widens 16-bit pixels to RGB triples and passes them to write_png_rgb, which
 * does the encoding. libpng hands its output to append_png_bytes and reports a fatal error through
 * on_png_error, which jumps back to the setjmp in write_png_rgb.
 */
#include "png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/picture.h"
#include "volarion/files.h"

namespace volarion::run {

namespace {

// Owns the libpng structures, so each return of write_png_rgb frees them, also when only png was
// created.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string bytes;  // the encoded file, written out once complete
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<PngWriter*>(png_get_io_ptr(png))->bytes.append(reinterpret_cast<const char*>(data), size);
}

// The bytes stay in memory, so there is nothing to flush. Given a null function, libpng would fall
// back to its own, which expects a FILE.
void flush_nothing(png_structp) {}

// libpng requires that its error handler does not return. The message is saved first, as the jump
// carries only the number 1.
void on_png_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error) *error = message;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::vector<uint16_t>& pixels,
               std::string& error) {
    // Widening to size_t before multiplying keeps the product from overflowing int.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        error = path + ": picture has the wrong size";
        return false;
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The machine's 4-bit channels at 8 bits: 0 is 0, 15 is 255.
        rgb[3 * i] = host::red8(pixels[i]);
        rgb[3 * i + 1] = host::green8(pixels[i]);
        rgb[3 * i + 2] = host::blue8(pixels[i]);
    }
    return write_png_rgb(path, width, height, rgb, error);
}

bool write_png_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   std::string& error) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * 3 * static_cast<size_t>(height)) {
        error = path + ": picture has the wrong size";
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    // libpng wants non-const row pointers, though writing only reads the rows.
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * width * 3]);

    PngWriter w;
    std::string png_error;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_error, on_png_error, on_png_warning);
    if (!w.png) {
        error = path + ": cannot start the PNG encoder";
        return false;
    }
    w.info = png_create_info_struct(w.png);
    if (!w.info) {
        error = path + ": cannot start the PNG encoder";
        return false;
    }
    // setjmp gives 0 at first and 1 after an error. The objects with destructors are built above
    // it, so the jump skips none of them.
    if (setjmp(png_jmpbuf(w.png))) {
        error = path + ": " + (png_error.empty() ? "PNG encoding failed" : png_error);
        return false;
    }
    png_set_write_fn(w.png, &w, append_png_bytes, flush_nothing);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    // Through a temporary file: a full disk leaves no partial picture.
    return replace_file(path, w.bytes, error);
}

}  // namespace volarion::run
