#include "CKvTolmoFilterChain.h"

#include "CKvTolmoScaleSplit.h"
#include "CKvTolmoUpdateSteps.h"
#include "KvFileColorProfile.h"
#include "KvOrientation.h"
#include "KvToneTable8.h"

#include "filters/CBGRizeFilter.h"
#include "filters/CCropFilter.h"
#include "filters/CPravonFilterCML.h"
#include "filters/CPravonFilterColorSpace.h"
#include "filters/CPravonFilterGrid.h"
#include "filters/CPravonFilterHistogram.h"
#include "filters/CPravonFilterLut.h"
#include "filters/CPravonFilterScale.h"
#include "filters/CPravonFilterTransform.h"
#include "filters/CUnsharpMaskFilter.h"
#include "platform/pravon/PravonGraph.h"
#include "rawlib/filters/CDeBayerBase.h"
#include "rawlib/filters/CDeBayerSingleFilter.h"
#include "rawlib/filters/CDeBayerSingleHQ4Filter.h"
#include "rawlib/filters/CFisheyeFilter.h"
#include "rawlib/filters/CFltAutoBrightness.h"
#include "rawlib/filters/CFltChannelMixer.h"
#include "rawlib/filters/CFltChromaBooster.h"
#include "rawlib/filters/CFltFnRedeye.h"
#include "rawlib/filters/CFltLch.h"
#include "rawlib/filters/CFltSatComp.h"
#include "rawlib/filters/CFltThreshold.h"
#include "rawlib/filters/detail/CFltColorNoise.h"
#include "rawlib/filters/detail/CFltFineEdge.h"
#include "rawlib/filters/detail/CFltMoire.h"
#include "rawlib/filters/detail/CFltVignette.h"
#include "rawlib/filters/dust/CFltDust.h"
#include "rawlib/filters/dust/KvDustTuning.h"
#include "rawlib/filters/revelation/CFltRevelation.h"
#include "rawlib/settings/CKvFisheye.h"
#include "rawlib/settings/CKvNoiseReduction.h"
#include "rawlib/settings/CKvSizeRes.h"
#include "rawlib/settings/KvColorTemperature.h"
#include "rawlib/settings/picture/ImageProperties.h"
#include "rawlib/settings/picture/KvToneCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <mutex>
#include <new>
#include <vector>

namespace {

// The values the update's steps share.
using namespace KvTolmoUpdate;

// Guards the colour engines that the chains of the process share, with the cache they come from.
std::recursive_mutex g_colourEngines;

constexpr LONG kTwelveBits = 12;
constexpr LONG kSixteenBits = 16;
constexpr LONG kTableEntries = 4096;
// The aspect scale stage's method is fixed, whatever the object's scaling method.
constexpr LONG kFixedScaleMethod = 2;
// The scale stages, in the order the output scale is split over them.
constexpr CKvTolmoFilterChain::Stage kScaleStages[] = {
    CKvTolmoFilterChain::kFirstScaleStage, CKvTolmoFilterChain::kSecondScaleStage,
    CKvTolmoFilterChain::kEnlargeScaleStage, CKvTolmoFilterChain::kEnlargeToSizeScaleStage,
    CKvTolmoFilterChain::kAspectScaleStage};
constexpr LONG kMosaicMargin = 12;
// The sensor's colour filter pattern, as the picture's tags give it.
constexpr ULONG kCfaPatternTag = 0xA302;

// Fixed table A: the 12-bit value widened to 16 bits by repeating its top four bits, looked up in the
// demosaicing filters' square table. Fixed table B: their square-root table, quartered.
const std::vector<WORD>& FixedTableA() {
    static const std::vector<WORD> table = [] {
        const WORD* square = GetSquareTable();
        std::vector<WORD> t(kTableEntries);
        for (int i = 0; i < kTableEntries; ++i)
            t[static_cast<std::size_t>(i)] = square[(i << 4) | (i >> 8)];
        return t;
    }();
    return table;
}

const std::vector<WORD>& FixedTableB() {
    static const std::vector<WORD> table = [] {
        const LONG* root = GetSqrtTable();
        std::vector<WORD> t(kTableEntries);
        for (int i = 0; i < kTableEntries; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<WORD>(root[i] / 4);
        return t;
    }();
    return table;
}

IPravonError* SetThreeTables(CPravonFilterBase* stage, const WORD* table, LONG inputBits, LONG outputBits) {
    const WORD* tables[3] = {table, table, table};
    return static_cast<CPravonFilterLut*>(stage)->SetLUT(tables, inputBits, outputBits, 3, true);
}

} // namespace

const std::array<CKvTolmoFilterChain::OrderRow, CKvTolmoFilterChain::kMadeStageCount>&
CKvTolmoFilterChain::ProcessingRows() {
    static constexpr std::array<OrderRow, kMadeStageCount> rows = {{
        {kStandardDemosaicStage, "the mosaic becomes RGB first (one of the two demosaicings is on)"},
        {kQualityDemosaicStage, "the development mode's other demosaicing"},
        {kLineariseStage, "12-bit samples to 16-bit linear light"},
        {kDustStage, "dust is mended on the whole sensor's linear samples, before any geometry changes"},
        {kVignetteStage, "lens fall-off is corrected at the sensor's geometry"},
        {kSquareRootStage, "to square-root samples for the stages up to the first reduction"},
        {kMoireStage, "works at full size only, so before the first reduction"},
        {kRevelationStage, "its passes read the whole picture before it is reduced"},
        {kRedEyeStage, "mends red eyes before the first reduction"},
        {kFirstScaleStage, "the first reduction: everything after it works on fewer pixels"},
        {kRelineariseStage, "back to linear light for the gains"},
        {kLinearHistogramStage, "the linear samples' histogram"},
        {kGainsStage, "white balance and exposure work on linear light, then the tone curve"},
        {kFisheyeStage, "remaps the picture before it is cropped"},
        {kCropStage, "the size settings' crop, in the coordinates after the first reduction"},
        {kFineEdgeStage, "works on RGB samples before the colour conversions"},
        {kLabConversionStage, "to Lab for the colour-noise reduction"},
        {kColorNoiseStage, "works on Lab samples"},
        {kLchConversionStage, "to LCh for the adjustments up to the output conversion"},
        {kCameraToneStage, "the camera's hue and saturation on LCh samples"},
        {kSaturationCompensationStage, "works on LCh samples"},
        {kLchHistogramStage, "the LCh samples' histogram"},
        {kChromaBoosterStage, "edits LCh samples"},
        {kLchEditorStage, "edits LCh samples"},
        {kCameraSharpeningStage, "sharpens LCh samples"},
        {kGeneralSharpeningStage, "sharpens LCh samples; the sharpening list's stages follow it"},
        {kOutputConversionStage, "to the output profile; the stages after it see output samples"},
        {kSecondCurvesStage, "the second curve group runs before the first, which reads through it"},
        {kOutputHistogramStage, "the output samples' histogram, which auto brightness reads"},
        {kSecondScaleStage, "the second reduction, towards the output size"},
        {kFirstCurvesStage, "the first curve group on output samples"},
        {kAutoBrightnessStage, "levels the output from the output samples' histogram"},
        {kChannelMixerStage, "mixes the output samples' channels"},
        {kToneTable8Stage, "the mixer's fixed 8-bit tone table, after it"},
        {kLostDetailStage, "shows lost highlights or shadows in the output's own values"},
        {kCustomConversionStage, "to the custom profile, from the output profile when that conversion is on"},
        {kOutputDepthStage, "the output depth while no conversion is on"},
        {kAspectScaleStage, "stretches camera 259's tall pixels back to square"},
        {kTransformStage, "flip and rotation of the finished picture"},
        {kEnlargeScaleStage, "enlargement, after the turn"},
        {kEnlargeToSizeScaleStage, "enlargement to the requested size; the plug-in stages go just before it"},
        {kGridStage, "an overlay on the finished picture"},
        {kNativeOrderStage, "the platform's pixel order, last"},
    }};
    return rows;
}

const std::array<CKvTolmoFilterChain::Stage, CKvTolmoFilterChain::kMadeStageCount>&
CKvTolmoFilterChain::ProcessingOrder() {
    static const std::array<Stage, kMadeStageCount> order = [] {
        std::array<Stage, kMadeStageCount> stages{};
        for (std::size_t i = 0; i < stages.size(); ++i)
            stages[i] = ProcessingRows()[i].stage;
        return stages;
    }();
    return order;
}

const std::array<CKvTolmoFilterChain::Stage, CKvTolmoFilterChain::kMadeStageCount>&
CKvTolmoFilterChain::CreationOrder() {
    static constexpr std::array<Stage, kMadeStageCount> order = {kStandardDemosaicStage,
                                                                 kLineariseStage,
                                                                 kTransformStage,
                                                                 kLabConversionStage,
                                                                 kFisheyeStage,
                                                                 kLchEditorStage,
                                                                 kChromaBoosterStage,
                                                                 kFirstScaleStage,
                                                                 kAspectScaleStage,
                                                                 kNativeOrderStage,
                                                                 kQualityDemosaicStage,
                                                                 kRelineariseStage,
                                                                 kSquareRootStage,
                                                                 kGainsStage,
                                                                 kLchConversionStage,
                                                                 kOutputConversionStage,
                                                                 kCustomConversionStage,
                                                                 kOutputHistogramStage,
                                                                 kLinearHistogramStage,
                                                                 kLchHistogramStage,
                                                                 kCameraSharpeningStage,
                                                                 kGeneralSharpeningStage,
                                                                 kGridStage,
                                                                 kColorNoiseStage,
                                                                 kFineEdgeStage,
                                                                 kSaturationCompensationStage,
                                                                 kVignetteStage,
                                                                 kSecondCurvesStage,
                                                                 kFirstCurvesStage,
                                                                 kChannelMixerStage,
                                                                 kToneTable8Stage,
                                                                 kLostDetailStage,
                                                                 kDustStage,
                                                                 kRevelationStage,
                                                                 kCropStage,
                                                                 kRedEyeStage,
                                                                 kMoireStage,
                                                                 kCameraToneStage,
                                                                 kAutoBrightnessStage,
                                                                 kSecondScaleStage,
                                                                 kEnlargeScaleStage,
                                                                 kEnlargeToSizeScaleStage,
                                                                 kOutputDepthStage};
    return order;
}

CKvTolmoFilterChain::~CKvTolmoFilterChain() {
    // The stages and the holders let go of their colour engines while no other chain changes them.
    const std::lock_guard<std::recursive_mutex> engines(g_colourEngines);
    ReleaseAll();
    for (CPravonFilterCMLEngine::Holder& engine : m_engines)
        engine = nullptr;
    SetRawProcessor(nullptr);
}

void CKvTolmoFilterChain::ReleaseAll() {
    // The output chain first, so that it lets go of its links while every stage still stands; then the
    // stages downstream first.
    m_output.reset();
    const auto& order = ProcessingOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        m_stages[static_cast<std::size_t>(*it)].reset();
    for (auto& stage : m_stages)
        stage.reset();
    m_built = false;
}

IPravonError* CKvTolmoFilterChain::CreateStages() {
    IPravonManager* m = m_manager;
    const LONG method = static_cast<LONG>(m_scalingMethod);
    try {
        for (const Stage number : CreationOrder()) {
            std::unique_ptr<CPravonFilterBase> stage;
            switch (number) {
            case kStandardDemosaicStage:
                stage = std::make_unique<CDeBayerSingleFilter>(m);
                break;
            case kQualityDemosaicStage:
                stage = std::make_unique<CDeBayerSingleHQ4Filter>(m);
                break;
            case kLineariseStage:
            case kRelineariseStage:
            case kSquareRootStage:
            case kGainsStage:
            case kSecondCurvesStage:
            case kFirstCurvesStage:
            case kToneTable8Stage:
            case kCameraToneStage:
                stage = std::make_unique<CPravonFilterLut>(m);
                break;
            case kLabConversionStage:
            case kLchConversionStage:
            case kOutputConversionStage:
            case kCustomConversionStage:
                stage = std::make_unique<CPravonFilterCML>(m);
                break;
            case kOutputHistogramStage:
            case kLinearHistogramStage:
            case kLchHistogramStage:
                stage = std::make_unique<CPravonFilterHistogram>(m);
                break;
            case kFirstScaleStage:
            case kSecondScaleStage:
            case kEnlargeScaleStage:
            case kEnlargeToSizeScaleStage:
                stage = std::make_unique<CPravonFilterScale>(m, method);
                break;
            case kAspectScaleStage:
                stage = std::make_unique<CPravonFilterScale>(m, kFixedScaleMethod);
                break;
            case kTransformStage:
                stage = std::make_unique<CPravonFilterTransform>(m);
                break;
            case kCameraSharpeningStage:
            case kGeneralSharpeningStage:
                stage = std::make_unique<CUnsharpMaskFilter>(m);
                break;
            case kGridStage:
                stage = std::make_unique<CPravonFilterGrid>(m);
                break;
            case kColorNoiseStage:
                stage = std::make_unique<CFltColorNoise>(m);
                break;
            case kFineEdgeStage:
                stage = std::make_unique<CFltFineEdge>(m);
                break;
            case kSaturationCompensationStage:
                stage = std::make_unique<CFltSatComp>(m);
                break;
            case kVignetteStage:
                stage = std::make_unique<CFltVignette>(m);
                break;
            case kNativeOrderStage:
                stage = std::make_unique<CBGRizeFilter>(m);
                break;
            case kCropStage:
                stage = std::make_unique<CCropFilter>(m);
                break;
            case kOutputDepthStage:
                stage = std::make_unique<CPravonFilterColorSpace>(m);
                break;
            case kChannelMixerStage:
                stage = std::make_unique<CFltChannelMixer>(m);
                break;
            case kLostDetailStage:
                stage = std::make_unique<CFltThreshold>(m);
                break;
            case kDustStage:
                stage = std::make_unique<CFltDust>(m);
                break;
            case kRevelationStage:
                stage = std::make_unique<CFltRevelation>(m);
                break;
            case kFisheyeStage:
                stage = std::make_unique<CFisheyeFilter>(m);
                break;
            case kLchEditorStage:
                stage = std::make_unique<CFltLch>(m);
                break;
            case kChromaBoosterStage:
                stage = std::make_unique<CFltChromaBooster>(m);
                break;
            case kRedEyeStage:
                stage = std::make_unique<CFltFnRedeye>(m);
                break;
            case kMoireStage:
                stage = std::make_unique<CFltMoire>(m);
                break;
            case kAutoBrightnessStage:
                stage = std::make_unique<CFltAutoBrightness>(m);
                break;
            default:
                return KvnChainFail(PravonKind::kStageSetup, "the chain has no stage numbered " +
                                                                 std::to_string(static_cast<int>(number)));
            }
            m_stages[static_cast<std::size_t>(number)] = std::move(stage);
        }
    } catch (...) {
        return KvnChainFail(PravonKind::kOutOfMemory, "no memory for the development chain's stages");
    }
    return nullptr;
}

void CKvTolmoFilterChain::SetCacheUsage(DWORD usage) {
    m_cacheUsage = usage;
    struct Fixed {
        int stage;
        LONG usage;
    };
    static constexpr Fixed kFixed[] = {{kLineariseStage, 1},          {kRelineariseStage, 1},
                                       {kSquareRootStage, 1},         {kGainsStage, 1},
                                       {kSecondCurvesStage, 1},       {kFirstCurvesStage, 1},
                                       {kCameraToneStage, 1},         {kFirstScaleStage, 1},
                                       {kSecondScaleStage, 1},        {kEnlargeScaleStage, 1},
                                       {kEnlargeToSizeScaleStage, 1}, {kAspectScaleStage, 1},
                                       {kTransformStage, 1},          {kColorNoiseStage, 0},
                                       {kFineEdgeStage, 0},           {kCameraSharpeningStage, 0},
                                       {kGeneralSharpeningStage, 0},  {kGridStage, 2}};
    for (int number = 0; number < kStageCount; ++number) {
        // The histograms keep the usage they have.
        if (number == kOutputHistogramStage || number == kLinearHistogramStage ||
            number == kLchHistogramStage)
            continue;
        if (CPravonFilterBase* stage = GetStage(number))
            PravonErrorPtr(stage->SetCacheUsage(static_cast<LONG>(usage)));
    }
    for (const Fixed& fixed : kFixed)
        if (CPravonFilterBase* stage = GetStage(fixed.stage))
            PravonErrorPtr(stage->SetCacheUsage(fixed.usage));
}

IPravonError* CKvTolmoFilterChain::ParameteriseStages() {
    SetCacheUsage(m_cacheUsage);
    const auto setUp = [this](const CPravonFilterBase* stage, IPravonError* cause) {
        return cause ? KvnChainFail(PravonKind::kStageSetup, StageWords(stage) + " cannot be set up", cause)
                     : nullptr;
    };
    for (const Stage number : {kLineariseStage, kRelineariseStage})
        if (IPravonError* e =
                SetThreeTables(GetStage(number), FixedTableA().data(), kTwelveBits, kSixteenBits))
            return setUp(GetStage(number), e);
    if (IPravonError* e =
            SetThreeTables(GetStage(kSquareRootStage), FixedTableB().data(), kTwelveBits, kSixteenBits))
        return setUp(GetStage(kSquareRootStage), e);
    PravonErrorPtr(GetStage(kLchEditorStage)->Enable(false, false));
    for (const Stage number : kScaleStages)
        if (IPravonError* e = static_cast<CPravonFilterScale*>(GetStage(number))->SetScale(1.0, false))
            return setUp(GetStage(number), e);
    const auto& tone = KvFixedToneTable8();
    const WORD* toneTables[3] = {tone[0].data(), tone[1].data(), tone[2].data()};
    if (IPravonError* e =
            static_cast<CPravonFilterLut*>(GetStage(kToneTable8Stage))->SetLUT(toneTables, 8, 8, 3, true))
        return setUp(GetStage(kToneTable8Stage), e);
    return setUp(GetStage(kRevelationStage), PravonFilterStartWatching(GetStage(kRevelationStage)));
}

IPravonError* CKvTolmoFilterChain::Build(IPravonManager* manager, IPravonDataSource* source,
                                         IPravonDataDestination* destination) {
    if (m_built)
        return KvnChainFail(PravonKind::kNotInitialised, "the development chain is built already");
    if (!manager || !source)
        return KvnChainFail(PravonKind::kBadArgument, "the development chain needs a manager and a source");
    m_manager = manager;
    m_givenSource = m_source = source;
    LONG colorSpace = 0;
    if (IPravonError* e = source->GetColorSpace(&colorSpace))
        return KvnChainFail(PravonKind::kMissingInput, "the picture's colour space cannot be read", e);
    IPravonError* result = CreateStages();
    if (!result)
        result = ParameteriseStages();
    IPravonFilterChain* output = nullptr;
    if (!result)
        if (IPravonError* e = manager->CreateFilterChain(&output))
            result = KvnChainFail(PravonKind::kStageSetup, "the chain of stages cannot be made", e);
    m_output.reset(output);
    if (!result) {
        for (const auto& stage : m_stages)
            if (!result && stage)
                if (IPravonError* e = stage->Enable(false, true))
                    result = KvnChainFail(PravonKind::kStageSetup,
                                          StageWords(stage.get()) + " cannot be set up", e);
        if (!result)
            if (IPravonError* e = GetStage(kNativeOrderStage)->Enable(m_nativeOrder, true))
                result = KvnChainFail(PravonKind::kStageSetup,
                                      StageWords(GetStage(kNativeOrderStage)) + " cannot be set up", e);
    }
    for (std::size_t i = 0; !result && i < ProcessingOrder().size(); ++i) {
        CPravonFilterBase* stage = GetStage(ProcessingOrder()[i]);
        if (IPravonError* e = m_output->Insert(stage, stage->GetFilterCode(), IPravonFilterChain::kAtEnd))
            result = KvnChainFail(PravonKind::kStageSetup, StageWords(stage) + " cannot join the chain", e);
    }
    if (!result)
        if (IPravonError* e = m_output->SetInput(source))
            result =
                KvnChainFail(PravonKind::kNoConnection, "the picture cannot be connected to the chain", e);
    if (!result && destination)
        if (IPravonError* e = PravonConnect(m_output->GetOutput(), destination))
            result = KvnChainFail(PravonKind::kNoConnection,
                                  "the chain's output cannot be connected to its destination", e);
    if (result) {
        ReleaseAll();
        return result;
    }
    m_built = true;
    return nullptr;
}

bool CKvTolmoFilterChain::ReattachSource(IPravonDataSource* source) {
    if (!m_output || PravonErrorPtr(m_output->SetInput(source)))
        return false;
    m_source = source;
    PravonErrorPtr(PravonSendDataNotification(source, PravonNotification::kUpdateAll, nullptr));
    return true;
}

void CKvTolmoFilterChain::SetScalingMethod(DWORD method) {
    m_scalingMethod = method;
    for (const Stage number : kScaleStages) {
        // The aspect stage keeps its fixed method.
        auto* stage = static_cast<CPravonFilterScale*>(GetStage(number));
        if (stage && number != kAspectScaleStage)
            PravonErrorPtr(stage->SetMethod(static_cast<LONG>(method), true));
    }
}

bool CKvTolmoFilterChain::SetActive(DWORD active) {
    const bool changed = active != m_active;
    m_active = active;
    return changed;
}

IPravonError* CKvTolmoFilterChain::SetUpDemosaic(CPravonFilterBase* stage, const ImageProperties& snapshot) {
    IPravonTagControl* tags = snapshot.tagControl;
    auto* demosaic = static_cast<CDeBayerBase*>(stage);
    if (auto* hq = dynamic_cast<CDeBayerSingleHQ4Filter*>(stage)) {
        // Reset, then tuned by the sensitivity the picture was shot at (model MAX counts from a
        // base of 125); without the tag the reset tuning stays.
        HQ4Tuning tuning;
        BYTE words[4];
        if (tags && !PravonErrorPtr(
                        tags->ReadTag(KvDust::kSensitivityTag, PravonTagType::kShort, sizeof words, words))) {
            const LONG sensitivity =
                DemosaicSensitivity(static_cast<WORD>(words[0] | words[1] << 8),
                                    static_cast<WORD>(words[2] | words[3] << 8), snapshot.cameraModelCode);
            if (snapshot.cameraModelCode == KvCameraModel::kModelMAX)
                tuning.SetBySensitivityBase125(sensitivity);
            else
                tuning.SetBySensitivity(sensitivity);
        }
        PravonErrorPtr(hq->SetTuning(tuning));
    }
    if (IPravonError* area = SetUpSensorArea(*demosaic, snapshot))
        return area;
    if (IPravonError* e = stage->Enable(true, true))
        return StageFault(stage, e);
    PravonErrorPtr(demosaic->SetParameters(0, 0, nullptr, nullptr, nullptr, true));
    if (snapshot.cameraModelCode != KvCameraModel::kModelMA) {
        double gains[2] = {1.0, 1.0};
        std::memcpy(&gains[0], snapshot.cameraInformation.data(), 8);
        std::memcpy(&gains[1], snapshot.cameraInformation.data() + 8, 8);
        // A gain that is not a positive number counts as missing.
        for (double& gain : gains)
            if (!std::isfinite(gain) || gain <= 0)
                gain = 1.0;
        std::vector<WORD> red(kTableEntries), green(kTableEntries), blue(kTableEntries);
        for (int i = 0; i < kTableEntries; ++i) {
            red[static_cast<std::size_t>(i)] = static_cast<WORD>(std::min(std::trunc(i * gains[0]), 4095.0));
            green[static_cast<std::size_t>(i)] = static_cast<WORD>(i);
            blue[static_cast<std::size_t>(i)] = static_cast<WORD>(std::min(std::trunc(i * gains[1]), 4095.0));
        }
        if (IPravonError* e = demosaic->SetParameters(kTwelveBits, kTwelveBits, red.data(), green.data(),
                                                      blue.data(), true))
            return StageFault(stage, e);
    }
    // Without the tags there is no colour pattern to demosaic by.
    if (!tags)
        return StageFailed(stage, "the picture has no tags, so no colour pattern to demosaic by");
    const ULONG size = tags->GetTagSize(kCfaPatternTag);
    std::vector<BYTE> pattern(size);
    if (size == 0)
        return StageFailed(stage, "the picture's tags hold no colour pattern to demosaic by");
    if (IPravonError* e = tags->ReadTag(kCfaPatternTag, PravonTagType::kBytes, size, pattern.data()))
        return StageFault(stage, PravonContext(e, kComponent, "the colour pattern tag cannot be read"));
    return StageFault(demosaic, demosaic->SetCFAPattern(pattern.data(), size, true));
}

namespace {

// A positive finite number, else 1: a missing or unusable gain changes nothing.
double UsableFactor(double value) {
    return std::isfinite(value) && value > 0 ? value : 1.0;
}

// The display curve of the gain stage's tone: linear near black, then the sRGB power law.
WORD SrgbEncoded(std::int64_t v) {
    constexpr std::int64_t kLinearBelow = 199;
    if (v < kLinearBelow)
        return static_cast<WORD>(std::trunc(12.92 * static_cast<double>(v)));
    const double encoded = 65535.0 * (1.055 * std::pow(static_cast<double>(v) / 65535.0, 1.0 / 2.4) - 0.055);
    return static_cast<WORD>(std::clamp(std::trunc(encoded), 0.0, 65535.0));
}

// The camera tone curve that the selector names, as 4096 entries.
std::vector<WORD> CameraToneCurve(const ImageProperties& snapshot, LONG selector) {
    std::vector<WORD> curve(kTableEntries);
    if (selector == 16) {
        if (BuildCameraToneCurve(&snapshot, curve.data(), kTwelveBits))
            return curve;
        selector = 0;
    }
    const int kind = selector == 1 || selector == 5 ? 0 : selector == 2 || selector == 6 ? 2 : 1;
    BuildStandardToneCurve(curve.data(), kTwelveBits, kind);
    return curve;
}

} // namespace

std::vector<WORD> CKvTolmoFilterChain::GainTables(const ImageProperties& snapshot, bool unbalanced) {
    double asShot[2] = {1.0, 1.0};
    std::memcpy(&asShot[0], snapshot.cameraInformation.data(), 8);
    std::memcpy(&asShot[1], snapshot.cameraInformation.data() + 8, 8);
    double red = 1.0, blue = 1.0;
    const CKvWBAdjustment* wb = snapshot.whiteBalanceEnabled ? snapshot.whiteBalance : nullptr;
    if (wb && wb->GetMode() != CKvWBAdjustment::kModeAsShot) {
        double stateRed = wb->GetRedGain(), stateBlue = wb->GetBlueGain();
        if (wb->GetMode() == CKvWBAdjustment::kModeTemperature)
            KvColorTemperatureToGains(wb->GetPreset(), wb->GetTemperature(), &stateRed, &stateBlue,
                                      snapshot.cameraModelCode);
        // A state without usable gains (a fresh state holds zeros) keeps the as-shot balance.
        red = UsableFactor(stateRed) / UsableFactor(asShot[0]);
        blue = UsableFactor(stateBlue) / UsableFactor(asShot[1]);
        if (!(std::isfinite(stateRed) && stateRed > 0))
            red = 1.0;
        if (!(std::isfinite(stateBlue) && stateBlue > 0))
            blue = 1.0;
    }
    if (unbalanced) {
        red *= UsableFactor(asShot[0]);
        blue *= UsableFactor(asShot[1]);
    }
    double factor = 1.0;
    if (snapshot.tagControl && snapshot.tagControl->TagExists(kExposureFactorTag)) {
        double stored = 1.0;
        if (!PravonErrorPtr(snapshot.tagControl->ReadTag(kExposureFactorTag, PravonTagType::kDouble,
                                                         sizeof stored, &stored)))
            factor = UsableFactor(stored);
    }
    const CKvExposureAdjustment* exposure = snapshot.exposureEnabled ? snapshot.exposure : nullptr;
    if (exposure && exposure->GetCompensation() != 0.0 && std::isfinite(exposure->GetCompensation()))
        factor *= std::pow(2.0, exposure->GetCompensation());
    const double gains[3] = {red * factor, factor, blue * factor};

    std::vector<WORD> tables(3 * kTableEntries);
    const bool scaled = gains[0] != 1.0 || gains[1] != 1.0 || gains[2] != 1.0;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < kTableEntries; ++i) {
            const double value = 16.0 * i * (scaled ? gains[channel] : 1.0);
            tables[static_cast<std::size_t>(channel * kTableEntries + i)] =
                static_cast<WORD>(std::isfinite(value) ? std::min(std::trunc(value), 65535.0) : 65535.0);
        }

    const LONG colorMode = exposure ? exposure->GetColorMode() : -1;
    // A file's own colour profile decodes the samples with the sRGB curve, whatever the colour mode says.
    const bool srgb = UsesFileColorProfile(snapshot) ||
                      ((!exposure || colorMode != 3) &&
                       (snapshot.cameraModelCode != KvCameraModel::kModelMA || (exposure && colorMode != 0)));
    if (srgb) {
        for (WORD& v : tables)
            v = SrgbEncoded(v);
        return tables;
    }
    LONG selector = 0;
    if (snapshot.tagControl && PravonErrorPtr(snapshot.tagControl->ReadTag(
                                   kToneSelectorTag, PravonTagType::kShort, sizeof selector, &selector)))
        selector = 0;
    if (exposure && exposure->GetMode() != 0) {
        static constexpr LONG kByToneMode[7] = {0, 0, 1, 2, 16, 5, 6};
        const LONG mode = exposure->GetMode();
        selector = mode >= 2 && mode <= 6 ? kByToneMode[mode] : 0;
    }
    const std::vector<WORD> curve = CameraToneCurve(snapshot, selector);
    for (WORD& v : tables) {
        const std::int64_t at = std::int64_t{v} * (kTableEntries - 1);
        const std::int64_t low = at / 65535, part = at % 65535;
        const std::int64_t a = curve[static_cast<std::size_t>(low)];
        const std::int64_t b = low + 1 < kTableEntries ? curve[static_cast<std::size_t>(low) + 1] : a;
        v = static_cast<WORD>(a + (b - a) * part / 65535);
    }
    return tables;
}

IPravonError* CKvTolmoFilterChain::SetUpGains(const ImageProperties& snapshot, bool rawDevelopment,
                                              bool unbalanced) {
    auto* stage = static_cast<CPravonFilterLut*>(GetStage(kGainsStage));
    if (!rawDevelopment)
        return StageFault(stage, stage->Enable(false, true));
    std::vector<WORD> tables;
    try {
        tables = GainTables(snapshot, unbalanced);
    } catch (const std::bad_alloc&) {
        return KvnChainFail(PravonKind::kOutOfMemory, "no memory for the gain stage's tables (" +
                                                          std::to_string(3 * kTableEntries * sizeof(WORD)) +
                                                          " bytes)");
    }
    const WORD* channels[3] = {tables.data(), tables.data() + kTableEntries,
                               tables.data() + 2 * kTableEntries};
    if (IPravonError* e = stage->SetLUT(channels, kTwelveBits, kSixteenBits, 3, true))
        return StageFault(stage, e);
    return StageFault(stage, stage->Enable(true, true));
}

LONG CKvTolmoFilterChain::SourceRatio(const ImageProperties& snapshot, LONG colorSpace) const {
    IPravonTagControl* tags = snapshot.tagControl;
    LONG fullWidth = 0, fullHeight = 0, width = 0, height = 0;
    if (!m_source || !tags ||
        PravonErrorPtr(tags->ReadTag(kFullWidthTag, PravonTagType::kLong, 4, &fullWidth)) ||
        PravonErrorPtr(tags->ReadTag(kFullHeightTag, PravonTagType::kLong, 4, &fullHeight)) ||
        PravonErrorPtr(m_source->GetSize(&width, &height)))
        return 1;
    // A mosaic carries a margin that the demosaicing uses up, and its full size may count the margin or
    // not: a mosaic of the full size either way is the whole picture, however few pixels it has (the
    // quotient alone would take a picture less than twice its margin wide for a reduced one).
    if (colorSpace == PravonColorSpace::kRawMosaic16) {
        if (width == fullWidth && height == fullHeight)
            return 1;
        width -= kMosaicMargin;
        height -= kMosaicMargin;
    }
    if ((width == fullWidth && height == fullHeight) || width <= 0)
        return 1;
    return std::max<LONG>(fullWidth / width, 1);
}

IPravonError* CKvTolmoFilterChain::UpdateScaleStages(const ImageProperties& snapshot, LONG colorSpace,
                                                     LONG ratio, double outputScale) {
    const bool rawImage = colorSpace == PravonColorSpace::kRawMosaic16;
    CKvTolmoScaleSplit::Input in;
    IPravonDataSource* demosaiced =
        GetStage(kStandardDemosaicStage)->IsEnabled()  ? GetStage(kStandardDemosaicStage)
        : GetStage(kQualityDemosaicStage)->IsEnabled() ? GetStage(kQualityDemosaicStage)
                                                       : m_source;
    if (PravonErrorPtr(demosaiced->GetSize(&in.width, &in.height)))
        in.width = in.height = 0;
    if ((in.width == 0 && in.height == 0) && snapshot.sizeRes) {
        in.width = static_cast<LONG>(snapshot.sizeRes->GetImageWidth() / 2);
        in.height = static_cast<LONG>(snapshot.sizeRes->GetImageHeight() / 2);
    }
    in.scale = ratio * outputScale;
    in.settingsScale = (snapshot.sizeRes ? snapshot.sizeRes->GetScaleFactor() : outputScale) * ratio;
    in.aspect = rawImage && snapshot.cameraModelCode == KvCameraModel::kModelMAX
                    ? KvCameraModel::kModelMAXAspect
                    : 1.0;
    in.fisheye = snapshot.fisheyeEnabled && snapshot.fisheye;
    in.cropped = snapshot.sizeRes && snapshot.sizeRes->GetCrop() != snapshot.sizeRes->GetImageRect();
    CKvTolmoScaleSplit split;
    if (!CKvTolmoScaleSplit::Compute(in, &split))
        return KvnChainFail(PravonKind::kMissingInput,
                            "the output scale cannot be split over the scale stages: the picture's size (" +
                                std::to_string(in.width) + " x " + std::to_string(in.height) +
                                ") or the scale " + std::to_string(in.scale) + " is out of reach");
    m_firstReduction = split.firstReduction;
    m_firstUsed = split.first.enabled;
    m_firstAspectConsumed = split.aspectConsumedByFirst;
    const bool turned = KvOrientation::Of(snapshot.orientation != 0, snapshot.rotation).ExchangesSides();
    const auto apply = [&](Stage number, const CKvTolmoScaleSplit::Stage& set, bool exchange,
                           bool reset) -> IPravonError* {
        auto* stage = static_cast<CPravonFilterScale*>(GetStage(number));
        if (!set.enabled)
            return stage->Enable(false, true);
        if (IPravonError* e = stage->Enable(true, true))
            return e;
        if (reset)
            if (IPravonError* e = stage->SetScale(1.0, false))
                return e;
        // Without a requested size, the factors that size stands for.
        if (set.bySize && m_outputWidth > 0 && m_outputHeight > 0)
            return exchange ? stage->SetSize(m_outputHeight, m_outputWidth, true)
                            : stage->SetSize(m_outputWidth, m_outputHeight, true);
        return stage->SetScale(set.sx, set.sy, true);
    };
    const struct {
        Stage number;
        const CKvTolmoScaleSplit::Stage& set;
        bool exchange, reset;
    } roles[] = {{kFirstScaleStage, split.first, false, false},
                 {kSecondScaleStage, split.second, false, true},
                 {kEnlargeScaleStage, split.enlarge, turned, false},
                 {kEnlargeToSizeScaleStage, split.enlargeToSize, turned, false},
                 {kAspectScaleStage, split.aspectStage, false, false}};
    for (const auto& role : roles)
        if (IPravonError* e = apply(role.number, role.set, role.exchange, role.reset))
            return StageFault(GetStage(role.number), e);
    return nullptr;
}

IPravonError* CKvTolmoFilterChain::UpdateDetailStages(const ImageProperties& snapshot, LONG ratio,
                                                      double displayScale) {
    const CKvNoiseReduction* noise = snapshot.noiseReductionEnabled ? snapshot.noiseReduction : nullptr;
    const bool fullSize =
        m_developmentMode != KvDevelopmentMode::kPreview && ratio == 1 && displayScale >= 1.0 && noise;
    // The noise settings carry the moire level (1 to 3) in their flag byte.
    static constexpr LONG kMoireStrengths[4] = {0, 15, 25, 75};
    const BYTE moire = fullSize ? noise->GetFlag() : 0;
    auto* moireStage = static_cast<CFltMoire*>(GetStage(kMoireStage));
    if (moire >= 1 && moire <= 3) {
        // A level the stage refuses leaves it off rather than failing the update.
        if (PravonErrorPtr(moireStage->SetLevel(kMoireStrengths[moire], true)) ||
            PravonErrorPtr(moireStage->Enable(true, true)))
            PravonErrorPtr(moireStage->Enable(false, true));
    } else if (IPravonError* e = moireStage->Enable(false, true)) {
        return StageFault(moireStage, e);
    }
    // The fine-edge flag is their third field.
    const bool fineEdge = fullSize && noise->GetExtraValue() != 0;
    return StageFault(GetStage(kFineEdgeStage), GetStage(kFineEdgeStage)->Enable(fineEdge, true));
}

IPravonError* CKvTolmoFilterChain::Update(ImageProperties* snapshot, DWORD mask, double outputScale,
                                          UpdateProgress progress, void* context) {
    if (!m_built)
        return KvnChainFail(PravonKind::kNotInitialised, "the development chain is not built yet");
    if (!snapshot)
        return KvnChainFail(PravonKind::kBadArgument, "an update needs the picture's settings");
    if (m_updating)
        return KvnChainFail(PravonKind::kInvalidState,
                            "the development chain is being updated already (an update from a callback)");
    // The chains of the process share their colour engines and the cache they come from: one chain at a time
    // takes, changes and lets go of them.
    const std::lock_guard<std::recursive_mutex> engines(g_colourEngines);
    m_updating = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_updating};
    const UpdateScope scope(*this, progress, context);
    // Stages changed without telling the stages after them tell them at the end, failed or not.
    struct Notify {
        CKvTolmoFilterChain& chain;
        ~Notify() { chain.SendQuietChanges(); }
    } notify{*this};
    LONG colorSpace = 0;
    if (IPravonError* e = m_source->GetColorSpace(&colorSpace))
        return KvnChainFail(PravonKind::kMissingInput, "the picture's colour space cannot be read", e);
    const bool rawMosaic = colorSpace == PravonColorSpace::kRawMosaic16;
    const bool processedRaw = KvCameraModel::IsProcessed(snapshot->cameraModelCode);
    // A camera file's linear samples take the road of a demosaiced mosaic: everything but the demosaicing
    // and the linearisation of its square-root output, with the balance left to the gains.
    const bool linearCamera = !processedRaw && IsLinearCameraSource(snapshot->tagControl, colorSpace);
    const bool rawDevelopment = (rawMosaic || linearCamera) && !processedRaw;
    const RawProgressScope rawProgress(*this, processedRaw);
    const auto enable = [&](Stage number, bool on) {
        return StageFault(GetStage(number), GetStage(number)->Enable(on, true));
    };
    // Each step runs while every step before it succeeded; the first failure is the update's result.
    UpdateSteps steps(*this);
    IPravonError* result = nullptr;
    if (mask & kModeChanged) {
        if (rawMosaic) {
            const bool quality = m_developmentMode == KvDevelopmentMode::kQuality;
            PravonErrorPtr(
                GetStage(quality ? kStandardDemosaicStage : kQualityDemosaicStage)->Enable(false, false));
            // A demosaic set-up that fails leaves the update going.
            PravonErrorPtr(
                SetUpDemosaic(GetStage(quality ? kQualityDemosaicStage : kStandardDemosaicStage), *snapshot));
        } else {
            result = enable(kQualityDemosaicStage, false);
            if (!result)
                result = enable(kStandardDemosaicStage, false);
        }
    }
    if (!result && mask == kEverything) {
        result = enable(kLineariseStage, rawDevelopment && !linearCamera);
        if (!result)
            result = enable(kSquareRootStage, rawDevelopment);
    }
    if (!result && (mask & kDustChanged))
        result = steps.Dust(*snapshot, colorSpace, rawDevelopment);
    if (!result && (mask & kVignetteChanged)) {
        const bool model259 = rawMosaic && snapshot->cameraModelCode == KvCameraModel::kModelMAX;
        result = m_developmentMode == KvDevelopmentMode::kPreview
                     ? enable(kVignetteStage, false)
                     : SetUpVignette(*snapshot, model259 ? KvCameraModel::kModelMAXAspect : 1.0);
    }
    const LONG ratio = SourceRatio(*snapshot, colorSpace);
    const double scale = ratio * outputScale;
    // The scale the display stages see: the whole output scale only in native order, where model MAX's
    // own reduction of its tall pixels counts as full size.
    const bool model259Reduction = rawMosaic && snapshot->cameraModelCode == KvCameraModel::kModelMAX &&
                                   scale == KvCameraModel::kModelMAXFactor;
    const double displayScale = m_nativeOrder && !model259Reduction ? scale : 1.0;
    if (!result && (mask & (kNoiseReductionChanged | kOutputSizeChanged)))
        result = UpdateDetailStages(*snapshot, ratio, displayScale);
    if (!result)
        result = steps.Revelation(*snapshot, colorSpace, mask);
    if (!result && (mask & kRedEyeChanged))
        result = SetUpRedEye(*snapshot);
    if (!result)
        result = UpdateScaleStages(*snapshot, colorSpace, ratio, outputScale);
    // Back to linear light for the gains, after the stages that work on square-root samples.
    if (!result && (mask & (kVignetteChanged | kDustChanged | kRevelationChanged)))
        result = enable(kRelineariseStage, rawDevelopment);
    if (!result && (mask & (kWhiteBalanceChanged | kExposureChanged)))
        result = SetUpGains(*snapshot, rawDevelopment, linearCamera);
    if (!result && (mask & (kCropChanged | kOutputSizeChanged)))
        result = SetUpCrop(*snapshot, ratio);
    if (!result && (mask & kFisheyeChanged))
        result = steps.Fisheye(*snapshot);
    if (!result)
        ChooseInputProfile(*snapshot);
    if (!result)
        result = SetUpLabConversion(*snapshot, displayScale);
    if (!result && (mask & (kNoiseReductionChanged | kOutputSizeChanged)))
        result = SetUpColorNoise(*snapshot, ratio, displayScale);
    if (!result)
        result = SetUpLchConversion(*snapshot);
    if (!result && (mask & kChromaBoosterChanged))
        result = steps.ChromaBooster(*snapshot);
    if (!result && (mask & kLchEditorChanged))
        result = steps.LchEditor(*snapshot);
    if (!result)
        result = SetUpOutputConversion(*snapshot);
    if (!result && ((mask & (kExposureChanged | kCameraSettingsFlagChanged)) || m_lchChanged))
        result = SetUpCameraTone(*snapshot);
    if (!result &&
        ((mask & (kOutputSizeChanged | kExposureChanged | kCameraSettingsFlagChanged)) || m_lchChanged))
        result = SetUpSharpening(*snapshot,
                                 (mask & (kOutputSizeChanged | kCameraSettingsFlagChanged)) || m_lchChanged);
    if (!result && (mask & kSharpeningListBits))
        result = steps.SharpeningList(*snapshot, scale);
    if (!result && (mask & kOrientationChanged))
        result = UpdateOrientation(*snapshot);
    if (!result && (mask & kAutoBrightnessChanged))
        result = steps.AutoBrightness(*snapshot);
    if (!result && (mask & kMixerChanged))
        result = UpdateMixer(*snapshot);
    if (!result && (mask & kCurvesChanged))
        result = SetUpCurves(*snapshot, mask);
    if (!result && (mask & kLostDetailChanged))
        result = steps.LostDetail(*snapshot);
    if (!result && (mask & (kOutputChanged | kExposureChanged)))
        result = SetUpCustomConversion(*snapshot);
    if (!result && (mask & kOutputChanged))
        result = UpdateOutputDepth();
    if (!result && (mask & kPluginListChanged))
        result = steps.PluginStages(*snapshot);
    if (!result && (mask & kPluginScaleBits))
        result = steps.PluginScales(*snapshot, scale);
    if (!result) {
        // Downstream hears of the quiet changes before the plug-ins run over what they now see.
        SendQuietChanges();
        RefreshPluginStages();
    }
    return result;
}

IPravonError* CKvTolmoFilterChain::UpdateOrientation(const ImageProperties& snapshot) {
    // The settings count the turn counter-clockwise with the mirror after it; the stage mirrors first and
    // turns clockwise.
    const KvOrientation turn = KvOrientation::Of(snapshot.orientation != 0, snapshot.rotation);
    auto* transform = static_cast<CPravonFilterTransform*>(GetStage(kTransformStage));
    if (turn.IsNone())
        return StageFault(transform, transform->Enable(false, true));
    if (IPravonError* e = transform->SetTransform(turn.flip, turn.TransformRotation(), true, true))
        return StageFault(transform, e);
    return StageFault(transform, transform->Enable(true, true));
}

IPravonError* CKvTolmoFilterChain::UpdateMixer(const ImageProperties& snapshot) {
    // The general record's mixer mode: 1 mixes, 2 mixes and then applies the fixed tone table.
    const LONG mixerMode = snapshot.general ? snapshot.general->GetValue(0) : 0;
    if (IPravonError* e = GetStage(kChannelMixerStage)->Enable(mixerMode == 1 || mixerMode == 2, true))
        return StageFault(GetStage(kChannelMixerStage), e);
    return StageFault(GetStage(kToneTable8Stage), GetStage(kToneTable8Stage)->Enable(mixerMode == 2, true));
}

IPravonError* CKvTolmoFilterChain::UpdateOutputDepth() {
    // The output depth without colour management, while the output conversion is off.
    if (GetStage(kOutputConversionStage)->IsEnabled())
        return nullptr;
    auto* depth = static_cast<CPravonFilterColorSpace*>(GetStage(kOutputDepthStage));
    if (!m_outputParameters.depthDiffers)
        return StageFault(depth, depth->Enable(false, true));
    const auto bits = m_outputParameters.bitsPerChannel == 8 ? CPravonFilterColorSpace::k8Bit
                                                             : CPravonFilterColorSpace::k16Bit;
    if (IPravonError* e = depth->SetOutputColorSpace(CPravonFilterColorSpace::kKeepColorSpace, bits, true))
        return StageFault(depth, e);
    return StageFault(depth, depth->Enable(true, true));
}

IPravonError* CKvTolmoFilterChain::PravonFilterNotify(CPravonFilterBase* filter, LONG type, void* data) {
    ForwardStageProgress(filter, type, data);
    return nullptr;
}

const char* CKvTolmoFilterChain::StageName(int number) {
    static constexpr const char* kNames[kStageCount] = {"demosaicing",
                                                        "high-quality demosaicing",
                                                        "linearisation",
                                                        "relinearisation",
                                                        "square-root",
                                                        "gain",
                                                        "Lab conversion",
                                                        "LCh conversion",
                                                        "output conversion",
                                                        "custom-profile conversion",
                                                        "output histogram",
                                                        "linear histogram",
                                                        "LCh histogram",
                                                        "first scale",
                                                        "second scale",
                                                        "enlarging scale",
                                                        "scale to size",
                                                        "pixel-aspect scale",
                                                        "orientation",
                                                        "camera sharpening",
                                                        "general sharpening",
                                                        "grid",
                                                        "colour-noise",
                                                        "fine-edge",
                                                        "saturation-compensation",
                                                        "vignette",
                                                        "native-order",
                                                        "crop",
                                                        "second curves",
                                                        "first curves",
                                                        "output depth",
                                                        "channel-mixer",
                                                        "8-bit tone table",
                                                        "lost-detail",
                                                        "visual crop",
                                                        "information",
                                                        "dust removal",
                                                        "Revelation",
                                                        "white-balance",
                                                        "fisheye",
                                                        "LCh editor",
                                                        "chroma booster",
                                                        "red-eye",
                                                        "moire",
                                                        "camera tone",
                                                        "automatic brightness"};
    return number >= 0 && number < kStageCount ? kNames[number] : "unknown";
}

std::string CKvTolmoFilterChain::StageWords(const CPravonFilterBase* stage) const {
    for (int number = 0; number < kStageCount; ++number)
        if (stage && GetStage(number) == stage)
            return std::string("the ") + StageName(number) + " stage";
    for (const auto& list : m_listStages)
        if (list.get() == stage)
            return "an unsharp-mask stage of the sharpening list";
    return IsPluginStage(stage) ? "a plug-in stage" : "a stage";
}

IPravonError* CKvTolmoFilterChain::StageFault(const CPravonFilterBase* stage, IPravonError* cause,
                                              PravonSourceLocation at) const {
    if (!cause)
        return nullptr;
    return KvnChainFail(PravonKind::kInvalidState, StageWords(stage) + " refuses its settings", cause, at);
}

IPravonError* CKvTolmoFilterChain::StageFailed(const CPravonFilterBase* stage, const char* why,
                                               PravonSourceLocation at) const {
    return KvnChainFail(PravonKind::kInvalidState, StageWords(stage) + " cannot be set up: " + why, nullptr,
                        at);
}

IPravonError* KvnChainFail(LONG kind, const std::string& doing, IPravonError* cause,
                           PravonSourceLocation at) {
    // The chain's entry goes first, so that its kind is the one the exported object reports; the cause
    // follows under it.
    IPravonError* own = IPravonError::Add(nullptr, CKvTolmoFilterChain::kComponent,
                                          static_cast<LONG>(at.line()), kind, doing.c_str());
    return IPravonError::AddWorker(own, cause);
}

IPravonError* KvnChainError(IPravonError* error) {
    if (!error)
        return nullptr;
    if (error->GetComponent() == CKvTolmoFilterChain::kComponent)
        return error;
    // Every failure the chain sees is its own; anything else it hands on counts as an invalid state.
    return KvnChainFail(PravonKind::kInvalidState, "the development chain failed", error);
}
