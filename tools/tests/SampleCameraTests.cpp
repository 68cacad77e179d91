// The sample as its camera records it: developed through the exported filter-chain object as the demo host
// develops it, the colour chart comes out as the scene the sample was made from. The scene's colours are
// read from the scene's own 16-bit linear PNG and both sides are judged by the CIE formulas worked out
// here (the sRGB curve and matrix, CIELAB of D65, the CIE 1976 colour difference), never through the
// project's profiles.
#include "platform/quasel/CKvRawSampleLoad.h"
#include "testing/ImageCompare.h"
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/PullAll.h"
#include "testing/TempFolder.h"
#include "testing/TempSystemRoot.h"
#include "tools/CKvChainDevelop.h"
#include "tools/CKvSampleMaker.h"

#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kvtest;
using Vec = std::array<double, 3>;

constexpr LONG kWidth = 480, kHeight = 320;
// The chart fills the scene's top-left quarter in 6 x 4 cells, row 0 a grey ramp; a patch fills its cell
// but for a tenth on each side, the 18 % background the rest. The middle fifth of a cell is measured, well
// inside the patch whatever the development trims at the edges.
constexpr int kColumns = 6, kRows = 4;
constexpr double kMeasured = 0.2;
// The demosaicing consumes 6 pixels of the mosaic on each side.
constexpr double kFrame = 6;

double SrgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// CIELAB (D65, the sRGB white) of linear sRGB.
Vec LabOfLinear(const Vec& rgb) {
    static constexpr double kToXyz[3][3] = {{0.4124564, 0.3575761, 0.1804375},
                                            {0.2126729, 0.7151522, 0.0721750},
                                            {0.0193339, 0.1191920, 0.9503041}};
    static constexpr Vec kWhite{0.95047, 1.0, 1.08883};
    Vec f;
    for (int i = 0; i < 3; ++i) {
        const double t = (kToXyz[i][0] * rgb[0] + kToXyz[i][1] * rgb[1] + kToXyz[i][2] * rgb[2]) / kWhite[i];
        f[static_cast<std::size_t>(i)] = t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

double Chroma(const Vec& lab) {
    return std::hypot(lab[1], lab[2]);
}

double DeltaE(const Vec& a, const Vec& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// A picture of 16-bit RGB samples, and the mean of a rectangle of it.
struct Rgb16 {
    std::vector<WORD> samples;
    LONG width = 0, height = 0;

    Vec Mean(double x0, double y0, double x1, double y1) const {
        Vec sum{};
        int count = 0;
        for (LONG y = std::lround(y0); y < std::lround(y1); ++y)
            for (LONG x = std::lround(x0); x < std::lround(x1); ++x, ++count)
                for (int c = 0; c < 3; ++c)
                    sum[static_cast<std::size_t>(c)] +=
                        samples[(static_cast<std::size_t>(y) * width + x) * 3 + static_cast<std::size_t>(c)];
        for (double& s : sum)
            s /= 65535.0 * std::max(count, 1);
        return sum;
    }
};

// The scene PNG as its 16-bit samples (its gamma says linear light); empty when it cannot be read.
Rgb16 ReadScene(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Rgb16 scene;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return scene;
    image.format = PNG_FORMAT_LINEAR_RGB;
    scene.samples.resize(PNG_IMAGE_SIZE(image) / sizeof(WORD));
    if (!png_image_finish_read(&image, nullptr, scene.samples.data(), 0, nullptr)) {
        scene.samples.clear();
        return scene;
    }
    scene.width = static_cast<LONG>(image.width);
    scene.height = static_cast<LONG>(image.height);
    return scene;
}

// The developed picture's display-encoded 16-bit samples, as the demo host develops the sample.
Rgb16 Develop(const std::string& path) {
    Rgb16 picture;
    CKvChainDevelop chain;
    EXPECT_PV_OK(chain.Open(path));
    EXPECT_PV_OK(chain.DevelopBands(
        [&](const CKvChainDevelop::CBand& band) -> IPravonError* {
            picture.samples.resize(static_cast<std::size_t>(band.width) * band.height * 3);
            for (LONG row = 0; row < band.count; ++row)
                std::memcpy(&picture.samples[static_cast<std::size_t>(band.top + row) * band.width * 3],
                            band.rows + row * band.rowWords, static_cast<std::size_t>(band.width) * 3 * 2);
            return nullptr;
        },
        &picture.width, &picture.height, nullptr));
    return picture;
}

// One measured area of the chart: the scene's rectangle, its CIELAB there and in the developed picture.
struct Area {
    std::string name;
    bool grey = false;
    Vec scene{}, developed{};
};

// The 24 patches and the background between the first two, measured in both pictures. The developed
// picture shows the scene less the demosaicing's frame, to its own size (some cameras' pictures are
// trimmed to their sensor area or stretched).
std::vector<Area> MeasureChart(const Rgb16& scene, const Rgb16& developed) {
    const double cellWidth = scene.width / 2.0 / kColumns, cellHeight = scene.height / 2.0 / kRows;
    const double sx = developed.width / (scene.width - 2 * kFrame);
    const double sy = developed.height / (scene.height - 2 * kFrame);
    const auto measure = [&](const std::string& name, bool grey, double cx, double cy, double w, double h) {
        Area area{name, grey};
        area.scene = LabOfLinear(scene.Mean(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2));
        const double dx = (cx - kFrame) * sx, dy = (cy - kFrame) * sy;
        Vec display = developed.Mean(dx - w * sx / 2, dy - h * sy / 2, dx + w * sx / 2, dy + h * sy / 2);
        for (double& v : display)
            v = SrgbDecode(v);
        area.developed = LabOfLinear(display);
        return area;
    };
    std::vector<Area> areas;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            areas.push_back(measure("patch " + std::to_string(row) + "," + std::to_string(column), row == 0,
                                    (column + 0.5) * cellWidth, (row + 0.5) * cellHeight,
                                    kMeasured * cellWidth, kMeasured * cellHeight));
    // The background is the tenth of a cell on either side of the first patch's right edge.
    areas.push_back(
        measure("background", true, cellWidth, 0.5 * cellHeight, 0.1 * cellWidth, kMeasured * cellHeight));
    return areas;
}

std::string MakeSample(const TempFolder& folder, WORD model, const char* pattern, bool settings = false,
                       const std::string& scene = "") {
    CKvSampleMaker::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.cameraModel = model;
    options.pattern = pattern;
    options.settings = settings;
    options.scenePath = scene;
    options.samplePath =
        folder.File(std::to_string(model) + pattern + (settings ? "-settings" : "") + ".kvraw");
    PravonErrorPtr err(CKvSampleMaker::Make(options));
    EXPECT_FALSE(err) << err->Describe();
    return options.samplePath;
}

// Every camera model the sample maker offers, each developed its own way (models 513 to 516 through the raw
// processor, the others through the camera profile generated for them): the greys come out neutral and the
// colours as the scene has them, as near as the camera can record them. Model 260 cannot record the
// chart's saturated green without a negative red; model 257's development reaches no lighter than about
// L* 86, so its lightest patches are left out. The greys' and the colours' differences measure below 0.5
// but for those.
TEST(SampleCamera, EachModelsSampleDevelopsIntoTheColoursOfItsScene) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    struct Case {
        WORD model;
        const char* pattern;
        double worstColour; // CIE 1976 colour difference
        double lightest;    // scene lightness above which the camera cannot follow
    };
    const Case cases[] = {
        {258, "RGGB", 1.0, 100},  {257, "GRBG", 1.0, 85},   {259, "GBRG", 1.0, 100}, {260, "BGGR", 3.0, 100},
        {1025, "RGGB", 1.0, 100}, {1026, "GRBG", 1.0, 100}, {513, "BGGR", 1.0, 100}, {516, "BGGR", 1.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("camera model " + std::to_string(c.model));
        const std::string scenePath = folder.File(std::to_string(c.model) + "-scene.png");
        const Rgb16 developed = Develop(MakeSample(folder, c.model, c.pattern, false, scenePath));
        const Rgb16 scene = ReadScene(scenePath);
        ASSERT_EQ(scene.width, kWidth);
        ASSERT_GT(developed.width, 0);
        for (const Area& area : MeasureChart(scene, developed)) {
            SCOPED_TRACE(area.name);
            if (area.scene[0] > c.lightest)
                continue;
            if (area.grey) {
                EXPECT_LE(Chroma(area.scene), 0.01) << "the scene's grey is neutral";
                EXPECT_LE(Chroma(area.developed), 1.0) << "L* " << area.developed[0];
            }
            EXPECT_LE(DeltaE(area.developed, area.scene), area.grey ? 1.0 : c.worstColour)
                << "scene " << area.scene[0] << " " << area.scene[1] << " " << area.scene[2] << ", developed "
                << area.developed[0] << " " << area.developed[1] << " " << area.developed[2];
        }
    }
}

// The stored settings are an edit on top of what the camera recorded: with them the mosaic is the same.
TEST(SampleCamera, TheStoredSettingsLeaveTheMosaicAsTheCameraRecordedIt) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    TestPlane mosaics[2];
    for (const bool settings : {false, true}) {
        CPravonMemoryManager manager;
        IPravonImage* image = nullptr;
        IPravonTagControl* tags = nullptr;
        ASSERT_PV_OK(CKvRawSampleLoad::LoadFile(
            &manager, PravonFile{MakeSample(folder, 258, "RGGB", settings)}, &image, &tags));
        const PravonImagePtr owned(image);
        const PravonTagControlPtr ownedTags(tags);
        EXPECT_EQ(tags->TagExists(CKvSampleMaker::kSettingsTag), settings);
        ASSERT_PV_OK(PullAll(image, &mosaics[settings ? 1 : 0]));
    }
    EXPECT_TRUE(PlanesMatch(mosaics[0], mosaics[1]));
}

// Without the profiles its development needs, a sample of a camera with a profile of its own cannot be
// made: the error says where they come from, and no sample is left. The raw processor's cameras need none.
TEST(SampleCamera, WithoutTheProfilesTheSampleIsRefusedWithTheWayOut) {
    TempSystemRoot machine;
    TempFolder folder;
    CKvSampleMaker::Options options;
    options.width = 64;
    options.height = 48;
    options.samplePath = folder.File("refused.kvraw");
    PravonErrorPtr err(CKvSampleMaker::Make(options));
    ASSERT_TRUE(err);
    EXPECT_NE(err->Describe().find("camera model 258"), std::string::npos) << err->Describe();
    EXPECT_NE(err->Describe().find("make-profiles --install"), std::string::npos) << err->Describe();
    EXPECT_FALSE(std::filesystem::exists(options.samplePath));

    options.cameraModel = 513;
    options.pattern = "BGGR";
    EXPECT_PV_OK(CKvSampleMaker::Make(options));
    EXPECT_TRUE(std::filesystem::exists(options.samplePath));
}

} // namespace
