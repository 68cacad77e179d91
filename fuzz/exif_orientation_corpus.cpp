// Writes the corpus of the EXIF orientation target with the host tests' writers of camera files: a
// camera's EXIF block for every code in both byte orders, with and without the bytes that precede it in a
// JPEG, blocks cut short and with hostile offsets, and small JPEG and PNG files that carry a block.
// Usage: exif_orientation_corpus <folder>.
#include "CorpusFolder.h"

#include "platform/host/tests/ExifTestFiles.h"

#include <cstdio>
#include <filesystem>
#include <string>

using kvtest::ExifBytes;

int main(int argc, char** argv) {
    std::filesystem::path out;
    if (const int status = OpenCorpusFolder(argc, argv, &out, "folder"))
        return status;
    bool ok = true;
    for (bool big : {false, true}) {
        const std::string order = big ? "mm" : "ii";
        for (int code = 1; code <= 8; ++code)
            ok = SaveCorpusFile(out / ("exif-" + order + "-" + std::to_string(code) + ".bin"),
                                kvtest::CameraExif(code, big)) &&
                 ok;
        ok = SaveCorpusFile(out / ("tiff-" + order + "-6.bin"), kvtest::CameraTiff(6, big)) && ok;
        ok = SaveCorpusFile(out / ("exif-" + order + "-none.bin"), kvtest::CameraExif(0, big)) && ok;
        // Cut inside the orientation's entry, the first directory's offset past the end, and the next
        // directory pointing back at the first.
        ExifBytes cut = kvtest::CameraExif(6, big);
        cut.resize(kvtest::kExifPrefix.size() + 8 + 2 + 12 + 7);
        ok = SaveCorpusFile(out / ("exif-" + order + "-cut.bin"), cut) && ok;
        const kvtest::TiffOrder numbers(big);
        ExifBytes far = kvtest::CameraTiff(6, big);
        const ExifBytes offset = numbers.U32(0xFFFFFFF0u);
        std::copy(offset.begin(), offset.end(), far.begin() + 4);
        ok = SaveCorpusFile(out / ("tiff-" + order + "-far.bin"), far) && ok;
        ExifBytes looping = kvtest::TiffBlock(
            numbers, {{kvtest::kTagOrientation, kvtest::kTiffShort, 1, numbers.ShortValue(big ? 8 : 5)}}, 8);
        ok = SaveCorpusFile(out / ("tiff-" + order + "-looping.bin"), looping) && ok;
    }
    // Whole files of 8 x 6 pixels.
    const kvtest::StoredPhoto stored =
        kvtest::StoreQuadrants(6, 8, {{{220, 30, 30}, {30, 180, 40}, {30, 50, 210}, {230, 210, 30}}}, 6);
    const ExifBytes jpeg = kvtest::WriteJpeg(stored, kvtest::CameraExif(6, false), true, 75);
    const ExifBytes png = kvtest::WritePng(stored, kvtest::CameraTiff(6, true));
    ok = !jpeg.empty() && SaveCorpusFile(out / "phone-6.jpg", jpeg) && !png.empty() &&
         SaveCorpusFile(out / "phone-6.png", png) && ok;
    if (!ok) {
        std::fprintf(stderr, "a corpus file could not be written\n");
        return 1;
    }
    std::printf("wrote the EXIF orientation corpus to %s\n", out.c_str());
    return 0;
}
