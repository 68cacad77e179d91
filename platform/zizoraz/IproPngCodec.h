// PNG files in and out of the canvas library's pixels: read and written row by row over libpng, written
// with the compression the caller chooses.
#pragma once

#include "IproDecodeReport.h"
#include "IproPixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace IproPngCodec {

bool HasSignature(const std::uint8_t* data, std::size_t size);
// Any PNG colour type, depth and interlacing, transparency kept (a palette's too). The colours are made sRGB:
// from the profile the file carries (iCCP) when lcms2 can use it, else from the gamma it states (16-bit
// samples taken as sRGB like 8-bit ones when it states none). False for a truncated or corrupt file and for
// a declared size beyond the file limits (IproLimits::FileAllowed), checked before anything is decoded.
bool Decode(const std::uint8_t* data, std::size_t size, IproPixels& out);
// The same reduced while the rows come, by the largest whole factor whose size is not below the wanted one
// on either side (none when either is not above 0), each pixel the mean of the block it stands for: only the
// reduced size must be within the limits of an image, and only it is held. The report, when given, says why
// a file failed.
bool Decode(const std::uint8_t* data, std::size_t size, LONG wantedWidth, LONG wantedHeight, IproPixels& out,
            IproDecodeReport* report = nullptr);
// The size a file's header declares; false for bytes that do not begin with a header or declare a size
// beyond the file limits.
bool ReadSize(const std::uint8_t* data, std::size_t size, LONG& width, LONG& height);
// How hard a save compresses.
enum class Compression {
    // libpng's own defaults (zlib's default level, the best of all filters per row): the smaller file.
    kDefault,
    // zlib's fastest level over runs of equal bytes after the Up filter: for a file that is read back at
    // once, such as a rendered page. On an A4 page of photos at 300 dpi, a quarter of the time for about
    // half as many bytes again.
    kFast,
};

// 8-bit RGB when every pixel is opaque, else 8-bit RGBA with straight alpha.
bool Encode(const IproPixels& pixels, std::vector<std::uint8_t>& out,
            Compression compression = Compression::kDefault);

} // namespace IproPngCodec
