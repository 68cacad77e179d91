// What the module-demo tests share: the program run as the README runs it, the PNG pictures it writes read
// back, and the phone photos of four coloured quarters with the way to find one shown upright in a picture.
#pragma once

#include "platform/host/tests/ExifTestFiles.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace demotest {

// What a run of the program left: its exit code, the lines it printed (the first also as printed) and what
// it said on stderr.
struct DemoRun {
    int code = -1;
    std::string printed;
    std::vector<std::string> lines;
    std::string said;
};

// The arguments quoted for the shell.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline DemoRun RunDemo(const std::string& command, const std::string& out,
                       const std::vector<std::string>& photos) {
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    const std::string errors = out + "/stderr.txt";
    std::string line = Quoted(KV_MODULE_DEMO) + " " + command + " " + Quoted(out);
    for (const std::string& photo : photos)
        line += " " + Quoted(photo);
    line += " 2>" + Quoted(errors);
    DemoRun run;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return run;
    char text[4096];
    while (fgets(text, sizeof text, pipe)) {
        std::string printed = text;
        if (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        run.lines.push_back(printed);
    }
    const int status = pclose(pipe);
    if (!run.lines.empty())
        run.printed = run.lines.front();
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream said(errors);
    std::stringstream all;
    all << said.rdbuf();
    run.said = all.str();
    return run;
}

// A PNG the demo wrote, as red, green and blue bytes read with libpng.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<png_byte> rgb;
    std::array<int, 3> At(int x, int y) const {
        const png_byte* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    }
};

inline std::optional<Picture> ReadPicture(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Picture picture;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return std::nullopt;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Phone photos as the camera stored them: a 400 x 600 portrait of four colours (top left, top right, bottom
// left, bottom right) for each EXIF orientation, stored sideways, mirrored or upside down as the code
// says, under names a phone or a user gives.
inline const std::array<kvtest::Rgb, 4> kQuadrants = {
    {{220, 30, 30}, {30, 180, 40}, {30, 50, 210}, {230, 210, 30}}};
constexpr long kPortraitWidth = 400, kPortraitHeight = 600;

inline std::string PhoneName(int code) {
    return "IMG_2024 " + std::to_string(code) + " – O'Neil's \"phone\" #" + std::to_string(code) +
           " & $HOME.jpg";
}

inline std::vector<std::string> WritePhonePhotos(const kvtest::TempFolder& folder,
                                                 const std::vector<int>& codes) {
    std::vector<std::string> paths;
    for (int code : codes) {
        const kvtest::StoredPhoto stored =
            kvtest::StoreQuadrants(kPortraitWidth, kPortraitHeight, kQuadrants, code);
        paths.push_back(folder.Write(PhoneName(code),
                                     kvtest::WriteJpeg(stored, kvtest::CameraExif(code, code % 2 == 1))));
    }
    return paths;
}

// The photo as a page shows it inside a rectangle: the extent of its coloured pixels (the page and a
// box's frame are white or grey) and the colour at the middle of each of its quarters.
struct ShownPhoto {
    int width = 0;
    int height = 0;
    std::array<std::array<int, 3>, 4> quarters{};
};

template <class At>
ShownPhoto FindPhoto(const At& at, int left, int top, int right, int bottom) {
    int x0 = right, y0 = bottom, x1 = left - 1, y1 = top - 1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::array<int, 3> p = at(x, y);
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    ShownPhoto shown;
    if (x1 < x0)
        return shown;
    shown.width = x1 - x0 + 1;
    shown.height = y1 - y0 + 1;
    for (int q = 0; q < 4; ++q)
        shown.quarters[q] =
            at(x0 + shown.width * (q % 2 ? 3 : 1) / 4, y0 + shown.height * (q / 2 ? 3 : 1) / 4);
    return shown;
}

// Upright: taller than wide by the portrait's proportions, each quarter the upright photo's colour.
inline void ExpectUprightPortrait(const ShownPhoto& shown, int tolerance, const std::string& what) {
    ASSERT_GT(shown.width, 0) << what << ": no photo";
    EXPECT_GT(shown.height, shown.width) << what << ": a portrait shows in a portrait box";
    EXPECT_NEAR(static_cast<double>(shown.height) / shown.width,
                static_cast<double>(kPortraitHeight) / kPortraitWidth, 0.06)
        << what;
    static const char* const kQuarter[] = {"top left", "top right", "bottom left", "bottom right"};
    for (int q = 0; q < 4; ++q)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown.quarters[q][c], kQuadrants[q][c], tolerance)
                << what << " " << kQuarter[q] << " channel " << c;
}

} // namespace demotest
