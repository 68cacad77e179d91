// Raw pictures of a camera the profile generator does not know, each bringing a colour profile of its own
// (as the camera raw loader gives a file's own colour), so that each is developed from a per-file profile
// written into the machine's profile folder. The profiles are made with lcms2, their red primaries a
// thousandth apart, so that every picture's profile differs from the others'.
#pragma once

#include "ChainPicture.h"

#include "platform/quasel/CPravonCameraRawLoad.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace kvtest {

inline std::vector<BYTE> OwnColourProfile(int index) {
    const cmsCIExyYTRIPLE primaries{{0.60 + 0.001 * index, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    std::vector<BYTE> bytes;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile)
        cmsCloseProfile(profile);
    EXPECT_FALSE(bytes.empty());
    return bytes;
}

// A picture of camera model 0 carrying the profile.
inline std::unique_ptr<ChainPicture> OwnProfilePicture(const std::vector<BYTE>& profile) {
    auto picture = std::make_unique<ChainPicture>();
    picture->tags->SetCameraModel(CPravonCameraRawLoad::kOtherCameraModel);
    EXPECT_PV_OK(picture->tags->WriteTag(CPravonCameraRawLoad::kCameraColorProfileTag, 1,
                                         static_cast<ULONG>(profile.size()), profile.data()));
    return picture;
}

// The generated per-file profiles of the folder by name, with their bytes.
struct FolderProfile {
    std::string name;
    std::vector<BYTE> bytes;
    std::uintmax_t inode = 0;
};

inline std::vector<FolderProfile> PerFileProfiles(const std::string& folder) {
    std::vector<FolderProfile> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The generated names: the prefix, a 64-bit hash in 16 lower-case hexadecimal digits, ".icm".
        if (name.rfind("Kvx_F", 0) != 0 || name.size() != 5 + 16 + 4 || name.substr(21) != ".icm" ||
            name.find_first_not_of("0123456789abcdef", 5) != 21)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        FolderProfile profile{name, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
        struct stat status {};
        if (stat(entry.path().c_str(), &status) == 0)
            profile.inode = status.st_ino;
        found.push_back(std::move(profile));
    }
    return found;
}

// Which of the given profiles the folder holds, by content: true at index i when profiles[i] is there.
inline std::vector<bool> HeldInFolder(const std::string& folder,
                                      const std::vector<std::vector<BYTE>>& profiles) {
    std::vector<bool> there(profiles.size(), false);
    for (const FolderProfile& file : PerFileProfiles(folder))
        for (std::size_t i = 0; i < profiles.size(); ++i)
            there[i] = there[i] || file.bytes == profiles[i];
    return there;
}

} // namespace kvtest
