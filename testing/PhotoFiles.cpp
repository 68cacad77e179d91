#include "PhotoFiles.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

namespace kvtest {
namespace {

constexpr int kPaletteSize = 256;
constexpr std::uint32_t kWideStep = 257; // 65535 / 255

// libjpeg's errors end the write or read instead of the process.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    static void Exit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
};

// A JPEG written by libjpeg, each row asked of rowAt; the profile, when given, in APP2 markers.
template <class RowAt>
FileBytes CompressJpeg(long width, long height, int quality, const FileBytes& icc, bool progressive,
                       RowAt rowAt) {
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
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (!icc.empty())
        jpeg_write_icc_profile(&info, icc.data(), static_cast<unsigned>(icc.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowAt(static_cast<long>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    FileBytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// The samples of one row of the picture in the PNG kind.
std::vector<std::uint8_t> PngRow(const RgbaPicture& picture, long y, PngKind kind,
                                 const std::map<std::uint32_t, int>& palette) {
    std::vector<std::uint8_t> row;
    for (long x = 0; x < picture.width; ++x) {
        const Rgba& p = picture.At(x, y);
        switch (kind) {
        case PngKind::kRgba8:
            row.insert(row.end(), {p.r, p.g, p.b, p.a});
            break;
        case PngKind::kRgba16:
            for (std::uint8_t sample : {p.r, p.g, p.b, p.a}) {
                const std::uint32_t wide = sample * kWideStep;
                row.push_back(static_cast<std::uint8_t>(wide >> 8));
                row.push_back(static_cast<std::uint8_t>(wide));
            }
            break;
        case PngKind::kGreyAlpha8:
            row.insert(row.end(), {p.r, p.a});
            break;
        case PngKind::kPalette:
            row.push_back(static_cast<std::uint8_t>(
                palette.at(static_cast<std::uint32_t>(p.r) << 24 | p.g << 16 | p.b << 8 | p.a)));
            break;
        }
    }
    return row;
}

cmsHPROFILE MakeDisplayP3() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The sRGB curve: ((v + 0.055) / 1.055)^2.4 above 0.04045, v / 12.92 below.
    const cmsFloat64Number curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, 4, curve);
    cmsToneCurve* curves[3] = {tone, tone, tone};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(tone);
    return profile;
}

FileBytes Saved(cmsHPROFILE profile) {
    FileBytes bytes;
    cmsUInt32Number size = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

double SrgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double LinearToSrgbValue(double v) {
    v = std::min(1.0, std::max(0.0, v));
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

void AppendBig32(FileBytes& to, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendChunk(FileBytes& to, const char* type, const FileBytes& data) {
    AppendBig32(to, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = to.size();
    to.insert(to.end(), type, type + 4);
    to.insert(to.end(), data.begin(), data.end());
    AppendBig32(
        to, static_cast<std::uint32_t>(crc32(0, to.data() + start, static_cast<uInt>(to.size() - start))));
}

} // namespace

RgbaPicture TransparentQuarters(long width, long height, bool grey) {
    static const Rgba kQuarters[4] = {
        {10, 200, 30, 0}, {255, 255, 255, 128}, {200, 30, 30, 128}, {40, 90, 160, 255}};
    RgbaPicture picture{width, height, {}};
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            Rgba c = kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            if (grey)
                c.g = c.b = c.r;
            picture.pixels.push_back(c);
        }
    return picture;
}

std::array<int, 3> OnWhite(const Rgba& colour) {
    const auto level = [&](int v) {
        return static_cast<int>(std::lround(v * colour.a / 255.0 + 255.0 * (255 - colour.a) / 255.0));
    };
    return {level(colour.r), level(colour.g), level(colour.b)};
}

FileBytes WritePngPhoto(const RgbaPicture& picture, PngKind kind, bool interlaced, const FileBytes& icc) {
    std::map<std::uint32_t, int> palette;
    png_color colours[kPaletteSize];
    png_byte alphas[kPaletteSize];
    if (kind == PngKind::kPalette) {
        for (const Rgba& p : picture.pixels) {
            const std::uint32_t key = static_cast<std::uint32_t>(p.r) << 24 | p.g << 16 | p.b << 8 | p.a;
            if (palette.count(key))
                continue;
            const int index = static_cast<int>(palette.size());
            if (index == kPaletteSize)
                return {};
            palette[key] = index;
            colours[index] = png_color{p.r, p.g, p.b};
            alphas[index] = p.a;
        }
    }
    // Everything the write changes is made before libpng may jump back here.
    std::vector<std::vector<std::uint8_t>> rows;
    for (long y = 0; y < picture.height; ++y)
        rows.push_back(PngRow(picture, y, kind, palette));
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    FileBytes out;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* to = static_cast<FileBytes*>(png_get_io_ptr(p));
            to->insert(to->end(), data, data + size);
        },
        nullptr);
    const int type = kind == PngKind::kGreyAlpha8 ? PNG_COLOR_TYPE_GRAY_ALPHA
                     : kind == PngKind::kPalette  ? PNG_COLOR_TYPE_PALETTE
                                                  : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 kind == PngKind::kRgba16 ? 16 : 8, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (kind == PngKind::kPalette) {
        png_set_PLTE(png, info, colours, static_cast<int>(palette.size()));
        png_set_tRNS(png, info, alphas, static_cast<int>(palette.size()), nullptr);
    }
    if (!icc.empty())
        png_set_iCCP(png, info, "photo", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                     static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

FileBytes WriteTaggedJpeg(long width, long height, const std::vector<std::uint8_t>& rgb, const FileBytes& icc,
                          int quality, bool progressive) {
    return CompressJpeg(width, height, quality, icc, progressive,
                        [&](long y) { return rgb.data() + static_cast<std::size_t>(y) * width * 3; });
}

std::vector<std::uint8_t> SideBySide(long width, long height, const std::array<int, 3>& left,
                                     const std::array<int, 3>& right) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(static_cast<std::uint8_t>((x < width / 2 ? left : right)[c]));
    return rgb;
}

FileBytes DisplayP3Profile() {
    return Saved(MakeDisplayP3());
}

FileBytes LinearGreyProfile() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(&d65, linear);
    cmsFreeToneCurve(linear);
    return Saved(profile);
}

std::array<int, 3> DisplayP3ToSrgb(const std::array<int, 3>& p3) {
    // Both D65: no adaptation between them.
    static const double kP3ToXyz[3][3] = {{0.4865709, 0.2656677, 0.1982173},
                                          {0.2289746, 0.6917385, 0.0792869},
                                          {0.0000000, 0.0451134, 1.0439444}};
    static const double kXyzToSrgb[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                            {-0.9692660, 1.8760108, 0.0415560},
                                            {0.0556434, -0.2040259, 1.0572252}};
    double linear[3], xyz[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        linear[c] = SrgbToLinear(p3[c] / 255.0);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c)
            xyz[i] += kP3ToXyz[i][c] * linear[c];
    std::array<int, 3> srgb{};
    for (int i = 0; i < 3; ++i) {
        double value = 0;
        for (int c = 0; c < 3; ++c)
            value += kXyzToSrgb[i][c] * xyz[c];
        srgb[i] = static_cast<int>(std::lround(LinearToSrgbValue(value) * 255));
    }
    return srgb;
}

int LinearToSrgb(int linear) {
    return static_cast<int>(std::lround(LinearToSrgbValue(linear / 255.0) * 255));
}

FileBytes BandedJpeg(long width, long height, const std::vector<std::array<std::uint8_t, 3>>& bands,
                     int quality) {
    std::vector<std::uint8_t> row;
    for (long x = 0; x < width; ++x) {
        const auto& rgb = bands[static_cast<std::size_t>(x * static_cast<long>(bands.size()) / width)];
        row.insert(row.end(), rgb.begin(), rgb.end());
    }
    return CompressJpeg(width, height, quality, {}, false, [&](long) { return row.data(); });
}

FileBytes FlatJpeg(long width, long height, const std::array<std::uint8_t, 3>& rgb, int quality) {
    return BandedJpeg(width, height, {rgb}, quality);
}

FileBytes DeclaringSize(FileBytes jpeg, std::uint16_t width, std::uint16_t height) {
    // A frame header: its marker (baseline or progressive), length, precision, then height and width.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return jpeg;
}

FileBytes FlatPng(long width, long height, const std::array<std::uint8_t, 3>& rgb) {
    // A row: its filter byte (none), then the samples.
    std::vector<std::uint8_t> row(1 + static_cast<std::size_t>(width) * 3);
    for (std::size_t i = 1; i < row.size(); ++i)
        row[i] = rgb[(i - 1) % 3];
    // Raw deflate with a full flush: the row's bytes refer to nothing before them and end on a byte, so they
    // may follow themselves any number of times.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<std::uint8_t> deflated(deflateBound(&stream, static_cast<uLong>(row.size())) + 64);
    stream.next_in = row.data();
    stream.avail_in = static_cast<uInt>(row.size());
    stream.next_out = deflated.data();
    stream.avail_out = static_cast<uInt>(deflated.size());
    const int flushed = deflate(&stream, Z_FULL_FLUSH);
    deflated.resize(deflated.size() - stream.avail_out);
    deflateEnd(&stream);
    if (flushed != Z_OK || stream.avail_in != 0)
        return {};
    // The zlib header (deflate, 32 KB window), the rows, an empty last block of fixed codes, the checksum.
    FileBytes data = {0x78, 0x01};
    uLong checksum = adler32(0, nullptr, 0);
    const uLong rowChecksum = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
    data.reserve(2 + deflated.size() * static_cast<std::size_t>(height) + 6);
    for (long y = 0; y < height; ++y) {
        data.insert(data.end(), deflated.begin(), deflated.end());
        checksum = adler32_combine(checksum, rowChecksum, static_cast<z_off_t>(row.size()));
    }
    data.insert(data.end(), {0x03, 0x00});
    AppendBig32(data, static_cast<std::uint32_t>(checksum));
    FileBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    FileBytes header;
    AppendBig32(header, static_cast<std::uint32_t>(width));
    AppendBig32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace kvtest
