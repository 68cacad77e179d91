// JPEGs straight from real cameras and programs, with the EXIF, maker notes, XMP and IPTC they wrote: the
// host takes every one as the user's photo and serves the picture libjpeg decodes, turned as its
// orientation says. The two turned ones are plain white squares, so their metadata is also put in front
// of a picture whose turn shows.
#include "ExifTestFiles.h"
#include "HostFixture.h"

#include "platform/host/CHostPhotos.h"
#include "testing/RealWorldFiles.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using CameraJpegs = HostTest;

std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The camera's markers in front of another picture's: its APPn and comment segments, which hold what it
// wrote of the picture, followed by the other JPEG's tables and scan.
std::vector<BYTE> WithMetadataOf(const std::vector<BYTE>& camera, const std::vector<BYTE>& picture) {
    constexpr BYTE kApp0 = 0xE0, kApp15 = 0xEF, kComment = 0xFE;
    std::size_t end = 2; // after the start-of-image marker
    while (end + 4 <= camera.size() && camera[end] == 0xFF &&
           ((camera[end + 1] >= kApp0 && camera[end + 1] <= kApp15) || camera[end + 1] == kComment))
        end += 2 + std::size_t(camera[end + 2] << 8 | camera[end + 3]);
    std::vector<BYTE> joined(camera.begin(), camera.begin() + std::ptrdiff_t(std::min(end, camera.size())));
    joined.insert(joined.end(), picture.begin() + 2, picture.end());
    return joined;
}

// The served picture is libjpeg's decoding, each stored pixel where the orientation shows it.
void ExpectServedAsDecodedAndTurned(const CHostPicture& served, const std::vector<BYTE>& jpeg, int code,
                                    const std::string& what) {
    const kvtest::ReadJpeg stored = kvtest::DecodeJpeg(std::string(jpeg.begin(), jpeg.end()));
    ASSERT_GT(stored.width, 0) << what << ": libjpeg cannot decode it";
    const bool sideways = kvtest::ExifTurnsSideways(code);
    ASSERT_EQ(served.width, sideways ? stored.height : stored.width) << what;
    ASSERT_EQ(served.height, sideways ? stored.width : stored.height) << what;
    int differing = 0;
    for (long y = 0; y < stored.height; ++y)
        for (long x = 0; x < stored.width; ++x) {
            const kvtest::ExifPoint at = kvtest::ExifShownAt(code, {x, y}, stored.width, stored.height);
            for (LONG c = 0; c < 3; ++c)
                differing += served.Level8(LONG(at.x), LONG(at.y), c) != stored.At(x, y)[std::size_t(c)];
        }
    EXPECT_EQ(differing, 0) << what << ": samples unlike libjpeg's, turned by code " << code;
}

TEST_F(CameraJpegs, EveryCameraJpegIsServedAsLibjpegDecodesItTurnedAsItsOrientationSays) {
    // A picture whose every turn and mirror differs: quadrants of four colours, 48 x 32 stored.
    const kvtest::StoredPhoto marked =
        kvtest::StoreQuadrants(48, 32, {{{220, 30, 30}, {30, 180, 40}, {30, 50, 210}, {230, 210, 30}}}, 1);
    KvwItemId id = 500;
    for (const kvtest::RealJpegFile& file : kvtest::kRealJpegFiles) {
        const std::string path = kvtest::RealWorldFile("camera-jpeg/" + std::string(file.name));
        const std::vector<BYTE> bytes = FileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        struct Photo {
            std::string what;
            std::string path;
            std::vector<BYTE> bytes;
        };
        std::vector<Photo> photos{{file.name, path, bytes}};
        if (file.orientation != 1) {
            const std::string name = std::string("marked, with the metadata of ") + file.name;
            const std::vector<BYTE> joined = WithMetadataOf(bytes, kvtest::WriteJpeg(marked, {}));
            photos.push_back({name, m_temp.Write(name + ".jpg", joined), joined});
        }
        for (const Photo& photo : photos) {
            CHostItemRecord item;
            std::string error;
            ASSERT_TRUE(CHostPhotos::FileItem(++id, photo.path, item, error)) << photo.what << ": " << error;
            m_host->AddItem(item);
            const auto served = m_host->Items().Picture(id, true);
            ASSERT_TRUE(served) << photo.what;
            ExpectServedAsDecodedAndTurned(*served, photo.bytes, file.orientation, photo.what);
        }
    }
}

} // namespace
