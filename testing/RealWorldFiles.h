// The files real cameras wrote (testing/data/realworld, with their notice): camera raw files whose image
// data was cut out to keep them small, each to be refused with what it says here, and camera JPEGs with
// the EXIF orientation each gives its picture.
#pragma once

#include <array>
#include <string>

namespace kvtest {

// The path of a file under testing/data/realworld ("camera-raw/Nikon.nef").
std::string RealWorldFile(const std::string& name);

// What a refusal says of a camera file that ends before the image data its header describes, of one whose
// image data is missing where its header puts it, and of one in a format that is not developed.
inline constexpr const char* kEndsBeforeImageData = "the file ends before its image data (";
inline constexpr const char* kImageDataMissing = "its image data is missing";
inline constexpr const char* kFoveonNotDeveloped = "X3F";

struct RealRawFile {
    const char* name;
    const char* refusal; // a fragment the refusal holds
};
// The image data was cut out of each: where the header gives the picture's size, the file ends before the
// bytes its pixels need; the CR2 gives its size only inside its image data, which is a stub of 16 bytes.
// Every camera's own format holds a 2 x 2 mosaic but the Foveon sensor's X3F, with three colours at every
// site.
inline constexpr std::array<RealRawFile, 12> kRealRawFiles{{
    {"camera-raw/CanonRaw.cr2", kImageDataMissing},      // EOS 350D
    {"camera-raw/CanonRaw.cr3", kEndsBeforeImageData},   // EOS M50
    {"camera-raw/CanonRaw.crw", kEndsBeforeImageData},   // EOS 300D
    {"camera-raw/DNG.dng", kEndsBeforeImageData},        // an EOS 350D's picture converted to DNG
    {"camera-raw/FujiFilm.raf", kEndsBeforeImageData},   // S5Pro
    {"camera-raw/KyoceraRaw.raw", kEndsBeforeImageData}, // Contax N Digital
    {"camera-raw/Minolta.mrw", kEndsBeforeImageData},    // DiMAGE A2
    {"camera-raw/Nikon.nef", kEndsBeforeImageData},      // D70
    {"camera-raw/Panasonic.rw2", kEndsBeforeImageData},  // DMC-LX3
    {"camera-raw/PhaseOne.iiq", kEndsBeforeImageData},   // Leaf Credo 40
    {"camera-raw/Sigma.x3f", kFoveonNotDeveloped},
    {"camera-raw/SigmaDP2.x3f", kFoveonNotDeveloped},
}};

struct RealJpegFile {
    const char* name;
    int orientation; // the EXIF code: 1 (or no EXIF block) shows the picture as stored
};
inline constexpr std::array<RealJpegFile, 41> kRealJpegFiles{{
    {"AFCP.jpg", 1},         {"Apple.jpg", 1},       {"Canon.jpg", 1},
    {"Canon1DmkIII.jpg", 1}, {"Casio.jpg", 1},       {"Casio2.jpg", 1},
    {"CasioQVCI.jpg", 1},    {"ExifTool.jpg", 1},    {"ExtendedXMP.jpg", 1},
    {"FLIR.jpg", 1},         {"FotoStation.jpg", 1}, {"FujiFilm.jpg", 1},
    {"GE.jpg", 1},           {"GPS.jpg", 1},         {"GoPro.jpg", 1},
    {"Google.jpg", 1},       {"IPTC.jpg", 1},        {"InfiRay.jpg", 1},
    {"JVC.jpg", 1},          {"JVC2.jpg", 1},        {"Kodak.jpg", 1},
    {"MWG.jpg", 6},          {"Minolta.jpg", 1},     {"Motorola.jpg", 1},
    {"Nikon.jpg", 1},        {"NikonD2Hs.jpg", 1},   {"NikonD70.jpg", 1},
    {"Olympus.jpg", 1},      {"Olympus2.jpg", 1},    {"OlympusE1.jpg", 1},
    {"Panasonic.jpg", 1},    {"Pentax.jpg", 8},      {"PhotoMechanic.jpg", 1},
    {"Ricoh.jpg", 1},        {"Ricoh2.jpg", 1},      {"Sanyo.jpg", 1},
    {"Sigma.jpg", 1},        {"Sony.jpg", 1},        {"Unknown.jpg", 1},
    {"Writer.jpg", 1},       {"XMP.jpg", 1},
}};

} // namespace kvtest
