// The README's main command on users' machines (testing/user_environments.txt: with and without a time
// zone, named or as a zone file, with and without a locale), started outside the tree with a fresh home:
// it develops the sample, and a DNG of our writer turned as its orientation says and in the colours its
// camera values give, and refuses a real camera file saying why.
#include "MainCommandRun.h"

#include "platform/host/tests/ExifTestFiles.h"
#include "testing/DngWriter.h"
#include "testing/RealWorldFiles.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace {

using demotest::UserMachine;
using Vec = std::array<double, 3>;

struct Png {
    long width = 0;
    long height = 0;
    std::vector<png_byte> rgb;
    std::array<int, 3> At(long x, long y) const {
        const png_byte* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Read by libpng; a width of 0 when it cannot be read.
Png ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return png;
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr))
        return png;
    png.width = image.width;
    png.height = image.height;
    return png;
}

class MainCommandOnAUsersMachine : public ::testing::TestWithParam<kvtest::UserEnvironment> {};

TEST_P(MainCommandOnAUsersMachine, DevelopsTheSample) {
    const UserMachine user(GetParam());
    std::string said;
    ASSERT_EQ(user.Run({KV_RUN_DEMO}, &said), 0) << said;
    const std::string developed = user.Out() + "/sample-developed.png";
    EXPECT_NE(said.find("run-demo: the developed picture is " + developed), std::string::npos) << said;
    // The sample's 1536 x 1024 less the 6 pixels the demosaicing takes from each side.
    const Png png = ReadPng(developed);
    EXPECT_EQ(png.width, 1524);
    EXPECT_EQ(png.height, 1012);
}

// A scene of flat patches photographed by a camera whose raw values are the CIE XYZ of the D65-lit scene
// (its colour matrix the identity), white (Y = 1) at the sensor's white level: its as-shot neutral is the
// D65 white itself, so the development adapts nothing and shows each patch in the sRGB of its XYZ.
constexpr std::uint32_t kBlack = 256, kWhite = 16383;
constexpr long kWidth = 144, kHeight = 96, kPatch = 24;
// What the development's demosaicing takes from each side of a mosaic.
constexpr long kFrame = 6;
constexpr std::uint16_t kTurnClockwise = 6;
constexpr Vec kD65{0.95047, 1.0, 1.08883};

Vec Grey(double luminance) {
    return {kD65[0] * luminance, luminance, kD65[2] * luminance};
}

struct Patch {
    const char* what;
    long left, top; // in the stored picture
    Vec camera;
};
// The marker stands in the stored picture's top left corner; a quarter turn clockwise shows it top right.
const Patch kPatches[] = {
    {"the marker, an orange", 12, 12, {0.55, 0.60, 0.10}},
    {"a light grey", 48, 12, Grey(0.6)},
    {"a dark grey", 84, 12, Grey(0.1)},
    {"a red", 12, 60, {0.20, 0.13, 0.06}},
    {"a green", 48, 60, {0.15, 0.25, 0.10}},
    {"a blue", 84, 60, {0.15, 0.10, 0.40}},
};
const Vec kBackground = Grey(0.2);

kvtest::DngContent PatchScene() {
    kvtest::DngContent content;
    content.width = kWidth;
    content.height = kHeight;
    content.black = kBlack;
    content.white = kWhite;
    content.calibrations.push_back({21, {1, 0, 0, 0, 1, 0, 0, 0, 1}}); // 21: D65
    content.asShotNeutral = kD65;
    content.orientation = kTurnClockwise;
    for (long y = 0; y < kHeight; ++y)
        for (long x = 0; x < kWidth; ++x) {
            Vec camera = kBackground;
            for (const Patch& p : kPatches)
                if (x >= p.left && x < p.left + kPatch && y >= p.top && y < p.top + kPatch)
                    camera = p.camera;
            const int cell = int(y % 2) * 2 + int(x % 2); // R G / G B
            const double v = camera[cell == 0 ? 0 : cell == 3 ? 2 : 1];
            content.samples.push_back(std::uint16_t(std::lround(kBlack + v * (kWhite - kBlack))));
        }
    return content;
}

// The 8-bit sRGB of D65-relative XYZ: IEC 61966-2-1's matrix and encoding.
Vec Srgb8(const Vec& xyz) {
    constexpr double m[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                             0.0415560, 0.0556434,  -0.2040259, 1.0572252};
    Vec out{};
    for (int c = 0; c < 3; ++c) {
        const double linear = m[3 * c] * xyz[0] + m[3 * c + 1] * xyz[1] + m[3 * c + 2] * xyz[2];
        EXPECT_GT(linear, 0) << "the test's patches lie inside the sRGB gamut";
        const double encoded =
            linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        out[std::size_t(c)] = 255 * encoded;
    }
    return out;
}

TEST_P(MainCommandOnAUsersMachine, DevelopsADngOfOurWriterTurnedAndInTheColoursOfItsCameraValues) {
    const UserMachine user(GetParam());
    user.work.Write("photo.dng", kvtest::WriteDng(PatchScene()).bytes);
    std::string said;
    // Named as a user names a file in the folder they are in.
    ASSERT_EQ(user.Run({KV_RUN_DEMO, "photo.dng"}, &said), 0) << said;
    const Png png = ReadPng(user.Out() + "/photo-developed.png");
    // Developed, the stored picture is w x h; turned, its sides are exchanged.
    const long w = kWidth - 2 * kFrame, h = kHeight - 2 * kFrame;
    ASSERT_EQ(png.width, h) << said;
    ASSERT_EQ(png.height, w) << said;
    // Inside each patch, away from the edges the demosaicing blends: the mean of where the turn shows it.
    // Within a level: half of it the 8-bit output's rounding, the rest for the profiles' fixed-point
    // matrices and the conversions' 16-bit tables.
    constexpr long kInset = 6;
    constexpr double kLevels = 1;
    for (const Patch& p : kPatches) {
        Vec sum{};
        long n = 0;
        for (long y = p.top + kInset; y < p.top + kPatch - kInset; ++y)
            for (long x = p.left + kInset; x < p.left + kPatch - kInset; ++x, ++n) {
                const kvtest::ExifPoint at =
                    kvtest::ExifShownAt(kTurnClockwise, {x - kFrame, y - kFrame}, w, h);
                for (std::size_t c = 0; c < 3; ++c)
                    sum[c] += png.At(at.x, at.y)[c];
            }
        const Vec expected = Srgb8(p.camera);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(sum[c] / double(n), expected[c], kLevels) << p.what << ", channel " << c;
    }
}

TEST_P(MainCommandOnAUsersMachine, RefusesARealCameraFileSayingWhy) {
    // A camera's dated file, as every camera writes one.
    const auto nikon = std::find_if(
        kvtest::kRealRawFiles.begin(), kvtest::kRealRawFiles.end(),
        [](const kvtest::RealRawFile& f) { return f.name == std::string("camera-raw/Nikon.nef"); });
    ASSERT_NE(nikon, kvtest::kRealRawFiles.end());
    const UserMachine user(GetParam());
    std::filesystem::copy_file(kvtest::RealWorldFile(nikon->name), user.work.File("DSC_0001.NEF"));
    std::string said;
    const int code = user.Run({KV_RUN_DEMO, "DSC_0001.NEF"}, &said);
    demotest::ExpectRefused(code, said, user.work.File("DSC_0001.NEF"), nikon->refusal, user.Out());
}

INSTANTIATE_TEST_SUITE_P(Environments, MainCommandOnAUsersMachine,
                         ::testing::ValuesIn(kvtest::UserEnvironments()),
                         [](const ::testing::TestParamInfo<kvtest::UserEnvironment>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
