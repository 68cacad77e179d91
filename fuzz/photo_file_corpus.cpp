// Writes photos as phones and editors keep them into the image-file corpus, with the peer libraries: files
// that carry a colour profile (Display P3, a linear grey, one that is no profile), PNG files with
// transparency in each way the format has it, interlaced and 16-bit, a progressive JPEG, and files that
// declare more pixels than the target takes. Usage: photo_file_corpus <folder>.
#include "CorpusFolder.h"

#include "testing/PhotoFiles.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kvtest::FileBytes;
using kvtest::PngKind;

std::vector<std::uint8_t> Rgb(const kvtest::RgbaPicture& picture) {
    std::vector<std::uint8_t> rgb;
    for (const kvtest::Rgba& p : picture.pixels)
        rgb.insert(rgb.end(), {p.r, p.g, p.b});
    return rgb;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    if (const int status = OpenCorpusFolder(argc, argv, &out, "folder"))
        return status;
    const FileBytes p3 = kvtest::DisplayP3Profile();
    const kvtest::RgbaPicture colour = kvtest::TransparentQuarters(13, 9),
                              grey = kvtest::TransparentQuarters(13, 9, true);
    const struct {
        const char* name;
        FileBytes bytes;
    } files[] = {
        {"p3.jpg", kvtest::WriteTaggedJpeg(13, 9, Rgb(colour), p3)},
        {"not-a-profile.jpg", kvtest::WriteTaggedJpeg(13, 9, Rgb(colour), FileBytes(200, 0x5A))},
        {"p3.png", kvtest::WritePngPhoto(colour, PngKind::kRgba8, false, p3)},
        {"linear-grey.png",
         kvtest::WritePngPhoto(grey, PngKind::kGreyAlpha8, false, kvtest::LinearGreyProfile())},
        {"rgba16-adam7.png", kvtest::WritePngPhoto(colour, PngKind::kRgba16, true)},
        {"palette-trns-adam7.png", kvtest::WritePngPhoto(colour, PngKind::kPalette, true)},
        {"flat-2000x1000.png", kvtest::FlatPng(2000, 1000, {70, 120, 200})},
        {"banded-2000x1000.jpg", kvtest::BandedJpeg(2000, 1000, {{70, 120, 200}, {200, 150, 40}}, 20)},
        {"claims-20000x15000.jpg",
         kvtest::DeclaringSize(kvtest::FlatJpeg(16, 16, {1, 2, 3}, 50), 20000, 15000)},
    };
    bool ok = true;
    for (const auto& f : files)
        ok = !f.bytes.empty() && SaveCorpusFile(out / f.name, f.bytes.data(), f.bytes.size()) && ok;
    if (!ok) {
        std::fprintf(stderr, "a corpus file could not be written\n");
        return 1;
    }
    std::printf("wrote the photo files of the image-file corpus to %s\n", out.c_str());
    return 0;
}
