// Photos as a phone or camera stores them, written for the orientation tests without the host's code:
// EXIF blocks built byte by byte in either byte order, JPEG files written by libjpeg with such a block as
// their APP1 marker, PNG files written by libpng with one as their eXIf chunk, and the EXIF definition of
// where each orientation code stands a stored pixel once the picture is shown upright.
#pragma once

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace kvtest {

using ExifBytes = std::vector<std::uint8_t>;

// The TIFF field types the blocks use.
constexpr std::uint16_t kTiffAscii = 2;
constexpr std::uint16_t kTiffShort = 3;
constexpr std::uint16_t kTiffLong = 4;
constexpr std::uint16_t kTiffRational = 5;
// The tags: the picture's maker, its orientation, its horizontal resolution and the pointer to the EXIF
// sub-directory.
constexpr std::uint16_t kTagMake = 0x010F;
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagExifDirectory = 0x8769;
// The bytes before the TIFF structure in a JPEG's APP1 marker.
inline const ExifBytes kExifPrefix{'E', 'x', 'i', 'f', 0, 0};

// Numbers in one byte order.
class TiffOrder {
public:
    explicit TiffOrder(bool bigEndian) : m_big(bigEndian) {}
    bool Big() const { return m_big; }
    ExifBytes U16(std::uint32_t value) const {
        const auto a = static_cast<std::uint8_t>(value), b = static_cast<std::uint8_t>(value >> 8);
        return m_big ? ExifBytes{b, a} : ExifBytes{a, b};
    }
    ExifBytes U32(std::uint32_t value) const {
        ExifBytes bytes(4);
        for (int i = 0; i < 4; ++i)
            bytes[m_big ? 3 - i : i] = static_cast<std::uint8_t>(value >> (8 * i));
        return bytes;
    }
    // A SHORT as a directory entry holds it: in the first two of its four value bytes.
    ExifBytes ShortValue(std::uint32_t value) const {
        ExifBytes bytes = U16(value);
        bytes.resize(4, 0);
        return bytes;
    }

private:
    bool m_big;
};

// One entry of the first directory: its value's bytes in the block's byte order, four or fewer held in
// the entry, more placed after the directory and pointed to.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    ExifBytes value;
};

inline void Append(ExifBytes& to, const ExifBytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A TIFF structure: the header, the first directory at offset 8 with the entries in the order given and
// the next directory's offset, then the values that do not fit their entries.
inline ExifBytes TiffBlock(const TiffOrder& order, const std::vector<TiffEntry>& entries,
                           std::uint32_t nextDirectory = 0) {
    ExifBytes block = order.Big() ? ExifBytes{'M', 'M', 0, 42} : ExifBytes{'I', 'I', 42, 0};
    Append(block, order.U32(8));
    Append(block, order.U16(static_cast<std::uint32_t>(entries.size())));
    std::uint32_t outside = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    ExifBytes values;
    for (const TiffEntry& entry : entries) {
        Append(block, order.U16(entry.tag));
        Append(block, order.U16(entry.type));
        Append(block, order.U32(entry.count));
        if (entry.value.size() <= 4) {
            ExifBytes inPlace = entry.value;
            inPlace.resize(4, 0);
            Append(block, inPlace);
        } else {
            Append(block, order.U32(outside + static_cast<std::uint32_t>(values.size())));
            Append(values, entry.value);
            // Values start on even offsets.
            if (values.size() % 2)
                values.push_back(0);
        }
    }
    Append(block, order.U32(nextDirectory));
    Append(block, values);
    return block;
}

// The first directory as a camera writes it: its maker, the orientation (none for code 0), the resolution
// and a pointer to an EXIF sub-directory of one entry placed after the values.
inline ExifBytes CameraTiff(int code, bool bigEndian) {
    const TiffOrder order(bigEndian);
    ExifBytes resolution = order.U32(72);
    Append(resolution, order.U32(1));
    std::vector<TiffEntry> entries{{kTagMake, kTiffAscii, 7, {'K', 'o', 'r', 'v', 'e', 'l', 0}}};
    if (code != 0)
        entries.push_back(
            {kTagOrientation, kTiffShort, 1, order.ShortValue(static_cast<std::uint32_t>(code))});
    entries.push_back({kTagXResolution, kTiffRational, 1, resolution});
    // The sub-directory's offset: after the header, the directory (with this entry) and the 8 + 8 bytes of
    // the two values placed after it.
    const std::uint32_t subDirectory = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size() + 1) + 4 + 16;
    entries.push_back({kTagExifDirectory, kTiffLong, 1, order.U32(subDirectory)});
    ExifBytes block = TiffBlock(order, entries);
    // The sub-directory: the exposure time, 1/125.
    Append(block, order.U16(1));
    Append(block, order.U16(0x829A));
    Append(block, order.U16(kTiffRational));
    Append(block, order.U32(1));
    Append(block, order.U32(subDirectory + 2 + 12 + 4));
    Append(block, order.U32(0));
    Append(block, order.U32(1));
    Append(block, order.U32(125));
    return block;
}

// The APP1 marker's contents of a camera's JPEG file.
inline ExifBytes CameraExif(int code, bool bigEndian) {
    ExifBytes block = kExifPrefix;
    Append(block, CameraTiff(code, bigEndian));
    return block;
}

// Where the stored pixel (x, y) of a w x h picture stands once the picture is shown as the code says,
// worked out from the definition of each code's row 0 and column 0.
struct ExifPoint {
    long x, y;
    bool operator==(const ExifPoint&) const = default;
};
inline bool ExifTurnsSideways(int code) {
    return code >= 5 && code <= 8;
}
inline ExifPoint ExifShownAt(int code, ExifPoint p, long w, long h) {
    switch (code) {
    case 2: // row 0 the top, column 0 the right-hand side
        return {w - 1 - p.x, p.y};
    case 3: // row 0 the bottom, column 0 the right-hand side
        return {w - 1 - p.x, h - 1 - p.y};
    case 4: // row 0 the bottom, column 0 the left-hand side
        return {p.x, h - 1 - p.y};
    case 5: // row 0 the left-hand side, column 0 the top
        return {p.y, p.x};
    case 6: // row 0 the right-hand side, column 0 the top
        return {h - 1 - p.y, p.x};
    case 7: // row 0 the right-hand side, column 0 the bottom
        return {h - 1 - p.y, w - 1 - p.x};
    case 8: // row 0 the left-hand side, column 0 the bottom
        return {p.y, w - 1 - p.x};
    default: // as stored
        return p;
    }
}

// An upright picture of four colours (top left, top right, bottom left, bottom right, as {r, g, b}), and
// the RGB samples that a camera stores for it with the code: each stored pixel has the colour of the
// place the code shows it at.
using Rgb = std::array<int, 3>;
struct StoredPhoto {
    long width = 0; // the stored picture's size: the upright one's, sides exchanged for codes 5-8
    long height = 0;
    std::vector<std::uint8_t> rgb;
};
inline StoredPhoto StoreQuadrants(long uprightWidth, long uprightHeight, const std::array<Rgb, 4>& colours,
                                  int code) {
    StoredPhoto stored;
    stored.width = ExifTurnsSideways(code) ? uprightHeight : uprightWidth;
    stored.height = ExifTurnsSideways(code) ? uprightWidth : uprightHeight;
    stored.rgb.reserve(static_cast<std::size_t>(stored.width) * stored.height * 3);
    for (long y = 0; y < stored.height; ++y)
        for (long x = 0; x < stored.width; ++x) {
            const ExifPoint shown = ExifShownAt(code, {x, y}, stored.width, stored.height);
            const Rgb& colour =
                colours[(shown.y >= uprightHeight / 2 ? 2 : 0) + (shown.x >= uprightWidth / 2 ? 1 : 0)];
            for (int c = 0; c < 3; ++c)
                stored.rgb.push_back(static_cast<std::uint8_t>(colour[c]));
        }
    return stored;
}

// libjpeg's errors end the write or read instead of the process.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    static void Exit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
};

// A baseline JPEG of the RGB samples written by libjpeg, with the APP1 marker's contents when given;
// without JFIF, the APP1 marker comes first, as cameras write it. Empty when libjpeg fails.
inline ExifBytes WriteJpeg(const StoredPhoto& photo, const ExifBytes& app1, bool jfif = false,
                           int quality = 92) {
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &JpegFailure::Exit;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(photo.width);
    info.image_height = static_cast<JDIMENSION>(photo.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = jfif ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    if (!app1.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(photo.rgb.data() +
                                            static_cast<std::size_t>(info.next_scanline) * photo.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    ExifBytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// A JPEG decoded by libjpeg into RGB samples as stored, with whether it has an APP1 marker that begins
// as an EXIF block; a width of 0 when it does not decode.
struct ReadJpeg {
    long width = 0;
    long height = 0;
    std::vector<std::uint8_t> rgb;
    bool exif = false;
    Rgb At(long x, long y) const {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};
inline ReadJpeg DecodeJpeg(const std::string& bytes) {
    ReadJpeg read;
    jpeg_decompress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &JpegFailure::Exit;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return ReadJpeg{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
        read.exif = read.exif || (marker->data_length >= kExifPrefix.size() &&
                                  std::equal(kExifPrefix.begin(), kExifPrefix.end(), marker->data));
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    read.width = info.output_width;
    read.height = info.output_height;
    read.rgb.resize(static_cast<std::size_t>(read.width) * read.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = read.rgb.data() + static_cast<std::size_t>(info.output_scanline) * read.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return read;
}

// An 8-bit RGB PNG of the samples written by libpng, with the TIFF structure as its eXIf chunk when
// given; empty when libpng fails.
inline ExifBytes WritePng(const StoredPhoto& photo, const ExifBytes& tiff) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    ExifBytes out;
    ExifBytes exif = tiff;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* to = static_cast<ExifBytes*>(png_get_io_ptr(p));
            to->insert(to->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(photo.width), static_cast<png_uint_32>(photo.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!exif.empty())
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    png_write_info(png, info);
    for (long y = 0; y < photo.height; ++y)
        png_write_row(png, photo.rgb.data() + static_cast<std::size_t>(y) * photo.width * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace kvtest
