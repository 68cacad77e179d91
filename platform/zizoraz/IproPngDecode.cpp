// PNG files read row by row over libpng, each row converted to sRGB when the file carries a profile and
// reduced as it comes, so that what is held is the size asked for, not the file's. libpng reports errors by
// longjmp back to the function that set the jump point: those functions keep nothing with a destructor of
// their own and work through state that their caller owns.
#include "IproBlockMeans.h"
#include "IproPngCodec.h"
#include "IproProfileToSrgb.h"

#include "platform/win/WinBitmaps.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The signature, then the first chunk, which must be the header: its length and type, width, height.
constexpr std::size_t kHeaderType = 12;
constexpr std::size_t kHeaderWidth = 16;
constexpr std::size_t kHeaderEnd = 24;
constexpr int kPasses = 7;

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

void ReadBytes(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->size - source->at)
        png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
}

[[noreturn]] void Failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void Warned(png_structp, png_const_charp) {}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStruct() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Failed, Warned);
        if (png)
            info = png_create_info_struct(png);
    }
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;
};

std::uint32_t BigEndian32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// The size the header declares, read before libpng sees the file so that a size beyond the limits is named
// as such; false when the bytes do not begin with a header.
bool DeclaredSize(const std::uint8_t* data, std::size_t size, std::int64_t& width, std::int64_t& height) {
    if (!IproPngCodec::HasSignature(data, size) || size < kHeaderEnd ||
        std::memcmp(data + kHeaderType, "IHDR", 4) != 0)
        return false;
    width = BigEndian32(data + kHeaderWidth);
    height = BigEndian32(data + kHeaderWidth + 4);
    return true;
}

struct DecodeState {
    Source source{};
    LONG wantedWidth = 0;
    LONG wantedHeight = 0;
    IproProfileToSrgb colour;
    std::vector<std::uint32_t> row; // one row as libpng delivers it: straight blue, green, red, alpha
    IproBlockMeans means;
    IproDecodeReport report;
};

// Asks libpng for 8-bit straight BGRA rows of any colour type and depth, converted from the file's gamma to
// sRGB's unless a profile says what its numbers mean. The passes of an interlaced file come as they are.
bool ReadHeader(png_structp png, png_infop info, DecodeState& s) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &s.source, ReadBytes);
    png_set_user_limits(png, static_cast<png_uint_32>(IproLimits::kMaxFileSide),
                        static_cast<png_uint_32>(IproLimits::kMaxFileSide));
    // A chunk states its length before its bytes, and libpng makes room for it first.
    png_set_chunk_malloc_max(png, IproProfileToSrgb::kMaxProfileBytes);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) != 0)
        s.report.profileApplied = s.colour.Open(profile, profileSize, (type & PNG_COLOR_MASK_COLOR) == 0);
    if (!s.report.profileApplied)
        png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == static_cast<std::size_t>(png_get_image_width(png, info)) * 4;
}

// One row of straight pixel words made sRGB and premultiplied, in place.
void Prepare(const DecodeState& s, std::uint32_t* pixels, LONG count) {
    s.colour.ConvertRow(pixels, count);
    for (LONG x = 0; x < count; ++x) {
        const std::uint32_t pixel = pixels[x];
        if (pixel >> 24 != 0xFF)
            pixels[x] = Premultiplied(pixel >> 24, pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
    }
}

bool ReadRows(png_structp png, png_infop info, DecodeState& s) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    for (int pass = 0; pass < (interlaced ? kPasses : 1); ++pass) {
        const png_uint_32 columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
        const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
        // libpng skips a pass with no pixels, as the file has none of it.
        if (columns == 0 || rows == 0)
            continue;
        const LONG x0 = interlaced ? static_cast<LONG>(PNG_PASS_START_COL(pass)) : 0;
        const LONG step = interlaced ? LONG{1} << PNG_PASS_COL_SHIFT(pass) : 1;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, reinterpret_cast<png_bytep>(s.row.data()), nullptr);
            const LONG y = static_cast<LONG>(interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r);
            Prepare(s, s.row.data(), static_cast<LONG>(columns));
            s.means.Add(y, x0, step, s.row.data(), static_cast<LONG>(columns));
            s.means.EndRow(y);
        }
    }
    // libpng has checked the last data chunk with the last row; what follows the image data is not read, so
    // a file whose end chunk is missing is taken, as libpng's own reader takes it.
    return true;
}

bool Refuse(IproDecodeReport& report, IproDecodeFault fault) {
    report.fault = fault;
    return false;
}

bool RunDecode(DecodeState& s, IproPixels& out) {
    std::int64_t width = 0, height = 0;
    if (!DeclaredSize(s.source.data, s.source.size, width, height))
        return Refuse(s.report, IproDecodeFault::kDamaged);
    s.report.declaredWidth = static_cast<LONG>(std::min<std::int64_t>(width, 0x7FFFFFFF));
    s.report.declaredHeight = static_cast<LONG>(std::min<std::int64_t>(height, 0x7FFFFFFF));
    if (width < 1 || height < 1)
        return Refuse(s.report, IproDecodeFault::kDamaged);
    if (!IproLimits::FileAllowed(width, height))
        return Refuse(s.report, IproDecodeFault::kTooLarge);
    if (!WinBitmaps::PngChunksFitIn(s.source.data, s.source.size))
        return Refuse(s.report, IproDecodeFault::kDamaged);
    ReadStruct owner;
    if (!owner.png || !owner.info)
        return Refuse(s.report, IproDecodeFault::kNoMemory);
    if (!ReadHeader(owner.png, owner.info, s))
        return Refuse(s.report, IproDecodeFault::kDamaged);
    const LONG factor = IproBlockMeans::Factor(width, height, s.wantedWidth, s.wantedHeight);
    const IproDecodeFault started =
        s.means.Start(static_cast<LONG>(width), static_cast<LONG>(height), factor,
                      png_get_interlace_type(owner.png, owner.info) == PNG_INTERLACE_NONE);
    if (started != IproDecodeFault::kNone)
        return Refuse(s.report, started);
    try {
        s.row.assign(static_cast<std::size_t>(width), 0u);
    } catch (const std::bad_alloc&) {
        return Refuse(s.report, IproDecodeFault::kNoMemory);
    }
    if (!ReadRows(owner.png, owner.info, s))
        return Refuse(s.report, IproDecodeFault::kDamaged);
    out = s.means.Finish();
    return true;
}

} // namespace

bool IproPngCodec::Decode(const std::uint8_t* data, std::size_t size, IproPixels& out) {
    return Decode(data, size, 0, 0, out, nullptr);
}

bool IproPngCodec::Decode(const std::uint8_t* data, std::size_t size, LONG wantedWidth, LONG wantedHeight,
                          IproPixels& out, IproDecodeReport* report) {
    IproDecodeReport unused;
    IproDecodeReport& said = report ? *report : unused;
    said = IproDecodeReport{};
    if (!HasSignature(data, size)) {
        said.fault = IproDecodeFault::kNotAPicture;
        return false;
    }
    try {
        auto state = std::make_unique<DecodeState>();
        state->source = Source{data, size, 0};
        state->wantedWidth = wantedWidth;
        state->wantedHeight = wantedHeight;
        const bool decoded = RunDecode(*state, out);
        said = state->report;
        return decoded;
    } catch (const std::bad_alloc&) {
        said.fault = IproDecodeFault::kNoMemory;
        return false;
    }
}

bool IproPngCodec::ReadSize(const std::uint8_t* data, std::size_t size, LONG& width, LONG& height) {
    std::int64_t declaredWidth = 0, declaredHeight = 0;
    if (!DeclaredSize(data, size, declaredWidth, declaredHeight) ||
        !IproLimits::FileAllowed(declaredWidth, declaredHeight))
        return false;
    width = static_cast<LONG>(declaredWidth);
    height = static_cast<LONG>(declaredHeight);
    return true;
}
