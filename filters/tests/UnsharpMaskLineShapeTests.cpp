// The unsharp mask over pictures one pixel wide or high, on every road the processor has: each road gives
// the plain road's bytes at every tile size, and a single pixel, whose blur is itself, comes out unchanged.
#include "filters/CUnsharpMaskFilter.h"
#include "testing/FilterOverPlane.h"
#include "testing/ForcedRoads.h"

#include <gtest/gtest.h>

namespace {

using namespace kvtest;
namespace Cs = PravonColorSpace;

struct Case {
    const char* name;
    LONG method;
    double radius;
    double power;
    double threshold;
};

// The Gaussian at powers that keep the one-axis blur and that take the exact sums, the box, and a
// weighted shape with a threshold.
const Case kCases[] = {
    {"Gaussian, one-axis blur", 0, 1.5, 1, 0},
    {"Gaussian, exact sums", 0, 2.5, 40, 0},
    {"box", 1, 2, 2, 0},
    {"raised cosine with a threshold", 3, 3, 1.5, 6},
    {"wide Gaussian", 0, 12, 0.5, 0},
};

TEST(UnsharpMaskLineShapes, EveryRoadSharpensOnePixelRowAndColumnPicturesAsThePlainRoad) {
    for (const Case& c : kCases)
        for (LONG colorSpace : {Cs::kGrey16, Cs::kRGB16, Cs::kRGB8, Cs::kCMYK8})
            for (const LineShape& shape : kLineShapes) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << shape.name << ", colour space 0x"
                                                << std::hex << colorSpace);
                const TestPlane plane =
                    MakePlane(shape.width, shape.height, colorSpace, FillPattern::Random, shape.width + 3);
                const auto setup = [c](CUnsharpMaskFilter& f) -> IPravonError* {
                    for (IPravonError* e : {f.SetMaskMethod(c.method, false), f.SetRadius(c.radius, false),
                                            f.SetPower(c.power, false), f.SetThreshold(c.threshold, false)})
                        if (e)
                            return e;
                    return nullptr;
                };
                TestPlane out;
                ASSERT_TRUE(SameOnEveryRoad(FilterGraph<CUnsharpMaskFilter>(plane, setup), &out));
                if (shape.width == 1 && shape.height == 1) {
                    EXPECT_TRUE(PlanesMatch(plane, out)) << "a lone pixel is its own blur";
                }
            }
}

} // namespace
