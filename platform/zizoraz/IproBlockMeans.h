// A picture reduced by a whole factor while its rows arrive, each new pixel the mean of the factor x factor
// block of pixels it stands for (fewer at the right and bottom edges), so that a large file is never held at
// its own size. Rows that arrive in order are finished one block row at a time and hold one row of sums;
// rows that arrive out of order (the passes of an interlaced file) hold the sums of the whole reduction.
#pragma once

#include "IproDecodeReport.h"
#include "IproPixels.h"

#include <cstdint>
#include <vector>

class IproBlockMeans {
public:
    // The largest factor whose sums of 8-bit samples stay within 32 bits.
    static constexpr LONG kMaxFactor = 4096;

    // The largest factor (1 .. kMaxFactor) whose reduction is not below the wanted size on either side; 1
    // when no wanted size is given (either side not above 0).
    static LONG Factor(std::int64_t width, std::int64_t height, LONG wantedWidth, LONG wantedHeight);

    // Makes the reduced picture of a source of the size: kTooLarge when it is beyond an image's limits,
    // kNoMemory when memory lacks.
    IproDecodeFault Start(LONG width, LONG height, LONG factor, bool rowsInOrder);
    // Premultiplied pixels of source row y at columns x0, x0 + step, ... (count of them, within the row).
    void Add(LONG y, LONG x0, LONG step, const std::uint32_t* pixels, LONG count);
    // With rows in order: source row y is whole.
    void EndRow(LONG y);
    // Every row has come: the reduced picture.
    IproPixels Finish();

private:
    void Emit(LONG blockRow, const std::uint32_t* sums);

    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_factor = 1;
    bool m_inOrder = true;
    IproPixels m_pixels;
    // Blue, green, red and alpha sums of each new pixel: of one row of them, or of all.
    std::vector<std::uint32_t> m_sums;
};
