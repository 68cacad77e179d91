#include "DngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace kvtest {

namespace {

enum Type : std::uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSRational = 10
};
constexpr std::int32_t kDenominator = 10000;
// CameraCalibration's entries are near 1: a hundred million still fits a signed 32-bit numerator.
constexpr std::int32_t kFineDenominator = 100000000;
constexpr std::uint16_t kPhotometricCfa = 32803;
constexpr std::uint16_t kPhotometricLinearRaw = 34892;
constexpr std::uint16_t kExifIfdTag = 34665;
constexpr std::uint16_t kGpsIfdTag = 34853;
constexpr std::uint16_t kSubIfdsTag = 330;
constexpr std::uint16_t kStripOffsetsTag = 273;
constexpr std::uint16_t kStripByteCountsTag = 279;
constexpr std::uint16_t kIsoTag = 34855;
constexpr std::uint16_t kCompressionJpeg = 7;
// The first directory follows the file's 8-byte header.
constexpr std::uint8_t kFirstDirectory = 8;
constexpr std::uint16_t kPhotometricYCbCr = 6;
// NewSubFileType of a reduced-size version of the picture.
constexpr std::uint32_t kPreviewSubFile = 1;
// The preview: a few pixels of the picture's brightness, as cameras keep a small JPEG of what they took.
constexpr std::uint32_t kPreviewWidth = 32, kPreviewHeight = 24;
constexpr int kPreviewQuality = 80;
// Where the picture was taken: 48 deg 51' 24.12" N, 2 deg 21' 7.99" E, 35.5 m above sea level.
constexpr double kLatitude[3] = {48, 51, 24.12};
constexpr double kLongitude[3] = {2, 21, 7.99};
constexpr double kAltitudeMetres = 35.5;
// A maker note is the camera maker's own bytes, which only the maker's software reads.
constexpr std::uint8_t kMakerNote[] = {'K',  'V',  'M',  'N',  0,    1,    0,    0,
                                       0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
constexpr const char* kXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
constexpr std::uint16_t kCompressionNone = 1;
constexpr std::uint16_t kCompressionDeflate = 8;
constexpr std::uint16_t kCompressionLossyJpeg = 34892;

struct Entry {
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes; // the values, little-endian
};

using Directory = std::map<std::uint16_t, Entry>;

class Bytes {
public:
    void U16(std::uint16_t v) { Push(v, 2); }
    void U32(std::uint32_t v) { Push(v, 4); }
    void Push(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t> data;
};

Entry Shorts(std::initializer_list<std::uint16_t> values) {
    Bytes b;
    for (auto v : values)
        b.U16(v);
    return {kShort, static_cast<std::uint32_t>(values.size()), b.data};
}

Entry Longs(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (auto v : values)
        b.U32(v);
    return {kLong, static_cast<std::uint32_t>(values.size()), b.data};
}

Entry ByteValues(const std::vector<std::uint8_t>& values) {
    return {kByte, static_cast<std::uint32_t>(values.size()), values};
}

Entry Text(const std::string& text) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    return {kAscii, static_cast<std::uint32_t>(b.size()), b};
}

Entry Rationals(const std::vector<double>& values, bool signedValues,
                std::int32_t denominator = kDenominator) {
    Bytes b;
    for (double v : values) {
        b.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * denominator))));
        b.U32(static_cast<std::uint32_t>(denominator));
    }
    return {signedValues ? kSRational : kRational, static_cast<std::uint32_t>(values.size()), b.data};
}

// One directory at `at`, its larger values placed from `values` on; returns the end of those values.
std::size_t PlaceDirectory(const Directory& entries, std::size_t at, std::vector<std::uint8_t>* file,
                           std::size_t values) {
    Bytes dir;
    dir.U16(static_cast<std::uint16_t>(entries.size()));
    std::vector<std::uint8_t> extra;
    for (const auto& [tag, e] : entries) {
        dir.U16(tag);
        dir.U16(e.type);
        dir.U32(e.count);
        if (e.bytes.size() <= 4) {
            std::vector<std::uint8_t> inline4 = e.bytes;
            inline4.resize(4, 0);
            dir.data.insert(dir.data.end(), inline4.begin(), inline4.end());
        } else {
            dir.U32(static_cast<std::uint32_t>(values + extra.size()));
            extra.insert(extra.end(), e.bytes.begin(), e.bytes.end());
            if (extra.size() % 2)
                extra.push_back(0);
        }
    }
    dir.U32(0);
    std::copy(dir.data.begin(), dir.data.end(), file->begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(extra.begin(), extra.end(), file->begin() + static_cast<std::ptrdiff_t>(values));
    return values + extra.size();
}

std::size_t DirectoryBytes(std::size_t count) {
    return 2 + 12 * count + 4;
}

std::size_t ValueBytes(const Directory& entries) {
    std::size_t n = 0;
    for (const auto& [tag, e] : entries)
        if (e.bytes.size() > 4)
            n += e.bytes.size() + e.bytes.size() % 2;
    return n;
}

std::vector<std::uint8_t> LittleEndian16(const DngContent& content) {
    std::vector<std::uint8_t> bytes(std::size_t{content.width} * content.height * content.channels * 2, 0);
    for (std::size_t i = 0; i < content.samples.size() && 2 * i + 1 < bytes.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(content.samples[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(content.samples[i] >> 8);
    }
    return bytes;
}

std::vector<std::uint8_t> Deflated(const std::vector<std::uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) !=
        Z_OK)
        throw std::runtime_error("zlib cannot deflate the samples");
    out.resize(size);
    return out;
}

// A baseline JPEG of `components` (1 or 3) 8-bit samples a pixel, each made by sample(row, index in row).
template <class Sample>
std::vector<std::uint8_t> Jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t components,
                               int quality, const Sample& sample) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = static_cast<int>(components);
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * components);
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = sample(info.next_scanline, i);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> LossyJpeg(const DngContent& content) {
    const std::size_t rowSamples = std::size_t{content.width} * content.channels;
    return Jpeg(content.width, content.height, content.channels, content.jpegQuality,
                [&](std::size_t y, std::size_t i) {
                    const std::size_t at = y * rowSamples + i;
                    return static_cast<JSAMPLE>(
                        std::min<std::uint16_t>(at < content.samples.size() ? content.samples[at] : 0, 255));
                });
}

// The preview: the picture's samples taken at a few places, scaled from the white level to 8 bits, as grey.
std::vector<std::uint8_t> PreviewJpeg(const DngContent& content) {
    const double white = std::max<std::uint32_t>(content.white, 1);
    return Jpeg(kPreviewWidth, kPreviewHeight, 3, kPreviewQuality, [&](std::size_t y, std::size_t i) {
        const std::size_t x = i / 3;
        const std::size_t at =
            (y * content.height / kPreviewHeight * content.width + x * content.width / kPreviewWidth) *
            content.channels;
        const double v = at < content.samples.size() ? content.samples[at] / white : 0.0;
        return static_cast<JSAMPLE>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    });
}

std::vector<std::uint8_t> ImageData(const DngContent& content) {
    switch (content.coding) {
    case DngCoding::kDeflate:
        return Deflated(LittleEndian16(content));
    case DngCoding::kLossyJpeg:
        return LossyJpeg(content);
    default:
        return LittleEndian16(content);
    }
}

} // namespace

DngFile WriteDng(const DngContent& content) {
    const bool mosaic = content.channels == 1;
    const std::vector<std::uint8_t> data = ImageData(content);
    const auto dataBytes = static_cast<std::uint32_t>(data.size());
    const std::uint16_t bits = content.coding == DngCoding::kLossyJpeg ? 8 : 16;
    const std::uint16_t compression = content.coding == DngCoding::kDeflate     ? kCompressionDeflate
                                      : content.coding == DngCoding::kLossyJpeg ? kCompressionLossyJpeg
                                                                                : kCompressionNone;
    Directory main;
    main[254] = Longs({0});
    main[256] = Longs({content.width});
    main[257] = Longs({content.height});
    main[258] = mosaic ? Shorts({bits}) : Shorts({bits, bits, bits});
    main[259] = Shorts({compression});
    main[262] = Shorts({mosaic ? kPhotometricCfa : kPhotometricLinearRaw});
    main[271] = Text(content.make);
    main[272] = Text(content.model);
    main[kStripOffsetsTag] = Longs({0}); // placed below
    main[274] = Shorts({content.orientation});
    main[277] = Shorts({static_cast<std::uint16_t>(content.channels)});
    main[278] = Longs({content.height});
    main[kStripByteCountsTag] = Longs({dataBytes});
    main[284] = Shorts({1});
    if (mosaic) {
        const auto side = static_cast<std::uint16_t>(std::lround(std::sqrt(double(content.pattern.size()))));
        main[33421] = Shorts({side, side});
        std::vector<std::uint8_t> cells;
        for (char c : content.pattern)
            cells.push_back(static_cast<std::uint8_t>(c == 'R' ? 0 : c == 'G' ? 1 : 2));
        main[33422] = ByteValues(cells);
        main[50710] = ByteValues({0, 1, 2});
        main[50711] = Shorts({1});
    }
    main[33434] = Rationals({content.exposureTime}, false);
    main[33437] = Rationals({content.fNumber}, false);
    main[kExifIfdTag] = Longs({0}); // placed below
    main[50706] = ByteValues({1, 4, 0, 0});
    main[50707] = ByteValues({1, 1, 0, 0});
    main[50708] = Text(content.make + " " + content.model);
    main[50714] = Longs({content.black});
    main[50717] = Longs({content.white});
    static constexpr std::uint16_t kColorMatrixTags[2] = {50721, 50722};
    static constexpr std::uint16_t kIlluminantTags[2] = {50778, 50779};
    static constexpr std::uint16_t kForwardMatrixTags[2] = {50964, 50965};
    static constexpr std::uint16_t kCameraCalibrationTags[2] = {50723, 50724};
    for (std::size_t i = 0; i < content.calibrations.size() && i < 2; ++i) {
        const DngCalibration& c = content.calibrations[i];
        main[kColorMatrixTags[i]] =
            Rationals(std::vector<double>(c.colorMatrix.begin(), c.colorMatrix.end()), true);
        main[kIlluminantTags[i]] = Shorts({c.illuminant});
        if (c.hasForwardMatrix)
            main[kForwardMatrixTags[i]] =
                Rationals(std::vector<double>(c.forwardMatrix.begin(), c.forwardMatrix.end()), true);
        if (c.cameraCalibration)
            main[kCameraCalibrationTags[i]] =
                Rationals(std::vector<double>(c.cameraCalibration->begin(), c.cameraCalibration->end()), true,
                          kFineDenominator);
    }
    if (content.baselineExposure)
        main[50730] = Rationals({*content.baselineExposure}, true);
    if (content.hasAsShotNeutral)
        main[50728] =
            Rationals({content.asShotNeutral[0], content.asShotNeutral[1], content.asShotNeutral[2]}, false);
    main[306] = Text(content.dateTimeOriginal);
    main[700] = ByteValues(std::vector<std::uint8_t>(kXmp, kXmp + std::strlen(kXmp)));
    main[kGpsIfdTag] = Longs({0});  // placed below
    main[kSubIfdsTag] = Longs({0}); // placed below

    Directory exif;
    exif[kIsoTag] = Shorts({content.iso});
    exif[36867] = Text(content.dateTimeOriginal);
    exif[36881] = Text(content.offsetTimeOriginal);
    exif[37500] = {kUndefined, sizeof kMakerNote, {std::begin(kMakerNote), std::end(kMakerNote)}};
    exif[37521] = Text(content.subSecTimeOriginal);

    Directory gps;
    gps[0] = ByteValues({2, 3, 0, 0});
    gps[1] = Text("N");
    gps[2] = Rationals({kLatitude[0], kLatitude[1], kLatitude[2]}, false);
    gps[3] = Text("E");
    gps[4] = Rationals({kLongitude[0], kLongitude[1], kLongitude[2]}, false);
    gps[5] = ByteValues({0});
    gps[6] = Rationals({kAltitudeMetres}, false);

    const std::vector<std::uint8_t> jpeg = PreviewJpeg(content);
    Directory preview;
    preview[254] = Longs({kPreviewSubFile});
    preview[256] = Longs({kPreviewWidth});
    preview[257] = Longs({kPreviewHeight});
    preview[258] = Shorts({8, 8, 8});
    preview[259] = Shorts({kCompressionJpeg});
    preview[262] = Shorts({kPhotometricYCbCr});
    preview[kStripOffsetsTag] = Longs({0}); // placed below
    preview[277] = Shorts({3});
    preview[278] = Longs({kPreviewHeight});
    preview[kStripByteCountsTag] = Longs({static_cast<std::uint32_t>(jpeg.size())});
    preview[284] = Shorts({1});

    // Each directory followed by its values, one after another; then the preview and the image data. The
    // places filled in below are values that fit in their entries, so the sizes stay as they are.
    Directory* const directories[] = {&main, &exif, &gps, &preview};
    std::size_t places[std::size(directories)];
    std::size_t next = kFirstDirectory;
    for (std::size_t i = 0; i < std::size(directories); ++i) {
        places[i] = next;
        next += DirectoryBytes(directories[i]->size()) + ValueBytes(*directories[i]);
    }
    const std::size_t previewAt = next;
    const std::size_t dataAt = previewAt + jpeg.size() + jpeg.size() % 2;
    main[kStripOffsetsTag] = Longs({static_cast<std::uint32_t>(dataAt)});
    main[kExifIfdTag] = Longs({static_cast<std::uint32_t>(places[1])});
    main[kGpsIfdTag] = Longs({static_cast<std::uint32_t>(places[2])});
    main[kSubIfdsTag] = Longs({static_cast<std::uint32_t>(places[3])});
    preview[kStripOffsetsTag] = Longs({static_cast<std::uint32_t>(previewAt)});

    DngFile out;
    out.bytes.assign(dataAt, 0);
    std::copy(jpeg.begin(), jpeg.end(), out.bytes.begin() + static_cast<std::ptrdiff_t>(previewAt));
    out.bytes.insert(out.bytes.end(), data.begin(), data.end());
    const std::uint8_t header[8] = {'I', 'I', 42, 0, kFirstDirectory, 0, 0, 0};
    std::copy(header, header + 8, out.bytes.begin());
    for (std::size_t i = 0; i < std::size(directories); ++i)
        PlaceDirectory(*directories[i], places[i], &out.bytes,
                       places[i] + DirectoryBytes(directories[i]->size()));
    out.imageDataOffset = dataAt;
    return out;
}

} // namespace kvtest
