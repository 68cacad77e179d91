#include "IproBlockMeans.h"

#include <algorithm>
#include <new>

namespace {

constexpr std::size_t kChannels = 4;

LONG Blocks(LONG side, LONG factor) {
    return static_cast<LONG>((static_cast<std::int64_t>(side) + factor - 1) / factor);
}

} // namespace

LONG IproBlockMeans::Factor(std::int64_t width, std::int64_t height, LONG wantedWidth, LONG wantedHeight) {
    if (wantedWidth <= 0 || wantedHeight <= 0 || width < 1 || height < 1)
        return 1;
    // ceil(side / k) >= wanted holds while k <= (side - 1) / (wanted - 1).
    const auto most = [](std::int64_t side, std::int64_t wanted) {
        return wanted <= 1 ? std::int64_t{kMaxFactor} : std::max<std::int64_t>(1, (side - 1) / (wanted - 1));
    };
    return static_cast<LONG>(std::min<std::int64_t>(
        {most(width, wantedWidth), most(height, wantedHeight), std::int64_t{kMaxFactor}}));
}

IproDecodeFault IproBlockMeans::Start(LONG width, LONG height, LONG factor, bool rowsInOrder) {
    m_width = width;
    m_height = height;
    m_factor = std::clamp<LONG>(factor, 1, kMaxFactor);
    m_inOrder = rowsInOrder;
    const LONG across = Blocks(width, m_factor), down = Blocks(height, m_factor);
    if (!IproLimits::Allowed(across, down))
        return IproDecodeFault::kTooLarge;
    if (!IproLimits::MakePixels(across, down, m_pixels))
        return IproDecodeFault::kNoMemory;
    if (m_factor == 1)
        return IproDecodeFault::kNone;
    try {
        m_sums.assign(static_cast<std::size_t>(across) * (m_inOrder ? 1 : static_cast<std::size_t>(down)) *
                          kChannels,
                      0u);
    } catch (const std::bad_alloc&) {
        return IproDecodeFault::kNoMemory;
    }
    return IproDecodeFault::kNone;
}

void IproBlockMeans::Add(LONG y, LONG x0, LONG step, const std::uint32_t* pixels, LONG count) {
    if (m_factor == 1) {
        for (LONG i = 0, x = x0; i < count; ++i, x += step)
            m_pixels.At(x, y) = pixels[i];
        return;
    }
    std::uint32_t* row =
        m_sums.data() + (m_inOrder ? 0 : static_cast<std::size_t>(y / m_factor) * m_pixels.width * kChannels);
    // The block of each column found by stepping its edge rather than dividing.
    LONG block = x0 / m_factor, edge = (block + 1) * m_factor;
    for (LONG i = 0, x = x0; i < count; ++i, x += step) {
        while (x >= edge) {
            ++block;
            edge += m_factor;
        }
        std::uint32_t* sum = row + static_cast<std::size_t>(block) * kChannels;
        const std::uint32_t pixel = pixels[i];
        sum[0] += pixel & 0xFF;
        sum[1] += pixel >> 8 & 0xFF;
        sum[2] += pixel >> 16 & 0xFF;
        sum[3] += pixel >> 24;
    }
}

void IproBlockMeans::EndRow(LONG y) {
    if (m_factor == 1 || !m_inOrder || ((y + 1) % m_factor != 0 && y + 1 != m_height))
        return;
    Emit(y / m_factor, m_sums.data());
    std::fill(m_sums.begin(), m_sums.end(), 0u);
}

IproPixels IproBlockMeans::Finish() {
    if (m_factor > 1 && !m_inOrder)
        for (LONG row = 0; row < m_pixels.height; ++row)
            Emit(row, m_sums.data() + static_cast<std::size_t>(row) * m_pixels.width * kChannels);
    m_sums = {};
    return std::move(m_pixels);
}

void IproBlockMeans::Emit(LONG blockRow, const std::uint32_t* sums) {
    const std::uint32_t rows = static_cast<std::uint32_t>(std::min(m_factor, m_height - blockRow * m_factor));
    for (LONG block = 0; block < m_pixels.width; ++block) {
        const std::uint32_t columns =
            static_cast<std::uint32_t>(std::min(m_factor, m_width - block * m_factor));
        const std::uint32_t count = rows * columns;
        const std::uint32_t* sum = sums + static_cast<std::size_t>(block) * kChannels;
        std::uint32_t pixel = 0;
        // Rounded half up; a mean of premultiplied colours keeps each colour within its alpha.
        for (std::size_t c = 0; c < kChannels; ++c)
            pixel |= static_cast<std::uint32_t>((static_cast<std::uint64_t>(sum[c]) + count / 2) / count)
                     << (8 * c);
        m_pixels.At(block, blockRow) = pixel;
    }
}
