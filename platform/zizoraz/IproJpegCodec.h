// JPEG files in and out of the canvas library's pixels, over libjpeg-turbo.
#pragma once

#include "IproDecodeReport.h"
#include "IproPixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IproJpegCodec {

// Progressive files with more scans than this are refused: each scan costs a pass over the whole image.
constexpr int kMaxScans = 500;
// What libjpeg may hold for a file coded in several scans: all of its coefficients, two bytes a sample
// whatever size is decoded (a 96-megapixel progressive photo with halved colour takes 288 MB). A file
// that needs more is refused as too large.
constexpr std::size_t kMaxScanBufferBytes = std::size_t{1} << 30;

bool HasSignature(const std::uint8_t* data, std::size_t size);
// Grey, colour and CMYK files; the colours of a grey or colour file that carries an ICC profile (APP2
// markers) are converted from it to sRGB. Decoding is strict: what libjpeg only warns about (a truncated
// stream, corrupt entropy data) fails the file, and so does a declared size beyond the file limits
// (IproLimits::FileAllowed), checked before anything is decoded.
bool Decode(const std::uint8_t* data, std::size_t size, IproPixels& out);
// The same, scaled while decoding to the smallest of the scales 1/8, 2/8 .. 8/8 whose size is not below
// the wanted one on either side (the full size when it is not above 0 on both): only the scaled size must
// be within the limits of an image, and only it is held. The report, when given, says why a file failed.
bool Decode(const std::uint8_t* data, std::size_t size, LONG wantedWidth, LONG wantedHeight, IproPixels& out,
            IproDecodeReport* report = nullptr);
// The size a file's header declares; false for bytes that do not begin a JPEG file or declare a size
// beyond the file limits.
bool ReadSize(const std::uint8_t* data, std::size_t size, LONG& width, LONG& height);
// Baseline, the given quality (1..100). A JPEG file has no alpha: what is not opaque is laid on white, as
// viewers show it and paper prints it.
bool Encode(const IproPixels& pixels, int quality, std::vector<std::uint8_t>& out);

} // namespace IproJpegCodec
