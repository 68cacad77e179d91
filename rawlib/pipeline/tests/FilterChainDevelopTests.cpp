#include "ChainPicture.h"
#include "StageRegeneration.h"

#include "rawlib/pipeline/CKvnFilterChain.h"

#include "filters/CPravonFilterCML.h"
#include "filters/CPravonFilterLut.h"
#include "rawlib/settings/picture/CKvImageAttributes.h"

#include "platform/pravon/CPravonMemoryManager.h"
#include "platform/quasel/CPravonTagControl.h"
#include "testing/ImageCompare.h"
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/PullAll.h"
#include "testing/TempFolder.h"
#include "testing/TestPlane.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Picture = kvtest::ChainPicture;
constexpr LONG kWidth = Picture::kWidth;
constexpr LONG kHeight = Picture::kHeight;

void ExpectSame(const kvtest::TestPlane& expected, const kvtest::TestPlane& actual) {
    const kvtest::PlaneDifference difference = kvtest::ComparePlanes(expected, actual);
    EXPECT_TRUE(difference.sameGeometry);
    EXPECT_EQ(difference.maxError, 0u) << difference.Describe();
}

TEST(FilterChainDevelop, TheChainDemosaicsTheMosaicIntoRgb) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    const kvtest::TestPlane developed = picture.Develop();
    EXPECT_EQ(developed.colorSpace, PravonColorSpace::kRGB16);
    EXPECT_GT(developed.width, 0);
}

// Each change applied to a developed chain gives what a chain built with the change from the start gives.
TEST(FilterChainDevelop, AnIncrementalChangeEqualsADevelopmentFromScratch) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    struct Case {
        const char* name;
        std::function<IPravonError*(IKvnFilterChain*)> change;
    };
    const Case cases[] = {
        {"high-quality mode",
         [](IKvnFilterChain* o) {
             strKvnModeParam mode;
             mode.developmentMode = 3;
             return o->SetMode(&mode);
         }},
        {"quarter turn",
         [](IKvnFilterChain* o) {
             strKvnImageInfoParam info;
             info.orientation = 6;
             return o->SetImageInfo(&info, false);
         }},
        {"exposure one stop up",
         [](IKvnFilterChain* o) {
             strKvnExposureOption ev;
             ev.value = 1.0;
             strKvnRawOption raw{sizeof(strKvnRawOption), KvnRawOption::kExposure, &ev};
             return o->SetRawOption(&raw);
         }},
        {"white-balance preset",
         [](IKvnFilterChain* o) {
             strKvnWhiteBalanceOption wb;
             wb.preset = 256;
             wb.temperature = 3000;
             strKvnRawOption raw{sizeof(strKvnRawOption), KvnRawOption::kWhiteBalance, &wb};
             return o->SetRawOption(&raw);
         }},
        {"eight bits per channel",
         [](IKvnFilterChain* o) {
             strKvnImageInfoParam info;
             info.bytesPerChannel = 1;
             return o->SetImageInfo(&info, false);
         }},
        {"half size",
         [](IKvnFilterChain* o) {
             strKvnImageInfoParam info;
             info.width = kWidth / 2;
             info.height = kHeight / 2;
             return o->SetImageInfo(&info, false);
         }},
        {"linear scaling at a third of the size",
         [](IKvnFilterChain* o) {
             strKvnModeParam mode;
             mode.scalingMethod = 2;
             if (IPravonError* e = o->SetMode(&mode))
                 return e;
             strKvnImageInfoParam info;
             info.width = kWidth / 3;
             info.height = kHeight / 3;
             return o->SetImageInfo(&info, false);
         }},
        {"mirror",
         [](IKvnFilterChain* o) {
             strKvnImageInfoParam info;
             info.orientation = 2;
             return o->SetImageInfo(&info, false);
         }},
    };
    for (const Case& c : cases) {
        Picture incremental;
        ASSERT_PV_OK(incremental.Open());
        incremental.Develop();
        ASSERT_PV_OK(c.change(incremental.object)) << c.name;
        const kvtest::TestPlane changed = incremental.Develop();

        Picture scratch;
        ASSERT_PV_OK(scratch.Open());
        ASSERT_PV_OK(c.change(scratch.object)) << c.name;
        SCOPED_TRACE(c.name);
        ExpectSame(scratch.Develop(), changed);
    }
}

double MeanSample(const kvtest::TestPlane& plane) {
    double sum = 0;
    for (LONG y = 0; y < plane.height; ++y) {
        const auto* row = reinterpret_cast<const WORD*>(plane.Row(y));
        for (LONG i = 0; i < plane.width * 3; ++i)
            sum += row[i];
    }
    return sum / (static_cast<double>(plane.width) * plane.height * 3);
}

TEST(FilterChainDevelop, MoreExposureGivesABrighterPictureAndResetGivesTheFirstBack) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    const kvtest::TestPlane first = picture.Develop();
    strKvnExposureOption ev;
    ev.value = 1.0;
    strKvnRawOption raw{sizeof(strKvnRawOption), KvnRawOption::kExposure, &ev};
    ASSERT_PV_OK(picture.object->SetRawOption(&raw));
    EXPECT_GT(MeanSample(picture.Develop()), MeanSample(first) * 1.1);
    ASSERT_PV_OK(picture.object->ResetRawOption(&raw));
    ExpectSame(first, picture.Develop());
}

TEST(FilterChainDevelop, OneBytePerChannelGivesEightBitOutput) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    const kvtest::TestPlane wide = picture.Develop();
    strKvnImageInfoParam info;
    info.bytesPerChannel = 1;
    ASSERT_PV_OK(picture.object->SetImageInfo(&info, false));
    const kvtest::TestPlane narrow = picture.Develop();
    EXPECT_EQ(narrow.colorSpace, PravonColorSpace::kRGB8);
    EXPECT_EQ(narrow.width, wide.width);
    strKvnImageInfoParam got;
    ASSERT_PV_OK(picture.object->GetImageInfo(&got));
    EXPECT_EQ(got.bytesPerChannel, 1);
}

TEST(FilterChainDevelop, TurningBackGivesTheFirstDevelopmentAgain) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    const kvtest::TestPlane first = picture.Develop();
    strKvnImageInfoParam info;
    info.orientation = 3;
    ASSERT_PV_OK(picture.object->SetImageInfo(&info, false));
    const kvtest::TestPlane turned = picture.Develop();
    EXPECT_NE(kvtest::ComparePlanes(first, turned).maxError, 0u);
    info.orientation = 1;
    ASSERT_PV_OK(picture.object->SetImageInfo(&info, false));
    ExpectSame(first, picture.Develop());
}

TEST(FilterChainDevelop, CleanupDropsTheChainAndTheNextCallBuildsAnother) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    const kvtest::TestPlane first = picture.Develop();
    ASSERT_PV_OK(picture.object->Cleanup(true));
    EXPECT_EQ(static_cast<CKvnFilterChain*>(picture.object)->GetInternalChain(), nullptr);
    ExpectSame(first, picture.Develop());
}

// Lets every lookup-table stage of the built chain be read through, or none.
void SetReadThrough(const CKvTolmoFilterChain& chain, bool allowed) {
    for (const int number : CKvTolmoFilterChain::ProcessingOrder())
        if (auto* lut = dynamic_cast<CPravonFilterLut*>(chain.GetStage(number)))
            lut->SetReadThrough(allowed);
}

// After each kind of change, only the stage the change reaches first and the working stages after it
// compute tiles again; every working stage before it answers from its cache. Counted with every stage
// making its own tiles (as the chain developed before lookup-table stages were read through) and with
// read-through: the stages read through make none, the stage after them makes their pixels, the
// pictures are the same, and no more tiles are made again than before.
TEST(FilterChainDevelop, EachKindOfChangeRegeneratesFromTheFirstStageItTouchesWithAndWithoutReadThrough) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    struct Case {
        const char* name;
        int firstTouched;
        std::function<IPravonError*(IKvnFilterChain*)> change;
    };
    const Case cases[] = {
        {"exposure", 5,
         [](IKvnFilterChain* o) {
             strKvnExposureOption ev;
             ev.value = -0.5;
             strKvnRawOption raw{sizeof(strKvnRawOption), KvnRawOption::kExposure, &ev};
             return o->SetRawOption(&raw);
         }},
        {"white balance", 5,
         [](IKvnFilterChain* o) {
             strKvnWhiteBalanceOption wb;
             wb.preset = 256;
             wb.temperature = 4500;
             strKvnRawOption raw{sizeof(strKvnRawOption), KvnRawOption::kWhiteBalance, &wb};
             return o->SetRawOption(&raw);
         }},
        {"quarter turn", 18,
         [](IKvnFilterChain* o) {
             strKvnImageInfoParam info;
             info.orientation = 8;
             return o->SetImageInfo(&info, false);
         }},
        {"high-quality mode", 1,
         [](IKvnFilterChain* o) {
             strKvnModeParam mode;
             mode.developmentMode = 3;
             return o->SetMode(&mode);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TestPlane developed[2][2]; // [read-through][before, after the change]
        std::uint64_t again[2] = {};
        for (const bool readThrough : {false, true}) {
            Picture picture;
            ASSERT_PV_OK(picture.Open());
            IPravonFilterChain* built = nullptr;
            ASSERT_PV_OK(picture.object->GetFilterChain(&built));
            CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(picture.object)->GetInternalChain();
            ASSERT_NE(chain, nullptr);
            SetReadThrough(*chain, readThrough);
            developed[readThrough][0] = picture.Develop();
            const kvtest::StageRegeneration regeneration(*chain);
            ASSERT_PV_OK(c.change(picture.object));
            developed[readThrough][1] = picture.Develop();
            regeneration.ExpectFrom(c.firstTouched);
            std::printf("%s, read-through %s, tiles made again by stage:", c.name,
                        readThrough ? "on" : "off");
            for (const CPravonFilterBase* stage : regeneration.Stages())
                if (stage->IsEnabled() && !stage->IsPassThrough()) {
                    std::printf(" %d:%llu", regeneration.Number(stage),
                                static_cast<unsigned long long>(stage->GetGeneratedTileCount()));
                    again[readThrough] += stage->GetGeneratedTileCount();
                }
            std::printf("\n");
        }
        ExpectSame(developed[0][0], developed[1][0]);
        ExpectSame(developed[0][1], developed[1][1]);
        EXPECT_LE(again[1], again[0]);
    }
}

// The chain gives the output size the object reports, smaller or larger than the picture.
TEST(FilterChainDevelop, TheOutputHasTheRequestedSize) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    const LONG widths[] = {kWidth / 2, kWidth / 5, kWidth * 2};
    for (const LONG width : widths) {
        SCOPED_TRACE(width);
        Picture picture;
        ASSERT_PV_OK(picture.Open());
        picture.Develop();
        strKvnImageInfoParam info;
        info.width = width;
        info.height = width * kHeight / kWidth;
        ASSERT_PV_OK(picture.object->SetImageInfo(&info, false));
        const kvtest::TestPlane developed = picture.Develop();
        strKvnImageInfoParam got;
        ASSERT_PV_OK(picture.object->GetImageInfo(&got));
        EXPECT_EQ(developed.width, got.width);
        EXPECT_EQ(developed.height, got.height);
        // The size settings cap an enlargement; a reduction is had as asked.
        if (width < kWidth)
            EXPECT_NEAR(developed.width, width, 1);
        else
            EXPECT_GT(developed.width, kWidth);
    }
}

// A mosaic whose full size is its own is the whole picture however narrow it is, not a reduced one: it
// develops to its size less the margin from all its rows, dark above its middle row and bright below it.
TEST(FilterChainDevelop, AMosaicOfItsFullSizeDevelopsWholeHoweverNarrow) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    const struct { LONG width, height; } cases[] = {{13, 40}, {14, 52}, {24, 30}, {25, 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const LONG middle = c.height / 2;
        Picture picture([middle](LONG, LONG y, WORD) -> WORD { return y < middle ? 200 : 3500; },
                        Picture::CameraTags::kAll, c.width, c.height);
        ASSERT_PV_OK(picture.Open());
        const kvtest::TestPlane developed = picture.Develop();
        ASSERT_EQ(developed.width, c.width - 2 * Picture::kMargin);
        ASSERT_EQ(developed.height, c.height - 2 * Picture::kMargin);
        for (LONG ch = 0; ch < 3; ++ch)
            EXPECT_GT(developed.Sample(0, developed.height - 1, ch), developed.Sample(0, 0, ch) + 10000)
                << ch;
    }
}

// The camera profile generated in the folder: its only "Kvx_" file.
std::string GeneratedProfile(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("Kvx_", 0) == 0)
            return entry.path().string();
    return {};
}

double SrgbEncoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double SrgbDecoded(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// CIE lightness of a relative luminance.
double Lightness(double luminance) {
    return luminance > 216.0 / 24389 ? 116 * std::cbrt(luminance) - 16 : 24389.0 / 27 * luminance;
}

// The camera values (0 to 1, as they reach the conversion) whose CIELAB through the camera profile is
// `target`: lcms2 evaluates the profile, Newton's method with halved steps solves, from the equal values
// of the target's lightness (found by halving the interval). Where the profile stops changing (past the
// camera's white) the last slopes found still point the way back. Empty when the profile cannot be
// opened or no values come within 0.05 of the target.
std::vector<double> CameraValuesOf(const std::string& profile, const double target[3]) {
    std::vector<double> found;
    cmsHPROFILE camera = cmsOpenProfileFromFile(profile.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = camera && lab ? cmsCreateTransform(camera, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                             INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                                        : nullptr;
    const auto det = [](const double* a, const double* b, const double* c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
               c[0] * (a[1] * b[2] - a[2] * b[1]);
    };
    if (toLab) {
        const auto error = [&](const double* e, double* residual) {
            double got[3];
            cmsDoTransform(toLab, e, got, 1);
            for (int k = 0; k < 3; ++k)
                residual[k] = target[k] - got[k];
            return std::hypot(residual[0], residual[1], residual[2]);
        };
        double e[3], residual[3], slopes[3][3] = {};
        double low = 0, high = 1;
        for (int halving = 0; halving < 40; ++halving) {
            const double mid = (low + high) / 2, equal[3] = {mid, mid, mid};
            error(equal, residual);
            (residual[0] > 0 ? low : high) = mid;
        }
        std::fill(e, e + 3, (low + high) / 2);
        double now = error(e, residual);
        for (int step = 0; step < 50 && now > 1e-3; ++step) {
            // The Jacobian's columns by differences towards the middle of the range.
            double j[3][3];
            for (int k = 0; k < 3; ++k) {
                const double h = e[k] < 0.5 ? 1e-4 : -1e-4;
                double moved[3] = {e[0], e[1], e[2]}, r[3];
                moved[k] += h;
                error(moved, r);
                for (int i = 0; i < 3; ++i)
                    j[k][i] = (residual[i] - r[i]) / h;
            }
            if (std::abs(det(j[0], j[1], j[2])) > 1e-6)
                std::copy(&j[0][0], &j[0][0] + 9, &slopes[0][0]);
            const double d = det(slopes[0], slopes[1], slopes[2]);
            if (d == 0)
                break;
            const double delta[3] = {det(residual, slopes[1], slopes[2]) / d,
                                     det(slopes[0], residual, slopes[2]) / d,
                                     det(slopes[0], slopes[1], residual) / d};
            double scale = 1, trial[3], r[3], then = now;
            for (int halving = 0; halving < 20 && then >= now; ++halving, scale /= 2) {
                for (int k = 0; k < 3; ++k)
                    trial[k] = std::clamp(e[k] + scale * delta[k], 0.0, 1.0);
                then = error(trial, r);
            }
            if (then >= now)
                break;
            std::copy(trial, trial + 3, e);
            std::copy(r, r + 3, residual);
            now = then;
        }
        if (now < 0.05)
            found.assign(e, e + 3);
        cmsDeleteTransform(toLab);
    }
    if (lab)
        cmsCloseProfile(lab);
    if (camera)
        cmsCloseProfile(camera);
    return found;
}

// A grey of the scene through the development. First a mosaic of one level: the samples that reach the
// output conversion (stage 8's input) are the sRGB encoding of its linear level, worked out here with the
// sRGB formula. Then a neutral grey of that linear level as the camera records it (lcms2 finds the camera
// values of the grey's CIELAB in the picture's camera profile, the sRGB formula undoes the encoding):
// the developed picture shows it neutral, at the sRGB encoding of its level.
TEST(FilterChainDevelop, AFlatGreyComesOutDisplayEncoded) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    // 0.1 % of the range covers the square-root demosaicing's rounding; 0.3 % the step of the 12-bit mosaic
    // at the darkest grey, the grid of the camera profile and the sRGB curve of the conversion.
    constexpr double kEncodingTolerance = 65535.0 * 0.001;
    constexpr double kOutputTolerance = 65535.0 * 0.003;
    // Up to the 90 % grey of a test chart: a much lighter grey takes the camera to the end of its range.
    for (const int value : {16, 64, 512, 1500, 3000, 3686}) {
        SCOPED_TRACE(value);
        const double linear = value / 4095.0;
        const double encoded = 65535.0 * SrgbEncoded(linear);
        Picture flat(value);
        ASSERT_PV_OK(flat.Open());
        ASSERT_EQ(flat.Develop().width, Picture::kDevelopedWidth);
        CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(flat.object)->GetInternalChain();
        ASSERT_NE(chain, nullptr);
        IPravonFilterChain* stages = chain->GetOutput();
        const LONG conversion =
            stages->GetPosition(chain->GetStage(CKvTolmoFilterChain::kOutputConversionStage));
        ASSERT_GT(conversion, 0);
        kvtest::TestPlane reaching;
        ASSERT_PV_OK(kvtest::PullAll(stages->GetAt(conversion - 1), &reaching));
        for (LONG y = 0; y < reaching.height; ++y)
            for (LONG x = 0; x < reaching.width; ++x)
                for (LONG ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(reaching.Sample(x, y, ch), encoded, kEncodingTolerance)
                        << "at " << x << "," << y << " channel " << ch;

        const double grey[3] = {Lightness(linear), 0, 0};
        const std::vector<double> camera = CameraValuesOf(GeneratedProfile(root.Folder()), grey);
        ASSERT_EQ(camera.size(), 3u) << "the camera cannot record the grey";
        // The picture's pattern is RGGB.
        WORD recorded[3];
        for (int ch = 0; ch < 3; ++ch)
            recorded[ch] =
                static_cast<WORD>(std::lround(4095 * SrgbDecoded(camera[static_cast<std::size_t>(ch)])));
        Picture neutral([&](LONG x, LONG y, WORD) { return recorded[(y & 1) + (x & 1)]; });
        ASSERT_PV_OK(neutral.Open());
        const kvtest::TestPlane developed = neutral.Develop();
        for (LONG y = 4; y < developed.height - 4; ++y)
            for (LONG x = 4; x < developed.width - 4; ++x)
                for (LONG ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(developed.Sample(x, y, ch), encoded, kOutputTolerance)
                        << "at " << x << "," << y << " channel " << ch << " of camera values " << recorded[0]
                        << ", " << recorded[1] << ", " << recorded[2];
    }
}

// The detail stages follow the noise settings: the same picture whether set before the first development or
// changed afterwards, and only the detail stage and what follows it work again.
TEST(FilterChainDevelop, NoiseSettingsSwitchTheDetailStagesAsIfSetFromTheStart) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    struct Case {
        const char* name;
        int stage;
        BYTE moire;
        LONG fineEdge;
    };
    const Case cases[] = {{"moire level 1", 43, 1, 0}, {"moire level 3", 43, 3, 0}, {"fine edge", 23, 0, 1}};
    const auto set = [](IKvnFilterChain* object, const Case& c) {
        auto* chain = static_cast<CKvnFilterChain*>(object);
        chain->noiseReduction.SetFlag(c.moire);
        chain->noiseReduction.SetExtraValue(c.fineEdge);
        return chain->UpdateChain(CKvTolmoFilterChain::kNoiseReductionChanged);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture incremental;
        ASSERT_PV_OK(incremental.Open());
        const kvtest::TestPlane plain = incremental.Develop();
        CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(incremental.object)->GetInternalChain();
        ASSERT_NE(chain, nullptr) << "the development failed";
        EXPECT_FALSE(chain->GetStage(c.stage)->IsEnabled());
        const kvtest::StageRegeneration regeneration(*chain);
        ASSERT_PV_OK(set(incremental.object, c));
        EXPECT_TRUE(chain->GetStage(c.stage)->IsEnabled());
        const kvtest::TestPlane changed = incremental.Develop();
        EXPECT_NE(kvtest::ComparePlanes(plain, changed).maxError, 0u);
        regeneration.ExpectFrom(c.stage);

        Picture scratch;
        ASSERT_PV_OK(scratch.Open());
        ASSERT_PV_OK(set(scratch.object, c));
        ExpectSame(scratch.Develop(), changed);
    }
}

TEST(FilterChainDevelop, TheDetailStagesStayOffBelowFullSize) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    picture.Develop();
    auto* object = static_cast<CKvnFilterChain*>(picture.object);
    object->noiseReduction.SetFlag(2);
    object->noiseReduction.SetExtraValue(1);
    strKvnModeParam mode;
    mode.nativeOrder = 2;
    ASSERT_PV_OK(object->SetMode(&mode));
    strKvnImageInfoParam info;
    info.width = kWidth / 2;
    info.height = kHeight / 2;
    ASSERT_PV_OK(object->SetImageInfo(&info, false));
    CKvTolmoFilterChain* chain = object->GetInternalChain();
    ASSERT_NE(chain, nullptr) << "the development failed";
    EXPECT_FALSE(chain->GetStage(CKvTolmoFilterChain::kMoireStage)->IsEnabled());
    EXPECT_FALSE(chain->GetStage(CKvTolmoFilterChain::kFineEdgeStage)->IsEnabled());
}

// The settings tag of a record made from attributes the caller changed.
void StoreSettings(CPravonTagControl* tags, const std::function<void(CKvImageAttributes&)>& edit) {
    CKvImageAttributes edited;
    edit(edited);
    CKvImageProcSet set;
    edited.GetStateTable(set);
    std::vector<BYTE> record(static_cast<std::size_t>(set.GetStateSize()));
    set.WriteState(record.data(), static_cast<int>(record.size()));
    ASSERT_PV_OK(
        tags->WriteTag(CKvnFilterChain::kSettingsTag, 1, static_cast<ULONG>(record.size()), record.data()));
}

// A sample written before the sample maker recorded the camera's colour mode and white balance is developed
// as a picture of the camera's sRGB mode in daylight, never refused.
TEST(FilterChainDevelop, ARawPictureWithoutColourModeAndWhiteBalanceTagsIsDeveloped) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    for (const int flat : {-1, 1500}) {
        SCOPED_TRACE(flat);
        Picture picture(flat, Picture::CameraTags::kWithoutColorModeAndWhiteBalance);
        ASSERT_FALSE(picture.tags->TagExists(0x8008D));
        ASSERT_FALSE(picture.tags->TagExists(0x80005));
        ASSERT_PV_OK(picture.Open());
        IPravonFilterChain* chain = nullptr;
        ASSERT_PV_OK(picture.object->GetFilterChain(&chain));
        const kvtest::TestPlane developed = picture.Develop();
        EXPECT_EQ(developed.width, Picture::kDevelopedWidth);
        EXPECT_EQ(developed.height, Picture::kDevelopedHeight);
        EXPECT_FALSE(GeneratedProfile(root.Folder()).empty()) << "a camera profile was generated";
        if (flat >= 0) {
            // A flat mosaic stays flat.
            const ULONG first = developed.Sample(4, 4, 1);
            for (LONG y = 4; y < developed.height - 4; ++y)
                for (LONG x = 4; x < developed.width - 4; ++x)
                    ASSERT_EQ(developed.Sample(x, y, 1), first) << x << "," << y;
        }
    }
}

// The output profile GetImageInfo names is the one the output conversion's engine converts to, before and
// after the chain is built: for a picture whose stored camera settings shot in Adobe RGB (colour mode 2),
// that profile.
TEST(FilterChainDevelop, GetImageInfoNamesTheProfileOfTheOutputConversion) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    struct Case {
        LONG colorMode;
        const char* profile;
    };
    for (const Case& c : {Case{2, "KVAdobe.icm"}, Case{1, "KVsRGB.icm"}}) {
        SCOPED_TRACE(c.colorMode);
        Picture picture;
        StoreSettings(picture.tags, [&](CKvImageAttributes& a) { a.exposure.SetColorMode(c.colorMode); });
        ASSERT_PV_OK(picture.Open());
        strKvnProfileRequest before;
        strKvnImageInfoParam info;
        info.profile = &before;
        ASSERT_PV_OK(picture.object->GetImageInfo(&info));
        EXPECT_EQ(std::string(before.path), root.Profile(c.profile));

        picture.Develop();
        CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(picture.object)->GetInternalChain();
        ASSERT_NE(chain, nullptr);
        auto* conversion =
            static_cast<CPravonFilterCML*>(chain->GetStage(CKvTolmoFilterChain::kOutputConversionStage));
        ASSERT_TRUE(conversion->IsEnabled());
        ASSERT_NE(conversion->GetCMLEngine(), nullptr);
        PravonFile source, destination, proof;
        conversion->GetCMLEngine()->GetProfiles(&source, &destination, &proof);
        strKvnProfileRequest after;
        info.profile = &after;
        ASSERT_PV_OK(picture.object->GetImageInfo(&info));
        EXPECT_EQ(std::string(after.path), destination.path);
        EXPECT_EQ(destination.path, root.Profile(c.profile));
    }
}

// A dark left half and a bright right half, the edge between them upright.
Picture EdgePicture() {
    return Picture([](LONG x, LONG, WORD) -> WORD { return x < Picture::kWidth / 2 ? 400 : 2400; });
}

// The spread of green along the middle row: sharpening overshoots on both sides of the edge.
double EdgeSpread(const kvtest::TestPlane& plane) {
    const LONG y = plane.height / 2;
    ULONG low = 65535, high = 0;
    for (LONG x = 0; x < plane.width; ++x) {
        low = std::min(low, plane.Sample(x, y, 1));
        high = std::max(high, plane.Sample(x, y, 1));
    }
    return static_cast<double>(high) - static_cast<double>(low);
}

// The camera's own sharpening, asked for by the stored camera settings (their second flag and a level),
// raises the contrast at an edge; a neutral level, a request without its flag, or raw option 4 at 0 leaves
// the picture as it is without camera sharpening.
TEST(FilterChainDevelop, TheCameraSharpeningSharpensWhenTheCameraSettingsAskForIt) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture plainPicture = EdgePicture();
    ASSERT_PV_OK(plainPicture.Open());
    const kvtest::TestPlane plain = plainPicture.Develop();
    ASSERT_GT(plain.width, 0);

    const auto develop = [](BYTE asked, LONG level, BYTE rawOption4) {
        Picture picture = EdgePicture();
        StoreSettings(picture.tags, [&](CKvImageAttributes& a) {
            a.exposure.SetCameraSharpeningFlag(asked);
            a.exposure.SetCameraSharpeningLevel(level);
        });
        EXPECT_PV_OK(picture.Open());
        strKvnFlagOption flag;
        flag.flag = rawOption4;
        strKvnRawOption option{sizeof(strKvnRawOption), KvnRawOption::kCameraSettings, &flag};
        EXPECT_PV_OK(picture.object->SetRawOption(&option));
        kvtest::TestPlane developed = picture.Develop();
        const CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(picture.object)->GetInternalChain();
        const bool on = chain && chain->GetStage(CKvTolmoFilterChain::kCameraSharpeningStage)->IsEnabled();
        return std::make_pair(developed, on);
    };
    for (const LONG level : {1, 3, 5}) {
        SCOPED_TRACE(level);
        const auto [sharpened, on] = develop(1, level, 1);
        EXPECT_TRUE(on);
        EXPECT_GT(EdgeSpread(sharpened), EdgeSpread(plain) * 1.01);
    }
    struct Off {
        const char* name;
        BYTE asked;
        LONG level;
        BYTE rawOption4;
    };
    for (const Off& c : {Off{"a neutral level", 1, 0, 1}, Off{"a level not asked for", 0, 5, 1},
                         Off{"raw option 4 at 0", 1, 5, 0}}) {
        SCOPED_TRACE(c.name);
        const auto [developed, on] = develop(c.asked, c.level, c.rawOption4);
        EXPECT_FALSE(on);
        ExpectSame(plain, developed);
    }
}

} // namespace

// The record's mode A reaches the live chain as the chain's mode: 4 for 1, 3 for 3 and 2 otherwise; a 0
// keeps the mode the chain has.
TEST(FilterChainDevelop, TheRecordsDevelopmentModeReachesTheChainMapped) {
    kvtest::ProfileMachine root{KV_MAKE_PROFILES};
    Picture picture;
    ASSERT_PV_OK(picture.Open());
    picture.Develop();
    auto* object = static_cast<CKvnFilterChain*>(picture.object);
    ASSERT_NE(object->GetInternalChain(), nullptr) << "the development failed";
    const struct {
        DWORD recordMode;
        DWORD chainMode;
    } cases[] = {{1, 4}, {3, 3}, {2, 2}, {0, 2}, {3, 3}, {0, 3}, {1, 4}};
    for (const auto& c : cases) {
        strKvnModeParam mode;
        mode.developmentMode = c.recordMode;
        ASSERT_PV_OK(object->SetMode(&mode)) << c.recordMode;
        EXPECT_EQ(object->GetInternalChain()->GetDevelopmentMode(), c.chainMode) << c.recordMode;
    }
}
