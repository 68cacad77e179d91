// The flip-and-rotate filter over pictures one pixel wide or high, on every road the processor has: each
// road gives the plain road's bytes at every tile size, and a quarter turn or a flip only moves pixels, so
// the output holds the source's pixels, each as often.
#include "filters/CPravonFilterTransform.h"
#include "testing/FilterOverPlane.h"
#include "testing/ForcedRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace kvtest;
namespace Cs = PravonColorSpace;

std::vector<std::vector<ULONG>> SortedPixels(const TestPlane& plane) {
    std::vector<std::vector<ULONG>> pixels;
    for (LONG y = 0; y < plane.height; ++y)
        for (LONG x = 0; x < plane.width; ++x) {
            std::vector<ULONG> pixel;
            for (LONG c = 0; c < plane.Channels(); ++c)
                pixel.push_back(plane.Sample(x, y, c));
            pixels.push_back(pixel);
        }
    std::sort(pixels.begin(), pixels.end());
    return pixels;
}

TEST(TransformLineShapes, EveryRoadTurnsOnePixelRowAndColumnPicturesAsThePlainRoad) {
    struct Turn {
        bool flip;
        double angle;
    };
    const Turn turns[] = {{false, 0},  {true, 0},   {false, 90}, {true, 90},    {false, 180},
                          {true, 270}, {false, 30}, {true, 45},  {false, 333.5}};
    for (const Turn& t : turns)
        for (LONG colorSpace : {Cs::kRGB8, Cs::kRGB16, Cs::kGrey8, Cs::kCMYK8})
            for (const LineShape& shape : kLineShapes) {
                SCOPED_TRACE(testing::Message()
                             << (t.flip ? "flipped, " : "") << t.angle << " degrees, " << shape.name
                             << ", colour space 0x" << std::hex << colorSpace);
                const TestPlane plane =
                    MakePlane(shape.width, shape.height, colorSpace, FillPattern::Random, shape.height + 5);
                const auto setup = [t](CPravonFilterTransform& f) {
                    return f.SetTransform(t.flip, t.angle, false, false);
                };
                TestPlane out;
                ASSERT_TRUE(SameOnEveryRoad(FilterGraph<CPravonFilterTransform>(plane, setup), &out));
                if (static_cast<LONG>(t.angle) % 90 != 0 || t.angle != static_cast<LONG>(t.angle))
                    continue;
                const bool across = static_cast<LONG>(t.angle) % 180 == 90;
                EXPECT_EQ(out.width, across ? plane.height : plane.width);
                EXPECT_EQ(out.height, across ? plane.width : plane.height);
                EXPECT_EQ(SortedPixels(out), SortedPixels(plane));
            }
}

} // namespace
