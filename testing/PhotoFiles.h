// Photos as people hold them, written for the tests by the peer libraries (libpng, libjpeg, zlib, lcms2),
// never by ours: PNG files with transparency in each of the ways the format has it, JPEG and PNG files that
// carry an ICC profile, a phone's Display P3 profile, and files of a phone's full size made cheaply.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kvtest {

using FileBytes = std::vector<std::uint8_t>;

// Straight (not premultiplied) colours with their alpha.
struct Rgba {
    std::uint8_t r, g, b, a;
};
struct RgbaPicture {
    long width = 0;
    long height = 0;
    std::vector<Rgba> pixels;
    Rgba& At(long x, long y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& At(long x, long y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Four quarters (top left, top right, bottom left, bottom right): clear (storing a green nobody should
// see), half-clear white, half-clear red and opaque blue; for a grey picture, their reds as greys.
RgbaPicture TransparentQuarters(long width, long height, bool grey = false);
// What paper or a screen shows of a colour laid on white: the colour by its share, white by the rest.
std::array<int, 3> OnWhite(const Rgba& colour);

// How a PNG stores its pixels: red, green, blue and alpha of 8 or 16 bits; grey (the red) and alpha; a
// palette of the picture's colours with their alphas in a tRNS chunk (at most 256 colours).
enum class PngKind { kRgba8, kRgba16, kGreyAlpha8, kPalette };

// The picture as a PNG of the kind, interlaced (Adam7) or not, with the ICC profile as its iCCP chunk when
// one is given; empty when libpng fails.
FileBytes WritePngPhoto(const RgbaPicture& picture, PngKind kind, bool interlaced, const FileBytes& icc = {});
// A JPEG of the RGB samples, with the ICC profile in APP2 markers when one is given, baseline or in
// several scans (progressive); empty when libjpeg fails.
FileBytes WriteTaggedJpeg(long width, long height, const std::vector<std::uint8_t>& rgb, const FileBytes& icc,
                          int quality = 95, bool progressive = false);
// RGB samples of two colours side by side, each half the width.
std::vector<std::uint8_t> SideBySide(long width, long height, const std::array<int, 3>& left,
                                     const std::array<int, 3>& right);

// Display P3 as phones tag their photos: the DCI-P3 primaries, the D65 white and the sRGB tone curve.
FileBytes DisplayP3Profile();
// A grey profile of a linear tone curve (gamma 1.0), D65 white.
FileBytes LinearGreyProfile();
// The sRGB colour of a Display P3 one by the standard matrices (P3 to XYZ, XYZ to linear sRGB), what lies
// outside sRGB clipped, rounded to levels.
std::array<int, 3> DisplayP3ToSrgb(const std::array<int, 3>& p3);
// The sRGB level of a linear one (0..255).
int LinearToSrgb(int linear);

// A baseline JPEG of any size in upright bands of the colours (left to right, of equal width), written by
// libjpeg from a single row handed to it again and again, so that a phone's full-size photo costs what
// libjpeg takes to code it.
FileBytes BandedJpeg(long width, long height, const std::vector<std::array<std::uint8_t, 3>>& bands,
                     int quality);
// One band: a JPEG of one colour.
FileBytes FlatJpeg(long width, long height, const std::array<std::uint8_t, 3>& rgb, int quality);
// The JPEG with the width and height of its frame header replaced: a file that claims a size it is not.
FileBytes DeclaringSize(FileBytes jpeg, std::uint16_t width, std::uint16_t height);
// A whole, valid 8-bit RGB PNG of one colour and any size: one row is deflated with a full flush and its
// bytes repeated for every row (the checksum combined row by row), so that even a picture of 30000 x 30000
// takes a few bytes a row to make.
FileBytes FlatPng(long width, long height, const std::array<std::uint8_t, 3>& rgb);

} // namespace kvtest
