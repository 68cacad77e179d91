// Photos for the host's item store: JPEG files our own encoder writes (one colour, or a smooth scene with
// fine detail), items that serve them under the file names users give pictures, items of the user's own
// JPEG and PNG files, and the decoding of an item's file at the size a module wants. A photo is served as
// the user sees it: turned and mirrored upright by its EXIF orientation (CHostOrientation), its sizes
// those of the upright picture, its colours sRGB (converted from the profile it carries), and what is not
// opaque laid on paper white.
#pragma once

#include "CHostPicture.h"
#include "CHostServices.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CHostPhotos {

// Baseline JPEG bytes of one colour (red, green, blue).
std::vector<BYTE> SolidJpeg(LONG width, LONG height, const std::array<BYTE, 3>& rgb, int quality = 90);
// A scene of gradients with detail down to single pixels, the same for the same size.
std::vector<BYTE> SceneJpeg(LONG width, LONG height, int quality = 90);
// An item whose full image the host holds as the JPEG or PNG file, its size records and source size the
// upright picture's (UprightSize) and its path (UTF-8, folders joined with '/') as given.
CHostItemRecord JpegItem(KvwItemId id, const std::string& path, std::vector<BYTE> jpeg);
// An item of the user's own photo file, a JPEG or PNG file whose path (UTF-8, as given) it keeps, served as
// JpegItem serves it: it holds its full image from the start and has previews made when asked for, each
// decoded at the size asked for. False, with the reason in error (which names no path), for a file that
// cannot be read (with the system's reason), is empty, is neither JPEG nor PNG, declares a size beyond
// what the host takes ("is too large (12000 x 80000; at most 200 megapixels)") or does not decode whole.
bool FileItem(KvwItemId id, const std::string& path, CHostItemRecord& item, std::string& error);
// A picture of four colours, one a quadrant (top left, top right, bottom left, bottom right, as 0xRRGGBB);
// a side of odd length gives the right or lower quadrants its extra row or column.
std::shared_ptr<const CHostPicture> QuadrantPicture(LONG width, LONG height,
                                                    const std::array<std::uint32_t, 4>& colours);
// An item whose preview and full image the host holds as that picture, its source size and size records
// the picture's.
CHostItemRecord QuadrantItem(KvwItemId id, std::shared_ptr<const CHostPicture> picture);
// Paths that break naive text handling: quotes, an ampersand and a dollar, and one base name in two folders.
std::vector<std::string> AwkwardPaths();

// The size the JPEG or PNG file's header declares, its sides exchanged when its EXIF orientation turns it
// sideways; false when the header declares none the host takes.
bool UprightSize(const std::vector<BYTE>& file, LONG& width, LONG& height);
// The upright picture of a JPEG or PNG file's bytes: decoded at a reduction not below the wanted size (a
// JPEG at the smallest eighth, a PNG by the largest whole factor; the full size without one; the upright
// picture's width is measured along the stored picture's height when the orientation turns it sideways),
// laid on white, three channels, then turned and mirrored upright; null when the bytes do not decode.
std::shared_ptr<const CHostPicture> Decode(const std::vector<BYTE>& file, const CKvwSizeRecord* wanted);

} // namespace CHostPhotos
