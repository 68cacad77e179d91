// What the camera raw decoder program hands back to the loader in its answer memory: one fixed header,
// then the samples. Both sides are built from this header; the loader still reads every field as
// untrusted, since the program works on hostile files with a library that has crashed on them before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KvRawDecoder {

constexpr char kMagic[4] = {'K', 'v', 'R', 'D'};
constexpr std::uint32_t kVersion = 2;

enum Status : std::uint32_t {
    kDecoded = 0,
    // The file is a camera raw file, or may be one, that the decoder does not develop; the message says why.
    kRefused = 1,
    // The file is one, but its image data is cut short or damaged.
    kDamaged = 2,
    // The decoder could not get the memory the file asks for.
    kNoMemory = 3,
    // The file is no camera raw file: LibRaw recognises no camera format in it.
    kNotCameraFile = 4,
};

// The samples of a decoded file are 12-bit: black removed and the white level scaled to this.
constexpr std::uint16_t kMaxSample = 4095;
// One mosaic sample per pixel, or three linear samples of a file that holds no mosaic.
constexpr std::uint32_t kMosaicChannels = 1;
constexpr std::uint32_t kLinearChannels = 3;
constexpr std::size_t kMessageBytes = 240;
constexpr std::size_t kNameBytes = 64;

// Bits of DngColor::fields.
constexpr std::uint32_t kHasColorMatrix = 1;
constexpr std::uint32_t kHasForwardMatrix = 2;
constexpr std::uint32_t kHasCalibration = 4;
constexpr std::uint32_t kHasIlluminant = 8;

// One calibration of a DNG: its illuminant (an EXIF light-source code), the matrix from CIE XYZ to the
// reference camera space, the one from white-balanced camera space to XYZ under D50, and the camera's
// own calibration, each row-major over the three camera channels.
struct DngColor {
    std::uint32_t fields;
    std::uint32_t illuminant;
    float colorMatrix[9];
    float forwardMatrix[9];
    float calibration[9];
};

struct Answer {
    char magic[4];
    std::uint32_t version;
    std::uint32_t status;
    char message[kMessageBytes]; // zero-terminated

    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t channels;
    // The white level of the samples: kMaxSample for a mosaic, 65535 for linear samples.
    std::uint32_t maxSample;
    // Colour of each cell of the 2 x 2 filter repeat, row by row: 0 red, 1 green, 2 blue.
    std::uint8_t cells[4];
    // EXIF orientation code 1..8 of the file (1 when it gives none).
    std::uint32_t orientation;

    // As-shot multipliers of red, green and blue (the camera's white balance); zeros when unknown.
    float asShotMultipliers[3];
    std::uint32_t isDng;
    DngColor dng[2];
    std::uint32_t hasAsShotNeutral;
    float asShotNeutral[3];
    std::uint32_t hasAnalogBalance;
    float analogBalance[3];
    // The decoding library's own matrix from XYZ (D65) to the camera's channels, for cameras it knows;
    // zeros when it has none.
    float xyzToCamera[9];
    // Its matrix from white-balanced camera values to linear sRGB (D65), for cameras whose colour it knows
    // only that way (from its tables or the file's maker data); zeros when it knows none, or when it made
    // the matrix from a DNG's own colour matrices.
    float cameraToSrgb[9];
    // A DNG's BaselineExposure: how many EV brighter than its samples say the file is to be rendered.
    std::uint32_t hasBaselineExposure;
    float baselineExposure;

    float iso;
    float exposureTime; // seconds
    float fNumber;
    char make[kNameBytes];  // zero-terminated
    char model[kNameBytes]; // zero-terminated

    // Where the samples start in the answer memory, and their length in bytes (16-bit, little-endian,
    // row after row, `channels` per pixel).
    std::uint64_t sampleOffset;
    std::uint64_t sampleBytes;
};
static_assert(std::is_trivially_copyable_v<Answer>);

// File descriptors the decoder program finds open: the file's bytes, the answer memory it fills, and a
// pipe it writes one byte to once the answer is complete.
constexpr int kInputDescriptor = 3;
constexpr int kAnswerDescriptor = 4;
constexpr int kDoneDescriptor = 5;
// The byte written to the pipe when the answer is complete.
constexpr char kDoneByte = 'D';
// What the decoder writes on that pipe when its sandbox stops a system call, before it dies of SIGSYS: this
// byte, the call's number in decimal digits, and the end byte. The loader trusts none of it beyond naming
// the call, and only when the decoder did die of SIGSYS.
constexpr char kForbiddenCallByte = 'S';
constexpr char kForbiddenCallEnd = '\n';
// Enough for any 32-bit number.
constexpr std::size_t kMaxCallDigits = 10;
// The decoder's exit when the system would not let it shut itself in its sandbox: it reads nothing then.
constexpr int kNoSandboxExit = 78;
// The time zone the decoder turns a file's dates into times in when none is named: the system's zone file.
// The C library reads the zone named in TZ once and only looks again when TZ changes; with TZ unset it looks
// the system's zone file up again at every conversion, a path lookup the sandbox refuses.
constexpr const char* kSystemTimeZone = ":/etc/localtime";

// How many pixels a file can hold per byte at most, by the coding of its image data: a header that claims
// more is refused before anything is allocated for it. Each is the coding's best possible ratio.
// Lossless coding of sensor data (uncompressed, lossless JPEG, the camera makers' own codings) never spends
// less than a bit on a sample; half a bit each leaves a margin.
constexpr std::uint64_t kLosslessPixelsPerFileByte = 16;
// Deflate: its longest match, 258 bytes, costs at least two bits (a length code and a distance code of a
// bit each), so a byte of it unpacks to at most 4 x 258 bytes; a sample takes at least one byte.
constexpr std::uint64_t kDeflatePixelsPerFileByte = 4 * 258;
// Huffman-coded JPEG: each 8 x 8 block of a component spends at least one bit on its DC difference (in
// progressive scans the rest of a flat block can ride on one end-of-band run with thousands of others), so
// a byte holds at most 8 x 64 samples. (Arithmetic coding has no such floor; DNG writers do not use it.)
constexpr std::uint64_t kLossyJpegPixelsPerFileByte = 8 * 64;
// The widest of them: the bound of whoever does not know the coding (the loader checking an answer).
constexpr std::uint64_t kMaxPixelsPerFileByte = kDeflatePixelsPerFileByte;
static_assert(kMaxPixelsPerFileByte >= kLossyJpegPixelsPerFileByte &&
              kMaxPixelsPerFileByte >= kLosslessPixelsPerFileByte);
// The most pixels a picture may have, whatever its file: the largest single-shot sensors take about 150
// megapixels, multi-shot and pixel-shift composites about 400; this leaves a third more. A header that
// claims more is refused before anything is allocated, and the loader bounds the decoder's memory and
// answer by it, so that a decoder taken over cannot fill the machine whatever the file's size.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 29;

} // namespace KvRawDecoder
