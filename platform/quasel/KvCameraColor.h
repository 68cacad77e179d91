// The colour of a camera raw file, from its own data: the matrix that takes the camera's values to CIE
// XYZ under D50 (from a DNG's colour and forward matrices with their calibration illuminants, or the
// decoding library's matrix for the camera), the as-shot neutral and the gains that balance it, and the
// ICC input profile the development converts from. A matrix no real camera has is left out, and the
// next source taken, with the reason kept for the user.
#pragma once

#include "KvRawDecoderAnswer.h"
#include "platform/win/wintypes.h"

#include <array>
#include <string>
#include <vector>

namespace KvCameraColor {

using Matrix = std::array<double, 9>; // row-major
using Vector = std::array<double, 3>;

// Where the matrix came from: the file's own matrices, the decoding library's matrix from XYZ or to
// sRGB for the camera, or none.
enum class Source { kForwardMatrix, kColorMatrix, kCameraTable, kCameraToSrgb, kNone };

// Bounds that the matrices of every real camera pass with a wide margin: over the 467 distinct matrices of
// LibRaw's camera table the largest condition number is 15 (of its camera-to-sRGB matrices too) and the
// largest colorant 4.2.
// The condition number (Frobenius norm of the matrix times that of its inverse) of a colour, calibration
// or forward matrix, and of the matrix from XYZ to the camera they make together.
constexpr double kMaxConditionNumber = 1000;
// The largest entry, in magnitude, of the matrix from white-balanced camera values to XYZ (D50) scaled to
// a white of luminance 1: the input profile's colorants.
constexpr double kMaxColorant = 64;

struct CameraColor {
    // Camera values to XYZ (D50). For white-balanced values (each channel times its gain) a neutral of
    // full scale maps to the D50 white of luminance 1; for unbalanced values the as-shot neutral, scaled
    // to a largest channel of 1, does.
    Matrix balancedToXyz{};
    Matrix unbalancedToXyz{};
    // The as-shot neutral (linear camera values of a grey, green 1) and the gains that make it equal
    // (green 1).
    Vector neutral{1, 1, 1};
    Vector gains{1, 1, 1};
    Source source = Source::kNone;
    // What colour data was left out as implausible, and why, one text each.
    std::vector<std::string> leftOut;
};

// The colour the answer's data gives. A file without usable colour data is developed as if its camera
// saw the sRGB primaries (source kNone), never refused for it.
CameraColor FromAnswer(const KvRawDecoder::Answer& answer);

// Where the colour came from, for the user: "the file's colour matrices", "LibRaw's matrix for <camera>"
// or "no colour data: camera values taken as sRGB", then what was left out and why.
std::string SourceText(const CameraColor& color, const std::string& camera);

// The Frobenius condition number of m; infinity when m is singular or holds no number.
double ConditionNumber(const Matrix& m);
// Why m is no colour matrix of a real camera ("it is nearly singular (...)"); empty when it may be one.
std::string Implausible(const Matrix& m);

// The correlated colour temperature of chromaticity (x, y), in kelvin.
double CorrelatedTemperature(double x, double y);
// The temperature of an EXIF light-source code; 0 for codes without one.
double IlluminantTemperature(std::uint32_t code);
// Bradford adaptation from the white `from` (XYZ) to D50.
Matrix BradfordToD50(const Vector& from);

// An ICC input profile (matrix and tone curves) for camera values encoded with the sRGB transfer curve
// (`srgbEncoded`) or linear, with `toXyz` as its colorants, `description` as its name and `camera` as its
// device model; empty when it cannot be made, or a colorant lies outside what a profile can hold.
std::vector<BYTE> BuildProfile(const Matrix& toXyz, bool srgbEncoded, const std::string& description,
                               const std::string& camera);

} // namespace KvCameraColor
