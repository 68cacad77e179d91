#include "PaperWhite.h"

#include <algorithm>
#include <ostream>

namespace kvtest {

std::ostream& operator<<(std::ostream& out, const OffWhite& found) {
    out << found.count << " pixels off white";
    if (found.count > 0)
        out << ", the first at " << found.x << "," << found.y << " (" << found.rgb[0] << ", " << found.rgb[1]
            << ", " << found.rgb[2] << ")";
    return out;
}

OffWhite OffWhiteOutside(int width, int height, const std::function<std::array<int, 3>(int x, int y)>& at,
                         const std::vector<PixelBox>& boxes, int white) {
    OffWhite found;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& box) { return box.Holds(x, y); }))
                continue;
            const std::array<int, 3> rgb = at(x, y);
            if (*std::min_element(rgb.begin(), rgb.end()) >= white)
                continue;
            if (found.count++ == 0) {
                found.x = x;
                found.y = y;
                found.rgb = rgb;
            }
        }
    return found;
}

} // namespace kvtest
