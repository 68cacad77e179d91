// module-demo on photos as people hold them: a PNG with transparent parts, a phone's photo tagged Display
// P3 and a phone's 96-megapixel photo, printed, mailed and laid out. The printed page is drawn by pdftoppm,
// the attachments decoded by libjpeg, the design page by libpng; the colours expected are worked out here
// (paper white behind what is not opaque, P3 through the standard matrices).
#include "ModuleDemoRun.h"

#include "testing/MimeMessage.h"
#include "testing/PdfPages.h"
#include "testing/PhotoFiles.h"
#include "testing/TempFolder.h"
#include "testing/TempSystemRoot.h"

#include <png.h>

#include <fstream>
#include <sstream>

namespace {

using demotest::DemoRun;
using demotest::FindPhoto;
using demotest::RunDemo;
using Colour = std::array<int, 3>;

// The transparent photo: kvtest::TransparentQuarters inside a dark blue frame, by which it is found.
const kvtest::Rgba kFrame{20, 20, 120, 255};
constexpr long kFrameWidth = 20, kTransparentWidth = 400, kTransparentHeight = 300;
// The phone's red and green in Display P3.
const Colour kP3Red{210, 60, 50}, kP3Green{60, 170, 80};
// The full-size photo's left and right halves.
const std::array<std::uint8_t, 3> kFullLeft{70, 120, 200}, kFullRight{200, 150, 40};
constexpr long kFullWidth = 12000, kFullHeight = 8000;

// What each quarter of each photo shows on paper or screen: top left, top right, bottom left, bottom right.
std::array<Colour, 4> TransparentShown() {
    const kvtest::RgbaPicture quarters = kvtest::TransparentQuarters(2, 2);
    return {kvtest::OnWhite(quarters.At(0, 0)), kvtest::OnWhite(quarters.At(1, 0)),
            kvtest::OnWhite(quarters.At(0, 1)), kvtest::OnWhite(quarters.At(1, 1))};
}
std::array<Colour, 4> P3Shown() {
    const Colour red = kvtest::DisplayP3ToSrgb(kP3Red), green = kvtest::DisplayP3ToSrgb(kP3Green);
    return {red, green, red, green};
}
std::array<Colour, 4> FullSizeShown() {
    const Colour left{kFullLeft[0], kFullLeft[1], kFullLeft[2]},
        right{kFullRight[0], kFullRight[1], kFullRight[2]};
    return {left, right, left, right};
}

struct Photos {
    explicit Photos(const kvtest::TempFolder& folder) {
        kvtest::RgbaPicture picture = kvtest::TransparentQuarters(kTransparentWidth, kTransparentHeight);
        for (long y = 0; y < picture.height; ++y)
            for (long x = 0; x < picture.width; ++x)
                if (x < kFrameWidth || y < kFrameWidth || x >= picture.width - kFrameWidth ||
                    y >= picture.height - kFrameWidth)
                    picture.At(x, y) = kFrame;
        transparent =
            folder.Write("garden party.png", kvtest::WritePngPhoto(picture, kvtest::PngKind::kRgba8, false));
        p3 = folder.Write("IMG_4242.jpg",
                          kvtest::WriteTaggedJpeg(600, 400, kvtest::SideBySide(600, 400, kP3Red, kP3Green),
                                                  kvtest::DisplayP3Profile()));
        fullSize = folder.Write("PXL_20250301_101500000.jpg",
                                kvtest::BandedJpeg(kFullWidth, kFullHeight, {kFullLeft, kFullRight}, 30));
    }
    std::string transparent, p3, fullSize;
};

void ExpectQuarters(const demotest::ShownPhoto& shown, const std::array<Colour, 4>& expected, int tolerance,
                    const std::string& what) {
    ASSERT_GT(shown.width, 0) << what << ": no photo";
    static const char* const kQuarter[] = {"top left", "top right", "bottom left", "bottom right"};
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown.quarters[q][c], expected[q][c], tolerance)
                << what << " " << kQuarter[q] << " channel " << c;
}

TEST(ModuleDemoPhotos, PrintShowsPaperWhiteThroughTransparencyP3ColoursInSrgbAndTheFullSizePhoto) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder photos, out;
    const Photos given(photos);
    const std::string missing = photos.Path() + "/not there.jpg";
    const std::string huge = photos.Write("30000 x 30000.png", kvtest::FlatPng(30000, 30000, {1, 2, 3}));
    const DemoRun run =
        RunDemo("print", out.Path(), {given.transparent, given.p3, given.fullSize, missing, huge});
    ASSERT_EQ(run.code, 0) << run.said;
    // The files left out are named with their cause.
    for (const std::string& said : {missing, std::string("cannot be read (No such file or directory)"), huge,
                                    std::string("is too large (30000 x 30000; at most 200 megapixels)")})
        EXPECT_NE(run.said.find(said), std::string::npos) << said << " in: " << run.said;
    ASSERT_EQ(kvtest::ReadPdfInfo(run.printed).pages, 3);
    const std::array<Colour, 4> pages[] = {TransparentShown(), P3Shown(), FullSizeShown()};
    for (int page = 1; page <= 3; ++page) {
        const kvtest::PageRaster raster = kvtest::DrawPdfPage(run.printed, page, 30, out.Path());
        ASSERT_GT(raster.width, 0) << "page " << page;
        const auto at = [&](int x, int y) { return raster.At(x, y); };
        ExpectQuarters(FindPhoto(at, 0, 0, raster.width, raster.height), pages[page - 1], 4,
                       "page " + std::to_string(page));
    }
}

TEST(ModuleDemoPhotos, MailAttachesSrgbJpegsOnWhiteAndFitsTheFullSizePhoto) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder photos, out;
    const Photos given(photos);
    const DemoRun run = RunDemo("mail", out.Path(), {given.transparent, given.p3, given.fullSize});
    ASSERT_EQ(run.code, 0) << run.said;
    std::ifstream file(run.printed, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const kvtest::MimeMessage message = kvtest::ParseMime(text.str());
    ASSERT_TRUE(message.error.empty()) << message.error;
    const struct {
        long width, height;
        std::array<Colour, 4> quarters;
    } expected[] = {
        {kTransparentWidth, kTransparentHeight, TransparentShown()},
        {600, 400, P3Shown()},
        // 12000 x 8000 fitted into 640 x 480.
        {640, 427, FullSizeShown()},
    };
    std::size_t jpegs = 0;
    for (const kvtest::MimePart& part : message.parts) {
        if (part.headers.MainValue("Content-Type") != "image/jpeg")
            continue;
        ASSERT_LT(jpegs, std::size(expected));
        const auto& e = expected[jpegs];
        const std::string what = "attachment " + std::to_string(jpegs + 1);
        const kvtest::ReadJpeg read =
            kvtest::DecodeJpeg(std::string(part.content.begin(), part.content.end()));
        EXPECT_EQ(read.width, e.width) << what;
        EXPECT_EQ(read.height, e.height) << what;
        if (read.width > 0) {
            // The quarters' middles, inside the transparent photo's frame.
            for (int q = 0; q < 4; ++q) {
                const kvtest::Rgb got =
                    read.At(read.width * (q % 2 ? 3 : 1) / 4, read.height * (q / 2 ? 3 : 1) / 4);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(got[c], e.quarters[q][c], 3) << what << " quarter " << q << " channel " << c;
            }
        }
        ++jpegs;
    }
    EXPECT_EQ(jpegs, std::size(expected));
}

std::vector<png_byte> ReadPng(const std::string& path, png_uint_32& width) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = image.width;
    return rgb;
}

TEST(ModuleDemoPhotos, DesignShowsPaperWhiteThroughTransparencyP3ColoursInSrgbAndTheFullSizePhoto) {
    // Page 1's first box spans (30, 30) to (390, 190) of its 420 x 594 preview, the second (30, 210) to
    // (200, 350).
    const struct { int left, top, right, bottom; } boxes[] = {{30, 30, 390, 190}, {30, 210, 200, 350}};
    kvtest::TempFolder photos;
    const Photos given(photos);
    const struct {
        std::vector<std::string> files;
        std::vector<std::array<Colour, 4>> shown;
    } designs[] = {
        {{given.transparent, given.p3}, {TransparentShown(), P3Shown()}},
        {{given.fullSize}, {FullSizeShown()}},
    };
    for (const auto& design : designs) {
        kvtest::TempSystemRoot machine;
        kvtest::TempFolder out;
        const DemoRun run = RunDemo("design", out.Path(), design.files);
        ASSERT_EQ(run.code, 0) << run.said;
        png_uint_32 width = 0;
        const std::vector<png_byte> rgb = ReadPng(run.printed, width);
        ASSERT_FALSE(rgb.empty()) << run.printed;
        const auto at = [&](int x, int y) {
            const png_byte* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            return Colour{p[0], p[1], p[2]};
        };
        for (std::size_t k = 0; k < design.shown.size(); ++k)
            ExpectQuarters(FindPhoto(at, boxes[k].left, boxes[k].top, boxes[k].right, boxes[k].bottom),
                           design.shown[k], 4, design.files[k] + " in box " + std::to_string(k + 1));
    }
}

} // namespace
