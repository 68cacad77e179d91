// Where the colour of a camera file comes from, answer by answer: LibRaw's camera-to-sRGB matrix for a
// camera it knows only that way, its "nothing known" default, and the bounds that keep matrices no real
// camera has out of the input profile. The expected matrices are worked out here from the published sRGB
// primaries and Bradford adaptation, never through the colour code.
#include "platform/quasel/KvCameraColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace KvRawDecoder;
using KvCameraColor::Matrix;
using KvCameraColor::Source;
using Vec = std::array<double, 3>;

// Linear sRGB to XYZ under D65 (IEC 61966-2-1), and Bradford's adaptation from D65 to D50 as published:
// to ASTM's D50 (0.96422, 1, 0.82521), whose Z is 4e-4 above the ICC white profiles use (0.8249).
constexpr Matrix kSrgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                            0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Matrix kD65ToD50{1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                           -0.0170491, -0.0092345, 0.0150436,  0.7521316};
constexpr Vec kD50{0.9642, 1.0, 0.8249};
constexpr double kWhiteDifference = 5e-4;
// LibRaw's camera-to-sRGB matrix of an old camera, rows summing to 1 as LibRaw scales them.
constexpr Matrix kOldCameraToSrgb{1.5557, -0.5920, 0.0363, -0.0233, 1.3801, -0.3568, 0.0678, -0.4608, 1.3930};
// A real camera's colour matrix (XYZ to camera) from LibRaw's table.
constexpr Matrix kRealColorMatrix{0.825, -0.2044, -0.1127, -0.8092, 1.5606, 0.2664, -0.2893, 0.3453, 0.8348};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    return m;
}

Vec Apply(const Matrix& m, const Vec& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Matrix Inverse(const Matrix& m) {
    const double d = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
    return {
        (m[4] * m[8] - m[5] * m[7]) / d, (m[2] * m[7] - m[1] * m[8]) / d, (m[1] * m[5] - m[2] * m[4]) / d,
        (m[5] * m[6] - m[3] * m[8]) / d, (m[0] * m[8] - m[2] * m[6]) / d, (m[2] * m[3] - m[0] * m[5]) / d,
        (m[3] * m[7] - m[4] * m[6]) / d, (m[1] * m[6] - m[0] * m[7]) / d, (m[0] * m[4] - m[1] * m[3]) / d};
}

double Frobenius(const Matrix& m) {
    double sum = 0;
    for (double v : m)
        sum += v * v;
    return std::sqrt(sum);
}

void Put(float* to, const Matrix& m) {
    for (int i = 0; i < 9; ++i)
        to[i] = static_cast<float>(m[i]);
}

// A decoded mosaic of a camera with as-shot multipliers of 2 (red) and 1.5 (blue), and no colour data.
Answer Camera() {
    Answer a{};
    std::memcpy(a.magic, kMagic, sizeof kMagic);
    a.version = kVersion;
    a.asShotMultipliers[0] = 2.0f;
    a.asShotMultipliers[1] = 1.0f;
    a.asShotMultipliers[2] = 1.5f;
    return a;
}

// A DNG with one D65 colour matrix and the as-shot neutral of that camera under D65.
Answer Dng(const Matrix& colorMatrix) {
    Answer a = Camera();
    a.isDng = 1;
    a.dng[0].fields = kHasColorMatrix | kHasIlluminant;
    a.dng[0].illuminant = 21;
    Put(a.dng[0].colorMatrix, colorMatrix);
    const Vec white = Apply(colorMatrix, {0.95047, 1.0, 1.08883});
    a.hasAsShotNeutral = 1;
    for (int c = 0; c < 3; ++c)
        a.asShotNeutral[c] = static_cast<float>(white[std::size_t(c)] / white[1]);
    return a;
}

TEST(CameraColorSource, LibRawsMatrixToSrgbGoesThroughSrgbsPrimariesAndBradfordToD50) {
    Answer answer = Camera();
    Put(answer.cameraToSrgb, kOldCameraToSrgb);
    const KvCameraColor::CameraColor color = KvCameraColor::FromAnswer(answer);
    ASSERT_EQ(color.source, Source::kCameraToSrgb);
    EXPECT_TRUE(color.leftOut.empty());
    // Balanced camera values -> linear sRGB -> XYZ (D65) -> XYZ (D50), white of luminance 1.
    Matrix expected = Multiply(kD65ToD50, Multiply(kSrgbToXyz, kOldCameraToSrgb));
    const double y = Apply(expected, {1, 1, 1})[1];
    for (double& v : expected)
        v /= y;
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(color.balancedToXyz[std::size_t(i)], expected[std::size_t(i)], kWhiteDifference)
            << "entry " << i;
    // Unbalanced, the as-shot neutral (the multipliers' reciprocals) is the D50 white.
    const Vec white = Apply(color.unbalancedToXyz, {0.5, 1.0, 1 / 1.5});
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(white[std::size_t(c)], kD50[std::size_t(c)], 2e-3) << "component " << c;
    EXPECT_EQ(KvCameraColor::SourceText(color, "Kodak DCS 420"), "LibRaw's matrix for Kodak DCS 420");
}

TEST(CameraColorSource, LibRawsNothingKnownDefaultStaysNoColourData) {
    struct Case {
        const char* what;
        Matrix toSrgb;
    } const cases[] = {
        {"its identity default", {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"no matrix at all", {}},
    };
    for (const Case& c : cases) {
        Answer answer = Camera();
        Put(answer.cameraToSrgb, c.toSrgb);
        const KvCameraColor::CameraColor color = KvCameraColor::FromAnswer(answer);
        EXPECT_EQ(color.source, Source::kNone) << c.what;
        EXPECT_EQ(KvCameraColor::SourceText(color, "Some camera"),
                  "no colour data: camera values taken as sRGB")
            << c.what;
        // The balanced camera values are taken as linear sRGB (D50-adapted).
        const Matrix srgbD50 = Multiply(kD65ToD50, kSrgbToXyz);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(color.balancedToXyz[std::size_t(i)], srgbD50[std::size_t(i)], kWhiteDifference)
                << c.what;
    }
}

// The bounds of a plausible matrix: the condition number (Frobenius norms of the matrix and of its
// inverse, worked out here) at most kMaxConditionNumber, whatever the matrix's scale.
TEST(CameraColorSource, RealCamerasMatricesPassTheBoundsAndNearSingularOnesDoNot) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Matrix m;
        const char* fault; // "" when plausible
    } const cases[] = {
        {"a real camera's colour matrix", kRealColorMatrix, ""},
        {"the same a million times smaller",
         {0.825e-6, -0.2044e-6, -0.1127e-6, -0.8092e-6, 1.5606e-6, 0.2664e-6, -0.2893e-6, 0.3453e-6,
          0.8348e-6},
         ""},
        {"LibRaw's camera-to-sRGB matrix of an old camera", kOldCameraToSrgb, ""},
        {"the identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, ""},
        {"one channel 600 times weaker", {1, 0, 0, 0, 1, 0, 0, 0, 1.0 / 600}, ""},
        {"one channel 800 times weaker", {1, 0, 0, 0, 1, 0, 0, 0, 1.0 / 800}, "nearly singular"},
        {"two rows nearly alike", {1, 0.5, 0.2, 1, 0.5, 0.2001, 0.1, 0.3, 1}, "nearly singular"},
        {"two rows alike", {1, 0.5, 0.2, 1, 0.5, 0.2, 0.1, 0.3, 1}, "singular"},
        {"all zeros", {}, "singular"},
        {"an entry that is no number", {1, 0, 0, 0, nan, 0, 0, 0, 1}, "no number"},
    };
    for (const Case& c : cases) {
        const std::string why = KvCameraColor::Implausible(c.m);
        if (*c.fault == '\0') {
            EXPECT_EQ(why, "") << c.what;
        } else {
            EXPECT_EQ(why.rfind(std::string("it is ") + c.fault, 0), 0u) << c.what << ": " << why;
        }
        // The condition number the bound is on, against the one worked out here.
        const std::string fault = c.fault;
        if (fault != "singular" && fault != "no number") {
            const double expected = Frobenius(c.m) * Frobenius(Inverse(c.m));
            EXPECT_NEAR(KvCameraColor::ConditionNumber(c.m) / expected, 1.0, 1e-6) << c.what;
            EXPECT_EQ(expected > KvCameraColor::kMaxConditionNumber,
                      std::string(c.fault) == "nearly singular")
                << c.what << ": condition number " << expected;
        } else {
            EXPECT_TRUE(std::isinf(KvCameraColor::ConditionNumber(c.m))) << c.what;
        }
    }
}

// A DNG's camera calibration that is nearly singular in the direction the neutral does not take: with it,
// the neutral stays white while every other colour goes far beyond any profile's range.
Matrix CalibrationSingularAcross(const Vec& neutral, double smallest) {
    Vec u{1, -1, 0};
    const double along = (u[0] * neutral[0] + u[1] * neutral[1]) /
                         (neutral[0] * neutral[0] + neutral[1] * neutral[1] + neutral[2] * neutral[2]);
    for (int i = 0; i < 3; ++i)
        u[std::size_t(i)] -= along * neutral[std::size_t(i)];
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[std::size_t(3 * i + j)] =
                (i == j) - (1 - smallest) * u[std::size_t(i)] * u[std::size_t(j)] / (length * length);
    return m;
}

// Colour data no real camera gives is left out, the next source taken, and the user told why.
TEST(CameraColorSource, ImplausibleColourDataIsLeftOutWithItsReason) {
    const Answer plain = Dng(kRealColorMatrix);
    const KvCameraColor::CameraColor reference = KvCameraColor::FromAnswer(plain);
    ASSERT_EQ(reference.source, Source::kColorMatrix);
    const Vec neutral{plain.asShotNeutral[0], plain.asShotNeutral[1], plain.asShotNeutral[2]};

    Answer calibrated = plain;
    calibrated.dng[0].fields |= kHasCalibration;
    Put(calibrated.dng[0].calibration, CalibrationSingularAcross(neutral, 1e-5));
    Answer badMatrix = plain;
    Put(badMatrix.dng[0].colorMatrix, {1, 0.5, 0.2, 1, 0.5, 0.2001, 0.1, 0.3, 1});
    // A forward matrix whose X is 80 times the others': a colorant of 80 for the balanced red.
    Answer wideForward = plain;
    wideForward.dng[0].fields |= kHasForwardMatrix;
    Put(wideForward.dng[0].forwardMatrix, {80, 0, 0, 0, 1, 0, 0, 0, 1});
    Answer libRaw = Camera();
    Put(libRaw.xyzToCamera, {1, 0.5, 0.2, 1, 0.5, 0.2001, 0.1, 0.3, 1});

    struct Case {
        const char* what;
        const Answer* answer;
        Source source;
        const char* said;
    } const cases[] = {
        {"a nearly singular camera calibration", &calibrated, Source::kColorMatrix,
         "the file's colour matrices; CameraCalibration1 was left out: it is nearly singular (condition "
         "number "},
        {"a nearly singular colour matrix", &badMatrix, Source::kNone,
         "no colour data: camera values taken as sRGB; ColorMatrix1 was left out: it is nearly singular "
         "(condition number "},
        {"a forward matrix beyond any camera's", &wideForward, Source::kNone,
         "no colour data: camera values taken as sRGB; the file's colour matrices were not used: they give "
         "colorants of up to 80 (at most 64)"},
        {"a nearly singular matrix of LibRaw's", &libRaw, Source::kNone,
         "no colour data: camera values taken as sRGB; LibRaw's matrix was left out: it is nearly singular"},
    };
    for (const Case& c : cases) {
        const KvCameraColor::CameraColor color = KvCameraColor::FromAnswer(*c.answer);
        EXPECT_EQ(color.source, c.source) << c.what;
        const std::string said = KvCameraColor::SourceText(color, "Korvel Test camera");
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.what << ": " << said;
        for (double v : color.balancedToXyz)
            EXPECT_LE(std::fabs(v), KvCameraColor::kMaxColorant) << c.what;
        EXPECT_FALSE(
            KvCameraColor::BuildProfile(color.balancedToXyz, true, said, "Korvel Test camera").empty())
            << c.what;
    }
    // Without its calibration the file's colour matrix makes the colour it makes alone.
    const KvCameraColor::CameraColor withoutCalibration = KvCameraColor::FromAnswer(calibrated);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(withoutCalibration.balancedToXyz[std::size_t(i)], reference.balancedToXyz[std::size_t(i)],
                    1e-9);
}

} // namespace
