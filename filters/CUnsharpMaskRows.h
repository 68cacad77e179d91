// The blur sums and the sharpening of the unsharp mask, one output row at a time. The exact blur sums the
// window folded about the kernel's axes of symmetry (the plain set in SSE2 integers, also about the
// diagonal where the kernel is the same across it; the AVX2 set in doubles four at a time); every partial
// sum is an integer below 2^53, so both give the blur the kernel defines, bit for bit. A separable kernel
// (the Gaussian) may be blurred one axis after the other instead, in single precision with unquantised
// weights, the blur rounded to a whole 16-bit unit: the kernel works out how far that blur can stray from
// the exact one (CUnsharpMaskKernel::GetSeparableDifference, about 5 units at radius 1 and 44 at radius 10),
// and the one-axis blur is taken only where the power times that keeps every output within half an 8-bit
// level (kSeparableOutputLimit) of the exact road's.
// The plain set keeps to SSE2, which every x86-64 processor has, the AVX2 set uses AVX2; Choose picks a
// set by the processor's features.
#pragma once

#include "filters/CUnsharpMaskKernel.h"
#include "filters/engine/TKernelRoads.h"

#include <cstddef>

namespace UnsharpMaskRows {

// rows: the 2 reachY + 1 window rows around the output row, top first, each of count + 2 reachX values in
// 16-bit units starting reachX columns left of the first output pixel; out: count blurred values; scratch:
// ScratchSize(kernel, count) doubles the routine may use.
using BlurRow = void (*)(const CUnsharpMaskKernel& kernel, const WORD* const* rows, LONG count, double* out,
                         double* scratch);
// The same for a separable kernel; lines: SeparableScratchSize(kernel, count) floats.
using SeparableRow = void (*)(const CUnsharpMaskKernel& kernel, const WORD* const* rows, LONG count,
                              double* out, float* lines);
// out[x] = u + power (u - blur[x]) for u = centre[x], clamped to 0 .. 65535 and rounded down.
using SharpenRow = void (*)(const WORD* centre, const double* blur, LONG count, double power, WORD* out);

// Three-channel 16-bit pixels split into their three planes, and back.
using SplitRow = void (*)(const WORD* pixels, LONG count, WORD* first, WORD* second, WORD* third);
using MergeRow = void (*)(const WORD* first, const WORD* second, const WORD* third, LONG count, WORD* pixels);

struct Kernels {
    BlurRow weighted;
    BlurRow box;
    SeparableRow separable;
    SharpenRow sharpen;
    SplitRow split;
    MergeRow merge;
    // The family's sets.
    static const Kernels plain, avx2;
};

inline constexpr auto& Plain = TKernelRoads<Kernels>::Plain;
inline constexpr auto& Simd = TKernelRoads<Kernels>::Simd;
// The AVX2 set when the processor has AVX2, else the plain set.
inline constexpr auto& Choose = TKernelRoads<Kernels>::Choose;

std::size_t ScratchSize(const CUnsharpMaskKernel& kernel, LONG count);
std::size_t SeparableScratchSize(const CUnsharpMaskKernel& kernel, LONG count);

// Half an 8-bit level in 16-bit units (65535 / 255 / 2): how far the one-axis blur may move an output.
constexpr double kSeparableOutputLimit = 65535.0 / 255 / 2;

// Whether a separable kernel is blurred one axis after the other at this power: where its outputs stay
// within kSeparableOutputLimit of the exact blur's, unless a test asked for the exact sums.
bool UsesSeparable(const CUnsharpMaskKernel& kernel, double power);

// For tests: while one lives, separable kernels take the exact two-dimensional sums too.
class CExactBlurOverride {
public:
    CExactBlurOverride();
    ~CExactBlurOverride();
    CExactBlurOverride(const CExactBlurOverride&) = delete;
    CExactBlurOverride& operator=(const CExactBlurOverride&) = delete;
};

// One row blurred exactly with the routine of the kernel's kind.
inline void Blur(const Kernels& set, const CUnsharpMaskKernel& kernel, const WORD* const* rows, LONG count,
                 double* out, double* scratch) {
    (kernel.IsBox() ? set.box : set.weighted)(kernel, rows, count, out, scratch);
}

} // namespace UnsharpMaskRows
