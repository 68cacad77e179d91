#include "platform/pravon/CPravonMemoryManager.h"
#include "platform/quasel/CKvRawDecoderProcess.h"
#include "platform/quasel/CPravonCameraRawLoad.h"
#include "platform/quasel/CPravonTagControl.h"
#include "testing/DngWriter.h"
#include "testing/LoadedFile.h"
#include "testing/MemoryFileStream.h"
#include "testing/PravonTestSupport.h"
#include "testing/PullAll.h"
#include "testing/TempFolder.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kvtest;
using Vec = std::array<double, 3>;

constexpr std::uint32_t kWidth = 64, kHeight = 48;
constexpr std::uint32_t kBlack = 512, kWhite = 16383; // a 14-bit sensor with a black level

// A sensor sample of the 12-bit level v, as a camera with the test's black and white levels records it.
std::uint16_t Sensor(int v) {
    return static_cast<std::uint16_t>(std::lround(kBlack + v * double(kWhite - kBlack) / 4095.0));
}

DngContent Mosaic(const std::string& pattern) {
    DngContent content;
    content.width = kWidth;
    content.height = kHeight;
    content.pattern = pattern;
    content.black = kBlack;
    content.white = kWhite;
    content.calibrations.push_back({21, {1, 0, 0, 0, 1, 0, 0, 0, 1}});
    content.asShotNeutral = {0.5, 1, 0.625};
    content.iso = 400;
    content.exposureTime = 0.008;
    content.fNumber = 5.6;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            content.samples.push_back(Sensor(static_cast<int>((x * 61 + y * 17) % 4096)));
    return content;
}

// A file of `channels` samples a pixel (1: a mosaic), every sensor level from black to white in turn by
// steps of `stride`.
DngContent Sweep(const std::string& pattern, std::uint32_t channels, std::uint32_t width,
                 std::uint32_t height, std::size_t stride) {
    DngContent content = Mosaic(pattern);
    content.channels = channels;
    content.width = width;
    content.height = height;
    content.samples.clear();
    const std::size_t count = std::size_t{width} * height * channels;
    for (std::size_t i = 0; i < count; ++i)
        content.samples.push_back(static_cast<std::uint16_t>(kBlack + (i * stride) % (kWhite - kBlack + 1)));
    return content;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir))
            count += e->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

TEST(CameraRawLoad, GivesTheMosaicPatternBalanceAndExposureOfADng) {
    TempFolder folder;
    for (const std::string pattern : {"RGGB", "BGGR", "GRBG", "GBRG"}) {
        const DngContent content = Mosaic(pattern);
        const LoadedFile loaded(folder.Write(pattern + ".dng", WriteDng(content).bytes));
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        LONG w = 0, h = 0, code = 0;
        ASSERT_PV_OK(loaded.image->GetSize(&w, &h));
        ASSERT_PV_OK(loaded.image->GetColorSpace(&code));
        EXPECT_EQ(w, LONG(kWidth));
        EXPECT_EQ(h, LONG(kHeight));
        EXPECT_EQ(code, 0x10020401);
        TestPlane plane;
        ASSERT_PV_OK(PullAll(loaded.image.get(), &plane));
        int worst = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                worst = std::max(
                    worst, std::abs(int(plane.Sample(LONG(x), LONG(y), 0)) - int((x * 61 + y * 17) % 4096)));
        EXPECT_LE(worst, 1) << pattern << ": black removed and scaled to 12 bits";

        BYTE cfa[8];
        ASSERT_PV_OK(loaded.tags->ReadTag(0xA302, 1, 8, cfa));
        const BYTE header[4] = {0, 2, 0, 2};
        EXPECT_EQ(std::memcmp(cfa, header, 4), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(cfa[4 + i], pattern[i] == 'R' ? 0 : pattern[i] == 'G' ? 1 : 2) << pattern;
        BYTE info[32];
        ASSERT_PV_OK(loaded.tags->ReadTag(0x8000C, 4, 32, info));
        double red = 0, blue = 0, exposure = 0, fNumber = 0;
        std::memcpy(&red, info, 8);
        std::memcpy(&blue, info + 8, 8);
        EXPECT_NEAR(red, 1 / 0.5, 1e-4) << "the gain that balances the as-shot neutral";
        EXPECT_NEAR(blue, 1 / 0.625, 1e-4);
        ASSERT_PV_OK(loaded.tags->ReadTag(0x829A, 12, 8, &exposure));
        ASSERT_PV_OK(loaded.tags->ReadTag(0x829D, 12, 8, &fNumber));
        EXPECT_NEAR(exposure, 0.008, 1e-6);
        EXPECT_NEAR(fNumber, 5.6, 1e-6);
        WORD sensitivity[2] = {1, 0};
        ASSERT_PV_OK(loaded.tags->ReadTag(0x80002, 3, sizeof sensitivity, sensitivity));
        EXPECT_EQ(sensitivity[0], 0);
        EXPECT_EQ(sensitivity[1], 400);
        WORD model = 1;
        ASSERT_PV_OK(loaded.tags->GetCameraModel(&model));
        EXPECT_EQ(model, CPravonCameraRawLoad::kOtherCameraModel);
        EXPECT_FALSE(loaded.tags->TagExists(0x10005)) << "an upright file needs no turn";
    }
}

TEST(CameraRawLoad, GivesTheLinearSamplesOfAFileWithoutAMosaic) {
    TempFolder folder;
    DngContent content = Mosaic("RGGB");
    content.channels = 3;
    content.samples.clear();
    for (std::uint32_t i = 0; i < kWidth * kHeight * 3; ++i)
        content.samples.push_back(static_cast<std::uint16_t>(kBlack + (i * 97) % (kWhite - kBlack + 1)));
    const LoadedFile loaded(folder.Write("linear.dng", WriteDng(content).bytes));
    ASSERT_FALSE(loaded.error) << loaded.error->Describe();
    LONG code = 0;
    ASSERT_PV_OK(loaded.image->GetColorSpace(&code));
    EXPECT_EQ(code, 0x10060201);
    EXPECT_FALSE(loaded.tags->TagExists(0xA302));
    TestPlane plane;
    ASSERT_PV_OK(PullAll(loaded.image.get(), &plane));
    int worst = 0;
    for (std::uint32_t i = 0; i < kWidth * kHeight * 3; ++i) {
        const double expected = (content.samples[i] - kBlack) * 65535.0 / (kWhite - kBlack);
        const LONG x = LONG(i / 3 % kWidth), y = LONG(i / 3 / kWidth);
        worst = std::max(worst, int(std::lround(std::fabs(plane.Sample(x, y, int(i % 3)) - expected))));
    }
    EXPECT_LE(worst, 1);
}

// A DNG's BaselineExposure becomes the development's exposure factor for a mosaic (2 to its power), and
// scales the colorants of linear samples' profile; one no camera asks for is ignored, with a trace.
TEST(CameraRawLoad, TheBaselineExposureOfADngBecomesTheExposureFactor) {
    struct Case {
        const char* what;
        std::optional<double> ev;
        double factor; // 1: no tag is given
        bool traced;
    } const cases[] = {
        {"none", std::nullopt, 1, false}, {"0 EV", 0.0, 1, false},
        {"+1 EV", 1.0, 2, false},         {"-0.5 EV", -0.5, 0.70710678, false},
        {"+4 EV", 4.0, 16, false},        {"+12 EV", 12.0, 1, true},
        {"-6 EV", -6.0, 1, true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        DngContent content = Mosaic("RGGB");
        content.baselineExposure = c.ev;
        TraceCapture trace;
        const LoadedFile loaded(folder.Write("exposure.dng", WriteDng(content).bytes));
        ASSERT_FALSE(loaded.error) << c.what << ": " << loaded.error->Describe();
        const ULONG tag = CPravonCameraRawLoad::kExposureFactorTag;
        if (c.factor == 1) {
            EXPECT_FALSE(loaded.tags->TagExists(tag)) << c.what;
        } else {
            double factor = 0;
            ASSERT_PV_OK(loaded.tags->ReadTag(tag, 12, sizeof factor, &factor));
            EXPECT_NEAR(factor, c.factor, 1e-6) << c.what;
        }
        EXPECT_EQ(trace.Count("BaselineExposure"), c.traced ? 1 : 0) << c.what;
    }
}

// The profile is stored under a name made of its bytes and reused: the same file gives the same bytes
// whenever it is loaded, so the profile carries no time of its making but a fixed date.
TEST(CameraRawLoad, TheSameFileGivesTheSameProfileWheneverItIsLoaded) {
    TempFolder folder;
    const std::string path = folder.Write("same.dng", WriteDng(Mosaic("RGGB")).bytes);
    std::vector<BYTE> bytes[2];
    for (std::vector<BYTE>& icc : bytes) {
        const LoadedFile loaded(path);
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        icc.resize(loaded.tags->GetTagSize(CPravonCameraRawLoad::kCameraColorProfileTag));
        ASSERT_PV_OK(loaded.tags->ReadTag(CPravonCameraRawLoad::kCameraColorProfileTag, 1, ULONG(icc.size()),
                                          icc.data()));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes[0].data(), cmsUInt32Number(bytes[0].size()));
    ASSERT_NE(profile, nullptr);
    struct tm made {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile, &made));
    EXPECT_EQ(made.tm_year + 1900, 2000);
    EXPECT_EQ(made.tm_mon, 0);
    EXPECT_EQ(made.tm_mday, 1);
    EXPECT_EQ(made.tm_hour + made.tm_min + made.tm_sec, 0);
    cmsCloseProfile(profile);
}

// The camera's name reaches the user (the model tag, the profile's device model): a byte that is no
// printable character, such as a terminal's escape, is shown as '?'.
TEST(CameraRawLoad, TheCamerasNameKeepsToPrintableCharacters) {
    TempFolder folder;
    DngContent content = Mosaic("RGGB");
    content.model = "Test\x1b[2J camera";
    const LoadedFile loaded(folder.Write("named.dng", WriteDng(content).bytes));
    ASSERT_FALSE(loaded.error) << loaded.error->Describe();
    std::vector<char> name(loaded.tags->GetTagSize(CPravonCameraRawLoad::kModelTag));
    ASSERT_PV_OK(loaded.tags->ReadTag(CPravonCameraRawLoad::kModelTag, 2, ULONG(name.size()), name.data()));
    EXPECT_STREQ(name.data(), "Korvel Test?[2J camera");
}

// Sets the value of a SHORT or LONG entry of the DNG's first directory, to make its header lie.
void SetTag(std::vector<std::uint8_t>* file, std::uint16_t tag, std::uint32_t value) {
    const std::uint32_t at =
        (*file)[4] | (*file)[5] << 8 | (*file)[6] << 16 | std::uint32_t((*file)[7]) << 24;
    const unsigned count = (*file)[at] | (*file)[at + 1] << 8;
    for (unsigned i = 0; i < count; ++i) {
        std::uint8_t* entry = file->data() + at + 2 + 12 * i;
        if ((entry[0] | entry[1] << 8) != tag)
            continue;
        const bool shortValue = (entry[2] | entry[3] << 8) == 3;
        for (int b = 0; b < (shortValue ? 2 : 4); ++b)
            entry[8 + b] = static_cast<std::uint8_t>(value >> (8 * b));
        return;
    }
    ADD_FAILURE() << "no tag " << tag;
}

// The sRGB formula: LibRaw reads a lossy JPEG's 8-bit values as sRGB-encoded light.
double SrgbDecoded(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Files whose coding packs far more pixels into a byte than lossless coding can are no damaged files: a
// flat or dark frame deflated or JPEG-coded is read, or refused for its coding, never for damage.
TEST(CameraRawLoad, AFlatFrameOfACompressingCodingIsReadOrRefusedForItsCoding) {
    constexpr std::uint32_t kSide = 512;
    struct Case {
        const char* what;
        DngCoding coding;
        std::uint32_t channels;
        std::uint16_t level; // the stored value of every sample
        const char* refusal; // what a refusal names: the coding that the decoder cannot read
    } const cases[] = {
        {"a dark frame deflated", DngCoding::kDeflate, 1, 0, "deflate"},
        {"a flat frame deflated", DngCoding::kDeflate, 1, 3000, "deflate"},
        {"a dark linear frame in lossy JPEG", DngCoding::kLossyJpeg, 3, 0, "a lossy JPEG"},
        {"a flat linear frame in lossy JPEG", DngCoding::kLossyJpeg, 3, 150, "a lossy JPEG"},
        {"a flat mosaic in lossy JPEG", DngCoding::kLossyJpeg, 1, 150,
         "a lossy JPEG of a colour-filter mosaic"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        DngContent content = Mosaic("RGGB");
        content.width = content.height = kSide;
        content.channels = c.channels;
        content.coding = c.coding;
        content.black = 0;
        content.white = c.coding == DngCoding::kLossyJpeg ? 255 : 4095;
        content.samples.assign(std::size_t{kSide} * kSide * c.channels, c.level);
        const DngFile file = WriteDng(content);
        ASSERT_GT(double(kSide) * kSide / double(file.bytes.size()), 16.0)
            << c.what << ": more pixels a byte than lossless coding holds";
        const LoadedFile loaded(folder.Write("coded.dng", file.bytes));
        if (loaded.error) {
            const std::string said = loaded.error->Describe();
            EXPECT_EQ(said.find("damaged"), std::string::npos) << c.what << ": " << said;
            EXPECT_NE(said.find(std::string("coded in a way the decoder cannot read: ") + c.refusal),
                      std::string::npos)
                << c.what << ": " << said;
            continue;
        }
        TestPlane plane;
        ASSERT_PV_OK(PullAll(loaded.image.get(), &plane));
        const bool lossy = c.coding == DngCoding::kLossyJpeg;
        const double top = c.channels == 1 ? 4095 : 65535;
        const double expected = lossy ? top * SrgbDecoded(c.level / 255.0) : top * c.level / 4095.0;
        int worst = 0;
        for (LONG y = 0; y < LONG(kSide); ++y)
            for (LONG x = 0; x < LONG(kSide); ++x)
                for (int k = 0; k < int(c.channels); ++k)
                    worst = std::max(worst, int(std::lround(std::fabs(plane.Sample(x, y, k) - expected))));
        // One step of the JPEG's 8 bits at the level, in the samples' scale.
        const double step =
            lossy ? top * (SrgbDecoded((c.level + 1) / 255.0) - SrgbDecoded(c.level / 255.0)) : 1;
        EXPECT_LE(worst, std::max(1.0, step)) << c.what;
    }
    // Linear RGB in lossy JPEG is what LibRaw reads: this decoder must not refuse it.
    DngContent content = Mosaic("RGGB");
    content.width = content.height = kSide;
    content.channels = 3;
    content.coding = DngCoding::kLossyJpeg;
    content.white = 255;
    content.black = 0;
    content.samples.assign(std::size_t{kSide} * kSide * 3, 0);
    const LoadedFile dark(folder.Write("dark.dng", WriteDng(content).bytes));
    EXPECT_FALSE(dark.error) << dark.error->Describe();
}

// The number that follows `lead` in `text`; 0 when there is none.
unsigned long long NumberAfter(const std::string& text, const std::string& lead) {
    const std::size_t at = text.find(lead);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + lead.size(), nullptr, 10);
}

// A header that claims more pixels than even the coding's best ratio can fit in the file is refused as a
// file that ends before its image data, and one that claims more than any camera takes (536,870,912
// pixels, 2 to the 29th) whatever the file: both before anything is allocated for them.
TEST(CameraRawLoad, AHeaderClaimingMorePixelsThanItsCodingCanHoldIsRefused) {
    struct Case {
        const char* what;
        DngCoding coding;
        std::uint32_t channels;
        std::uint32_t side; // the width and the height the header claims
        bool aboveAnyCamera;
    } const cases[] = {
        {"uncompressed", DngCoding::kUncompressed, 1, 60000, true},
        {"deflated", DngCoding::kDeflate, 1, 60000, true},
        {"lossy JPEG", DngCoding::kLossyJpeg, 3, 60000, true},
        {"one row and column above the most pixels", DngCoding::kDeflate, 1, 23171, true},
        {"uncompressed, within the most pixels", DngCoding::kUncompressed, 1, 23170, false},
        {"deflated, within the most pixels", DngCoding::kDeflate, 1, 23170, false},
        {"lossy JPEG, within the most pixels", DngCoding::kLossyJpeg, 3, 23170, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        DngContent content = Mosaic("RGGB");
        content.channels = c.channels;
        content.coding = c.coding;
        content.white = c.coding == DngCoding::kLossyJpeg ? 255 : kWhite;
        content.samples.assign(std::size_t{kWidth} * kHeight * c.channels, 0);
        DngFile file = WriteDng(content);
        SetTag(&file.bytes, 256, c.side);
        SetTag(&file.bytes, 257, c.side);
        ASSERT_GT(double(c.side) * c.side / double(file.bytes.size()),
                  double(KvRawDecoder::kMaxPixelsPerFileByte));
        const LoadedFile loaded(folder.Write("claims.dng", file.bytes));
        ASSERT_TRUE(loaded.error) << c.what;
        const std::string said = loaded.error->Describe();
        const std::string side = std::to_string(c.side);
        if (c.aboveAnyCamera) {
            EXPECT_NE(said.find("the file is damaged: its header claims " + side + " x " + side +
                                " pixels, more than any camera takes (at most 536870912)"),
                      std::string::npos)
                << c.what << ": " << said;
            continue;
        }
        const std::string lead = "the file is damaged: the file ends before its image data (" +
                                 std::to_string(file.bytes.size()) + " of ";
        EXPECT_NE(said.find(lead), std::string::npos) << c.what << ": " << said;
        EXPECT_GT(NumberAfter(said, lead), file.bytes.size()) << c.what << ": " << said;
    }
}

// The decoder hands its samples over a piece of rows at a time: pictures of many pieces, their last one
// short, come whole and in place, mosaic and linear, every sample as the file holds it.
TEST(CameraRawLoad, APictureOfManyPiecesOfSamplesComesWholeAndInPlace) {
    TempFolder folder;
    struct Case {
        std::uint32_t channels, width, height;
    };
    // A piece is a mebibyte: about 2.2 and 3.1 of them, and one row short of one.
    const Case cases[] = {{1, 1100, 1000}, {3, 700, 801}, {1, 2048, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.width << " x " << c.height);
        const DngContent content = Sweep("GRBG", c.channels, c.width, c.height, 7919);
        const std::size_t count = content.samples.size();
        const LoadedFile loaded(folder.Write("pieces.dng", WriteDng(content).bytes));
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        TestPlane plane;
        ASSERT_PV_OK(PullAll(loaded.image.get(), &plane));
        // Black removed, white scaled to 12 bits (a mosaic) or 16 bits (linear samples).
        const double top = c.channels == 1 ? 4095.0 : 65535.0;
        int worst = 0;
        std::size_t firstWrong = count;
        for (std::size_t i = 0; i < count; ++i) {
            const double expected = (content.samples[i] - kBlack) * top / (kWhite - kBlack);
            const LONG x = LONG(i / c.channels % c.width), y = LONG(i / c.channels / c.width);
            const int off = int(std::lround(std::fabs(plane.Sample(x, y, int(i % c.channels)) - expected)));
            worst = std::max(worst, off);
            if (off > 1 && firstWrong == count)
                firstWrong = i;
        }
        EXPECT_LE(worst, 1) << "first wrong sample " << firstWrong;
    }
}

// EXIF orientation code, then the source tags' turn (counter-clockwise) and mirror: the orientation codes'
// own table, which the development turns back to stand the picture upright.
struct OrientationCase {
    std::uint16_t code;
    double angle;
    LONG flip;
};

TEST(CameraRawLoad, TheFilesOrientationBecomesTheTurnThatStandsItUpright) {
    const OrientationCase cases[] = {{2, 0, 1},   {3, 180, 0}, {4, 180, 1}, {5, 270, 1},
                                     {6, 270, 0}, {7, 90, 1},  {8, 90, 0}};
    TempFolder folder;
    for (const OrientationCase& c : cases) {
        DngContent content = Mosaic("RGGB");
        content.orientation = c.code;
        const LoadedFile loaded(folder.Write("turned.dng", WriteDng(content).bytes));
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        double angle = -1;
        LONG flip = -1;
        ASSERT_PV_OK(loaded.tags->ReadTag(0x10005, 12, sizeof angle, &angle));
        ASSERT_PV_OK(loaded.tags->ReadTag(0x10004, 4, sizeof flip, &flip));
        EXPECT_EQ(angle, c.angle) << "code " << c.code;
        EXPECT_EQ(flip, c.flip) << "code " << c.code;
    }
}

// A file cut short says how many bytes it has of those its image data needs (the image data comes last in
// the files the test writes, so it needs them all), whether the decoder copies it whole or reads a big one
// by name.
TEST(CameraRawLoad, AFileCutShortInItsImageDataIsRefusedAsDamaged) {
    DngContent big = Mosaic("RGGB");
    big.width = 1600;
    big.height = 1500;
    big.samples.assign(std::size_t{big.width} * big.height, Sensor(1000));
    struct Case {
        const char* what;
        DngFile file;
    } const cases[] = {{"small", WriteDng(Mosaic("RGGB"))}, {"big", WriteDng(big)}};
    ASSERT_GT(cases[1].file.bytes.size(), std::size_t{4} << 20) << "big enough to be read by name";
    TempFolder folder;
    for (const Case& c : cases) {
        const std::vector<std::uint8_t>& bytes = c.file.bytes;
        const std::size_t dataEnd = bytes.size(); // the image data comes last
        const std::size_t data = bytes.size() - c.file.imageDataOffset;
        for (const std::size_t keep : {c.file.imageDataOffset + 1, c.file.imageDataOffset + data / 2,
                                       bytes.size() - 5000, bytes.size() - 200, std::size_t{4} << 20}) {
            if (keep <= c.file.imageDataOffset || keep >= bytes.size())
                continue;
            const std::string path =
                folder.Write("cut.dng", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + long(keep)));
            const LoadedFile loaded(path);
            ASSERT_TRUE(loaded.error) << c.what << ": kept " << keep << " of " << bytes.size();
            EXPECT_EQ(loaded.error->GetKind(), PravonKind::kMissingInput);
            EXPECT_NE(loaded.error->Describe().find(
                          "the file is damaged: the file ends before its image data (" +
                          std::to_string(keep) + " of " + std::to_string(dataEnd) + " bytes)"),
                      std::string::npos)
                << c.what << ": " << loaded.error->Describe();
            EXPECT_FALSE(loaded.image);
        }
    }
}

// A file that is no camera raw file says so; one that is cut short before its image data, even in its
// header, says that; a camera format that is not developed is named.
TEST(CameraRawLoad, AFileIsRefusedForWhatItIs) {
    const std::vector<std::uint8_t> dng = WriteDng(Mosaic("RGGB")).bytes;
    const std::string text = "Shopping list: bread, milk, two dozen eggs, a camera.\n";
    std::vector<std::uint8_t> x3f(4096, 0);
    std::memcpy(x3f.data(), "FOVb", 4);
    DngContent sixBySix = Mosaic("RGGB");
    sixBySix.pattern = "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG";
    constexpr std::size_t kHeaderCut = 300;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string says;
    } const cases[] = {
        {"text",
         {text.begin(), text.end()},
         "not a camera raw file that can be read: LibRaw recognises no camera format in it"},
        {"zeros", std::vector<std::uint8_t>(65536, 0),
         "not a camera raw file that can be read: LibRaw recognises no camera format in it"},
        {"a DNG cut in its header",
         {dng.begin(), dng.begin() + kHeaderCut},
         "the file is damaged: the file ends before its image data (" + std::to_string(kHeaderCut) + " of "},
        {"a Sigma X3F file", x3f,
         "the camera raw file cannot be developed: it is a Sigma X3F file, of a Foveon sensor that records "
         "three colours at every pixel, which is not developed: only 2 x 2 mosaics of red, green and blue, "
         "and "
         "linear DNG, are"},
        {"a 6 x 6 mosaic", WriteDng(sixBySix).bytes,
         "the camera raw file cannot be developed: its sensor's colour filters repeat every 6 x 6 pixels "
         "(X-Trans), which is not developed"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const LoadedFile loaded(folder.Write("file.raw", c.bytes));
        ASSERT_TRUE(loaded.error) << c.what;
        EXPECT_EQ(loaded.error->GetKind(), PravonKind::kMissingInput) << c.what;
        EXPECT_NE(loaded.error->Describe().find(c.says), std::string::npos)
            << c.what << ": " << loaded.error->Describe();
    }
}

// A camera's file has its dates, which LibRaw turns into times of the user's zone: the file decodes whether
// the user names no zone, a zone, a zone file or a zone of no sane name. The decoder reads the zone before
// its sandbox and never looks for it again, which the sandbox would stop.
TEST(CameraRawLoad, ADatedFileDecodesInAnyTimeZone) {
    const char* const before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    const std::string tooLong(4096, 'A');
    struct Case {
        const char* what;
        const char* zone; // null: TZ unset
    } const cases[] = {
        {"no zone", nullptr},
        {"a zone's name", "Europe/Paris"},
        {"a zone file", "/usr/share/zoneinfo/Europe/Paris"},
        {"a zone file, marked", ":/usr/share/zoneinfo/Asia/Tokyo"},
        {"a rule", "EST5EDT,M3.2.0,M11.1.0"},
        {"UTC by an empty name", ""},
        {"a name with a control character", "Europe/Paris\x1b[2J"},
        {"a name too long", tooLong.c_str()},
    };
    TempFolder folder;
    const std::string path = folder.Write("dated.dng", WriteDng(Mosaic("RGGB")).bytes);
    for (const Case& c : cases) {
        if (c.zone)
            setenv("TZ", c.zone, 1);
        else
            unsetenv("TZ");
        const LoadedFile loaded(path);
        EXPECT_FALSE(loaded.error) << c.what << ": " << loaded.error->Describe();
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

// A 700-byte DNG, mutated from the fuzz corpus, on which LibRaw reads a wild pointer while it parses the
// file's directories: the decoder dies of it, the loader refuses the file and this process goes on.
TEST(CameraRawLoad, AFileThatCrashesLibRawIsARefusedFile) {
    for (int again = 0; again < 2; ++again) {
        const LoadedFile loaded(KV_CAMERA_RAW_CORPUS "/libraw-crash.dng");
        ASSERT_TRUE(loaded.error);
        EXPECT_EQ(loaded.error->GetKind(), PravonKind::kMissingInput);
        EXPECT_NE(loaded.error->Describe().find("the decoder stopped on damaged data"), std::string::npos)
            << loaded.error->Describe();
        EXPECT_FALSE(loaded.tags);
    }
}

// The decoder reads a file on disk by itself and any other stream through a shared copy: both give the
// samples the test wrote, and reading a file leaves its stream where it was.
TEST(CameraRawLoad, AFileOnDiskAndTheSameBytesInMemoryDecodeAlike) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::uint32_t channels, width, height;
    };
    // The decoder copies a small file whole and reads a big one (a few mebibytes on) by name.
    const Case cases[] = {{"mosaic", 1, 301, 203}, {"linear", 3, 64, 47}, {"big mosaic", 1, 1600, 1403}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DngContent content = Sweep("GBRG", c.channels, c.width, c.height, 4099);
        const std::size_t count = content.samples.size();
        const std::vector<std::uint8_t> bytes = WriteDng(content).bytes;
        const std::string path = folder.Write(std::string(c.name) + ".dng", bytes);

        IPravonFileStream* raw = nullptr;
        ASSERT_PV_OK(IPravonFileStream::CreateFileStream(&raw));
        PravonFileStreamPtr onDisk(raw);
        ASSERT_PV_OK(onDisk->Open(PravonFile{path}, IPravonFileStream::kRead));
        const ULONGLONG from = 17;
        ASSERT_PV_OK(onDisk->Seek(from));
        // No file the decoder could read by itself: the loader shares a copy.
        MemoryFileStream inMemory(std::vector<BYTE>(bytes.begin(), bytes.end()));
        std::unique_ptr<CKvRawDecodedFile> decoded[2];
        ASSERT_PV_OK(CKvRawDecoderProcess::Decode(onDisk.get(), bytes.size(), &decoded[0]));
        ASSERT_PV_OK(CKvRawDecoderProcess::Decode(&inMemory, bytes.size(), &decoded[1]));
        ULONGLONG position = 0;
        ASSERT_PV_OK(onDisk->GetPosition(&position));
        EXPECT_EQ(position, from) << "the decoder reads the file through an opening of its own";

        const double top = c.channels == 1 ? 4095.0 : 65535.0;
        std::vector<WORD> samples[2];
        for (int k = 0; k < 2; ++k) {
            const CKvRawDecodedFile& file = *decoded[k];
            ASSERT_EQ(file.GetAnswer().width, c.width);
            ASSERT_EQ(file.GetAnswer().height, c.height);
            ASSERT_EQ(file.GetAnswer().channels, c.channels);
            ASSERT_EQ(file.GetSampleCount(), count);
            samples[k].resize(count);
            ASSERT_TRUE(file.ReadSamples(0, count, samples[k].data()));
            int worst = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const double expected = (content.samples[i] - kBlack) * top / (kWhite - kBlack);
                worst = std::max(worst, int(std::lround(std::fabs(samples[k][i] - expected))));
            }
            EXPECT_LE(worst, 1) << "black removed, white scaled";
            // Reads that reach past the last sample take nothing.
            WORD spare[2] = {7, 7};
            EXPECT_FALSE(file.ReadSamples(count - 1, 2, spare));
            EXPECT_FALSE(file.ReadSamples(count + 1, 0, spare));
            EXPECT_TRUE(file.ReadSamples(count - 1, 1, spare));
            EXPECT_EQ(spare[0], samples[k][count - 1]);
        }
        EXPECT_EQ(samples[0], samples[1]);
    }
}

// The answer a decoded file keeps reading its samples from is sealed once the decoder has ended: what the
// loader checked can be changed by nobody, this process included.
TEST(CameraRawLoad, TheDecodersAnswerIsSealedAgainstEveryChange) {
    const std::vector<std::uint8_t> bytes = WriteDng(Mosaic("RGGB")).bytes;
    MemoryFileStream stream(std::vector<BYTE>(bytes.begin(), bytes.end()));
    std::unique_ptr<CKvRawDecodedFile> decoded;
    ASSERT_PV_OK(CKvRawDecoderProcess::Decode(&stream, bytes.size(), &decoded));
    std::vector<int> answers;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).rfind("/memfd:kv-raw-answer", 0) == 0)
                answers.push_back(std::atoi(e->d_name));
        }
        closedir(dir);
    }
    ASSERT_EQ(answers.size(), 1u) << "the decoded file's answer, and no other";
    const int fd = answers[0];
    EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    const WORD sample = 1;
    EXPECT_EQ(pwrite(fd, &sample, sizeof sample, sizeof(KvRawDecoder::Answer)), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(ftruncate(fd, 0), 0);
    EXPECT_EQ(mmap(nullptr, sizeof sample, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
}

// A decoder program that misbehaves, and the cause the refusal must name.
struct Misbehaviour {
    const char* mode;
    const char* cause;
};

class MisbehavingDecoder : public ::testing::Test {
protected:
    void TearDown() override { CKvRawDecoderProcess::Configure({}); }

    // Opens a small good DNG through the decoder program of `mode`.
    PravonErrorPtr OpenWith(const std::string& mode, CPravonTagControl* tags, LONG* width = nullptr) {
        const std::string program = m_folder.File(mode);
        if (mode != "missing") {
            EXPECT_EQ(symlink(KV_FAKE_DECODER, program.c_str()), 0);
        }
        CKvRawDecoderProcess::Configure({program, 0.5});
        const std::string path = m_folder.Write(mode + ".dng", WriteDng(Mosaic("RGGB")).bytes);
        IPravonFileStream* raw = nullptr;
        EXPECT_PV_OK(IPravonFileStream::CreateFileStream(&raw));
        PravonFileStreamPtr stream(raw);
        EXPECT_PV_OK(stream->Open(PravonFile{path}, IPravonFileStream::kRead));
        PravonLoadPtr load(new CPravonCameraRawLoad());
        PravonErrorPtr error(load->Open(stream.get(), tags));
        if (width)
            *width = static_cast<CPravonCameraRawLoad*>(load.get())->GetWidth();
        return error;
    }

    TempFolder m_folder;
};

TEST_F(MisbehavingDecoder, IsRefusedWithItsCauseAndLeavesNothingBehind) {
    const Misbehaviour cases[] = {
        {"crash", "the decoder stopped on damaged data (signal 11)"},
        {"hang", "the decoder took longer than 0.5 s"},
        {"linger", "the decoder took longer than 0.5 s"},
        {"grow", "the decoder's answer grew larger than the file can fill"},
        {"silent", "the decoder ended without an answer"},
        {"exit3", "the decoder failed (exit 3)"},
        {"garbage", "the decoder's answer is not one this loader reads"},
        {"short", "the decoder's answer is too short"},
        {"overclaim", "the decoder's answer does not hold the samples it announces"},
        {"hot", "the decoder's answer holds samples above their white level"},
        {"huge", "the decoder's answer has an impossible size"},
        {"missing", "could not be started"},
    };
    const int descriptors = OpenDescriptors();
    for (const Misbehaviour& c : cases) {
        CPravonTagControl* tags = new CPravonTagControl();
        const PravonErrorPtr error = OpenWith(c.mode, tags);
        ASSERT_TRUE(error) << c.mode;
        EXPECT_EQ(error->GetKind(), PravonKind::kMissingInput) << c.mode;
        EXPECT_NE(error->Describe().find(c.cause), std::string::npos) << c.mode << ": " << error->Describe();
        EXPECT_EQ(tags->GetTagCount(), 0u) << c.mode;
        tags->Release();
        EXPECT_EQ(OpenDescriptors(), descriptors) << c.mode << " left a descriptor open";
        int status = 0;
        EXPECT_LE(waitpid(-1, &status, WNOHANG), 0) << c.mode << " left a child to reap";
    }
}

// A decoder taken over by a hostile file reaches for the user's files, the network or a new program: the
// call is never made, the decoder is stopped at it, and the refusal names the call by this system's name and
// number (from the kernel's headers here), apart from a crash on damaged data. What a decoder that carries on
// after the stop reports is its own word: a report that is no plain number names no call.
TEST_F(MisbehavingDecoder, ThatMakesACallItsSandboxDoesNotAllowIsStoppedAndTheCallNamed) {
    const std::string stopped = "the decoder made a system call its sandbox does not allow";
    const std::string notDeveloped = "; the file was not developed";
    struct Case {
        const char* mode;
        const char* call; // null: no call is named
        long number;
    } const cases[] = {
        {"open", "openat", SYS_openat}, {"socket", "socket", SYS_socket}, {"fork", "clone", SYS_clone},
        {"forged-long", nullptr, 0},    {"forged-text", nullptr, 0},
    };
    for (const Case& c : cases) {
        CPravonTagControl* tags = new CPravonTagControl();
        const PravonErrorPtr error = OpenWith(c.mode, tags);
        ASSERT_TRUE(error) << c.mode << " was let through";
        EXPECT_EQ(error->GetKind(), PravonKind::kMissingInput) << c.mode;
        const std::string expected =
            c.call ? stopped + " (" + c.call + ", number " + std::to_string(c.number) + ")" + notDeveloped
                   : stopped + notDeveloped;
        EXPECT_NE(error->Describe().find(expected), std::string::npos) << c.mode << ": " << error->Describe();
        EXPECT_EQ(error->Describe().find("damaged data"), std::string::npos) << c.mode;
        EXPECT_EQ(tags->GetTagCount(), 0u) << c.mode;
        tags->Release();
        EXPECT_NE(access((m_folder.File(c.mode) + ".escaped").c_str(), F_OK), 0)
            << c.mode << " made a folder";
        int status = 0;
        EXPECT_LE(waitpid(-1, &status, WNOHANG), 0) << c.mode << " left a process to reap";
    }
    CPravonTagControl* tags = new CPravonTagControl();
    const PravonErrorPtr crash = OpenWith("crash", tags);
    tags->Release();
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->Describe().find("sandbox"), std::string::npos) << crash->Describe();
}

// However big the file, a decoder taken over can write no more answer than the largest picture needs (the
// most pixels any camera takes, three 16-bit samples each), and the loader takes no answer that announces
// more pixels than that.
TEST_F(MisbehavingDecoder, CanAnswerNoMoreThanTheLargestPicture) {
    constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 29;
    constexpr std::uint64_t kLargestAnswer = sizeof(KvRawDecoder::Answer) + kMostPixels * 3 * 2;
    const std::string program = m_folder.File("bounds");
    ASSERT_EQ(symlink(KV_FAKE_DECODER, program.c_str()), 0);
    CKvRawDecoderProcess::Configure({program, 5});
    // A file of this size could hold far more pixels than any camera takes, by the best ratio of deflate.
    MemoryFileStream file(std::vector<BYTE>(std::size_t{8} << 20, 0));
    std::unique_ptr<CKvRawDecodedFile> decoded;
    ASSERT_PV_OK(CKvRawDecoderProcess::Decode(&file, std::size_t{8} << 20, &decoded));
    unsigned long long memory = 0, answer = 0;
    ASSERT_EQ(std::sscanf(decoded->GetAnswer().model, "%llu %llu", &memory, &answer), 2);
    EXPECT_GT(answer, sizeof(KvRawDecoder::Answer));
    EXPECT_LE(answer, kLargestAnswer);

    struct Case {
        std::uint32_t width, height;
        bool refused;
    } const cases[] = {
        {23170, 23170, false}, {23171, 23171, true}, {65535, 8192, false}, {65535, 8193, true}};
    for (const Case& c : cases) {
        KvRawDecoder::Answer header = decoded->GetAnswer();
        header.width = c.width;
        header.height = c.height;
        header.sampleBytes = std::uint64_t{c.width} * c.height * 2;
        const std::string why = CKvRawDecoderProcess::CheckAnswer(header, SIZE_MAX, ULONGLONG{1} << 30);
        EXPECT_EQ(why, c.refused ? "the decoder's answer has an impossible size" : "")
            << c.width << " x " << c.height;
    }
}

TEST_F(MisbehavingDecoder, FindsNoDescriptorButItsOwnThree) {
    CPravonTagControl* tags = new CPravonTagControl();
    LONG width = 0;
    const PravonErrorPtr error = OpenWith("descriptors", tags, &width);
    tags->Release();
    ASSERT_FALSE(error) << error->Describe();
    EXPECT_EQ(width, 6) << "standard input, output and error, the file, the answer and the pipe";
}

// ---- The file's own colour, checked through lcms2 against colorimetry worked out here ----

using Matrix = std::array<double, 9>;
using Vec = std::array<double, 3>;

Vec Apply(const Matrix& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix Inverse(const Matrix& m) {
    const double d = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {
        (m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
        (m[5] * m[6] - m[3] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
        (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
}

// Bradford's adaptation from D65 to D50, as published.
constexpr Matrix kD65ToD50{1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                           -0.0170491, -0.0092345, 0.0150436,  0.7521316};
constexpr Vec kD65{0.95047, 1.0, 1.08883};
// A camera of the test's own: XYZ (D65-lit scene) to its raw channels.
constexpr Matrix kCamera{0.70, 0.25, -0.10, -0.30, 1.20, 0.05, 0.02, -0.15, 0.95};

double SrgbEncode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The XYZ (D50) the loaded file's profile gives for a scene colour of XYZ (D65), sampled as the
// development samples it: balanced by the loader's gains and sRGB-encoded.
Vec ThroughProfile(CPravonTagControl* tags, const Vec& sceneXyz, const Vec& neutral) {
    std::vector<BYTE> icc(tags->GetTagSize(CPravonCameraRawLoad::kCameraColorProfileTag));
    EXPECT_PV_OK(
        tags->ReadTag(CPravonCameraRawLoad::kCameraColorProfileTag, 1, ULONG(icc.size()), icc.data()));
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t =
        cmsCreateTransform(profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    EXPECT_NE(t, nullptr);
    const Vec raw = Apply(kCamera, sceneXyz);
    const double rgb[3] = {SrgbEncode(raw[0] / neutral[0]), SrgbEncode(raw[1] / neutral[1]),
                           SrgbEncode(raw[2] / neutral[2])};
    cmsCIEXYZ out{};
    cmsDoTransform(t, rgb, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
    cmsCloseProfile(profile);
    return {out.X, out.Y, out.Z};
}

TEST(CameraRawLoad, TheFilesProfileTakesItsCameraValuesToTheSceneColours) {
    const Vec neutral = Apply(kCamera, kD65);
    const Vec unitNeutral{neutral[0] / neutral[1], 1, neutral[2] / neutral[1]};
    // The forward matrix of the same camera: balanced values to XYZ (D50), the balanced white to D50.
    Matrix forward{};
    {
        const Matrix toXyz = Inverse(kCamera);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                    v += kD65ToD50[3 * r + k] * toXyz[3 * k + c];
                forward[3 * r + c] = v * unitNeutral[c];
            }
    }
    // An illuminant-A matrix that, weighted in, would turn every colour: only D65 may count here.
    const Matrix tungsten{0.90, 0.10, -0.20, -0.20, 1.10, 0.10, 0.10, -0.30, 1.40};
    // A colour matrix that is wrong on purpose: a forward matrix, when given, decides.
    const Matrix skewed{0.80, 0.20, -0.10, -0.20, 1.10, 0.05, 0.10, -0.20, 0.90};
    struct Case {
        const char* what;
        std::vector<DngCalibration> calibrations;
    } const cases[] = {
        {"one D65 colour matrix", {{21, kCamera}}},
        {"illuminant A and D65, a daylight neutral", {{17, tungsten}, {21, kCamera}}},
        {"a forward matrix beside a colour matrix", {{21, skewed, true, forward}}},
    };
    const Vec colours[] = {{0.4124, 0.2126, 0.0193}, {0.3576, 0.7152, 0.1192}, {0.1805, 0.0722, 0.9505},
                           {0.20, 0.18, 0.10},       {0.30, 0.35, 0.40},       {0.475, 0.5, 0.544}};
    TempFolder folder;
    for (const Case& c : cases) {
        DngContent content = Mosaic("RGGB");
        content.calibrations = c.calibrations;
        content.asShotNeutral = unitNeutral;
        const LoadedFile loaded(folder.Write("colour.dng", WriteDng(content).bytes));
        ASSERT_FALSE(loaded.error) << loaded.error->Describe();
        auto* tags = static_cast<CPravonTagControl*>(loaded.tags.get());
        for (const Vec& colour : colours) {
            // Exposed so that the white's green is the sensor's white level: the profile gives that white
            // the luminance 1, and every colour in proportion.
            const Vec scene{colour[0] / neutral[1], colour[1] / neutral[1], colour[2] / neutral[1]};
            const Vec expected = Apply(kD65ToD50, colour);
            const Vec got = ThroughProfile(tags, scene, unitNeutral);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], expected[i], 0.004) << c.what << ", component " << i;
        }
    }
}

} // namespace
