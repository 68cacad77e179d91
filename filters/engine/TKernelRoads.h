// How a family of row kernels hands out its sets, written once. The family's Kernels record declares its
// sets as static members (plain and avx2, and wide where the family has an AVX-512 set) and makes the
// roads its own in its namespace:
//     inline constexpr auto& Plain = TKernelRoads<Kernels>::Plain;   (likewise Simd, Choose and Wide)
#pragma once

#include "platform/win/CpuFeatures.h"

// WideFeatures: the features the wide set needs; 0 for a family without one.
template <class Kernels, DWORD WideFeatures = 0>
struct TKernelRoads {
    static const Kernels& Plain() { return Kernels::plain; }
    static const Kernels& Simd() { return Kernels::avx2; }
    static const Kernels& Wide() requires(WideFeatures != 0) { return Kernels::wide; }
    // The wide set where the processor has its features, else the AVX2 set where it has AVX2, else the
    // plain set.
    static const Kernels& Choose() {
        if constexpr (WideFeatures != 0) {
            if (CpuHas(WideFeatures))
                return Kernels::wide;
        }
        return CpuChoose(Kernels::plain, Kernels::avx2);
    }
};
