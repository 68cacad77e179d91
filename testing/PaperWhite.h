// What a printed or saved page shows outside its pictures: the pixels that stand off paper white there.
// Tests work out where the pictures lie from the layout they built, never from the page they check.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <vector>

namespace kvtest {

// A rectangle of pixels, right and bottom excluded.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;

    // The box with a band of the width round it (a negative width shrinks it).
    PixelBox Grown(int band) const { return {left - band, top - band, right + band, bottom + band}; }
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// How many pixels stand off white, and the first of them in row order.
struct OffWhite {
    long count = 0;
    int x = -1, y = -1;
    std::array<int, 3> rgb{};
};
std::ostream& operator<<(std::ostream& out, const OffWhite& found);

// The pixels of a picture of the size (red, green, blue of each read through `at`) outside every box that
// have a channel below `white`.
OffWhite OffWhiteOutside(int width, int height, const std::function<std::array<int, 3>(int x, int y)>& at,
                         const std::vector<PixelBox>& boxes, int white);

} // namespace kvtest
