#include "platform/quasel/CPravonTagControl.h"
#include "rawlib/settings/CKvLutGroup.h"
#include "rawlib/settings/KvEmbeddedProfile.h"
#include "rawlib/settings/picture/ImageProperties.h"
#include "rawlib/settings/picture/KvSourceImageSize.h"
#include "rawlib/settings/picture/KvToneCurves.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

TEST(StandardToneCurve, MatchesTheHandWorkedValuesOfEachRow) {
    // (x^gamma1 * scale1 - offset1) in the middle segment: the segments then meet at both joins.
    struct Case {
        int row, index;
        WORD value;
    };
    const Case cases[] = {
        {0, 100, 4125},   {0, 2000, 36961}, {0, 2048, 37441}, {0, 3000, 44951},
        {0, 4095, 50996}, {1, 3000, 47167}, {2, 3000, 51773},
    };
    for (const Case& c : cases) {
        std::vector<WORD> table(4096);
        BuildStandardToneCurve(table.data(), 12, c.row);
        EXPECT_EQ(table[static_cast<std::size_t>(c.index)], c.value) << "row " << c.row << " at " << c.index;
    }
}

TEST(StandardToneCurve, RisesWithoutJumpsAtEveryRowAndWidth) {
    for (int bits : {12, 16})
        for (int row = 0; row < 3; ++row) {
            std::vector<WORD> table(std::size_t{1} << bits);
            BuildStandardToneCurve(table.data(), bits, row);
            EXPECT_EQ(table[0], 0);
            // Steepest at the toe: slope 3 over 56320 is under 42 per entry at 12 bits.
            const int maxStep = bits == 12 ? 42 : 3;
            for (std::size_t i = 1; i < table.size(); ++i) {
                ASSERT_GE(table[i], table[i - 1]) << "row " << row << " bits " << bits << " at " << i;
                ASSERT_LE(table[i] - table[i - 1], maxStep)
                    << "row " << row << " bits " << bits << " at " << i;
            }
        }
}

TEST(StandardToneCurve, OtherWidthsAndRowsLeaveTheTableAlone) {
    std::vector<WORD> table(1 << 14, 0x1234);
    BuildStandardToneCurve(table.data(), 14, 0);
    BuildStandardToneCurve(table.data(), 12, 3);
    BuildStandardToneCurve(table.data(), 12, -1);
    EXPECT_EQ(std::count(table.begin(), table.end(), 0x1234), static_cast<std::ptrdiff_t>(table.size()));
    BuildStandardToneCurve(nullptr, 12, 0);
}

TEST(CameraFallbackCurve, StartsAtTheToeConstantAndReachesWhiteBeforeTheEnd) {
    for (DWORD model : {257u, 514u}) {
        std::vector<WORD> table(4096);
        ASSERT_TRUE(BuildCameraFallbackCurve(table.data(), 12, model));
        const double c0 = model == 257 ? 0.003 : 0.00452;
        EXPECT_EQ(table[0], static_cast<WORD>(c0 * 56320));
        EXPECT_EQ(table[4095], 0xFFFF) << "x runs past 1, so the end is clipped";
    }
    std::vector<WORD> a(4096), b(4096);
    BuildCameraFallbackCurve(a.data(), 12, 1025);
    BuildCameraFallbackCurve(b.data(), 12, 1026);
    EXPECT_NE(a, b);
    std::vector<WORD> untouched(1 << 14, 7);
    EXPECT_FALSE(BuildCameraFallbackCurve(untouched.data(), 14, 257));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_FALSE(BuildCameraFallbackCurve(nullptr, 12, 257));
}

struct SizeCase {
    const char* name;
    std::optional<LONG> width, height, colorSpace;
    WORD model;
    bool developed;
    bool ok;
    LONG expectedWidth, expectedHeight;
};

TEST(SourceImageSize, FollowsTheColourSpaceAndModelAndRefusesImpossibleSizes) {
    const SizeCase cases[] = {
        {"as stored", 4000, 3000, 0x10020401, 0, false, true, 4000, 3000},
        {"mosaic border", 4000, 3000, 0x10020401, 0, true, true, 3988, 2988},
        {"model 1026 fixed", 100, 100, 0x10020401, 1026, true, true, 3008, 2000},
        {"model 259 fixed", 1, 1, 0x10020401, 259, true, true, 4016, 2616},
        {"model 260 fixed", 1, 1, 0x10020401, 260, true, true, 2464, 1632},
        {"fixed colour space", 10, 10, 0x10020403, 0, true, true, 2560, 1920},
        {"wide border", 1000, 800, 0x10020404, 0, true, true, 984, 794},
        {"not a mosaic", 1000, 800, 0x10000001, 0, true, true, 1000, 800},
        {"border the whole picture", 12, 12, 0x10020401, 0, true, true, 0, 0},
        {"smaller than the border", 11, 500, 0x10020401, 0, true, false, 0, 0},
        {"smaller than the wide border", 500, 5, 0x10020404, 0, true, false, 0, 0},
        {"negative width", -5, 500, 0x10000001, 0, false, false, 0, 0},
        {"no height", 500, std::nullopt, 0x10000001, 0, false, false, 0, 0},
        {"no colour space", 500, 500, std::nullopt, 0, true, false, 0, 0},
    };
    for (const SizeCase& c : cases) {
        auto* control = new CPravonTagControl();
        const PravonTagControlPtr owner(control);
        CPravonTagControl& tags = *control;
        const auto put = [&](ULONG tag, const std::optional<LONG>& value) {
            if (value)
                PravonErrorPtr(tags.WriteTag(tag, 3, sizeof(LONG), &*value));
        };
        put(KvSourceTags::kWidth, c.width);
        put(KvSourceTags::kHeight, c.height);
        put(KvSourceTags::kColorSpace, c.colorSpace);
        tags.SetCameraModel(c.model);
        LONG width = -1, height = -1;
        EXPECT_EQ(GetSourceImageSize(&tags, &width, &height, c.developed), c.ok) << c.name;
        EXPECT_EQ(width, c.expectedWidth) << c.name;
        EXPECT_EQ(height, c.expectedHeight) << c.name;
    }
}

// A picture's tags with its camera model and, when given, a tone-curve tag of those bytes.
struct CurveImage {
    explicit CurveImage(WORD model, const std::optional<std::vector<BYTE>>& curve = std::nullopt)
        : control(new CPravonTagControl()), owner(control) {
        control->SetCameraModel(model);
        if (curve)
            PravonErrorPtr(
                control->WriteTag(kCameraToneCurveTag, 1, static_cast<ULONG>(curve->size()), curve->data()));
        properties.tagControl = control;
        properties.cameraModelCode = model;
    }
    std::vector<WORD> Curve(int bits) {
        std::vector<WORD> table(std::size_t{1} << bits, 0x1234);
        EXPECT_TRUE(BuildCameraToneCurve(&properties, table.data(), bits));
        return table;
    }
    CPravonTagControl* control;
    PravonTagControlPtr owner;
    ImageProperties properties;
};

std::vector<BYTE> GroupTag(const CKvLutGroup& source) {
    CKvLutGroup group(source);
    std::vector<BYTE> bytes(kCameraToneCurveSize);
    EXPECT_GT(group.WriteState(bytes.data(), static_cast<int>(bytes.size())), 0);
    return bytes;
}

std::vector<WORD> Fallback(int bits, DWORD model) {
    std::vector<WORD> table(std::size_t{1} << bits);
    BuildCameraFallbackCurve(table.data(), bits, model);
    return table;
}

TEST(CameraToneCurve, FallsBackWithoutAReadableCurveGroup) {
    struct Case {
        const char* name;
        WORD model;
        std::optional<std::vector<BYTE>> tag;
    };
    const Case cases[] = {
        {"no tag, set A", 1025, std::nullopt},
        {"no tag, set B", 514, std::nullopt},
        {"garbage", 257, std::vector<BYTE>(kCameraToneCurveSize, 0xA5)},
        {"zeros", 514, std::vector<BYTE>(kCameraToneCurveSize, 0)},
        {"shorter than the tag's size", 514, std::vector<BYTE>(100, 0)},
    };
    for (const Case& c : cases)
        for (int bits : {12, 16}) {
            CurveImage image(c.model, c.tag);
            EXPECT_EQ(image.Curve(bits), Fallback(bits, c.model)) << c.name << " at " << bits << " bits";
        }
}

TEST(CameraToneCurve, AnIdentityGroupReproducesTheFallbackCurve) {
    for (int bits : {12, 16}) {
        CurveImage image(259, GroupTag(CKvLutGroup()));
        const std::vector<WORD> curve = image.Curve(bits);
        const std::vector<WORD> fallback = Fallback(bits, 259);
        for (std::size_t i = 0; i < curve.size(); ++i)
            ASSERT_NEAR(curve[i], fallback[i], 1) << "bits " << bits << " at " << i;
    }
}

TEST(CameraToneCurve, TheStoredChannelShapesTheFallbackCurve) {
    CKvLutGroup group;
    auto* channel = dynamic_cast<CKvLutChannel*>(group.GetChannelAt(0));
    ASSERT_NE(channel, nullptr);
    channel->SetGamma(2.0);
    CurveImage image(514, GroupTag(group));
    const std::vector<WORD> curve = image.Curve(12);
    const std::vector<WORD> fallback = Fallback(12, 514);
    EXPECT_NE(curve, fallback);
    for (std::size_t i = 1; i < curve.size(); ++i)
        ASSERT_GE(curve[i], curve[i - 1]) << "at " << i;
    // The ends stay where the fallback curve puts them.
    EXPECT_NEAR(curve.back(), fallback.back(), 1);
}

TEST(CameraToneCurve, RefusesOtherWidthsAndMissingArguments) {
    CurveImage image(514);
    std::vector<WORD> table(1 << 14, 7);
    EXPECT_FALSE(BuildCameraToneCurve(&image.properties, table.data(), 14));
    EXPECT_EQ(std::count(table.begin(), table.end(), 7), static_cast<std::ptrdiff_t>(table.size()));
    EXPECT_FALSE(BuildCameraToneCurve(nullptr, table.data(), 12));
    EXPECT_EQ(table[0], 7);
    EXPECT_FALSE(BuildCameraToneCurve(&image.properties, nullptr, 12));
    // No tags at all: the fallback curve.
    ImageProperties alone;
    std::vector<WORD> curve(4096);
    EXPECT_TRUE(BuildCameraToneCurve(&alone, curve.data(), 12));
    EXPECT_EQ(curve, Fallback(12, 0));
}

std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EmbeddedProfile, WritesTheProfileBytesOfTheChosenTag) {
    const kvtest::TempFolder folder;
    auto* control = new CPravonTagControl();
    const PravonTagControlPtr owner(control);
    const std::vector<BYTE> embedded{'a', 'c', 's', 'p', 0, 1, 2, 0xFF};
    const std::vector<BYTE> settings{'m', 'n', 't', 'r'};
    PravonErrorPtr(control->WriteTag(KvProfileTags::kEmbedded, KvProfileTags::kKindBytes,
                                     static_cast<ULONG>(embedded.size()), embedded.data()));
    PravonErrorPtr(control->WriteTag(KvProfileTags::kFromSettings, KvProfileTags::kKindBytes,
                                     static_cast<ULONG>(settings.size()), settings.data()));
    std::string path = folder.File("KvP1.icm");
    ASSERT_TRUE(SaveEmbeddedProfile(control, path, false));
    EXPECT_EQ(path, folder.File("KvP1.icm"));
    EXPECT_EQ(FileBytes(path), embedded);
    ASSERT_TRUE(SaveEmbeddedProfile(control, path, true));
    EXPECT_EQ(FileBytes(path), settings);

    std::string nowhere = folder.File("missing/KvP2.icm");
    EXPECT_FALSE(SaveEmbeddedProfile(control, nowhere, false));
    control->SetFailure(CPravonTagControl::Operation::kRead, KvProfileTags::kEmbedded,
                        PravonKind::kOutOfRange);
    std::string failed = folder.File("KvP3.icm");
    EXPECT_FALSE(SaveEmbeddedProfile(control, failed, false));
    EXPECT_FALSE(std::filesystem::exists(failed));
}

TEST(EmbeddedProfile, AStoredPathReplacesTheGivenOneUpToItsField) {
    struct Case {
        const char* name;
        LONG kind;
        std::string field;
        bool ok;
        std::string expected;
    };
    const std::string full(KvProfileTags::kPathField, 'p');
    const Case cases[] = {
        {"terminated path", KvProfileTags::kKindPath, std::string("/profiles/cam.icm\0rest", 23), true,
         "/profiles/cam.icm"},
        {"unterminated field", KvProfileTags::kKindPath, full, true, full},
        {"longer than the field", KvProfileTags::kKindPath, full + "tail", true, full},
        {"empty path", KvProfileTags::kKindPath, std::string(8, '\0'), false, "given"},
        {"another kind", 3, "/profiles/cam.icm", false, "given"},
        {"no tag", 0, "", false, "given"},
        {"empty profile", KvProfileTags::kKindBytes, "", false, "given"},
    };
    for (const Case& c : cases) {
        auto* control = new CPravonTagControl();
        const PravonTagControlPtr owner(control);
        if (c.kind != 0)
            PravonErrorPtr(control->WriteTag(KvProfileTags::kEmbedded, c.kind,
                                             static_cast<ULONG>(c.field.size()), c.field.data()));
        std::string path = "given";
        EXPECT_EQ(SaveEmbeddedProfile(control, path, false), c.ok) << c.name;
        EXPECT_EQ(path, c.expected) << c.name;
    }
    std::string path = "given";
    EXPECT_FALSE(SaveEmbeddedProfile(nullptr, path, false));
}

} // namespace
