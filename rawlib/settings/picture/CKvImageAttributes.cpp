#include "CKvImageAttributes.h"

#include "ImageProperties.h"
#include "KvPictureRows.h"
#include "KvSourceImageSize.h"
#include "rawlib/settings/KvLchCalibration.h"
#include "rawlib/settings/KvSharedObjectRegistry.h"

#include <atomic>
#include <new>

namespace {

// Every construction takes the next number, on whatever thread it runs.
std::atomic<DWORD> g_instances{0};

// The LCh group: a master tone channel, a lightness channel (current), chroma with the calibration set of
// the profile folder (none when the file cannot be read) and hue.
void MakeLchGroup(CKvLutGroup& group) {
    group.AddLutChannel(1);
    CKvChromaChannel* chroma = group.AddChromaChannel(2);
    group.AddHueChannel(3);
    group.SelectChannel(1);
    group.SetKind(CKvLutGroup::kLchKind);
    if (chroma)
        LoadLchCalibration(chroma);
}

} // namespace

CKvImageAttributes::CKvImageAttributes()
    : sizeRes(kDefaultWidth, kDefaultHeight, nullptr,
              UnitValue{kDefaultResolution, UnitValue::kPixelsPerInch}),
      instanceNumber(g_instances.fetch_add(1) + 1) {
    whiteBalance.SetGains(1.0, 1.0);
    whiteBalance.SetMode(CKvWBAdjustment::kModeAsShot);
    MakeLchGroup(lutGroup3);
}

CKvImageAttributes::~CKvImageAttributes() {
    if (m_sourceImage)
        KvSharedObjectRegistry::ReleaseImage(m_sourceImage,
                                             temporaryFileFlag ? temporaryFilePath : std::string());
    for (const KvExtraImage& extra : m_extraImages)
        KvSharedObjectRegistry::ReleaseImage(extra.image);
    SetSecondImage(nullptr);
    SetTagControl(nullptr);
}

std::unique_ptr<ImageProperties> CKvImageAttributes::CreateProperties() {
    try {
        return std::make_unique<ImageProperties>(*this);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CKvImageAttributes::ResetStates() {
    // A set that gives no adjustment puts each back to its defaults; the enable bytes are those of a new
    // object.
    CKvImageProcSet none;
    KvPicture::EnableAsNew<KvPicture::Rows>(none);
    SetStateTable(none);
    sizeRes = CKvSizeRes(kDefaultWidth, kDefaultHeight, nullptr,
                         UnitValue{kDefaultResolution, UnitValue::kPixelsPerInch});
    whiteBalance.SetGains(1.0, 1.0);
    whiteBalance.SetMode(CKvWBAdjustment::kModeAsShot);
}

void CKvImageAttributes::SetTagControl(IPravonTagControl* tags) {
    KvSharedObjectRegistry::AddTagControlUser(tags);
    if (m_tags)
        KvSharedObjectRegistry::ReleaseTagControl(m_tags);
    m_tags = tags;
}

void CKvImageAttributes::SetSourceImage(IPravonImage* image) {
    KvSharedObjectRegistry::AddImageUser(image);
    if (m_sourceImage)
        KvSharedObjectRegistry::ReleaseImage(m_sourceImage);
    m_sourceImage = image;
}

void CKvImageAttributes::SetSecondImage(IPravonImage* image) {
    KvSharedObjectRegistry::AddImageUser(image);
    if (m_secondImage)
        KvSharedObjectRegistry::ReleaseImage(m_secondImage);
    m_secondImage = image;
}

void CKvImageAttributes::AddExtraImage(DWORD first, DWORD second, IPravonImage* image) {
    if (!image)
        return;
    m_extraImages.push_back({first, second, image});
    KvSharedObjectRegistry::AddImageUser(image);
}

bool CKvImageAttributes::ReadCameraInformation(IPravonTagControl* tags, CameraInformation& information) {
    if (!tags)
        return false;
    std::array<BYTE, kCameraInformationRead> bytes{};
    if (PravonErrorPtr(
            tags->ReadTag(kCameraInformationTag, PravonTagType::kLong, kCameraInformationRead, bytes.data())))
        return false;
    std::copy(bytes.begin(), bytes.begin() + information.size(), information.begin());
    return true;
}

DWORD CKvImageAttributes::ReadSourceInformation() {
    if (!m_tags)
        return cameraModelCode;
    ReadCameraInformation(m_tags, cameraInformation);
    cameraModelCode = GetCameraModelCode(m_tags);
    return cameraModelCode;
}

void CKvImageAttributes::GetStateTable(CKvImageProcSet& set) {
    KvPicture::PointAt<KvPicture::Rows>(set, *this);
    KvPicture::CopyEnabled<KvPicture::Rows>(set, *this);
    set.orientation = orientation;
    set.rotation = rotation;
    set.opaqueBlock = opaqueBlock;
}

void CKvImageAttributes::SetStateTable(const CKvImageProcSet& set) {
    KvPicture::CopyEnabled<KvPicture::Rows>(*this, set);
    // Every record's assignment keeps an object assigned to itself as it is, so a set filled from these
    // attributes hands back what they hold.
    KvPicture::TakeRecords<KvPicture::Rows>(*this, set);
    if (!set.lutGroup3)
        MakeLchGroup(lutGroup3);
    noiseReduction.ClearIfDisabled(!(firstFlag != 0 && secondFlag == 0));
    opaqueBlock = set.opaqueBlock;
    orientation = set.orientation;
    rotation = set.rotation;
}
