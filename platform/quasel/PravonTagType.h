// The data type codes that go with tag values (IPravonTagControl::ReadTag, WriteTag, GetTagKind): the TIFF
// field types under their standard numbers, and the private codes of the lens tags. The tag control keeps
// the code a tag was written with; readers state the code they expect.
#pragma once

#include "platform/win/wintypes.h"

namespace PravonTagType {
constexpr LONG kBytes = 1;      // a byte blob: settings records, profiles, colour-filter patterns
constexpr LONG kText = 2;       // zero-terminated ASCII text
constexpr LONG kShort = 3;      // 16-bit words
constexpr LONG kLong = 4;       // 32-bit words
constexpr LONG kRational = 5;   // pairs of 32-bit words, numerator then denominator
constexpr LONG kUndefined = 7;  // bytes whose meaning the tag gives (EXIF version, camera record)
constexpr LONG kSignedLong = 9; // signed 32-bit words
constexpr LONG kDouble = 12;    // 8-byte reals
constexpr LONG kPath = 16;      // a path field of 260 characters
constexpr LONG kLensRange = 0x100;
constexpr LONG kLensFlags = 0x105;
constexpr LONG kLensData = 0x108;
} // namespace PravonTagType
