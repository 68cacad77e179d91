// Writes a DNG file from a camera mosaic or linear RGB samples, with the colour data, orientation and
// exposure a camera records, and what else a camera writes around them (dates with the time-zone offset, a
// GPS position, a maker note, XMP and a JPEG preview), for the tests of the camera raw road. The image data
// comes last in the file, after every directory and the preview, so that a file cut short keeps its header
// whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvtest {

struct DngCalibration {
    std::uint16_t illuminant = 21;       // an EXIF light-source code; 21 is D65
    std::array<double, 9> colorMatrix{}; // XYZ to camera, row-major
    bool hasForwardMatrix = false;
    std::array<double, 9> forwardMatrix{}; // white-balanced camera to XYZ (D50)
    // The reference camera to this camera (CameraCalibration), written with a finer denominator than the
    // other rationals so that a matrix close to singular is written as given.
    std::optional<std::array<double, 9>> cameraCalibration = std::nullopt;
};

// How the image data is coded: as the samples are, deflated (zlib) 16-bit samples, or a lossy (baseline)
// JPEG of 8-bit samples, one component for a mosaic and three for linear samples.
enum class DngCoding { kUncompressed, kDeflate, kLossyJpeg };

struct DngContent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1: a colour-filter mosaic of `pattern`, a square repeat given row by row (2 x 2, or 6 x 6 as some
    // sensors have); 3: linear RGB, interleaved.
    std::uint32_t channels = 1;
    std::string pattern = "RGGB";
    std::vector<std::uint16_t> samples; // width x height x channels, row after row
    std::uint32_t black = 0;
    std::uint32_t white = 65535;
    std::vector<DngCalibration> calibrations; // one or two
    bool hasAsShotNeutral = true;
    std::array<double, 3> asShotNeutral{1, 1, 1};
    std::uint16_t orientation = 1;
    std::string make = "Korvel";
    std::string model = "Test camera";
    double exposureTime = 0.01;
    double fNumber = 5.6;
    std::uint16_t iso = 200;
    // BaselineExposure in EV; the tag is left out when unset.
    std::optional<double> baselineExposure;
    // A lossy JPEG keeps 8 bits: samples above 255 are written as 255.
    DngCoding coding = DngCoding::kUncompressed;
    int jpegQuality = 90;
    // When the picture was taken, as EXIF writes it ("YYYY:MM:DD HH:MM:SS"), with its fraction of a second
    // and the zone's offset from UTC; the date is also the file's DateTime.
    std::string dateTimeOriginal = "2023:07:14 15:42:07";
    std::string subSecTimeOriginal = "250";
    std::string offsetTimeOriginal = "+02:00";
};

struct DngFile {
    std::vector<std::uint8_t> bytes;
    std::size_t imageDataOffset = 0;
};

DngFile WriteDng(const DngContent& content);

} // namespace kvtest
