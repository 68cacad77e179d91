// The raw library's filters that write every pixel of a tile's invalid part keep that word after their
// source shrinks without announcing it.
#include "filters/tests/ShrunkSource.h"
#include "rawlib/filters/CDeBayerSingleFilter.h"
#include "rawlib/filters/CDeBayerSingleHQ4Filter.h"
#include "rawlib/filters/CFltAutoBrightness.h"
#include "rawlib/filters/CFltChannelMixer.h"
#include "rawlib/filters/CFltFnRedeye.h"
#include "rawlib/filters/CFltLch.h"
#include "rawlib/filters/CFltPlugin.h"
#include "rawlib/filters/CFltSatComp.h"
#include "rawlib/filters/CFltThreshold.h"
#include "rawlib/filters/CFltVisualCrop.h"
#include "rawlib/filters/detail/CFltVignette.h"
#include "rawlib/filters/tests/DeBayerTestSupport.h"
#include "rawlib/filters/tests/PluginTestSupport.h"

#include <array>
#include <vector>

namespace {

using namespace kvtest;
namespace Cs = PravonColorSpace;

template <class Filter>
CPravonFilterBase* WithPattern(IPravonManager* m) {
    auto* f = new Filter(m);
    const std::vector<BYTE>& descriptor = BayerLayouts()[1].descriptor;
    EXPECT_PV_OK(f->SetCFAPattern(descriptor.data(), static_cast<ULONG>(descriptor.size()), false));
    return f;
}

TEST(ShrunkSource, PixelsTheSourceNoLongerCoversAreWrittenAllTheSame) {
    const std::vector<ShrinkCase> cases = {
        {"channel mixer", Cs::kRGB16, [](IPravonManager* m) { return new CFltChannelMixer(m); }},
        {"saturation compensation", Cs::kLCh16,
         [](IPravonManager* m) {
             auto* f = new CFltSatComp(m);
             EXPECT_PV_OK(f->SetCompensation(8, false));
             return f;
         }},
        {"threshold", Cs::kRGB8,
         [](IPravonManager* m) {
             auto* f = new CFltThreshold(m);
             EXPECT_PV_OK(f->SetThreshold(100, false));
             return f;
         }},
        {"visual crop", Cs::kRGB16,
         [](IPravonManager* m) {
             auto* f = new CFltVisualCrop(m);
             EXPECT_PV_OK(f->SetCropRect(PravonRect{5, 4, 30, 33}, false));
             return f;
         }},
        {"auto brightness", Cs::kRGB16,
         [](IPravonManager* m) {
             auto* f = new CFltAutoBrightness(m);
             EXPECT_PV_OK(f->SetBrightness(100, false));
             return f;
         }},
        {"vignette", Cs::kRGB16,
         [](IPravonManager* m) {
             auto* f = new CFltVignette(m);
             EXPECT_PV_OK(f->SetFNumber(2.8, false));
             EXPECT_PV_OK(f->SetAmount(1.0, false));
             return f;
         }},
        {"demosaicing", Cs::kRawMosaic16, WithPattern<CDeBayerSingleFilter>},
        {"high-quality demosaicing", Cs::kRawMosaic16, WithPattern<CDeBayerSingleHQ4Filter>},
    };
    CheckSilentShrinks(cases);
}

// Lightness and hue kept, chroma scaled by the hue, and a flat calibration (1.0 at half range): tables of
// 65,536 16-bit entries.
const std::array<std::vector<WORD>, 4>& LchCurves() {
    static const std::array<std::vector<WORD>, 4> curves = [] {
        std::array<std::vector<WORD>, 4> made;
        for (std::size_t i = 0; i < 65536; ++i) {
            made[0].push_back(static_cast<WORD>(i));
            made[1].push_back(static_cast<WORD>(i));
            made[2].push_back(static_cast<WORD>(16384 + i / 2));
            made[3].push_back(32768);
        }
        return made;
    }();
    return curves;
}

TEST(ShrunkSource, TheEditingFiltersClearWhatTheirSourceNoLongerCovers) {
    const std::vector<ShrinkCase> cases = {
        {"LCh curves", Cs::kLCh16,
         [](IPravonManager* m) {
             auto* f = new CFltLch(m);
             const auto& curves = LchCurves();
             const WORD* tables[4] = {curves[0].data(), curves[1].data(), curves[2].data(), curves[3].data()};
             EXPECT_PV_OK(f->SetCurves(tables, 16, 16, 4, false));
             return f;
         }},
        {"red-eye, automatic", Cs::kRGB8,
         [](IPravonManager* m) {
             auto* f = new CFltFnRedeye(m);
             EXPECT_PV_OK(f->SetMode(CKvFnRedEye::kModeAutomatic, false));
             return f;
         },
         [](CPravonFilterBase& f) { return static_cast<CFltFnRedeye&>(f).DetectAuto(nullptr, 0, false); }},
        {"red-eye, manual", Cs::kRGB16,
         [](IPravonManager* m) {
             auto* f = new CFltFnRedeye(m);
             EXPECT_PV_OK(f->SetMode(CKvFnRedEye::kModeManual, false));
             f->SetClickPoint(12, 9);
             return f;
         }},
        {"plug-in", Cs::kRGB16,
         [](IPravonManager* m) {
             auto* f = new CFltPlugin(m);
             CPluginWin* plugin = CPluginWin::Create();
             EXPECT_EQ(plugin->SetPluginFile(KvTestPlugins::PathOf("KvBlur").c_str()), KvPlugin::kNoError);
             const BYTE radius[4] = {2, 0, 0, 0};
             plugin->SetParameters(radius, 4);
             EXPECT_PV_OK(f->SetPlugin(plugin, false));
             return f;
         }},
    };
    CheckSilentShrinks(cases);
}

} // namespace
