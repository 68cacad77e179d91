// The demo chain with the automatic brightness: a sample whose mosaic sits on a raised black and stops
// short of white is developed with and without it, and the stretched picture is the plain one mapped from
// the black and white levels that the brightness settings heard from the filter onto the full range.
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/PullAll.h"
#include "testing/TempFolder.h"
#include "tools/CKvDemoHost.h"
#include "tools/CKvSampleMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace kvtest;

// Lifts every 12-bit mosaic sample to offset + 3/4 of itself: nothing in the picture is black any more.
IPravonError* RaiseBlack(IPravonImage* mosaic, ULONG offset) {
    TestPlane plane;
    if (IPravonError* e = PullAll(mosaic, &plane))
        return e;
    for (LONG y = 0; y < plane.height; ++y)
        for (LONG x = 0; x < plane.width; ++x)
            plane.SetSample(x, y, 0, offset + plane.Sample(x, y, 0) * 3 / 4);
    return WritePlane(mosaic, plane);
}

TEST(AutoBrightnessDemo, TheStretchedPictureIsThePlainOneMappedFromTheMeasuredLevels) {
    // The sample's camera record is worked out through the development in the machine's profile folder.
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    CKvSampleMaker::Options options;
    options.width = 200;
    options.height = 140;
    options.samplePath = folder.File("raised.kvraw");
    ASSERT_PV_OK(CKvSampleMaker::Make(options));

    TestPlane developed[2];
    LONG black = -1, white = -1;
    for (bool automatic : {false, true}) {
        CKvDemoHost host(32);
        ASSERT_PV_OK(host.Open(options.samplePath));
        ASSERT_PV_OK(RaiseBlack(host.GetMosaic(), 600));
        ASSERT_PV_OK(host.BuildGraph(1.0, automatic));
        ASSERT_PV_OK(PullAll(host.GetOutput(), &developed[automatic], PullOrder::RandomOrder, 3));
        if (automatic) {
            ASSERT_TRUE(host.GetBrightness().IsMeasurementFresh());
            black = host.GetBrightness().GetBlackLevel();
            white = host.GetBrightness().GetWhiteLevel();
        }
    }
    // The square-root domain puts the lifted black well above 0, and three quarters of the range stop
    // short of white.
    ASSERT_GT(black, 10000);
    ASSERT_LT(white, 65000);
    const TestPlane& plain = developed[0];
    const TestPlane& stretched = developed[1];
    ASSERT_EQ(plain.width, stretched.width);
    // The white end stands where a brightness of whole 256ths of an EV puts it: within half a step (a
    // factor of 2^(1/512)) of the measured white.
    const double tolerance = 65535 * (std::exp2(1.0 / 512) - 1) + 1;
    for (LONG y = 0; y < plain.height; ++y)
        for (LONG x = 0; x < plain.width; ++x)
            for (LONG c = 0; c < 3; ++c) {
                const double t = plain.Sample(x, y, c);
                const double expected = std::clamp((t - black) * 65535.0 / (white - black), 0.0, 65535.0);
                ASSERT_NEAR(stretched.Sample(x, y, c), expected, tolerance) << x << "," << y << "," << c;
            }
}

} // namespace
