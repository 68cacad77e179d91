// The EXIF orientation of users' photos: the code that a JPEG file's EXIF block (its APP1 marker) or a PNG
// file's eXIf chunk gives the stored picture, and the stored picture turned and mirrored upright by it.
// Photos from phones and cameras are stored as the sensor saw them and stand upright only by this code.
#pragma once

#include "CHostPicture.h"

#include <cstddef>
#include <cstdint>

namespace CHostOrientation {

// The codes 1 .. 8 of the EXIF orientation tag: how the stored rows and columns stand in the picture the
// user sees. Anything else, and a block that is missing or damaged, means the picture as stored.
enum Code : int {
    kAsStored = 1,
    kMirrored = 2,      // left to right
    kTurned180 = 3,     // upside down
    kFlipped = 4,       // mirrored top to bottom
    kTransposed = 5,    // mirrored along the main diagonal
    kTurnClockwise = 6, // stands upright after a quarter turn clockwise
    kTransverse = 7,    // mirrored along the other diagonal
    kTurnCounter = 8,   // stands upright after a quarter turn counter-clockwise
};

// The code of a JPEG or PNG file's bytes: the first EXIF block among the JPEG's markers before its scan
// data, or the PNG's eXIf chunk (whose check must hold). kAsStored for other bytes and where the block is
// missing or damaged.
Code OfFile(const std::uint8_t* data, std::size_t size);
// The code of one EXIF block: a TIFF structure, with or without the "Exif\0\0" that precedes it in a JPEG
// marker, in either byte order; its first directory's orientation tag, a SHORT of count 1. kAsStored for
// a block that is damaged or truncated before the tag.
Code OfExif(const std::uint8_t* data, std::size_t size);

// Codes 5 .. 8: the upright picture's width is the stored height.
bool ExchangesSides(int code);
// The stored picture (any channel count and depth) shown as the code says.
CHostPicture Upright(CHostPicture stored, int code);

} // namespace CHostOrientation
