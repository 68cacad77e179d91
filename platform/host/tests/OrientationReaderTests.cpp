// The reader of EXIF orientations over blocks and files built by hand in both byte orders, whole, cut short
// and with hostile offsets, and the picture turned upright against the EXIF definition of each code.
#include "ExifTestFiles.h"

#include "platform/host/CHostOrientation.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::Append;
using kvtest::ExifBytes;
using kvtest::TiffOrder;

// The code read from the bytes held in a buffer of exactly their size, so that a read past them is caught.
int ReadExif(const ExifBytes& bytes) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return CHostOrientation::OfExif(bytes.empty() ? nullptr : exact.get(), bytes.size());
}

int ReadFile(const ExifBytes& bytes) {
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return CHostOrientation::OfFile(exact.get(), bytes.size());
}

// The block with the 16- or 32-bit number at the offset replaced, in the block's byte order.
ExifBytes Patched(ExifBytes block, std::size_t at, const ExifBytes& number) {
    std::copy(number.begin(), number.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    return block;
}

TEST(OrientationReader, EveryCodeIsReadFromACamerasBlockInEitherByteOrderWithOrWithoutItsPrefix) {
    for (bool big : {false, true})
        for (int code = 1; code <= 8; ++code) {
            const std::string what = std::string(big ? "MM" : "II") + " code " + std::to_string(code);
            EXPECT_EQ(ReadExif(kvtest::CameraExif(code, big)), code) << what;
            EXPECT_EQ(ReadExif(kvtest::CameraTiff(code, big)), code) << what << " without Exif\\0\\0";
        }
    EXPECT_EQ(ReadExif(kvtest::CameraExif(0, false)), 1) << "a block without the tag";
    EXPECT_EQ(ReadExif(kvtest::CameraExif(0, true)), 1) << "a block without the tag";
}

TEST(OrientationReader, TagsOutsideTheDefinitionMeanThePictureAsStored) {
    for (bool big : {false, true}) {
        const TiffOrder order(big);
        const auto make = [&](std::uint16_t type, std::uint32_t count, ExifBytes value) {
            return kvtest::TiffBlock(order, {{kvtest::kTagMake, kvtest::kTiffAscii, 4, {'K', 'v', '!', 0}},
                                             {kvtest::kTagOrientation, type, count, std::move(value)}});
        };
        // The SHORT written into the last two bytes of its field, where no reader looks.
        ExifBytes wrongHalf = {0, 0};
        Append(wrongHalf, order.U16(6));
        const struct {
            const char* name;
            ExifBytes block;
            int code;
        } cases[] = {
            {"code 0", make(kvtest::kTiffShort, 1, order.ShortValue(0)), 1},
            {"code 9", make(kvtest::kTiffShort, 1, order.ShortValue(9)), 1},
            {"code 65535", make(kvtest::kTiffShort, 1, order.ShortValue(0xFFFF)), 1},
            {"a LONG", make(kvtest::kTiffLong, 1, order.U32(6)), 1},
            {"a count of 2", make(kvtest::kTiffShort, 2, order.ShortValue(6)), 1},
            {"a count of 0", make(kvtest::kTiffShort, 0, order.ShortValue(6)), 1},
            {"the value in the wrong half", make(kvtest::kTiffShort, 1, wrongHalf), 1},
            {"a well-formed 7", make(kvtest::kTiffShort, 1, order.ShortValue(7)), 7},
            {"the first of two tags",
             kvtest::TiffBlock(order,
                               {{kvtest::kTagOrientation, kvtest::kTiffShort, 1, order.ShortValue(6)},
                                {kvtest::kTagOrientation, kvtest::kTiffShort, 1, order.ShortValue(3)}}),
             6},
            {"after many other tags",
             kvtest::TiffBlock(order,
                               {{0x0100, kvtest::kTiffLong, 1, order.U32(4000)},
                                {0x0101, kvtest::kTiffLong, 1, order.U32(3000)},
                                {0x0102, kvtest::kTiffShort, 3,
                                 [&] {
                                     ExifBytes bits = order.U16(8);
                                     Append(bits, order.U16(8));
                                     Append(bits, order.U16(8));
                                     return bits;
                                 }()},
                                {kvtest::kTagOrientation, kvtest::kTiffShort, 1, order.ShortValue(8)}}),
             8},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ReadExif(c.block), c.code) << (big ? "MM " : "II ") << c.name;
    }
}

TEST(OrientationReader, ABlockCutShortGivesTheCodeOnlyWhenTheTagsEntryIsWhole) {
    for (bool big : {false, true}) {
        const ExifBytes block = kvtest::CameraExif(6, big);
        // Exif\0\0, the TIFF header, the entry count and two entries, Make and Orientation.
        const std::size_t entryEnd = kvtest::kExifPrefix.size() + 8 + 2 + 2 * 12;
        for (std::size_t length = 0; length <= block.size(); ++length)
            EXPECT_EQ(ReadExif(ExifBytes(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length))),
                      length >= entryEnd ? 6 : 1)
                << (big ? "MM" : "II") << " cut to " << length;
    }
}

TEST(OrientationReader, HostileOffsetsAndHeadersEndInThePictureAsStored) {
    for (bool big : {false, true}) {
        const TiffOrder order(big);
        const ExifBytes block = kvtest::CameraTiff(6, big);
        // The offsets of the fields: the first directory's offset, its entry count, the next directory's
        // offset after the four entries, and the EXIF sub-directory's pointer (the fourth entry's value).
        constexpr std::size_t kDirectory = 4, kCount = 8, kNext = 8 + 2 + 4 * 12,
                              kSubPointer = 8 + 2 + 3 * 12 + 8;
        const struct {
            const char* name;
            ExifBytes block;
            int code;
        } cases[] = {
            {"the directory at 0xFFFFFFFF", Patched(block, kDirectory, order.U32(0xFFFFFFFF)), 1},
            {"the directory at 0xFFFFFFFE", Patched(block, kDirectory, order.U32(0xFFFFFFFE)), 1},
            {"the directory on the last byte",
             Patched(block, kDirectory, order.U32(static_cast<std::uint32_t>(block.size() - 1))), 1},
            {"the directory in the header", Patched(block, kDirectory, order.U32(4)), 1},
            {"the directory at 0", Patched(block, kDirectory, order.U32(0)), 1},
            {"65535 entries announced", Patched(block, kCount, order.U16(0xFFFF)), 6},
            {"no entries", Patched(block, kCount, order.U16(0)), 1},
            {"one entry, before the tag", Patched(block, kCount, order.U16(1)), 1},
            {"the next directory is this one", Patched(block, kNext, order.U32(8)), 6},
            {"the sub-directory is the first", Patched(block, kSubPointer, order.U32(8)), 6},
            {"the sub-directory beyond the end", Patched(block, kSubPointer, order.U32(0xFFFFFFF0)), 6},
            {"byte order IM", Patched(block, 0, {'I', 'M'}), 1},
            {"byte order mm", Patched(block, 0, {'m', 'm'}), 1},
            {"magic 43", Patched(block, 2, order.U16(43)), 1},
            {"the other byte order's magic", Patched(block, 2, TiffOrder(!big).U16(42)), 1},
        };
        for (const auto& c : cases)
            EXPECT_EQ(ReadExif(c.block), c.code) << (big ? "MM " : "II ") << c.name;
    }
    EXPECT_EQ(ReadExif({}), 1);
    EXPECT_EQ(ReadExif(kvtest::kExifPrefix), 1);
    EXPECT_EQ(ReadExif({'I', 'I', 42, 0, 8, 0, 0}), 1) << "a header cut short";
    EXPECT_EQ(CHostOrientation::OfFile(nullptr, 100), 1);
}

// The file gives the code whole and, cut anywhere, the code or the picture as stored.
void ExpectCodeWholeAndAsStoredOrCodeCut(const ExifBytes& file, int code, const std::string& what) {
    EXPECT_EQ(ReadFile(file), code) << what;
    for (std::size_t length = 0; length < file.size(); ++length) {
        const int cut = ReadFile(ExifBytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_TRUE(cut == 1 || cut == code) << what << " cut to " << length;
    }
}

// A JPEG marker segment: the marker, the length (counting itself) and the contents.
ExifBytes Segment(std::uint8_t marker, const ExifBytes& contents) {
    const std::size_t length = contents.size() + 2;
    ExifBytes bytes{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    Append(bytes, contents);
    return bytes;
}

ExifBytes JpegOf(const std::vector<ExifBytes>& parts) {
    ExifBytes bytes{0xFF, 0xD8};
    for (const ExifBytes& part : parts)
        Append(bytes, part);
    return bytes;
}

constexpr std::uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kScan = 0xDA, kQuantTables = 0xDB;

TEST(OrientationReader, AJpegsCodeIsItsFirstExifBlockBeforeTheScan) {
    const ExifBytes jfif{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    const ExifBytes xmp{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'x', 0, '<', 'x', '/', '>'};
    ExifBytes damaged = kvtest::kExifPrefix;
    Append(damaged, {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0});
    ExifBytes hugeLength{0xFF, kApp1, 0xFF, 0xFF};
    Append(hugeLength, kvtest::CameraExif(6, false));
    const struct {
        const char* name;
        ExifBytes file;
        int code;
    } cases[] = {
        {"EXIF first", JpegOf({Segment(kApp1, kvtest::CameraExif(6, false))}), 6},
        {"EXIF after JFIF and XMP",
         JpegOf({Segment(kApp0, jfif), Segment(kApp1, xmp), Segment(kApp1, kvtest::CameraExif(8, true))}), 8},
        {"fill bytes before the marker",
         JpegOf({{0xFF, 0xFF, 0xFF}, Segment(kApp1, kvtest::CameraExif(3, true))}), 3},
        {"a restart marker before it", JpegOf({{0xFF, 0xD0}, Segment(kApp1, kvtest::CameraExif(5, false))}),
         5},
        {"after the tables",
         JpegOf({Segment(kQuantTables, ExifBytes(65, 1)), Segment(kApp1, kvtest::CameraExif(7, true))}), 7},
        {"the first of two",
         JpegOf({Segment(kApp1, kvtest::CameraExif(6, false)), Segment(kApp1, kvtest::CameraExif(3, false))}),
         6},
        {"a damaged first block",
         JpegOf({Segment(kApp1, damaged), Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"after the scan begins",
         JpegOf({Segment(kScan, ExifBytes(10, 0)), Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"after the end", JpegOf({{0xFF, 0xD9}, Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"a length past the end", JpegOf({hugeLength}), 1},
        {"a length of 1", JpegOf({{0xFF, kApp0, 0, 1}, Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"no marker where one belongs", JpegOf({{0x00}, Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"only fill bytes", JpegOf({{0xFF, 0xFF}}), 1},
        {"a second start of file", JpegOf({{0xFF, 0xD8}, Segment(kApp1, kvtest::CameraExif(6, false))}), 1},
        {"an EXIF block without a file", kvtest::CameraExif(6, false), 1},
    };
    for (const auto& c : cases)
        ExpectCodeWholeAndAsStoredOrCodeCut(c.file, c.code, c.name);
}

// A PNG chunk with its check worked out by zlib.
ExifBytes Chunk(const char* type, const ExifBytes& data) {
    const TiffOrder big(true);
    ExifBytes chunk = big.U32(static_cast<std::uint32_t>(data.size()));
    ExifBytes checked(type, type + 4);
    Append(checked, data);
    Append(chunk, checked);
    Append(chunk,
           big.U32(static_cast<std::uint32_t>(crc32(0, checked.data(), static_cast<uInt>(checked.size())))));
    return chunk;
}

ExifBytes PngOf(const std::vector<ExifBytes>& chunks) {
    ExifBytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Append(bytes, Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    for (const ExifBytes& chunk : chunks)
        Append(bytes, chunk);
    return bytes;
}

TEST(OrientationReader, APngsCodeIsItsEXifChunkWhoseCheckHolds) {
    const ExifBytes data = Chunk("IDAT", {0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 2, 0, 1});
    const ExifBytes end = Chunk("IEND", {});
    ExifBytes badCheck = Chunk("eXIf", kvtest::CameraTiff(6, true));
    badCheck.back() ^= 1;
    ExifBytes hugeChunk = TiffOrder(true).U32(0x80000000u);
    Append(hugeChunk, {'t', 'E', 'X', 't'});
    const struct {
        const char* name;
        ExifBytes file;
        int code;
    } cases[] = {
        {"before the data", PngOf({Chunk("eXIf", kvtest::CameraTiff(6, true)), data, end}), 6},
        {"after the data", PngOf({data, Chunk("eXIf", kvtest::CameraTiff(8, false)), end}), 8},
        {"with Exif\\0\\0 before it", PngOf({Chunk("eXIf", kvtest::CameraExif(5, false)), data, end}), 5},
        {"a check that fails", PngOf({badCheck, data, end}), 1},
        {"after the end", PngOf({data, end, Chunk("eXIf", kvtest::CameraTiff(6, true))}), 1},
        {"after a chunk too long to be", PngOf({hugeChunk, Chunk("eXIf", kvtest::CameraTiff(6, true))}), 1},
        {"none", PngOf({data, end}), 1},
    };
    for (const auto& c : cases)
        ExpectCodeWholeAndAsStoredOrCodeCut(c.file, c.code, c.name);
}

TEST(OrientationReader, AnUprightPictureHasEveryStoredPixelWhereTheCodesDefinitionShowsIt) {
    const struct {
        LONG width, height, channels, bits;
    } shapes[] = {
        // Every pixel size the host serves, and one it does not (five channels).
        {5, 3, 3, 8},
        {5, 3, 1, 8},
        {4, 7, 4, 8},
        {5, 3, 3, 16},
        {5, 3, 1, 16},
        {3, 5, 4, 16},
        {3, 4, 5, 8},
        // Rows and columns of one pixel, one pixel, and sides that are not whole blocks of the copy.
        {1, 6, 3, 8},
        {6, 1, 3, 8},
        {1, 1, 3, 8},
        {70, 37, 3, 8}};
    for (const auto& shape : shapes)
        for (int code = 1; code <= 8; ++code) {
            const CHostPicture stored =
                shape.bits == 16 ? CHostPicture::Pattern16(shape.width, shape.height, shape.channels)
                                 : CHostPicture::Pattern(shape.width, shape.height, shape.channels);
            const CHostPicture upright = CHostOrientation::Upright(stored, code);
            const std::string what = std::to_string(shape.width) + "x" + std::to_string(shape.height) + "x" +
                                     std::to_string(shape.channels) + "@" + std::to_string(shape.bits) +
                                     " code " + std::to_string(code);
            const bool sideways = kvtest::ExifTurnsSideways(code);
            ASSERT_EQ(upright.width, sideways ? shape.height : shape.width) << what;
            ASSERT_EQ(upright.height, sideways ? shape.width : shape.height) << what;
            EXPECT_EQ(upright.channels, shape.channels) << what;
            EXPECT_EQ(upright.bits, shape.bits) << what;
            ASSERT_EQ(upright.samples.size(), stored.samples.size()) << what;
            for (LONG y = 0; y < shape.height; ++y)
                for (LONG x = 0; x < shape.width; ++x) {
                    const kvtest::ExifPoint shown =
                        kvtest::ExifShownAt(code, {x, y}, shape.width, shape.height);
                    for (LONG c = 0; c < shape.channels; ++c)
                        ASSERT_EQ(upright.Sample(shown.x, shown.y, c), stored.Sample(x, y, c))
                            << what << " stored (" << x << ", " << y << ") channel " << c;
                }
        }
}

TEST(OrientationReader, CodesOutsideOneToEightLeaveThePictureAsStored) {
    const CHostPicture stored = CHostPicture::Pattern(4, 3, 3);
    for (int code : {-1, 0, 1, 9, 274}) {
        const CHostPicture same = CHostOrientation::Upright(stored, code);
        EXPECT_EQ(same.width, 4) << code;
        EXPECT_EQ(same.samples, stored.samples) << code;
    }
    EXPECT_FALSE(CHostOrientation::ExchangesSides(4));
    EXPECT_TRUE(CHostOrientation::ExchangesSides(5));
    EXPECT_TRUE(CHostOrientation::ExchangesSides(8));
    EXPECT_FALSE(CHostOrientation::ExchangesSides(9));
}

} // namespace
