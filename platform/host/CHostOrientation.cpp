#include "CHostOrientation.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Bytes = const std::uint8_t*;

// JPEG markers: the file's start, the start of scan (after which no EXIF block is looked for), the end,
// the first application marker and the ones that stand alone, without a length.
constexpr std::uint8_t kMarkerStart = 0xD8;
constexpr std::uint8_t kMarkerScan = 0xDA;
constexpr std::uint8_t kMarkerEnd = 0xD9;
constexpr std::uint8_t kMarkerApp1 = 0xE1;
constexpr std::uint8_t kMarkerTem = 0x01;
constexpr std::uint8_t kMarkerRestart0 = 0xD0;
constexpr std::uint8_t kMarkerRestart7 = 0xD7;
// What precedes the TIFF structure in a JPEG's EXIF marker.
constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk's length, type and check around its data; the longest data a chunk may declare.
constexpr std::uint64_t kChunkOverhead = 12;
constexpr std::uint64_t kMaxChunkData = 0x7FFFFFFF;

// The TIFF header's size and the number that follows its byte order; a directory entry's size; the
// orientation tag and the type it has.
constexpr std::uint64_t kTiffHeader = 8;
constexpr std::uint32_t kTiffMagic = 42;
constexpr std::uint64_t kEntryBytes = 12;
constexpr std::uint32_t kOrientationTag = 0x0112;
constexpr std::uint32_t kTypeShort = 3;

std::uint32_t Big16(Bytes p) {
    return std::uint32_t{p[0]} << 8 | p[1];
}

std::uint32_t Big32(Bytes p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The CRC-32 that PNG chunks carry over their type and data.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

std::uint32_t Crc32(Bytes data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Where the stored pixel behind the upright one at (0, 0) is, and how far through the stored samples a
// step right and a step down in the upright picture go.
struct Steps {
    std::ptrdiff_t start, right, down;
};

// The upright picture's pixels of Bytes bytes each (0: of pixelBytes, for sizes the host does not serve)
// copied from the stored ones, in blocks of kBlock x kBlock so that a sideways walk, which reads each pixel
// from another stored row, reads those rows while they are in the cache.
template <std::size_t Bytes>
void CopyWalk(const std::uint8_t* from, std::uint8_t* to, LONG width, LONG height, const Steps& steps,
              std::size_t pixelBytes = Bytes) {
    constexpr LONG kBlock = 32;
    const std::size_t pixel = Bytes != 0 ? Bytes : pixelBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixel;
    for (LONG top = 0; top < height; top += kBlock)
        for (LONG left = 0; left < width; left += kBlock) {
            const LONG bottom = std::min(height, top + kBlock), right = std::min(width, left + kBlock);
            for (LONG y = top; y < bottom; ++y) {
                std::ptrdiff_t at = steps.start + y * steps.down + left * steps.right;
                std::uint8_t* out =
                    to + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(left) * pixel;
                for (LONG x = left; x < right; ++x, at += steps.right, out += pixel)
                    std::memcpy(out, from + at, pixel);
            }
        }
}

bool StandsAlone(std::uint8_t marker) {
    return marker == kMarkerTem || (marker >= kMarkerRestart0 && marker <= kMarkerRestart7);
}

CHostOrientation::Code OfJpeg(Bytes data, std::size_t size) {
    // Each step moves past at least one byte, so hostile lengths end the walk, never repeat it.
    std::size_t at = 2;
    while (at < size) {
        if (data[at] != 0xFF)
            break;
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const std::uint8_t marker = data[at++];
        if (marker == kMarkerScan || marker == kMarkerEnd || marker == kMarkerStart)
            break;
        if (StandsAlone(marker))
            continue;
        if (size - at < 2)
            break;
        const std::size_t length = Big16(data + at);
        if (length < 2 || length > size - at)
            break;
        const Bytes payload = data + at + 2;
        const std::size_t payloadSize = length - 2;
        if (marker == kMarkerApp1 && payloadSize >= sizeof kExifPrefix &&
            std::memcmp(payload, kExifPrefix, sizeof kExifPrefix) == 0)
            return CHostOrientation::OfExif(payload, payloadSize);
        at += length;
    }
    return CHostOrientation::kAsStored;
}

CHostOrientation::Code OfPng(Bytes data, std::size_t size) {
    std::uint64_t at = sizeof kPngSignature;
    while (at + kChunkOverhead <= size) {
        const std::uint64_t length = Big32(data + at);
        if (length > kMaxChunkData || at + kChunkOverhead + length > size)
            break;
        const Bytes type = data + at + 4;
        const std::size_t dataSize = static_cast<std::size_t>(length);
        if (std::memcmp(type, "eXIf", 4) == 0) {
            // A chunk whose check fails is damaged, as libpng judges it too.
            if (Crc32(type, dataSize + 4) != Big32(type + 4 + dataSize))
                return CHostOrientation::kAsStored;
            return CHostOrientation::OfExif(type + 4, dataSize);
        }
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += kChunkOverhead + length;
    }
    return CHostOrientation::kAsStored;
}

} // namespace

CHostOrientation::Code CHostOrientation::OfFile(const std::uint8_t* data, std::size_t size) {
    if (!data)
        return kAsStored;
    if (size >= 2 && data[0] == 0xFF && data[1] == kMarkerStart)
        return OfJpeg(data, size);
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
        return OfPng(data, size);
    return kAsStored;
}

CHostOrientation::Code CHostOrientation::OfExif(const std::uint8_t* data, std::size_t size) {
    if (!data)
        return kAsStored;
    if (size >= sizeof kExifPrefix && std::memcmp(data, kExifPrefix, sizeof kExifPrefix) == 0) {
        data += sizeof kExifPrefix;
        size -= sizeof kExifPrefix;
    }
    if (size < kTiffHeader)
        return kAsStored;
    bool big = false;
    if (data[0] == 'M' && data[1] == 'M')
        big = true;
    else if (data[0] != 'I' || data[1] != 'I')
        return kAsStored;
    const auto u16 = [&](std::uint64_t at) {
        const Bytes p = data + at;
        return big ? Big16(p) : std::uint32_t{p[1]} << 8 | p[0];
    };
    const auto u32 = [&](std::uint64_t at) {
        const Bytes p = data + at;
        return big ? Big32(p)
                   : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    };
    if (u16(2) != kTiffMagic)
        return kAsStored;
    // Only the first directory is read, so no offset is followed more than once.
    const std::uint64_t directory = u32(4);
    if (directory < kTiffHeader || directory + 2 > size)
        return kAsStored;
    const std::uint64_t entries = u16(directory);
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + i * kEntryBytes;
        if (entry + kEntryBytes > size)
            break;
        if (u16(entry) != kOrientationTag)
            continue;
        if (u16(entry + 2) != kTypeShort || u32(entry + 4) != 1)
            return kAsStored;
        const std::uint32_t code = u16(entry + 8);
        return code >= kAsStored && code <= kTurnCounter ? static_cast<Code>(code) : kAsStored;
    }
    return kAsStored;
}

bool CHostOrientation::ExchangesSides(int code) {
    return code >= kTransposed && code <= kTurnCounter;
}

CHostPicture CHostOrientation::Upright(CHostPicture stored, int code) {
    if (code <= kAsStored || code > kTurnCounter || stored.width < 1 || stored.height < 1 ||
        stored.samples.size() != stored.RowBytes() * static_cast<std::size_t>(stored.height))
        return stored;
    // The stored pixel behind the upright one at (0, 0), and the steps through the stored pixels that a
    // step right and a step down in the upright picture take, as (across, down).
    struct Walk {
        bool right, bottom; // starts at the stored picture's right column, bottom row
        int rightX, rightY, downX, downY;
    };
    static constexpr Walk kWalks[] = {
        {false, false, 1, 0, 0, 1}, // 1
        {true, false, -1, 0, 0, 1}, // 2
        {true, true, -1, 0, 0, -1}, // 3
        {false, true, 1, 0, 0, -1}, // 4
        {false, false, 0, 1, 1, 0}, // 5
        {false, true, 0, -1, 1, 0}, // 6
        {true, true, 0, -1, -1, 0}, // 7
        {true, false, 0, 1, -1, 0}, // 8
    };
    const Walk& walk = kWalks[code - 1];
    const std::ptrdiff_t pixel = static_cast<std::ptrdiff_t>(stored.channels * stored.SampleBytes());
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(stored.RowBytes());
    const std::ptrdiff_t stepRight = walk.rightX * pixel + walk.rightY * row;
    const std::ptrdiff_t stepDown = walk.downX * pixel + walk.downY * row;
    const std::ptrdiff_t start =
        (walk.right ? stored.width - 1 : 0) * pixel + (walk.bottom ? stored.height - 1 : 0) * row;

    CHostPicture upright;
    upright.width = ExchangesSides(code) ? stored.height : stored.width;
    upright.height = ExchangesSides(code) ? stored.width : stored.height;
    upright.channels = stored.channels;
    upright.bits = stored.bits;
    upright.samples.resize(stored.samples.size());
    const Steps steps{start, stepRight, stepDown};
    const std::uint8_t* from = stored.samples.data();
    std::uint8_t* to = upright.samples.data();
    switch (pixel) {
    case 1:
        CopyWalk<1>(from, to, upright.width, upright.height, steps);
        break;
    case 2:
        CopyWalk<2>(from, to, upright.width, upright.height, steps);
        break;
    case 3:
        CopyWalk<3>(from, to, upright.width, upright.height, steps);
        break;
    case 4:
        CopyWalk<4>(from, to, upright.width, upright.height, steps);
        break;
    case 6:
        CopyWalk<6>(from, to, upright.width, upright.height, steps);
        break;
    case 8:
        CopyWalk<8>(from, to, upright.width, upright.height, steps);
        break;
    default:
        CopyWalk<0>(from, to, upright.width, upright.height, steps, static_cast<std::size_t>(pixel));
        break;
    }
    return upright;
}
