#include "CKvSampleSceneCamera.h"

#include "filters/CPravonFilterLut.h"
#include "platform/pravon/CPravonMemoryManager.h"
#include "platform/pravon/IPravonFilterChain.h"
#include "platform/quasel/IPravonLoad.h"
#include "platform/win/WinFiles.h"
#include "platform/win/WinPath.h"
#include "rawlib/filters/CDeBayerBase.h"
#include "rawlib/pipeline/CKvnFilterChain.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <unordered_map>

namespace {

// The probe only has to be big enough for the development to take it.
constexpr LONG kProbeSide = 32;
constexpr WORD kProbeLevel = 1024;
// The gain stage turns 12-bit camera values into the 16-bit samples the conversion takes.
constexpr LONG kMosaicBits = 12;
constexpr LONG kSampleBits = 16;
constexpr double kMaxLevel = 4095.0;
constexpr double kMaxSample = 65535.0;

// The inversion of the camera profile: stop within a hundredth of a CIELAB unit, or when a step no longer
// helps (a colour out of the camera's reach); the derivatives are taken over a small fraction of a step of
// the profile's grid.
constexpr double kCloseEnough = 0.01;
constexpr int kMostSteps = 60;
constexpr double kDerivativeStep = 1.0 / 4096;
constexpr double kFirstDamping = 1e-4;
constexpr double kLeastDamping = 1e-9;
constexpr double kMostDamping = 1e6;
constexpr double kDampingChange = 4.0;

struct ObjectDestroyer {
    void operator()(IKvnFilterChain* object) const { object->Destroy(); }
};
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;

// The probe file goes with its owner, whatever happens on the way.
struct ProbeFile {
    std::string path;
    ~ProbeFile() {
        if (!path.empty()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    }
};

std::string ProbePath() {
    static std::atomic<int> probes{0};
    char root[4096] = {};
    const DWORD length = GetTempPathA(sizeof root, root);
    if (length == 0 || length >= sizeof root)
        return {};
    return std::string(root) + "sample-probe-" + std::to_string(getpid()) + "-" + std::to_string(++probes) +
           ".kvraw";
}

IPravonError* WriteProbe(const std::string& path, const CKvRawSampleFile::Content& sample) {
    CKvRawSampleFile::Content probe;
    probe.width = kProbeSide;
    probe.height = kProbeSide;
    probe.samples.assign(static_cast<std::size_t>(kProbeSide) * kProbeSide, kProbeLevel);
    probe.hasCameraModel = sample.hasCameraModel;
    probe.cameraModel = sample.cameraModel;
    probe.tags = sample.tags;
    IPravonFileStream* raw = nullptr;
    if (IPravonError* e = IPravonFileStream::CreateFileStream(&raw))
        return e;
    PravonFileStreamPtr stream(raw);
    if (IPravonError* e = stream->Open(PravonFile{path}, IPravonFileStream::kWrite))
        return e;
    if (IPravonError* e = CKvRawSampleFile::Write(stream.get(), probe))
        return e;
    return stream->Close();
}

double SrgbEncoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The relative luminance of a CIELAB lightness.
double LuminanceOfLightness(double lightness) {
    const double f = (lightness + 16) / 116;
    return std::clamp(f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29), 0.0, 1.0);
}

double Distance(const double a[3], const double b[3]) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Solves a x = r for a symmetric 3 x 3 matrix by Cramer's rule; false when it is singular.
bool Solve(const double a[3][3], const double r[3], double x[3]) {
    const auto det = [](const double* c0, const double* c1, const double* c2) {
        return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
               c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
    };
    const double d = det(a[0], a[1], a[2]);
    if (!(std::abs(d) > 0))
        return false;
    x[0] = det(r, a[1], a[2]) / d;
    x[1] = det(a[0], r, a[2]) / d;
    x[2] = det(a[0], a[1], r) / d;
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// The CIELAB of camera values (0 to 1, as they reach the conversion) through the camera profile.
void CameraLab(cmsHTRANSFORM toLab, const double e[3], double lab[3]) {
    cmsDoTransform(toLab, e, lab, 1);
}

// Brings `e` (camera values, with their CIELAB in `lab`) towards the camera values whose CIELAB is `target`
// by damped Newton steps (Levenberg and Marquardt), kept inside the camera's range. The damping carries
// the steps over where the profile stops changing in some direction, as it does where its matrices push a
// value past the camera's range.
void Refine(cmsHTRANSFORM toLab, const double target[3], double e[3], double lab[3]) {
    double damping = kFirstDamping;
    for (int step = 0; step < kMostSteps; ++step) {
        const double error = Distance(lab, target);
        if (error < kCloseEnough)
            return;
        double probes[3][3], probeLab[3][3], slopes[3][3];
        for (int k = 0; k < 3; ++k) {
            std::copy(e, e + 3, probes[k]);
            probes[k][k] += e[k] + kDerivativeStep <= 1.0 ? kDerivativeStep : -kDerivativeStep;
        }
        cmsDoTransform(toLab, probes, probeLab, 3);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                slopes[k][j] = (probeLab[k][j] - lab[j]) / (probes[k][k] - e[k]);
        const double residual[3] = {target[0] - lab[0], target[1] - lab[1], target[2] - lab[2]};
        // The normal equations: (J'J + damping x the scale of J'J) d = J'r.
        double normal[3][3], gradient[3], scale = 0;
        for (int i = 0; i < 3; ++i) {
            gradient[i] = 0;
            for (int j = 0; j < 3; ++j) {
                normal[i][j] = 0;
                for (int k = 0; k < 3; ++k)
                    normal[i][j] += slopes[i][k] * slopes[j][k];
            }
            for (int k = 0; k < 3; ++k)
                gradient[i] += slopes[i][k] * residual[k];
            scale = std::max(scale, normal[i][i]);
        }
        if (!(scale > 0))
            return;
        bool better = false;
        while (!better && damping < kMostDamping) {
            double damped[3][3], delta[3], trial[3], trialLab[3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    damped[i][j] = normal[i][j] + (i == j ? damping * scale : 0.0);
            if (Solve(damped, gradient, delta)) {
                for (int k = 0; k < 3; ++k)
                    trial[k] = std::clamp(e[k] + delta[k], 0.0, 1.0);
                CameraLab(toLab, trial, trialLab);
                if (Distance(trialLab, target) < error) {
                    std::copy(trial, trial + 3, e);
                    std::copy(trialLab, trialLab + 3, lab);
                    better = true;
                }
            }
            damping = better ? std::max(damping / kDampingChange, kLeastDamping) : damping * kDampingChange;
        }
        if (!better)
            return;
    }
}

// Camera values whose CIELAB through the camera profile is `target`, from the first of the starting
// values that leads there, else the nearest any led to.
void InvertProfile(cmsHTRANSFORM toLab, const double target[3], const double (*starts)[3], int count,
                   double e[3]) {
    double best = -1;
    for (int s = 0; s < count; ++s) {
        double values[3], lab[3];
        std::copy(starts[s], starts[s] + 3, values);
        CameraLab(toLab, values, lab);
        Refine(toLab, target, values, lab);
        const double error = Distance(lab, target);
        if (best < 0 || error < best) {
            best = error;
            std::copy(values, values + 3, e);
        }
        if (best < kCloseEnough)
            return;
    }
}

} // namespace

IPravonError* CKvSampleSceneCamera::Probe(const CKvRawSampleFile::Content& sample, double redGain,
                                          double blueGain) {
    ProbeFile file{ProbePath()};
    if (file.path.empty())
        return PravonFail(kComponent, PravonKind::kMissingInput,
                          "no temporary folder for the camera's probe (check TMPDIR)");
    if (IPravonError* e = WriteProbe(file.path, sample))
        return PravonContext(e, kComponent, "the camera's probe cannot be written to " + file.path);

    CPravonMemoryManager manager;
    IPravonImage* rawImage = nullptr;
    IPravonTagControl* rawTags = nullptr;
    if (IPravonError* e = IPravonLoad::LoadFile(&manager, PravonFile{file.path}, &rawImage, &rawTags))
        return PravonContext(e, kComponent, "the camera's probe cannot be read back from " + file.path);
    const PravonImagePtr image(rawImage);
    const PravonTagControlPtr tags(rawTags);
    IKvnFilterChain* rawObject = nullptr;
    if (IPravonError* e = IKvnFilterChain::CreateObject(&rawObject))
        return e;
    const std::unique_ptr<IKvnFilterChain, ObjectDestroyer> object(rawObject);
    const std::string model = std::to_string(sample.cameraModel);
    IPravonFilterChain* output = nullptr;
    IPravonError* err = object->Initialize(&manager, image.get(), tags.get());
    if (!err)
        err = object->GetFilterChain(&output);
    if (err)
        return PravonContext(err, kComponent,
                             "the development of camera model " + model +
                                 " cannot be set up (are the profiles installed in the machine's profile "
                                 "folder? make-profiles --install and make-camera-base --install put them "
                                 "there)");
    CKvTolmoFilterChain* chain = static_cast<CKvnFilterChain*>(object.get())->GetInternalChain();
    const auto* gains =
        static_cast<const CPravonFilterLut*>(chain->GetStage(CKvTolmoFilterChain::kGainsStage));
    LONG inputBits = 0, outputBits = 0, count = 0;
    gains->GetLUTInfo(&inputBits, &outputBits, &count);
    if (!gains->IsEnabled() || inputBits != kMosaicBits || outputBits != kSampleBits || count != 3)
        return PravonFail(kComponent, PravonKind::kInvalidState,
                          "the development of camera model " + model +
                              " has no 12-bit gain tables for the camera's channels");
    std::array<std::vector<WORD>, 3> tables;
    WORD* channels[3];
    for (int c = 0; c < 3; ++c) {
        tables[static_cast<std::size_t>(c)].resize(kLevels);
        channels[c] = tables[static_cast<std::size_t>(c)].data();
    }
    if (IPravonError* e = gains->GetLUT(channels, kMosaicBits, kSampleBits, 3))
        return e;

    // The demosaicing takes the as-shot gains as the input curves of red and blue when it takes them at
    // all: a 12-bit value times the gain, truncated and kept within 12 bits.
    bool curves = false;
    for (const int stage :
         {CKvTolmoFilterChain::kStandardDemosaicStage, CKvTolmoFilterChain::kQualityDemosaicStage})
        if (const auto* demosaic = dynamic_cast<const CDeBayerBase*>(chain->GetStage(stage));
            demosaic && demosaic->IsEnabled())
            curves = demosaic->HasCurve(CDeBayerBase::kRed) || demosaic->HasCurve(CDeBayerBase::kBlue);
    const double asShot[3] = {curves ? redGain : 1.0, 1.0, curves ? blueGain : 1.0};
    for (int c = 0; c < 3; ++c) {
        std::vector<WORD>& response = m_response[static_cast<std::size_t>(c)];
        response.resize(kLevels);
        for (int m = 0; m < kLevels; ++m) {
            const double gained = std::min(std::trunc(m * asShot[c]), kMaxLevel);
            response[static_cast<std::size_t>(m)] =
                tables[static_cast<std::size_t>(c)][static_cast<std::size_t>(gained)];
        }
        if (!std::is_sorted(response.begin(), response.end()))
            return PravonFail(kComponent, PravonKind::kInvalidState,
                              "the development of camera model " + model +
                                  " does not keep a brighter camera value brighter");
    }

    m_cameraProfile = chain->GetInputProfile();
    const CPravonFilterBase* conversion = chain->GetStage(CKvTolmoFilterChain::kOutputConversionStage);
    m_sceneProfile = conversion->IsEnabled() ? chain->GetOutputProfile() : m_cameraProfile;
    if (m_cameraProfile.empty() || m_sceneProfile.empty())
        return PravonFail(kComponent, PravonKind::kMissingInput,
                          "the development of camera model " + model + " names no colour profile");
    return nullptr;
}

IPravonError* CKvSampleSceneCamera::Record(const std::vector<WORD>& scene, std::vector<WORD>* record) const {
    if (m_sceneProfile.empty())
        return PravonFail(kComponent, PravonKind::kInvalidState, "the camera was not probed");
    const ProfilePtr sceneProfile(cmsOpenProfileFromFile(WinPath::ToNative(m_sceneProfile).c_str(), "r"));
    const ProfilePtr cameraProfile(cmsOpenProfileFromFile(WinPath::ToNative(m_cameraProfile).c_str(), "r"));
    const ProfilePtr lab(cmsCreateLab4Profile(nullptr));
    if (!sceneProfile || !cameraProfile || !lab)
        return PravonFail(kComponent, PravonKind::kMissingInput,
                          "the colour profiles " + m_cameraProfile + " and " + m_sceneProfile +
                              " cannot be opened");
    // Both to the same CIELAB, as the development's conversion goes through it.
    const TransformPtr sceneToLab(cmsCreateTransform(sceneProfile.get(), TYPE_RGB_DBL, lab.get(),
                                                     TYPE_Lab_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    const TransformPtr cameraToLab(cmsCreateTransform(cameraProfile.get(), TYPE_RGB_DBL, lab.get(),
                                                      TYPE_Lab_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
    if (!sceneToLab || !cameraToLab)
        return PravonFail(kComponent, PravonKind::kUnsupportedColorSpace,
                          "no conversion to CIELAB from " + m_cameraProfile + " or " + m_sceneProfile);

    // The mosaic value of a channel whose sample at the conversion comes nearest to `sample`.
    const auto mosaicValue = [this](int channel, double sample) {
        const std::vector<WORD>& response = m_response[static_cast<std::size_t>(channel)];
        auto at = std::lower_bound(response.begin(), response.end(), sample,
                                   [](WORD value, double wanted) { return value < wanted; });
        if (at == response.end())
            at = std::lower_bound(response.begin(), response.end(), response.back());
        else if (at != response.begin() && sample - *(at - 1) <= *at - sample)
            at = std::lower_bound(response.begin(), response.end(), *(at - 1));
        return static_cast<WORD>(at - response.begin());
    };

    const std::size_t pixels = scene.size() / 3;
    record->resize(pixels * 3);
    // Most of the scene repeats a few colours; neighbours of the rest lie close, so each solution starts
    // from the one before.
    std::unordered_map<std::uint64_t, std::uint64_t> known;
    double e[3] = {-1, -1, -1};
    for (std::size_t i = 0; i < pixels; ++i) {
        const WORD* rgb = &scene[3 * i];
        const std::uint64_t key =
            std::uint64_t{rgb[0]} | std::uint64_t{rgb[1]} << 16 | std::uint64_t{rgb[2]} << 32;
        auto found = known.find(key);
        if (found == known.end()) {
            double encoded[3], target[3];
            for (int c = 0; c < 3; ++c)
                encoded[c] = SrgbEncoded(std::min(rgb[c] / kMaxLevel, 1.0));
            cmsDoTransform(sceneToLab.get(), encoded, target, 1);
            // From the solution before, the scene's own values (the camera is not far from sRGB), or the
            // grey of the scene colour's lightness, from which the camera's neutral axis leads out.
            const double grey = SrgbEncoded(LuminanceOfLightness(target[0]));
            const double starts[3][3] = {
                {e[0], e[1], e[2]}, {encoded[0], encoded[1], encoded[2]}, {grey, grey, grey}};
            const bool first = e[0] < 0;
            InvertProfile(cameraToLab.get(), target, first ? starts + 1 : starts, first ? 2 : 3, e);
            std::uint64_t values = 0;
            for (int c = 0; c < 3; ++c)
                values |= std::uint64_t{mosaicValue(c, e[c] * kMaxSample)} << (16 * c);
            found = known.emplace(key, values).first;
        }
        for (int c = 0; c < 3; ++c)
            (*record)[3 * i + static_cast<std::size_t>(c)] = static_cast<WORD>(found->second >> (16 * c));
    }
    return nullptr;
}
