// The host's reader of EXIF orientations over hostile bytes, taken as an EXIF block and as a whole file.
// Beyond "no crash, no undefined behaviour": every answer is a code of 1 .. 8; the block gives the same
// code read on its own, as a JPEG's APP1 marker and as a PNG's eXIf chunk (its check worked out by zlib);
// and a small picture turned upright by the code and back by its inverse is the picture again.
#include "platform/host/CHostOrientation.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "EXIF orientation invariant broken: %s\n", what);
    std::abort();
}

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
// The most a JPEG marker segment holds after its length.
constexpr std::size_t kMaxSegment = 0xFFFF - 2;

void Check(int code) {
    if (code < 1 || code > 8)
        Fail("a code outside 1 .. 8");
}

void PutBig32(Bytes& to, std::uint32_t value) {
    for (int shift : {24, 16, 8, 0})
        to.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The code that turns a picture back: the quarter turns undo each other, the rest undo themselves.
int Inverse(int code) {
    return code == 6 ? 8 : code == 8 ? 6 : code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int block = CHostOrientation::OfExif(data, size);
    Check(block);
    Check(CHostOrientation::OfFile(data, size));

    const bool prefixed =
        size >= sizeof kExifPrefix && std::memcmp(data, kExifPrefix, sizeof kExifPrefix) == 0;
    const std::size_t payload = size + (prefixed ? 0 : sizeof kExifPrefix);
    if (payload <= kMaxSegment) {
        Bytes jpeg{0xFF,
                   0xD8,
                   0xFF,
                   0xE1,
                   static_cast<std::uint8_t>((payload + 2) >> 8),
                   static_cast<std::uint8_t>(payload + 2)};
        if (!prefixed)
            jpeg.insert(jpeg.end(), kExifPrefix, kExifPrefix + sizeof kExifPrefix);
        jpeg.insert(jpeg.end(), data, data + size);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        if (CHostOrientation::OfFile(jpeg.data(), jpeg.size()) != block)
            Fail("the block reads otherwise as a JPEG's APP1 marker");
    }

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBig32(png, static_cast<std::uint32_t>(size));
    const std::size_t checked = png.size();
    png.insert(png.end(), {'e', 'X', 'I', 'f'});
    png.insert(png.end(), data, data + size);
    PutBig32(png, static_cast<std::uint32_t>(
                      crc32(0, png.data() + checked, static_cast<uInt>(png.size() - checked))));
    if (CHostOrientation::OfFile(png.data(), png.size()) != block)
        Fail("the block reads otherwise as a PNG's eXIf chunk");

    // A picture of up to 4 x 3 pixels from the input's first bytes.
    CHostPicture picture;
    picture.width = size > 0 ? 1 + data[0] % 4 : 1;
    picture.height = size > 1 ? 1 + data[1] % 3 : 1;
    picture.channels = 3;
    picture.samples.resize(picture.RowBytes() * static_cast<std::size_t>(picture.height));
    for (std::size_t i = 0; i < picture.samples.size(); ++i)
        picture.samples[i] = static_cast<std::uint8_t>(i < size ? data[i] : i);
    const CHostPicture upright = CHostOrientation::Upright(picture, block);
    const bool sideways = CHostOrientation::ExchangesSides(block);
    if (upright.width != (sideways ? picture.height : picture.width) ||
        upright.height != (sideways ? picture.width : picture.height))
        Fail("the upright picture's sides do not follow the code");
    const CHostPicture back = CHostOrientation::Upright(upright, Inverse(block));
    if (back.width != picture.width || back.height != picture.height || back.samples != picture.samples)
        Fail("the inverse code does not give the stored picture back");
    return 0;
}
