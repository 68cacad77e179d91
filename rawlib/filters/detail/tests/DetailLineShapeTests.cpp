// The detail filters (moire, fine edge, colour noise, vignette) over pictures one pixel wide or high, on
// every road the processor has: each road gives the plain road's bytes at every tile size.
#include "DetailTestSupport.h"
#include "rawlib/filters/detail/CFltColorNoise.h"
#include "rawlib/filters/detail/CFltFineEdge.h"
#include "rawlib/filters/detail/CFltMoire.h"
#include "rawlib/filters/detail/CFltVignette.h"
#include "testing/ForcedRoads.h"
#include "testing/PravonTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kvtest;
namespace Cs = PravonColorSpace;

struct Case {
    const char* name;
    LONG colorSpace;
    FilterMaker make;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (LONG level : {1, 75})
        cases.push_back({"moire", Cs::kRGB16, [level](IPravonManager& m) {
                             auto* f = new CFltMoire(&m);
                             EXPECT_PV_OK(f->SetLevel(level, false));
                             return f;
                         }});
    for (LONG colorSpace : {Cs::kRGB8, Cs::kRGB16})
        cases.push_back({"fine edge", colorSpace, [](IPravonManager& m) { return new CFltFineEdge(&m); }});
    for (double strength : {0.1, 1.0})
        cases.push_back({"colour noise", Cs::kLab16, [strength](IPravonManager& m) {
                             auto* f = new CFltColorNoise(&m);
                             EXPECT_PV_OK(f->SetStrength(strength, false));
                             return f;
                         }});
    for (LONG colorSpace : {Cs::kRGB16, Cs::kRGB8, Cs::kGrey16, Cs::kCMYK8, Cs::kLab16, Cs::kLCh16})
        cases.push_back({"vignette", colorSpace, [](IPravonManager& m) {
                             auto* f = new CFltVignette(&m);
                             EXPECT_PV_OK(f->SetFNumber(1.0, false));
                             EXPECT_PV_OK(f->SetAmount(1.0, false));
                             return f;
                         }});
    return cases;
}

TEST(DetailLineShapes, EveryRoadTakesOnePixelRowAndColumnPicturesAsThePlainRoad) {
    for (const Case& c : Cases())
        for (const LineShape& shape : kLineShapes) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << shape.name << ", colour space 0x" << std::hex << c.colorSpace);
            for (ULONG noise : {0u, 9000u}) {
                const TestPlane plane = TexturedPlane(shape.width, shape.height, c.colorSpace, 7, noise);
                EXPECT_TRUE(SameOnEveryRoad(FilterOver(plane, c.make)));
            }
        }
}

} // namespace
