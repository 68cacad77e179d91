// One output size for one scale: a picture developed through the exported filter chain and through the
// demo's own graph comes out the same size, for pictures odd and even, one pixel wide, cropped (on whole and
// half pixels) and scaled from a tenth to twice, and both refuse what the size settings cannot give.
//
// The rule the expected sizes are worked out by, for a picture whose crop is Cw x Ch pixels (the mosaic less
// 6 pixels on every side when nothing is cropped; a crop is stored in half pixels, so Cw and Ch may end in a
// half) and a scale F:
//   1. As stored, the picture comes out floor(Cw) x floor(Ch).
//   2. F asks for w = floor(floor(Cw) F) by h = floor(floor(Ch) F), each at least 1; a request of the size
//      the picture already has changes nothing.
//   3. The longer of w and h is kept (h when they are equal) and the other side follows the crop:
//      h = floor(w Ch / Cw) or w = floor(h Cw / Ch), at least 1.
//   4. A scale that would make the picture more than twice its crop is refused.
// Whole pixels are cut, never rounded up, on both sides alike.
#include "platform/quasel/CKvRawSampleFile.h"
#include "rawlib/settings/picture/CKvImageAttributes.h"
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "tools/CKvChainDevelop.h"
#include "tools/CKvDemoHost.h"
#include "tools/CKvSampleMaker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

PravonFileStreamPtr OpenStream(const std::string& path, LONG mode) {
    IPravonFileStream* raw = nullptr;
    EXPECT_PV_OK(IPravonFileStream::CreateFileStream(&raw));
    PravonFileStreamPtr stream(raw);
    if (stream) {
        EXPECT_PV_OK(stream->Open(PravonFile{path}, mode));
    }
    return stream;
}

// A sample of width x height mosaic pixels; with a crop (in half pixels of the developed picture) its
// stored settings hold that crop at one output pixel per pixel.
std::string WriteSample(const kvtest::TempFolder& folder, const std::string& name, LONG width, LONG height,
                        const std::optional<DblRect>& halfPixelCrop = {}) {
    CKvSampleMaker::Options options;
    options.width = width;
    options.height = height;
    options.samplePath = folder.File("plain-" + name);
    EXPECT_PV_OK(CKvSampleMaker::Make(options));
    if (!halfPixelCrop)
        return options.samplePath;
    CKvRawSampleFile plain;
    const PravonFileStreamPtr in = OpenStream(options.samplePath, IPravonFileStream::kRead);
    EXPECT_PV_OK(plain.Open(in.get()));
    CKvRawSampleFile::Content content{width,
                                      height,
                                      std::vector<WORD>(static_cast<std::size_t>(width) * height),
                                      plain.HasCameraModel(),
                                      plain.GetCameraModel(),
                                      plain.GetTags()};
    EXPECT_PV_OK(plain.ReadRows(0, height, content.samples.data(), static_cast<std::size_t>(width)));

    CKvImageAttributes edited;
    edited.sizeRes = CKvSizeRes(width - 12, height - 12, nullptr, UnitValue::PerInch(300));
    edited.sizeRes.SetCrop(*halfPixelCrop, 0);
    CKvImageProcSet set;
    edited.GetStateTable(set);
    std::vector<BYTE> record(static_cast<std::size_t>(set.GetStateSize()));
    set.WriteState(record.data(), static_cast<int>(record.size()));
    content.tags.push_back({CKvSampleMaker::kSettingsTag, 1, record});
    const PravonFileStreamPtr out = OpenStream(folder.File(name), IPravonFileStream::kWrite);
    EXPECT_PV_OK(CKvRawSampleFile::Write(out.get(), content));
    EXPECT_PV_OK(out->Close());
    return folder.File(name);
}

// What one road gave: the size of the picture pulled whole, or the kind of error it refused the scale with.
struct Outcome {
    LONG width = 0, height = 0, refusal = 0;
};

template <class Road>
Outcome Pull(Road& road, IPravonError* refusal) {
    Outcome out;
    if (refusal) {
        out.refusal = PravonErrorPtr(refusal)->GetKind();
        return out;
    }
    std::vector<BYTE> rgb;
    EXPECT_PV_OK(road.Develop(&rgb, &out.width, &out.height, nullptr));
    EXPECT_EQ(rgb.size(), static_cast<std::size_t>(out.width) * out.height * 3);
    return out;
}

Outcome ThroughChain(const std::string& sample, double scale) {
    CKvChainDevelop chain;
    EXPECT_PV_OK(chain.Open(sample));
    EXPECT_PV_OK(chain.SetModes(false));
    return Pull(chain, scale != 1.0 ? chain.SetOutput(0, scale) : nullptr);
}

Outcome ThroughGraph(const std::string& sample, double scale) {
    CKvDemoHost host;
    EXPECT_PV_OK(host.Open(sample));
    return Pull(host, host.BuildGraph(scale));
}

constexpr LONG kRefused = PravonKind::kOutOfRange;

TEST(OutputSize, TheChainAndTheDemoGraphGiveTheSizeTheRuleGives) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    // Crops of the 65 x 28 picture of a 77 x 40 mosaic, in half pixels.
    const DblRect middle(10, 6, 60, 26);       // 25 x 10 pixels
    const DblRect halfPixelEnd(1, 1, 128, 55); // 63.5 x 27 pixels
    const DblRect onePixel(20, 2, 22, 52);     // 1 x 25 pixels
    const DblRect onePixelOnAHalf(21, 2, 23, 52);
    const DblRect halfAPixel(20, 2, 21, 52); // 0.5 x 25 pixels: as stored, 1 x 25
    struct Case {
        const char* name;
        LONG mosaicWidth, mosaicHeight;
        std::optional<DblRect> crop;
        double scale;
        LONG width, height; // 0 x 0: refused
    };
    const Case cases[] = {
        // 65 x 28.
        {"77 x 40 doubled: 130 x 28 / 65 = 56", 77, 40, {}, 2.0, 130, 56},
        {"77 x 40 as it is", 77, 40, {}, 1.0, 65, 28},
        {"77 x 40 halved: 32.5 -> 32 leads, 32 x 28 / 65 = 13.8", 77, 40, {}, 0.5, 32, 13},
        {"77 x 40 at 1.5: 97.5 -> 97 leads, 97 x 28 / 65 = 41.8", 77, 40, {}, 1.5, 97, 41},
        {"77 x 40 at a tenth: 6.5 -> 6 leads, 6 x 28 / 65 = 2.6", 77, 40, {}, 0.1, 6, 2},
        {"77 x 40 at 2.5 is more than twice", 77, 40, {}, 2.5, 0, 0},
        {"77 x 40 at 4 is more than twice", 77, 40, {}, 4.0, 0, 0},
        // 64 x 27 and turned: halves are cut on both sides alike.
        {"76 x 39 halved: 32 leads, 32 x 27 / 64 = 13.5", 76, 39, {}, 0.5, 32, 13},
        {"76 x 39 at 1.5: 96 leads, 96 x 27 / 64 = 40.5", 76, 39, {}, 1.5, 96, 40},
        {"39 x 76 halved: 32 leads, 32 x 27 / 64 = 13.5", 39, 76, {}, 0.5, 13, 32},
        {"39 x 76 at 1.5: 96 leads, 96 x 27 / 64 = 40.5", 39, 76, {}, 1.5, 40, 96},
        // One pixel wide or high: 1 x 28 and 28 x 1.
        {"13 x 40 as it is", 13, 40, {}, 1.0, 1, 28},
        {"13 x 40 halved: 14 leads, 14 x 1 / 28 = 0.5 -> 1", 13, 40, {}, 0.5, 1, 14},
        {"13 x 40 doubled: 56 leads, 56 x 1 / 28 = 2", 13, 40, {}, 2.0, 2, 56},
        {"13 x 40 at a tenth: 2 leads, 2 x 1 / 28 -> 1", 13, 40, {}, 0.1, 1, 2},
        {"40 x 13 halved", 40, 13, {}, 0.5, 14, 1},
        {"40 x 13 doubled", 40, 13, {}, 2.0, 56, 2},
        // Square, and the sizes that once came out a pixel short: 151 x 28 and 100 x 11.
        {"52 x 52 halved: equal, the height leads", 52, 52, {}, 0.5, 20, 20},
        {"52 x 52 at 0.3: 12 x 12", 52, 52, {}, 0.3, 12, 12},
        {"163 x 40 doubled: 302 x 28 / 151 = 56", 163, 40, {}, 2.0, 302, 56},
        {"112 x 23 doubled: 200 x 11 / 100 = 22", 112, 23, {}, 2.0, 200, 22},
        // Crops.
        {"a 25 x 10 crop", 77, 40, middle, 1.0, 25, 10},
        {"a 25 x 10 crop halved: 12 leads, 12 x 10 / 25 = 4.8", 77, 40, middle, 0.5, 12, 4},
        {"a 25 x 10 crop doubled", 77, 40, middle, 2.0, 50, 20},
        {"a 25 x 10 crop at 1.5: 37 leads, 37 x 10 / 25 = 14.8", 77, 40, middle, 1.5, 37, 14},
        {"a 25 x 10 crop at 4 is more than twice", 77, 40, middle, 4.0, 0, 0},
        {"a 63.5 x 27 crop", 77, 40, halfPixelEnd, 1.0, 63, 27},
        {"a 63.5 x 27 crop doubled: 126 leads, 126 x 27 / 63.5 = 53.6", 77, 40, halfPixelEnd, 2.0, 126, 53},
        {"a 63.5 x 27 crop halved: 31 leads, 31 x 27 / 63.5 = 13.2", 77, 40, halfPixelEnd, 0.5, 31, 13},
        {"a 1 x 25 crop", 77, 40, onePixel, 1.0, 1, 25},
        {"a 1 x 25 crop halved: 12 leads, 12 x 1 / 25 -> 1", 77, 40, onePixel, 0.5, 1, 12},
        {"a 1 x 25 crop doubled: 50 leads, 50 x 1 / 25 = 2", 77, 40, onePixel, 2.0, 2, 50},
        {"a 1 x 25 crop at a tenth: 2 leads", 77, 40, onePixel, 0.1, 1, 2},
        {"a 1 x 25 crop from a half pixel", 77, 40, onePixelOnAHalf, 1.0, 1, 25},
        {"a 1 x 25 crop from a half pixel at 1.5: 37 leads, 37 x 1 / 25 -> 1", 77, 40, onePixelOnAHalf, 1.5,
         1, 37},
        {"half a pixel wide", 77, 40, halfAPixel, 1.0, 1, 25},
        {"half a pixel wide halved: 12 leads, 12 x 0.5 / 25 -> 1", 77, 40, halfAPixel, 0.5, 1, 12},
    };
    int sample = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteSample(folder, "s" + std::to_string(sample++) + ".kvraw", c.mosaicWidth,
                                             c.mosaicHeight, c.crop);
        const Outcome chain = ThroughChain(path, c.scale);
        const Outcome graph = ThroughGraph(path, c.scale);
        if (c.width == 0) {
            EXPECT_EQ(chain.refusal, kRefused);
            EXPECT_EQ(graph.refusal, kRefused);
            continue;
        }
        EXPECT_EQ(chain.refusal, 0);
        EXPECT_EQ(graph.refusal, 0);
        EXPECT_EQ(chain.width, c.width) << "through the chain";
        EXPECT_EQ(chain.height, c.height) << "through the chain";
        EXPECT_EQ(graph.width, c.width) << "through the demo's graph";
        EXPECT_EQ(graph.height, c.height) << "through the demo's graph";
    }
}

// The size in a PNG's header: width and height, big-endian, from byte 16.
std::pair<LONG, LONG> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[24] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    return {b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19], b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23]};
}

// The demo host run as a user runs it, both ways, on the 77 x 40 sample.
TEST(OutputSize, TheDemoHostWritesOneSizeBothWaysAndRefusesWhatItCannotGive) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string sample = WriteSample(folder, "77x40.kvraw", 77, 40);
    for (const bool graph : {false, true}) {
        SCOPED_TRACE(graph ? "the demo's graph" : "the chain");
        const auto run = [&](const char* scale, const std::string& out, std::string* said) {
            std::vector<std::string> arguments{KV_DEMO_HOST, "--scale", scale, sample, folder.File(out)};
            if (graph)
                arguments.insert(arguments.begin() + 1, "--graph");
            return kvtest::RunProgram(arguments, said);
        };
        std::string said;
        ASSERT_EQ(run("2", "doubled.png", &said), 0) << said;
        EXPECT_EQ(PngSize(folder.File("doubled.png")), (std::pair<LONG, LONG>{130, 56}));
        said.clear();
        EXPECT_EQ(run("4", "four.png", &said), 1);
        EXPECT_NE(said.find("a scale of 4 would make the picture 4 times its crop"), std::string::npos)
            << said;
        EXPECT_FALSE(std::ifstream(folder.File("four.png")).good()) << "no picture is left";
    }
}

} // namespace
