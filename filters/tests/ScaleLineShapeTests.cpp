// Both scale filters over pictures one pixel wide or high, enlarged and reduced by each method, on every
// road the processor has: each road gives the plain road's bytes at every tile size, and a single pixel
// scaled to any size is that pixel everywhere.
#include "filters/CFltScale.h"
#include "filters/CPravonFilterScale.h"
#include "testing/FilterOverPlane.h"
#include "testing/ForcedRoads.h"

#include <gtest/gtest.h>

namespace {

using namespace kvtest;
namespace Cs = PravonColorSpace;

struct Scaling {
    double sx;
    double sy;
};

const Scaling kScalings[] = {{1, 1}, {3.7, 2.2}, {0.4, 0.6}, {2.5, 0.3}, {0.05, 5}};
const LONG kMethods[] = {CPravonFilterScale::kNearest, CPravonFilterScale::kLinear,
                         CPravonFilterScale::kCubic};

template <class Filter>
void CheckEveryRoad(const char* filterName, std::initializer_list<LONG> colorSpaces) {
    for (LONG method : kMethods)
        for (const Scaling& s : kScalings)
            for (LONG colorSpace : colorSpaces)
                for (const LineShape& shape : kLineShapes) {
                    SCOPED_TRACE(testing::Message()
                                 << filterName << ", method " << method << ", scale " << s.sx << " x " << s.sy
                                 << ", " << shape.name << ", colour space 0x" << std::hex << colorSpace);
                    const TestPlane plane =
                        MakePlane(shape.width, shape.height, colorSpace, FillPattern::Random, method + 11);
                    const auto setup = [s](Filter& f) { return f.SetScale(s.sx, s.sy, false); };
                    TestPlane out;
                    ASSERT_TRUE(SameOnEveryRoad(FilterGraph<Filter>(plane, setup, method), &out));
                    if (shape.width != 1 || shape.height != 1)
                        continue;
                    for (LONG y = 0; y < out.height; ++y)
                        for (LONG x = 0; x < out.width; ++x)
                            for (LONG ch = 0; ch < out.Channels(); ++ch)
                                ASSERT_EQ(out.Sample(x, y, ch), plane.Sample(0, 0, ch))
                                    << "pixel " << x << ", " << y << " of a lone pixel scaled";
                }
}

TEST(ScaleLineShapes, EveryRoadScalesOnePixelRowAndColumnPicturesAsThePlainRoad) {
    CheckEveryRoad<CPravonFilterScale>("scale", {Cs::kRGB8, Cs::kRGB16, Cs::kGrey8, Cs::kCMYK8});
}

TEST(ScaleLineShapes, EveryRoadOfTheOlderScaleTakesOnePixelRowAndColumnPicturesAsThePlainRoad) {
    CheckEveryRoad<CFltScale>("older scale", {Cs::kRGB8, Cs::kRGB16, Cs::kGrey16});
}

} // namespace
