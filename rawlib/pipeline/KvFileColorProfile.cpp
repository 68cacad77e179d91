#include "KvFileColorProfile.h"

#include "CKvFileSavingUtilities.h"
#include "KvCameraProfileFile.h"

#include "rawlib/settings/picture/ImageProperties.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Bytes, not a profile: ICC profiles begin with a 128-byte header.
constexpr unsigned long kSmallestProfile = 128;

} // namespace

bool IsLinearCameraSource(IPravonTagControl* tags, LONG colorSpace) {
    LONG linear = 0;
    return colorSpace == PravonColorSpace::kRGB16 && tags &&
           tags->TagExists(CPravonCameraRawLoad::kLinearCameraTag) &&
           !PravonErrorPtr(tags->ReadTag(CPravonCameraRawLoad::kLinearCameraTag, PravonTagType::kLong,
                                         sizeof linear, &linear)) &&
           linear == 1;
}

bool UsesFileColorProfile(const ImageProperties& snapshot) {
    IPravonTagControl* tags = snapshot.tagControl;
    if (!tags || !tags->TagExists(kFileColorProfileTag))
        return false;
    if (!snapshot.rawFlag)
        return true;
    return !ImageProperties::IsLimitedModel(snapshot.cameraModelCode) &&
           CKvFileSavingUtilities::GeneratorCamera(snapshot.cameraModelCode) == 0;
}

IPravonError* FileColorProfilePath(const ImageProperties& snapshot, std::string* path,
                                   CKvProfileFileHold* hold) {
    path->clear();
    if (!UsesFileColorProfile(snapshot))
        return nullptr;
    IPravonTagControl* tags = snapshot.tagControl;
    const ULONG size = tags->GetTagSize(kFileColorProfileTag);
    if (size < kSmallestProfile)
        return PravonFail(kProfileFileComponent, PravonKind::kBadSource,
                          "the colour profile made of this file's colours is cut short (" +
                              std::to_string(size) + " bytes)");
    std::vector<BYTE> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return PravonFail(kProfileFileComponent, PravonKind::kOutOfMemory,
                          "no memory for the colour profile of this file (" + std::to_string(size) +
                              " bytes)");
    }
    if (IPravonError* e = tags->ReadTag(kFileColorProfileTag, PravonTagType::kBytes, size, bytes.data()))
        return PravonContext(e, kProfileFileComponent,
                             "the colour profile made of this file's colours cannot be read from its tag");
    CKvString saved;
    if (IPravonError* e = SaveFileColorProfile(bytes, &saved, hold))
        return e;
    *path = static_cast<const char*>(saved);
    return nullptr;
}
