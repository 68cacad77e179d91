// Photo files through the codecs: PNG files of every colour type and interlacing read row by row and reduced
// while they come, colours made sRGB from a file's profile, refusals named with their cause, and what a
// JPEG cannot keep laid on white. Expected pixels come from libpng's own deinterlacing reader and block
// means worked out here, colours from the standard matrices.
#include "IproTestSupport.h"

#include "platform/host/tests/ExifTestFiles.h"
#include "platform/zizoraz/IproBlockMeans.h"
#include "platform/zizoraz/IproImageFile.h"
#include "platform/zizoraz/IproJpegCodec.h"
#include "platform/zizoraz/IproPngCodec.h"
#include "testing/PhotoFiles.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kvtest::FileBytes;
using kvtest::PngKind;

struct PngBytes {
    const FileBytes* bytes;
    std::size_t at;
};

// libpng's reading of a PNG with its own deinterlacing, as 8-bit BGRA words premultiplied by the standard
// rounding; false when it refuses the file.
bool LibpngReads(const FileBytes& bytes, IproPixels& out) {
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    PngBytes source{&bytes, 0};
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep to, std::size_t count) {
        auto* from = static_cast<PngBytes*>(png_get_io_ptr(p));
        if (count > from->bytes->size() - from->at)
            png_error(p, "short");
        std::copy_n(from->bytes->data() + from->at, count, to);
        from->at += count;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out.width = static_cast<LONG>(png_get_image_width(png, info));
    out.height = static_cast<LONG>(png_get_image_height(png, info));
    out.argb.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (LONG y = 0; y < out.height; ++y)
        rows.push_back(reinterpret_cast<png_bytep>(&out.At(0, y)));
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    for (std::uint32_t& pixel : out.argb) {
        const std::uint32_t a = pixel >> 24;
        const auto times = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        pixel =
            a << 24 | times(pixel >> 16 & 0xFF) << 16 | times(pixel >> 8 & 0xFF) << 8 | times(pixel & 0xFF);
    }
    return true;
}

// The means of factor x factor blocks (fewer at the right and bottom), rounded half up.
IproPixels BlockMeans(const IproPixels& source, long factor) {
    IproPixels means{static_cast<LONG>((source.width + factor - 1) / factor),
                     static_cast<LONG>((source.height + factor - 1) / factor),
                     {}};
    for (long by = 0; by < means.height; ++by)
        for (long bx = 0; bx < means.width; ++bx) {
            std::uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                long sum = 0, count = 0;
                for (long y = by * factor; y < std::min<long>(source.height, (by + 1) * factor); ++y)
                    for (long x = bx * factor; x < std::min<long>(source.width, (bx + 1) * factor);
                         ++x, ++count)
                        sum += source.At(x, y) >> shift & 0xFF;
                pixel |= static_cast<std::uint32_t>((sum + count / 2) / count) << shift;
            }
            means.argb.push_back(pixel);
        }
    return means;
}

int LargestDifference(const IproPixels& a, const IproPixels& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.argb.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            most = std::max(most, std::abs(static_cast<int>(a.argb[i] >> shift & 0xFF) -
                                           static_cast<int>(b.argb[i] >> shift & 0xFF)));
    return most;
}

// A picture whose every pixel differs, with clear, half-clear and opaque columns.
kvtest::RgbaPicture Mixed(long width, long height, bool grey) {
    kvtest::RgbaPicture picture{width, height, {}};
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            const auto r = static_cast<std::uint8_t>(x * 37 + y * 11);
            picture.pixels.push_back({r, grey ? r : static_cast<std::uint8_t>(x * 5 + y * 23),
                                      grey ? r : static_cast<std::uint8_t>(255 - x * 3 - y * 7),
                                      static_cast<std::uint8_t>(x % 3 == 0   ? 255
                                                                : x % 3 == 1 ? 0
                                                                             : 40 + y * 9)});
        }
    return picture;
}

TEST(PhotoFiles, PngFilesOfEveryKindDecodeAsLibpngReadsThemAndReduceToTheMeansOfTheirBlocks) {
    std::vector<std::pair<std::string, FileBytes>> files;
    for (const auto& entry : std::filesystem::directory_iterator(KV_PNG_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(entry.path().filename().string(),
                           FileBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    files.emplace_back("rgba8", kvtest::WritePngPhoto(Mixed(37, 23, false), PngKind::kRgba8, false));
    files.emplace_back("rgba16 interlaced",
                       kvtest::WritePngPhoto(Mixed(37, 23, false), PngKind::kRgba16, true));
    files.emplace_back("grey alpha", kvtest::WritePngPhoto(Mixed(37, 23, true), PngKind::kGreyAlpha8, false));
    files.emplace_back("palette with tRNS interlaced",
                       kvtest::WritePngPhoto(kvtest::TransparentQuarters(37, 23), PngKind::kPalette, true));
    int compared = 0;
    for (const auto& [name, bytes] : files) {
        IproPixels whole;
        if (!LibpngReads(bytes, whole)) {
            IproPixels decoded;
            EXPECT_FALSE(IproPngCodec::Decode(bytes.data(), bytes.size(), decoded)) << name;
            continue;
        }
        ++compared;
        const struct {
            LONG width, height;
        } wanted[] = {{0, 0},
                      {whole.width, whole.height},
                      {(whole.width + 1) / 2, (whole.height + 2) / 3},
                      {whole.width / 5, whole.height / 4},
                      {1, 1},
                      {whole.width * 2, 0}};
        for (const auto& w : wanted) {
            const std::string what =
                name + " at " + std::to_string(w.width) + " x " + std::to_string(w.height);
            // The largest factor the reduction takes, found by trying each in turn.
            long factor = 1;
            while (w.width > 0 && w.height > 0 && factor < IproBlockMeans::kMaxFactor &&
                   (whole.width + factor) / (factor + 1) >= w.width &&
                   (whole.height + factor) / (factor + 1) >= w.height)
                ++factor;
            const IproPixels expected = BlockMeans(whole, factor);
            IproPixels decoded;
            IproDecodeReport report;
            const bool taken =
                IproPngCodec::Decode(bytes.data(), bytes.size(), w.width, w.height, decoded, &report);
            EXPECT_EQ(report.declaredWidth, whole.width) << what;
            // What is wider or higher than cairo draws is too large for an image.
            if (!IproLimits::Allowed(expected.width, expected.height)) {
                EXPECT_EQ(report.fault, IproDecodeFault::kTooLarge) << what;
                continue;
            }
            ASSERT_TRUE(taken) << what;
            ASSERT_EQ(decoded.width, expected.width) << what;
            ASSERT_EQ(decoded.height, expected.height) << what;
            EXPECT_LE(LargestDifference(decoded, expected), 1) << what;
        }
    }
    EXPECT_GE(compared, 20);
}

kvtest::RgbaPicture Patches(const std::array<int, 3>& left, const std::array<int, 3>& right,
                            std::uint8_t alpha) {
    kvtest::RgbaPicture picture{96, 32, {}};
    const std::vector<std::uint8_t> rgb = kvtest::SideBySide(96, 32, left, right);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        picture.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2], alpha});
    return picture;
}

TEST(PhotoFiles, AFileThatCarriesAColourProfileIsDecodedInSrgb) {
    // A phone's red, within sRGB's reach, and green, beyond it.
    const std::array<int, 3> red{210, 60, 50}, green{60, 170, 80}, grey{128, 128, 128};
    const std::array<int, 3> redInSrgb = kvtest::DisplayP3ToSrgb(red),
                             greenInSrgb = kvtest::DisplayP3ToSrgb(green);
    const int greyInSrgb = kvtest::LinearToSrgb(grey[0]);
    const FileBytes p3 = kvtest::DisplayP3Profile();
    const std::vector<std::uint8_t> rgb = kvtest::SideBySide(96, 32, red, green);
    const struct {
        const char* name;
        FileBytes bytes;
        std::array<int, 3> left, right; // straight colours
        int alpha;
        bool converted;
    } cases[] = {
        {"P3 JPEG", kvtest::WriteTaggedJpeg(96, 32, rgb, p3), redInSrgb, greenInSrgb, 255, true},
        {"untagged JPEG", kvtest::WriteTaggedJpeg(96, 32, rgb, {}), red, green, 255, false},
        {"JPEG with a damaged profile", kvtest::WriteTaggedJpeg(96, 32, rgb, FileBytes(300, 0x5A)), red,
         green, 255, false},
        {"P3 PNG half clear", kvtest::WritePngPhoto(Patches(red, green, 128), PngKind::kRgba8, true, p3),
         redInSrgb, greenInSrgb, 128, true},
        {"linear grey PNG",
         kvtest::WritePngPhoto(Patches(grey, grey, 255), PngKind::kGreyAlpha8, false,
                               kvtest::LinearGreyProfile()),
         {greyInSrgb, greyInSrgb, greyInSrgb},
         {greyInSrgb, greyInSrgb, greyInSrgb},
         255,
         true},
    };
    for (const auto& c : cases) {
        IproPixels decoded;
        IproDecodeReport report;
        ASSERT_TRUE(IproImageFile::Decode(c.bytes.data(), c.bytes.size(), 0, 0, decoded, report)) << c.name;
        EXPECT_EQ(report.profileApplied, c.converted) << c.name;
        for (const auto& [x, expected] : {std::pair{24, c.left}, std::pair{72, c.right}}) {
            const StraightColour got = Straight(decoded.At(x, 16));
            // lcms2's 8-bit conversion and the JPEG's rounding; a half-clear colour's premultiplication.
            const int tolerance = c.alpha == 255 ? 2 : 3;
            EXPECT_EQ(got.alpha, c.alpha) << c.name;
            EXPECT_NEAR(got.red, expected[0], tolerance) << c.name << " at " << x;
            EXPECT_NEAR(got.green, expected[1], tolerance) << c.name << " at " << x;
            EXPECT_NEAR(got.blue, expected[2], tolerance) << c.name << " at " << x;
        }
    }
}

class PhotoLimits : public iprotest::Started {
protected:
    void TearDown() override {
        ZizorazTest::SetMaxScanBufferBytes(0);
        Started::TearDown();
    }
};

TEST_F(PhotoLimits, EachRefusalNamesItsCauseAndTheSizeTheFileDeclares) {
    const FileBytes jpeg = kvtest::FlatJpeg(64, 48, {70, 120, 200}, 90);
    const FileBytes png = kvtest::FlatPng(64, 48, {70, 120, 200});
    const FileBytes progressive =
        kvtest::WriteTaggedJpeg(512, 512, std::vector<std::uint8_t>(512 * 512 * 3, 90), {}, 90, true);
    // Its end marker and the last of its coded data gone.
    const FileBytes cut(jpeg.begin(), jpeg.end() - 6);
    constexpr auto kNone = IproDecodeFault::kNone, kTooLarge = IproDecodeFault::kTooLarge;
    const struct {
        const char* name;
        FileBytes bytes;
        std::uint64_t imagePixels, filePixels; // the caps (0: the default)
        std::size_t scanBytes;
        LONG wantedWidth, wantedHeight;
        IproDecodeFault fault;
        LONG declaredWidth, declaredHeight, width, height;
    } cases[] = {
        {"PNG of 900 megapixels", kvtest::FlatPng(30000, 30000, {1, 2, 3}), 0, 0, 0, 640, 480, kTooLarge,
         30000, 30000, 0, 0},
        {"JPEG declaring 300 megapixels", kvtest::DeclaringSize(jpeg, 20000, 15000), 0, 0, 0, 640, 480,
         kTooLarge, 20000, 15000, 0, 0},
        {"JPEG at its size beyond an image's cap", jpeg, 1000, 0, 0, 0, 0, kTooLarge, 64, 48, 0, 0},
        {"JPEG asked for smaller", jpeg, 1000, 0, 0, 32, 24, kNone, 64, 48, 32, 24},
        {"PNG at its size beyond an image's cap", png, 1000, 0, 0, 0, 0, kTooLarge, 64, 48, 0, 0},
        {"PNG asked for smaller", png, 1000, 0, 0, 30, 20, kNone, 64, 48, 32, 24},
        {"JPEG beyond the file cap", jpeg, 0, 3071, 0, 8, 6, kTooLarge, 64, 48, 0, 0},
        {"PNG at the file cap", png, 0, 3072, 0, 8, 6, kNone, 64, 48, 8, 6},
        {"progressive JPEG beyond the scan buffer", progressive, 0, 0, 512 * 512, 64, 64,
         IproDecodeFault::kScansTooLarge, 512, 512, 0, 0},
        {"progressive JPEG within it", progressive, 0, 0, 0, 64, 64, kNone, 512, 512, 64, 64},
        {"cut JPEG", cut, 0, 0, 0, 8, 6, IproDecodeFault::kDamaged, 64, 48, 0, 0},
        {"no picture", FileBytes(100, 'x'), 0, 0, 0, 8, 6, IproDecodeFault::kNotAPicture, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ZizorazTest::ResetMaxPixels();
        if (c.imagePixels)
            ZizorazTest::SetMaxPixels(c.imagePixels);
        if (c.filePixels)
            ZizorazTest::SetMaxFilePixels(c.filePixels);
        ZizorazTest::SetMaxScanBufferBytes(c.scanBytes);
        IproPixels decoded;
        IproDecodeReport report;
        EXPECT_EQ(IproImageFile::Decode(c.bytes.data(), c.bytes.size(), c.wantedWidth, c.wantedHeight,
                                        decoded, report),
                  c.fault == kNone)
            << c.name;
        EXPECT_EQ(report.fault, c.fault) << c.name;
        EXPECT_EQ(report.declaredWidth, c.declaredWidth) << c.name;
        EXPECT_EQ(report.declaredHeight, c.declaredHeight) << c.name;
        EXPECT_EQ(decoded.width, c.width) << c.name;
        EXPECT_EQ(decoded.height, c.height) << c.name;
    }
}

TEST(PhotoFiles, AJpegOfAPictureThatIsNotOpaqueLaysItOnWhite) {
    const kvtest::RgbaPicture quarters = kvtest::TransparentQuarters(32, 32);
    IproPixels pixels{32, 32, {}};
    for (const kvtest::Rgba& p : quarters.pixels)
        pixels.argb.push_back(Premultiplied(p.a, p.r, p.g, p.b));
    FileBytes jpeg;
    ASSERT_TRUE(IproJpegCodec::Encode(pixels, 95, jpeg));
    const kvtest::ReadJpeg read = kvtest::DecodeJpeg(std::string(jpeg.begin(), jpeg.end()));
    ASSERT_EQ(read.width, 32);
    for (const auto& [x, y] : {std::pair{8, 8}, std::pair{24, 8}, std::pair{8, 24}, std::pair{24, 24}}) {
        const std::array<int, 3> expected = kvtest::OnWhite(quarters.At(x, y));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(read.At(x, y)[c], expected[c], 3) << "at " << x << ", " << y << " channel " << c;
    }
}

} // namespace
