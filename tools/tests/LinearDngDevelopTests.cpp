// A DNG of linear camera values (three a pixel and no mosaic, as phones and converters write them) develops
// as its mosaic twin does: every adjustment acts on it alike, the Lab and LCh stages keep its greys grey,
// and both come out in the same colours. Developed through the exported chain object as the demo host
// develops, and judged on the 16-bit output with the sRGB and CIELAB formulas worked out here.
#include "testing/DngWriter.h"
#include "testing/LoadedFile.h"
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/PullAll.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "tools/CKvChainDevelop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kvtest;
using Vec = std::array<double, 3>;
using Matrix = std::array<double, 9>;

// The chart as linear sRGB light of a D65-lit scene: four greys over four colours, on a grey ground. Every
// grey stays below white at twice its light.
constexpr int kPatch = 24, kColumns = 4, kRows = 2, kGround = 10;
constexpr std::array<Vec, kColumns * kRows> kPatches{{{0.04, 0.04, 0.04},
                                                      {0.09, 0.09, 0.09},
                                                      {0.18, 0.18, 0.18},
                                                      {0.36, 0.36, 0.36},
                                                      {0.40, 0.10, 0.08},
                                                      {0.08, 0.30, 0.10},
                                                      {0.06, 0.10, 0.40},
                                                      {0.45, 0.40, 0.05}}};
constexpr int kGreys = kColumns;
constexpr double kGroundLight = 0.18;
// The developed picture's size. The mosaic's demosaicing consumes kFrame pixels on each side: the mosaic
// holds them around the picture, the linear twin does not, so that both develop to the same picture.
constexpr int kWidth = kColumns * kPatch + 2 * kGround, kHeight = kRows * kPatch + 2 * kGround;
constexpr int kFrame = 6;
// A patch is measured in its middle, beyond what a sharpening or noise window reaches from its edges.
constexpr int kInset = 7;
constexpr double kLevels = 255; // of an 8-bit picture
constexpr double kTwelveBitSteps = 4095;
// How far apart the twins may develop, in levels of an 8-bit picture: a mosaic's samples are of 12 bits, and
// the few 12-bit steps its road rounds by (the samples, its demosaicing's truncated balance) come to half a
// level at the chart's darkest light, so both are to make the same 8-bit picture but for a level's rounding.
constexpr double kTwinLevels = 1;

// A camera of the test's own: XYZ of the scene to its raw red, green and blue.
constexpr Matrix kCamera{0.62, 0.30, -0.08, -0.25, 1.15, 0.08, 0.03, -0.20, 0.90};
constexpr Matrix kSrgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                            0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Vec kD65{0.95047, 1.0, 1.08883};

Vec Times(const Matrix& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

double SrgbEncode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

double SrgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIELAB chroma of linear sRGB light, against the sRGB white.
double Chroma(const Vec& light) {
    const Vec xyz = Times(kSrgbToXyz, light);
    Vec f{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double t = xyz[i] / kD65[i];
        f[i] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return std::hypot(500 * (f[0] - f[1]), 200 * (f[1] - f[2]));
}

// The camera's values of scene light, exposed so that white's green is the sensor's white level.
Vec CameraValues(const Vec& light) {
    const Vec raw = Times(kCamera, Times(kSrgbToXyz, light));
    const double whiteGreen = Times(kCamera, kD65)[1];
    return {raw[0] / whiteGreen, raw[1] / whiteGreen, raw[2] / whiteGreen};
}

// The scene light at a pixel of the developed picture.
Vec SceneAt(int x, int y) {
    const int px = x - kGround, py = y - kGround;
    if (px < 0 || py < 0 || px >= kColumns * kPatch || py >= kRows * kPatch)
        return {kGroundLight, kGroundLight, kGroundLight};
    return kPatches[std::size_t(py / kPatch * kColumns + px / kPatch)];
}

// The chart as the camera's RGGB mosaic, or as its linear values.
DngContent Chart(bool mosaic) {
    DngContent content;
    const int frame = mosaic ? kFrame : 0;
    content.width = std::uint32_t(kWidth + 2 * frame);
    content.height = std::uint32_t(kHeight + 2 * frame);
    content.channels = mosaic ? 1 : 3;
    content.calibrations.push_back({21, kCamera});
    const Vec neutral = CameraValues({1, 1, 1});
    content.asShotNeutral = {neutral[0] / neutral[1], 1, neutral[2] / neutral[1]};
    for (int y = 0; y < int(content.height); ++y)
        for (int x = 0; x < int(content.width); ++x) {
            const Vec raw = CameraValues(SceneAt(x - frame, y - frame));
            const auto sample = [&](int c) {
                return std::uint16_t(std::lround(std::clamp(raw[std::size_t(c)], 0.0, 1.0) * content.white));
            };
            if (mosaic)
                content.samples.push_back(sample(x % 2 + y % 2)); // R G / G B
            else
                for (int c = 0; c < 3; ++c)
                    content.samples.push_back(sample(c));
        }
    return content;
}

// A developed picture as display-encoded samples of 0 to 1, and what the chain converted it from.
struct Picture {
    std::vector<double> rgb;
    LONG width = 0, height = 0;
    std::string input;

    // The mean over a patch's middle of each channel, as the samples are (`light` false) or decoded to
    // linear light.
    Vec Mean(int patch, bool light) const {
        const int left = kGround + patch % kColumns * kPatch + kInset;
        const int top = kGround + patch / kColumns * kPatch + kInset;
        Vec sum{};
        int n = 0;
        for (int y = top; y < top + kPatch - 2 * kInset; ++y)
            for (int x = left; x < left + kPatch - 2 * kInset; ++x, ++n)
                for (std::size_t c = 0; c < 3; ++c) {
                    const double v = rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3 + c];
                    sum[c] += light ? SrgbDecode(v) : v;
                }
        return {sum[0] / n, sum[1] / n, sum[2] / n};
    }
};

using Adjust = std::function<IPravonError*(CKvChainDevelop&)>;

// Developed with the adjustment made before the development, or, `afterFirst`, between a first
// development and a second, as the demo host's --then makes its change.
Picture Develop(const std::string& path, const Adjust& adjust, bool afterFirst) {
    Picture picture;
    CKvChainDevelop chain;
    const CKvChainDevelop::Band collect = [&](const CKvChainDevelop::CBand& band) -> IPravonError* {
        picture.rgb.resize(std::size_t(band.width) * std::size_t(band.height) * 3);
        for (LONG y = 0; y < band.count; ++y)
            for (std::size_t i = 0; i < std::size_t(band.width) * 3; ++i)
                picture.rgb[std::size_t(band.top + y) * std::size_t(band.width) * 3 + i] =
                    band.rows[std::size_t(y) * band.rowWords + i] / 65535.0;
        return nullptr;
    };
    PravonErrorPtr error(chain.Open(path));
    if (!error && adjust && !afterFirst)
        error.reset(adjust(chain));
    if (!error && afterFirst)
        error.reset(chain.DevelopBands(collect, &picture.width, &picture.height, nullptr));
    if (!error && adjust && afterFirst)
        error.reset(adjust(chain));
    if (!error)
        error.reset(chain.DevelopBands(collect, &picture.width, &picture.height, nullptr));
    EXPECT_FALSE(error) << error->Describe();
    picture.input = chain.InputProfile();
    return picture;
}

// The largest cast that an 8-bit picture's rounding, half a level either way in each channel, puts on the
// darkest grey: a true grey may show as much, so a smaller cast is none a viewer can tell from rounding.
double RoundingCast() {
    const double grey = kPatches[0][0];
    double worst = 0;
    for (int signs = 0; signs < 8; ++signs) {
        Vec light{};
        for (std::size_t c = 0; c < 3; ++c)
            light[c] = SrgbDecode(SrgbEncode(grey) + (((signs >> c) & 1) ? 0.5 : -0.5) / kLevels);
        worst = std::max(worst, Chroma(light));
    }
    return worst;
}

// How far the light of a grey may stray between two developments: the chain carries it through tables of
// 4096 entries (a mosaic's samples are of 12 bits), each development knowing it to one such step in one of
// 4095 x light; the 16-bit output adds nothing to speak of.
double LightTolerance(double light) {
    return 2 / (kTwelveBitSteps * light);
}

TEST(LinearDng, EveryAdjustmentActsOnLinearSamplesAsOnTheMosaic) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    const std::string files[2] = {folder.Write("mosaic.dng", WriteDng(Chart(true)).bytes),
                                  folder.Write("linear.dng", WriteDng(Chart(false)).bytes)};
    const char* kinds[2] = {"mosaic", "linear"};
    struct Case {
        const char* what;
        Adjust adjust;
        bool afterFirst;
        // Of each grey's light against the development as stored, when the adjustment fixes it; else the
        // adjustment is only to move some grey by more than a level.
        std::optional<double> greyRatio;
        // Automatic brightness reads the picture's darkest and brightest two-hundredths, which on a chart
        // are a mosaic's colour fringes at the patches' edges, which linear samples have not.
        bool twinsAgree = true;
    } const cases[] = {
        {"as stored", nullptr, false, 1.0},
        {"exposure +1 EV after a first development", [](CKvChainDevelop& c) { return c.SetExposure(1); },
         true, 2.0},
        {"exposure -1 EV", [](CKvChainDevelop& c) { return c.SetExposure(-1); }, false, 0.5},
        {"the smallest sharpening", [](CKvChainDevelop& c) { return c.SetSharpening(1, 0.1); }, false, 1.0},
        {"colour noise 1", [](CKvChainDevelop& c) { return c.SetColorNoise(1); }, false, 1.0},
        {"moire 2 and fine edge", [](CKvChainDevelop& c) { return c.SetMoireAndFineEdge(2, true); }, false,
         1.0},
        {"vignette 100", [](CKvChainDevelop& c) { return c.SetVignette(100); }, false, std::nullopt},
        {"automatic brightness", [](CKvChainDevelop& c) { return c.SetAutoBrightness(); }, false,
         std::nullopt, false},
    };
    const Picture stored[2] = {Develop(files[0], nullptr, false), Develop(files[1], nullptr, false)};
    EXPECT_EQ(stored[1].input, stored[0].input) << "the twins are converted from one profile";
    const double castBound = RoundingCast();
    for (const Case& c : cases) {
        Picture twins[2];
        double chroma[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            twins[k] = Develop(files[k], c.adjust, c.afterFirst);
            ASSERT_EQ(twins[k].width, kWidth) << c.what << ", " << kinds[k];
            ASSERT_EQ(twins[k].height, kHeight) << c.what << ", " << kinds[k];
            double moved = 0;
            for (int g = 0; g < kGreys; ++g) {
                const Vec light = twins[k].Mean(g, true), before = stored[k].Mean(g, true);
                chroma[k] = std::max(chroma[k], Chroma(light));
                EXPECT_LT(Chroma(light), castBound) << c.what << ", " << kinds[k] << ", grey " << g;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    const double levels =
                        std::fabs(twins[k].Mean(g, false)[ch] - stored[k].Mean(g, false)[ch]) * kLevels;
                    moved = std::max(moved, levels);
                    if (!c.greyRatio)
                        continue;
                    EXPECT_NEAR(light[ch] / before[ch], *c.greyRatio,
                                *c.greyRatio * LightTolerance(std::min(light[ch], before[ch])))
                        << c.what << ", " << kinds[k] << ", grey " << g << ", channel " << ch;
                    if (*c.greyRatio == 1) {
                        EXPECT_LT(levels, 1)
                            << c.what << ", " << kinds[k] << ", grey " << g << ": the mean moves a level";
                    }
                }
            }
            if (!c.greyRatio) {
                EXPECT_GT(moved, 1) << c.what << ", " << kinds[k] << ": the adjustment does nothing";
            }
        }
        double apart = 0;
        for (int p = 0; p < int(kPatches.size()); ++p)
            for (std::size_t ch = 0; ch < 3; ++ch)
                apart = std::max(apart, std::fabs(twins[1].Mean(p, false)[ch] - twins[0].Mean(p, false)[ch]) *
                                            kLevels);
        std::printf("[linear dng] %s: grey chroma up to %.2f (mosaic), %.2f (linear), the twins %.2f levels "
                    "apart\n",
                    c.what, chroma[0], chroma[1], apart);
        if (c.twinsAgree) {
            EXPECT_LT(apart, kTwinLevels) << c.what;
        }
    }
}

// What the demo host says and writes for `--then exposure=1` on a linear DNG: the gain stage is among the
// stages at work again, and the second picture has twice the light in every grey.
TEST(LinearDng, TheDemosExposureChangeDevelopsALinearDngAgainBrighter) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    const std::string file = folder.Write("linear.dng", WriteDng(Chart(false)).bytes);
    std::string said;
    ASSERT_EQ(RunProgram({KV_DEMO_HOST, "--then", "exposure=1", file, folder.File("out.png")}, &said), 0)
        << said;
    std::istringstream lines(said);
    std::string stages;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("demo-host: tiles made again, by stage:", 0) == 0)
            stages = line.substr(line.find(':', line.find("stage")) + 1);
    constexpr int kGainStage = 5;
    bool gains = false;
    unsigned long long made = 0;
    std::istringstream counts(stages);
    for (std::string entry; counts >> entry;) {
        gains = gains || std::stoi(entry) == kGainStage;
        made += std::stoull(entry.substr(entry.find(':') + 1));
    }
    EXPECT_TRUE(gains) << said;
    EXPECT_GT(made, 0u) << said;
    Picture pictures[2];
    const std::string names[2] = {"out.png", "out-then.png"};
    for (int i = 0; i < 2; ++i) {
        const LoadedFile loaded(folder.File(names[i]));
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        TestPlane plane;
        ASSERT_PV_OK(PullAll(loaded.image.get(), &plane));
        pictures[i].width = plane.width;
        for (LONG y = 0; y < plane.height; ++y)
            for (LONG x = 0; x < plane.width; ++x)
                for (LONG c = 0; c < 3; ++c)
                    pictures[i].rgb.push_back(plane.Sample(x, y, c) / kLevels);
    }
    for (int g = 0; g < kGreys; ++g) {
        const Vec before = pictures[0].Mean(g, true), after = pictures[1].Mean(g, true);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            // Each picture rounds its samples to half a level of 8 bits: that much light either way.
            const auto halfLevel = [](double light) {
                return SrgbDecode(SrgbEncode(light) + 0.5 / kLevels) / light - 1;
            };
            EXPECT_NEAR(after[ch] / before[ch], 2, 2 * (halfLevel(before[ch]) + halfLevel(after[ch])))
                << "grey " << g << ", channel " << ch;
        }
    }
}

} // namespace
