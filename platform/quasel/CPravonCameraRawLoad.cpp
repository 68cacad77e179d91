#include "CPravonCameraRawLoad.h"

#include "CPravonTagControl.h"
#include "KvCameraColor.h"
#include "platform/pravon/PravonImageData.h"
#include "platform/win/WinDebug.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace KvRawDecoder;

constexpr std::size_t kCameraInfoBytes = 32;
constexpr WORD kMaxIso = 65535;

// The orientation of each EXIF orientation code as the source tags carry it: a turn counter-clockwise
// in degrees, then a left-to-right mirror. Code 6, whose first row is the picture's right side, is 270:
// it stands upright after a clockwise quarter turn.
struct Orientation {
    double angle;
    LONG flip;
};
constexpr Orientation kOrientations[9] = {{0, 0},   {0, 0},   {0, 1},  {180, 0}, {180, 1},
                                          {270, 1}, {270, 0}, {90, 1}, {90, 0}};

struct TagValue {
    ULONG tag;
    LONG type;
    std::vector<BYTE> bytes;
};

template <typename T>
TagValue Value(ULONG tag, LONG type, const T* data, std::size_t count = 1) {
    const auto* bytes = reinterpret_cast<const BYTE*>(data);
    return {tag, type, std::vector<BYTE>(bytes, bytes + sizeof(T) * count)};
}

// The camera's make and model as the file names them (EXIF's are ASCII): the name reaches the user, so
// any other byte is shown as '?'.
std::string CameraName(const Answer& answer) {
    const std::string make = answer.make, model = answer.model;
    std::string name = make.empty() ? model : model.empty() ? make : make + " " + model;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
    return name;
}

// The factor of linear light the file's BaselineExposure asks for; 1 when it asks for none, or for one no
// camera asks for (traced).
double BaselineFactor(const Answer& answer) {
    if (!answer.hasBaselineExposure)
        return 1;
    const double ev = answer.baselineExposure;
    if (!(ev >= CPravonCameraRawLoad::kMinBaselineExposure &&
          ev <= CPravonCameraRawLoad::kMaxBaselineExposure)) {
        char text[160];
        std::snprintf(
            text, sizeof text,
            "camera raw file: its BaselineExposure of %g EV is outside %g to %g EV and is ignored\n", ev,
            CPravonCameraRawLoad::kMinBaselineExposure, CPravonCameraRawLoad::kMaxBaselineExposure);
        OutputDebugStringA(text);
        return 1;
    }
    return std::exp2(ev);
}

} // namespace

IPravonError* CPravonCameraRawLoad::Open(IPravonFileStream* stream, IPravonTagControl* tags) {
    m_cameraFile = false;
    if (!stream || !tags)
        return PravonFail(kComponent, PravonKind::kBadArgument, "a loader needs a stream and a tag control");
    if (!dynamic_cast<CPravonTagControl*>(tags))
        return PravonFail(kComponent, PravonKind::kBadArgument,
                          "this tag control cannot take a camera-model code");
    ULONGLONG size = 0;
    if (IPravonError* e = stream->GetSize(&size))
        return PravonContext(e, kComponent, "cannot tell the file's size");
    if (size == 0 || size > kMaxFileBytes)
        return PravonFail(kComponent, PravonKind::kMissingInput,
                          "not a camera raw file that can be read: its size is out of range");
    std::unique_ptr<CKvRawDecodedFile> file;
    if (IPravonError* e = CKvRawDecoderProcess::Decode(stream, size, &file, &m_cameraFile))
        return PravonContext(e, kComponent, "cannot load the camera raw file");
    const Answer& answer = file->GetAnswer();
    if (IPravonError* e = GiveTags(tags, answer))
        return e;

    m_width = static_cast<LONG>(answer.width);
    m_height = static_cast<LONG>(answer.height);
    m_channels = static_cast<LONG>(answer.channels);
    m_colorSpace =
        answer.channels == kMosaicChannels ? PravonColorSpace::kRawMosaic16 : PravonColorSpace::kRGB16;
    m_file = std::move(file);
    m_image.reset();
    HoldTags(tags);
    return nullptr;
}

IPravonError* CPravonCameraRawLoad::GiveTags(IPravonTagControl* tags, const Answer& answer) {
    const bool mosaic = answer.channels == kMosaicChannels;
    const KvCameraColor::CameraColor color = KvCameraColor::FromAnswer(answer);
    const std::string camera = CameraName(answer);
    const double exposure = BaselineFactor(answer);
    // Linear samples are developed as a mosaic is once demosaiced: balanced and exposed by the development,
    // then through the sRGB transfer curve, so that their profile is a mosaic's.
    const std::vector<BYTE> profile = KvCameraColor::BuildProfile(
        color.balancedToXyz, true, KvCameraColor::SourceText(color, camera), camera);
    if (profile.empty())
        return PravonFail(kComponent, PravonKind::kOutOfMemory, "the file's colour profile cannot be made");

    // Everything is worked out before the tag control changes, so that a refusal leaves it as it was.
    std::vector<TagValue> values;
    const LONG sizeTags[3] = {static_cast<LONG>(answer.width), static_cast<LONG>(answer.height),
                              mosaic ? PravonColorSpace::kRawMosaic16 : PravonColorSpace::kRGB16};
    for (int i = 0; i < 3; ++i)
        values.push_back(Value(0x10000 + i, PravonTagType::kLong, &sizeTags[i]));
    if (mosaic) {
        BYTE pattern[8] = {0, 2, 0, 2};
        std::memcpy(pattern + 4, answer.cells, 4);
        values.push_back(Value(kCfaPatternTag, PravonTagType::kBytes, pattern, sizeof pattern));
    } else {
        const LONG linear = 1;
        values.push_back(Value(kLinearCameraTag, PravonTagType::kLong, &linear));
    }
    // The balance the development applies (a mosaic's in its demosaicing): the gains that make the as-shot
    // neutral equal, the very ones the colour profile was made for.
    BYTE cameraInfo[kCameraInfoBytes] = {};
    std::memcpy(cameraInfo, &color.gains[0], sizeof(double));
    std::memcpy(cameraInfo + sizeof(double), &color.gains[2], sizeof(double));
    values.push_back(Value(kCameraInfoTag, PravonTagType::kLong, cameraInfo, sizeof cameraInfo));
    values.push_back({kModelTag, PravonTagType::kText, std::vector<BYTE>(camera.begin(), camera.end())});
    values.back().bytes.push_back(0);
    const LONG automaticWhiteBalance[2] = {0, 0};
    values.push_back(Value(kWhiteBalanceTag, PravonTagType::kLong, automaticWhiteBalance, 2));
    values.push_back({kCameraColorProfileTag, PravonTagType::kBytes, profile});
    if (exposure != 1)
        values.push_back(Value(kExposureFactorTag, PravonTagType::kDouble, &exposure));
    // What the file does not say is left out, so that readers take their own defaults.
    if (answer.iso >= 1 && answer.iso <= kMaxIso) {
        const WORD sensitivity[2] = {0, static_cast<WORD>(std::lround(answer.iso))};
        values.push_back(Value(kSensitivityTag, PravonTagType::kShort, sensitivity, 2));
    }
    const double exposureTime = answer.exposureTime, fNumber = answer.fNumber;
    if (exposureTime > 0)
        values.push_back(Value(kExposureTimeTag, PravonTagType::kDouble, &exposureTime));
    if (fNumber > 0)
        values.push_back(Value(kFNumberTag, PravonTagType::kDouble, &fNumber));
    const std::uint32_t code = answer.orientation >= 1 && answer.orientation <= 8 ? answer.orientation : 1;
    if (code != 1) {
        values.push_back(Value(kSourceAngleTag, PravonTagType::kDouble, &kOrientations[code].angle));
        values.push_back(Value(kSourceFlipTag, PravonTagType::kLong, &kOrientations[code].flip));
    }

    for (const TagValue& v : values)
        if (IPravonError* e =
                tags->WriteTag(v.tag, v.type, static_cast<ULONG>(v.bytes.size()), v.bytes.data()))
            return PravonContext(e, kComponent, "cannot give a tag to the tag control");
    static_cast<CPravonTagControl*>(tags)->SetCameraModel(kOtherCameraModel);
    return nullptr;
}

IPravonError* CPravonCameraRawLoad::GetGeometry(Geometry* geometry) const {
    if (!m_file)
        return PravonFail(kComponent, PravonKind::kInvalidState, "the loader has no file open");
    *geometry = {m_width, m_height, m_colorSpace};
    return nullptr;
}

IPravonError* CPravonCameraRawLoad::Step() {
    if (!m_image)
        return PravonFail(kComponent, PravonKind::kInvalidState, "the load has not begun");
    if (IsComplete())
        return nullptr;
    const LONG rows = std::min(m_tileSize, m_height - m_nextRow);
    const PravonRect band{0, m_nextRow, m_width, m_nextRow + rows};
    const std::size_t rowSamples = std::size_t(m_width) * std::size_t(m_channels);
    const std::size_t count = rowSamples * std::size_t(rows);
    try {
        if (m_band.size() < count)
            m_band.resize(count);
    } catch (const std::bad_alloc&) {
        return PravonFail(kComponent, PravonKind::kOutOfMemory, "no memory for a band of samples");
    }
    if (!ReadSamples(std::size_t(m_nextRow) * rowSamples, count, m_band.data()))
        return PravonFail(kComponent, PravonKind::kMissingInput, "cannot read the decoded samples");
    if (IPravonError* e = PravonSetData(m_image.get(), band, m_band.data(), rowSamples * sizeof(WORD)))
        return PravonContext(e, kComponent, "cannot write the samples into the image");
    m_nextRow += rows;
    return nullptr;
}
