#include "ForcedRoads.h"

#include "platform/win/CpuFeatures.h"

#include <cstdio>

namespace kvtest {

namespace {

namespace F = CpuFeature;

constexpr DWORD kWide = F::kAVX512F | F::kAVX512BW;
constexpr DWORD kAvx = F::kAVX | F::kAVX2 | F::kFMA | kWide;
// Everything a road may ask for, down to MMX and SSE2, is off on the plain road.
constexpr DWORD kEveryExtension = kAvx | F::kMMX | F::kSSE | F::kSSE2 | F::kSSE3 | F::kSSSE3 | F::kSSE41 |
                                  F::kSSE42 | F::kMMXExt | F::k3DNowExt | F::k3DNow;

} // namespace

const std::vector<ForcedRoad>& ForcedRoads() {
    static const std::vector<ForcedRoad> roads = {
        {"AVX-512", kWide | F::kAVX2, 0},
        {"AVX2", F::kAVX2, kWide},
        {"SSE2", F::kSSE2, kAvx},
        {"plain", 0, kEveryExtension},
    };
    return roads;
}

::testing::AssertionResult SameOnEveryRoad(const GraphBuilder& build, TestPlane* plain,
                                           const std::vector<LONG>& sweep) {
    const std::vector<ForcedRoad>& roads = ForcedRoads();
    TestPlane plainOut;
    {
        const CCpuFeatureOverride forced(0, roads.back().off);
        auto same = SameAtEveryTileSize(build, &plainOut, sweep);
        if (!same)
            return ::testing::AssertionFailure() << "plain road: " << same.message();
    }
    if (plain)
        *plain = plainOut;
    for (std::size_t i = 0; i + 1 < roads.size(); ++i) {
        const ForcedRoad& road = roads[i];
        if ((CpuDetectedFeatures() & road.needs) != road.needs) {
            std::printf("no %s road on this processor\n", road.name);
            continue;
        }
        const CCpuFeatureOverride forced(0, road.off);
        TestPlane out;
        auto same = SameAtEveryTileSize(build, &out, sweep);
        if (!same)
            return ::testing::AssertionFailure() << road.name << " road: " << same.message();
        auto equal = PlanesMatch(plainOut, out);
        if (!equal)
            return ::testing::AssertionFailure()
                   << "the " << road.name << " road differs from the plain road: " << equal.message();
    }
    return ::testing::AssertionSuccess();
}

} // namespace kvtest
