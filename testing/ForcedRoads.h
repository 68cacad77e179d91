// The roads a SIMD filter can take on this processor, each forced in turn (AVX-512, AVX2, SSE2 and the
// plain road without any extension), and the pictures one pixel wide or high that every road must take
// whole: the fast roads' edge cases that rows of many pixels never reach.
#pragma once

#include "TileSizeSweep.h"
#include "platform/win/wintypes.h"

#include <vector>

namespace kvtest {

struct ForcedRoad {
    const char* name;
    DWORD needs; // the processor must have these for the road to exist
    DWORD off;   // the features forced off to take it
};

// Widest first; the last is the plain road, which every processor has.
const std::vector<ForcedRoad>& ForcedRoads();

struct LineShape {
    const char* name;
    LONG width;
    LONG height;
};

// One pixel, one row and one column; the long side crosses the widest road's lanes with a remainder.
inline const LineShape kLineShapes[] = {{"1 x 1", 1, 1}, {"41 x 1", 41, 1}, {"1 x 41", 1, 41}};

// The graph gives the same output at every tile size of sweep on every road this processor has, and each
// road gives the plain road's output; *plain (optional) receives it.
::testing::AssertionResult SameOnEveryRoad(const GraphBuilder& build, TestPlane* plain = nullptr,
                                           const std::vector<LONG>& sweep = {1, 7, 16, 256});

} // namespace kvtest
