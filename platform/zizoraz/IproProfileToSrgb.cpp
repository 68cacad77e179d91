#include "IproProfileToSrgb.h"

#include <lcms2.h>

namespace {

// lcms2's handles freed on every path.
struct ProfileOwner {
    cmsHPROFILE handle;
    ~ProfileOwner() {
        if (handle)
            cmsCloseProfile(handle);
    }
};

// Profiles that describe a device's colours; links, abstract and named-colour profiles do not.
bool DeviceProfile(cmsHPROFILE profile) {
    switch (cmsGetDeviceClass(profile)) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
        return true;
    default:
        return false;
    }
}

} // namespace

IproProfileToSrgb::~IproProfileToSrgb() {
    if (m_transform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_transform));
}

bool IproProfileToSrgb::Open(const std::uint8_t* profile, std::size_t size, bool grey) {
    if (!profile || size == 0 || size > kMaxProfileBytes || Active())
        return false;
    const ProfileOwner source{cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(size))};
    const ProfileOwner srgb{cmsCreate_sRGBProfile()};
    if (!source.handle || !srgb.handle || !DeviceProfile(source.handle) ||
        cmsGetColorSpace(source.handle) != (grey ? cmsSigGrayData : cmsSigRgbData))
        return false;
    // Perceptual, as viewers show photos; a matrix profile has no other rendering than the colorimetric one.
    if (!grey) {
        m_transform = cmsCreateTransform(source.handle, TYPE_BGRA_8, srgb.handle, TYPE_BGRA_8,
                                         INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
        return m_transform != nullptr;
    }
    cmsHTRANSFORM levels =
        cmsCreateTransform(source.handle, TYPE_GRAY_8, srgb.handle, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!levels)
        return false;
    std::array<std::uint8_t, 256> in{};
    std::array<std::uint8_t, 256 * 3> out{};
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i);
    cmsDoTransform(levels, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size()));
    cmsDeleteTransform(levels);
    for (std::size_t i = 0; i < in.size(); ++i)
        m_greyLevels[i] = static_cast<std::uint32_t>(out[i * 3]) << 16 |
                          static_cast<std::uint32_t>(out[i * 3 + 1]) << 8 | out[i * 3 + 2];
    m_grey = true;
    return true;
}

void IproProfileToSrgb::ConvertRow(std::uint32_t* pixels, LONG count) const {
    if (count <= 0)
        return;
    if (m_grey) {
        for (LONG x = 0; x < count; ++x)
            pixels[x] = (pixels[x] & 0xFF000000u) | m_greyLevels[pixels[x] & 0xFF];
        return;
    }
    if (m_transform)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_transform), pixels, pixels,
                       static_cast<cmsUInt32Number>(count));
}
