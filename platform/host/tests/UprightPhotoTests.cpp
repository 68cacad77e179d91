// Phone and camera photos stored sideways, mirrored or upside down with an EXIF orientation, written by
// libjpeg and libpng: the host serves each as the user sees it, its sizes, its full image at any size
// and the previews made of it upright, and a damaged EXIF block leaves the photo as stored, never refused.
#include "ExifTestFiles.h"
#include "HostFixture.h"

#include "platform/host/CHostImage.h"
#include "platform/host/CHostPhotos.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace {

using kvtest::ExifBytes;
using UprightPhotos = HostTest;

// The upright photo's quadrants: top left, top right, bottom left, bottom right.
const std::array<kvtest::Rgb, 4> kQuadrants = {{{220, 30, 30}, {30, 180, 40}, {30, 50, 210}, {230, 210, 30}}};
// A JPEG's scaled decoding and its chroma blur stay within this of each quadrant's colour inside it.
constexpr int kTolerance = 24;

struct Size {
    LONG width, height;
    bool operator==(const Size&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Size& size) {
        return out << size.width << " x " << size.height;
    }
};

// The picture's colour in the middle of each quadrant, as the upright photo has it there.
void ExpectUpright(const CHostPicture& picture, const std::string& what) {
    const LONG xs[] = {picture.width / 4, picture.width * 3 / 4},
               ys[] = {picture.height / 4, picture.height * 3 / 4};
    for (int q = 0; q < 4; ++q)
        for (LONG c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<int>(picture.Level8(xs[q % 2], ys[q / 2], c)), kQuadrants[q][c],
                        kTolerance)
                << what << " quadrant " << q << " channel " << c;
}

// The same for an image a module got, read through its data source.
void ExpectUpright(IKvwImage& image, const std::string& what) {
    const LONG xs[] = {image.GetWidth() / 4, image.GetWidth() * 3 / 4},
               ys[] = {image.GetHeight() / 4, image.GetHeight() * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        PravonPixel pixel;
        ASSERT_FALSE(PravonErrorPtr(image.GetDataSource()->GetPixel(xs[q % 2], ys[q / 2], &pixel))) << what;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(static_cast<int>(pixel.sample[c]), kQuadrants[q][c], kTolerance)
                << what << " quadrant " << q << " channel " << c;
    }
}

kvtest::StoredPhoto Stored(LONG uprightWidth, LONG uprightHeight, int code) {
    return kvtest::StoreQuadrants(uprightWidth, uprightHeight, kQuadrants, code);
}

TEST_F(UprightPhotos, EachCodesJpegItemHasTheUprightSizesAndIsDeliveredUprightAtEverySize) {
    // A 320 x 200 landscape as the camera stored it for each code, the block in either byte order.
    constexpr LONG kWidth = 320, kHeight = 200;
    for (int code = 1; code <= 8; ++code) {
        const std::string what = "code " + std::to_string(code);
        const KvwItemId id = 100 + code;
        const std::vector<BYTE> jpeg =
            kvtest::WriteJpeg(Stored(kWidth, kHeight, code), kvtest::CameraExif(code, code % 2 == 0));
        ASSERT_FALSE(jpeg.empty()) << what;
        m_host->AddItem(CHostPhotos::JpegItem(id, "/photos/IMG_000" + std::to_string(code) + ".jpg", jpeg));
        CKvwSourceData source;
        ASSERT_EQ(m_host->Items().GetSourceData(KvwItemIdLow(id), 0, &source, 0), kKvwOk) << what;
        EXPECT_EQ((Size{static_cast<LONG>(source.width), static_cast<LONG>(source.height)}),
                  (Size{kWidth, kHeight}))
            << what;
        IKvwItem* item = nullptr;
        ASSERT_EQ(m_host->Items().GetItem(KvwItemIdLow(id), 0, &item), kKvwOk);
        for (const auto& [record, side] :
             {std::pair{KvwItemRecord::kWidth, kWidth}, std::pair{KvwItemRecord::kHeight, kHeight}}) {
            std::array<BYTE, 4> word{};
            DWORD length = 0;
            ASSERT_EQ(item->GetRecord(record, word.data(), 4, &length), kKvwOk) << what;
            EXPECT_EQ(word[0] | word[1] << 8 | word[2] << 16 | word[3] << 24, side)
                << what << " record " << record;
        }
        item->Release();

        // The full image whole, and at a quarter: the decoder's eighth not below 80 x 50 upright is a
        // quarter of the stored picture, whichever way round the camera stored it.
        const struct {
            std::optional<CKvwSizeRecord> wanted;
            Size delivered;
        } sizes[] = {{std::nullopt, {kWidth, kHeight}},
                     {CKvwSizeRecord{80, 50}, {80, 50}},
                     {CKvwSizeRecord{100, 50}, {120, 75}}};
        for (const auto& s : sizes) {
            IKvwImage* image = nullptr;
            ASSERT_EQ(
                m_host->Items().GetFullImage(KvwItemIdLow(id), 0, &image, 0, s.wanted ? &*s.wanted : nullptr),
                kKvwOk)
                << what;
            const std::string at =
                what + (s.wanted ? " wanted " + std::to_string(s.wanted->width) : " whole");
            EXPECT_EQ((Size{image->GetWidth(), image->GetHeight()}), s.delivered) << at;
            ExpectUpright(*image, at);
            image->Release();
        }
        // A preview made at a size the host chooses, as it makes one for a module's request.
        ASSERT_TRUE(m_host->Items().MakePreview(id, CKvwSizeRecord{64, 40})) << what;
        const auto preview = m_host->Items().Picture(id, false);
        ASSERT_TRUE(preview) << what;
        EXPECT_EQ((Size{preview->width, preview->height}), (Size{64, 40})) << what;
        ExpectUpright(*preview, what + " preview");
        // Files the host writes for a module are written from the upright picture.
        const auto full = m_host->Items().Picture(id, true);
        ASSERT_TRUE(full) << what;
        EXPECT_EQ((Size{full->width, full->height}), (Size{kWidth, kHeight})) << what;
    }
    EXPECT_EQ(CHostImage::Live(), 0);
}

TEST_F(UprightPhotos, UsersJpegAndPngFilesUnderOddNamesAreServedUpright) {
    // A portrait from a phone, 150 x 240 upright, under names a phone's sharing or a user gives.
    constexpr LONG kWidth = 150, kHeight = 240;
    KvwItemId id = 200;
    for (int code = 1; code <= 8; ++code) {
        const kvtest::StoredPhoto stored = Stored(kWidth, kHeight, code);
        const std::string stem = "IMG " + std::to_string(code) + " – O'Brien \"on the pier\" & $5 (1)";
        const struct {
            std::string name;
            std::vector<BYTE> bytes;
        } files[] = {
            {stem + ".jpg", kvtest::WriteJpeg(stored, kvtest::CameraExif(code, code >= 5), code == 3)},
            {stem + ".PNG", kvtest::WritePng(stored, kvtest::CameraTiff(code, code < 5))},
        };
        for (const auto& f : files) {
            ASSERT_FALSE(f.bytes.empty()) << f.name;
            const std::string path = m_temp.Write(f.name, f.bytes);
            CHostItemRecord item;
            std::string error;
            ASSERT_TRUE(CHostPhotos::FileItem(++id, path, item, error)) << f.name << ": " << error;
            EXPECT_EQ(item.data.path, path);
            EXPECT_EQ((Size{static_cast<LONG>(item.source.width), static_cast<LONG>(item.source.height)}),
                      (Size{kWidth, kHeight}))
                << f.name;
            m_host->AddItem(item);
            IKvwImage* image = nullptr;
            ASSERT_EQ(m_host->Items().GetFullImage(KvwItemIdLow(id), 0, &image, 0, nullptr), kKvwOk)
                << f.name;
            EXPECT_EQ((Size{image->GetWidth(), image->GetHeight()}), (Size{kWidth, kHeight})) << f.name;
            ExpectUpright(*image, f.name);
            image->Release();
        }
    }
}

TEST_F(UprightPhotos, ADamagedOrMissingExifBlockLeavesThePhotoAsStoredAndUsable) {
    // Stored 240 x 160 as code 6 would have it: shown as stored, its sides are the stored ones.
    const kvtest::StoredPhoto stored = Stored(160, 240, 6);
    ExifBytes cut = kvtest::CameraExif(6, true);
    cut.resize(kvtest::kExifPrefix.size() + 8 + 2 + 12 + 6);
    ExifBytes nine = kvtest::CameraExif(9, false);
    ExifBytes looping = kvtest::CameraExif(6, false);
    // The first directory's offset pointing at the header.
    looping[kvtest::kExifPrefix.size() + 4] = 0;
    const struct {
        const char* name;
        ExifBytes app1;
    } cases[] = {{"no EXIF block", {}},
                 {"a block cut in its first directory", cut},
                 {"code 9", nine},
                 {"a hostile offset", looping}};
    KvwItemId id = 300;
    for (const auto& c : cases) {
        const std::string path =
            m_temp.Write(std::string(c.name) + ".jpg", kvtest::WriteJpeg(stored, c.app1));
        CHostItemRecord item;
        std::string error;
        ASSERT_TRUE(CHostPhotos::FileItem(++id, path, item, error)) << c.name << ": " << error;
        EXPECT_EQ((Size{static_cast<LONG>(item.source.width), static_cast<LONG>(item.source.height)}),
                  (Size{240, 160}))
            << c.name;
        m_host->AddItem(item);
        const auto picture = m_host->Items().Picture(id, true);
        ASSERT_TRUE(picture) << c.name;
        ASSERT_EQ((Size{picture->width, picture->height}), (Size{240, 160})) << c.name;
        // As stored, the upright top left quadrant (red) is the stored bottom left one.
        for (LONG channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(static_cast<int>(picture->Level8(60, 120, channel)), kQuadrants[0][channel],
                        kTolerance)
                << c.name;
    }
    LONG width = 0, height = 0;
    EXPECT_FALSE(CHostPhotos::UprightSize({'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'}, width, height));
}

} // namespace
