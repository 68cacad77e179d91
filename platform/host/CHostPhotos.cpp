#include "CHostPhotos.h"

#include "CHostOrientation.h"

#include "platform/zizoraz/IproImageFile.h"
#include "platform/zizoraz/IproJpegCodec.h"
#include "platform/zizoraz/IproPngCodec.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<BYTE> Encode(const IproPixels& pixels, int quality) {
    std::vector<BYTE> bytes;
    if (!IproJpegCodec::Encode(pixels, quality, bytes))
        bytes.clear();
    return bytes;
}

std::uint32_t Opaque(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

// Closes a file on every path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            close(fd);
    }
};

// The whole of a user's photo file, or why it cannot be had: the system's own reason when it cannot be
// opened or read.
bool ReadPhotoFile(const std::string& path, std::vector<BYTE>& bytes, std::string& error) {
    const auto cannot = [&](const std::string& reason) {
        error = "cannot be read (" + reason + ")";
        return false;
    };
    const Descriptor opened{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    const int file = opened.fd;
    if (file < 0)
        return cannot(std::strerror(errno));
    struct stat status {};
    if (fstat(file, &status) != 0)
        return cannot(std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return cannot("it is a folder");
    if (!S_ISREG(status.st_mode))
        return cannot("it is not a file");
    const std::uintmax_t size = static_cast<std::uintmax_t>(status.st_size);
    if (size == 0) {
        error = "is empty";
        return false;
    }
    if (size > IproImageFile::kMaxFileBytes) {
        error = "is larger than the " + std::to_string(IproImageFile::kMaxFileBytes >> 20) +
                " MB a picture may have";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(file, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot(std::strerror(errno));
        if (got == 0)
            return cannot("it became shorter while it was read");
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// What the user is told of a photo its decoder refused.
std::string Refusal(const IproDecodeReport& report, const char* format) {
    const std::string size =
        std::to_string(report.declaredWidth) + " x " + std::to_string(report.declaredHeight);
    switch (report.fault) {
    case IproDecodeFault::kTooLarge:
        if (report.declaredWidth > IproLimits::kMaxFileSide ||
            report.declaredHeight > IproLimits::kMaxFileSide)
            return "is too large (" + size + "; at most " + std::to_string(IproLimits::kMaxFileSide) +
                   " pixels a side)";
        return "is too large (" + size + "; at most " +
               std::to_string(IproLimits::MaxFilePixels() / IproLimits::kPixelsPerMegapixel) + " megapixels)";
    case IproDecodeFault::kScansTooLarge:
        return "is too large (" + size + ", coded in several scans: its decoding would need more than " +
               std::to_string(IproJpegCodec::kMaxScanBufferBytes >> 20) + " MB)";
    case IproDecodeFault::kNoMemory:
        return "cannot be decoded (" + size + "): memory ran short";
    default:
        return std::string("is a damaged ") + format + " picture";
    }
}

} // namespace

std::vector<BYTE> CHostPhotos::SolidJpeg(LONG width, LONG height, const std::array<BYTE, 3>& rgb,
                                         int quality) {
    IproPixels pixels;
    if (!IproLimits::MakePixels(width, height, pixels))
        return {};
    std::fill(pixels.argb.begin(), pixels.argb.end(), Opaque(rgb[0], rgb[1], rgb[2]));
    return Encode(pixels, quality);
}

std::vector<BYTE> CHostPhotos::SceneJpeg(LONG width, LONG height, int quality) {
    IproPixels pixels;
    if (!IproLimits::MakePixels(width, height, pixels))
        return {};
    for (LONG y = 0; y < height; ++y) {
        for (LONG x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            // Sky to ground, a sun, and a fence of single-pixel pickets in the lower third.
            const double sun = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.25) * (v - 0.25)) * 60);
            const bool picket = v > 0.66 && v < 0.8 && x % 2 == 0;
            const double red = picket ? 230 : 60 + 150 * v + 90 * sun;
            const double green = picket ? 220 : 110 + 80 * v * (1 - u) + 80 * sun;
            const double blue = picket ? 200 : 220 - 170 * v;
            const auto level = [](double value) {
                return static_cast<std::uint32_t>(std::clamp(value, 0.0, 255.0));
            };
            pixels.At(x, y) = Opaque(level(red), level(green), level(blue));
        }
    }
    return Encode(pixels, quality);
}

CHostItemRecord CHostPhotos::JpegItem(KvwItemId id, const std::string& path, std::vector<BYTE> jpeg) {
    CHostItemRecord item;
    item.id = id;
    item.data.path = path;
    LONG width = 0, height = 0;
    UprightSize(jpeg, width, height);
    item.source.width = static_cast<DWORD>(width);
    item.source.height = static_cast<DWORD>(height);
    item.SetSizeRecords(static_cast<DWORD>(width), static_cast<DWORD>(height));
    item.fullFile = std::make_shared<const std::vector<BYTE>>(std::move(jpeg));
    item.fullHeld = true;
    return item;
}

bool CHostPhotos::FileItem(KvwItemId id, const std::string& path, CHostItemRecord& item, std::string& error) {
    std::vector<BYTE> bytes;
    if (!ReadPhotoFile(path, bytes, error))
        return false;
    const IproImageFile::Format format = IproImageFile::FormatOf(bytes.data(), bytes.size());
    if (format == IproImageFile::Format::kNone) {
        error = "is neither a JPEG nor a PNG picture";
        return false;
    }
    // Decoded whole once, at the smallest size, so that a damaged file is refused now, not printed as a gap
    // later.
    IproPixels pixels;
    IproDecodeReport report;
    if (!IproImageFile::Decode(bytes.data(), bytes.size(), 1, 1, pixels, report)) {
        error = Refusal(report, format == IproImageFile::Format::kJpeg ? "JPEG" : "PNG");
        return false;
    }
    item = JpegItem(id, path, std::move(bytes));
    return true;
}

std::shared_ptr<const CHostPicture>
CHostPhotos::QuadrantPicture(LONG width, LONG height, const std::array<std::uint32_t, 4>& colours) {
    auto picture = std::make_shared<CHostPicture>();
    if (width <= 0 || height <= 0)
        return picture;
    picture->width = width;
    picture->height = height;
    picture->channels = 3;
    picture->samples.reserve(static_cast<std::size_t>(width) * height * 3);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const std::uint32_t rgb = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
            for (int shift : {16, 8, 0})
                picture->samples.push_back(static_cast<BYTE>(rgb >> shift));
        }
    return picture;
}

CHostItemRecord CHostPhotos::QuadrantItem(KvwItemId id, std::shared_ptr<const CHostPicture> picture) {
    CHostItemRecord item;
    item.id = id;
    if (!picture)
        return item;
    item.source.width = static_cast<DWORD>(picture->width);
    item.source.height = static_cast<DWORD>(picture->height);
    item.SetSizeRecords(item.source.width, item.source.height);
    item.previewPicture = picture;
    item.previewHeld = true;
    item.fullPicture = std::move(picture);
    item.fullHeld = true;
    return item;
}

std::vector<std::string> CHostPhotos::AwkwardPaths() {
    return {"/photos/2026/O'Brien \"at the pier\".jpg", "/photos/2026/Tom & Jerry $5.jpg",
            "/photos/card-a/IMG_0001.jpg", "/photos/card-b/IMG_0001.jpg"};
}

bool CHostPhotos::UprightSize(const std::vector<BYTE>& file, LONG& width, LONG& height) {
    const bool png = IproPngCodec::HasSignature(file.data(), file.size());
    if (!(png ? IproPngCodec::ReadSize(file.data(), file.size(), width, height)
              : IproJpegCodec::ReadSize(file.data(), file.size(), width, height)))
        return false;
    if (CHostOrientation::ExchangesSides(CHostOrientation::OfFile(file.data(), file.size())))
        std::swap(width, height);
    return true;
}

std::shared_ptr<const CHostPicture> CHostPhotos::Decode(const std::vector<BYTE>& file,
                                                        const CKvwSizeRecord* wanted) {
    const auto side = [](DWORD value) {
        return static_cast<LONG>(std::min<DWORD>(value, std::numeric_limits<LONG>::max()));
    };
    const CHostOrientation::Code orientation = CHostOrientation::OfFile(file.data(), file.size());
    // The decoder reduces the stored picture, whose sides a sideways photo has the other way round.
    LONG across = wanted ? side(wanted->width) : 0, down = wanted ? side(wanted->height) : 0;
    if (CHostOrientation::ExchangesSides(orientation))
        std::swap(across, down);
    IproPixels pixels;
    IproDecodeReport report;
    if (!IproImageFile::Decode(file.data(), file.size(), across, down, pixels, report))
        return nullptr;
    return std::make_shared<const CHostPicture>(
        CHostOrientation::Upright(CHostPicture::FromPixels(pixels, 3), orientation));
}
