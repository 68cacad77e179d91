// The colours of a file that carries an ICC profile (a phone's Display P3, a camera's Adobe RGB) converted to
// sRGB, the colour space of every image of the library, with lcms2. Without the conversion a wide-gamut
// photo shows its numbers as sRGB ones: duller, by up to 60 levels in saturated colours.
#pragma once

#include "platform/win/wintypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

class IproProfileToSrgb {
public:
    // Larger profiles are not read: a matrix profile takes a few hundred bytes, a printer's tables some MB.
    static constexpr std::size_t kMaxProfileBytes = std::size_t{8} << 20;

    IproProfileToSrgb() = default;
    ~IproProfileToSrgb();
    IproProfileToSrgb(const IproProfileToSrgb&) = delete;
    IproProfileToSrgb& operator=(const IproProfileToSrgb&) = delete;

    // Prepares the conversion of a colour picture (an RGB profile) or a grey one (a grey profile). False, and
    // nothing to convert, for a profile that lcms2 does not read, that is larger than kMaxProfileBytes, that
    // describes other colours than the picture's, or from which no conversion can be built: such a picture
    // shows its numbers as sRGB, as a file without a profile does.
    bool Open(const std::uint8_t* profile, std::size_t size, bool grey);
    bool Active() const { return m_transform != nullptr || m_grey; }
    // Pixel words of straight (not premultiplied) colours converted in place; their alpha stays. A grey
    // picture's pixels have equal red, green and blue.
    void ConvertRow(std::uint32_t* pixels, LONG count) const;

private:
    void* m_transform = nullptr; // lcms2's transform of colour pixels
    bool m_grey = false;
    // A grey picture's 256 levels as sRGB pixel words (alpha 0).
    std::array<std::uint32_t, 256> m_greyLevels{};
};
