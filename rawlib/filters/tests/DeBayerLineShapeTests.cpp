// Both demosaicings giving pictures one or two pixels wide or high, and over mosaics too small for any, in
// every Bayer layout, on every road the processor has: each road gives the plain road's bytes at every tile
// size.
#include "rawlib/filters/CDeBayerSingleFilter.h"
#include "rawlib/filters/CDeBayerSingleHQ4Filter.h"
#include "rawlib/filters/tests/DeBayerTestSupport.h"
#include "testing/FilterOverPlane.h"
#include "testing/ForcedRoads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace kvtest;

// The demosaicings leave a frame of six pixels on every side: mosaics of 13 pixels across give outputs of
// one, and smaller ones (down to one pixel) give none.
constexpr LONG kFrame = 6;
const LineShape kMosaicShapes[] = {{"output 1 x 1", 13, 13},  {"output 41 x 1", 53, 13},
                                   {"output 1 x 41", 13, 53}, {"output 41 x 2", 53, 14},
                                   {"output 2 x 41", 14, 53}, {"mosaic 1 x 1", 1, 1},
                                   {"mosaic 41 x 1", 41, 1},  {"mosaic 2 x 12", 2, 12}};

template <class Filter>
void CheckEveryRoad(const char* filterName) {
    for (const BayerLayout& layout : BayerLayouts())
        for (const LineShape& shape : kMosaicShapes) {
            SCOPED_TRACE(testing::Message() << filterName << ", " << layout.name << ", " << shape.name);
            std::mt19937 random(static_cast<unsigned>(shape.width * 7 + shape.height));
            // 12-bit samples, as the raw readers give them, with a few at the ends of the range.
            const TestPlane mosaic =
                MakeMosaic(shape.width, shape.height, layout.descriptor, [&](LONG, LONG, int) -> ULONG {
                    const ULONG v = random() % 4096;
                    return v < 40 ? 0 : v > 4050 ? 4095 : v;
                });
            const std::vector<BYTE> descriptor = layout.descriptor;
            const auto setup = [descriptor](Filter& f) {
                return f.SetCFAPattern(descriptor.data(), static_cast<ULONG>(descriptor.size()), false);
            };
            TestPlane out;
            EXPECT_TRUE(SameOnEveryRoad(FilterGraph<Filter>(mosaic, setup), &out));
            EXPECT_EQ(out.width, std::max(shape.width - 2 * kFrame, LONG{0}));
            EXPECT_EQ(out.height, std::max(shape.height - 2 * kFrame, LONG{0}));
        }
}

TEST(DeBayerLineShapes, EveryRoadDemosaicsOnePixelRowAndColumnMosaicsAsThePlainRoad) {
    CheckEveryRoad<CDeBayerSingleFilter>("demosaicing");
}

TEST(DeBayerLineShapes, EveryRoadOfTheHighQualityDemosaicingTakesOnePixelRowAndColumnMosaicsAsThePlainRoad) {
    CheckEveryRoad<CDeBayerSingleHQ4Filter>("high-quality demosaicing");
}

} // namespace
