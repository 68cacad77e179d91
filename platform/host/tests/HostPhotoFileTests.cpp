// Users' photo files as the host serves them to the modules: transparent parts on paper white, a phone's
// full-size photo taken and decoded no larger than asked, and files that cannot be taken named with their
// true cause. The photos are written by libpng and libjpeg; the colours expected are worked out here.
#include "HostFixture.h"

#include "platform/host/CHostImage.h"
#include "platform/host/CHostPhotos.h"
#include "testing/PhotoFiles.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using HostPhotoFiles = HostTest;
using kvtest::PngKind;
using Colour = std::array<int, 3>;

// The colour of an item's image at a point.
Colour ColourAt(IKvwImage& image, LONG x, LONG y) {
    PravonPixel pixel;
    if (PravonErrorPtr(image.GetDataSource()->GetPixel(x, y, &pixel)))
        return {-1, -1, -1};
    return {static_cast<int>(pixel.sample[0]), static_cast<int>(pixel.sample[1]),
            static_cast<int>(pixel.sample[2])};
}

void ExpectColour(const Colour& got, const Colour& expected, int tolerance, const std::string& what) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], tolerance) << what << " channel " << c;
}

TEST_F(HostPhotoFiles, TransparentPartsOfAPngPhotoAreServedOnPaperWhite) {
    const struct {
        const char* name;
        PngKind kind;
        bool interlaced;
    } files[] = {
        {"RGBA.png", PngKind::kRgba8, false},
        {"RGBA 16-bit interlaced.png", PngKind::kRgba16, true},
        {"grey and alpha.png", PngKind::kGreyAlpha8, false},
        {"palette with tRNS.png", PngKind::kPalette, true},
    };
    const CKvwSizeRecord smaller{100, 75};
    KvwItemId id = 50;
    for (const auto& f : files) {
        const bool grey = f.kind == PngKind::kGreyAlpha8;
        const kvtest::RgbaPicture picture = kvtest::TransparentQuarters(200, 150, grey);
        const std::string path = m_temp.Write(f.name, kvtest::WritePngPhoto(picture, f.kind, f.interlaced));
        CHostItemRecord item;
        std::string error;
        ASSERT_TRUE(CHostPhotos::FileItem(++id, path, item, error)) << f.name << ": " << error;
        m_host->AddItem(item);
        for (const CKvwSizeRecord* wanted : {static_cast<const CKvwSizeRecord*>(nullptr), &smaller}) {
            IKvwImage* image = nullptr;
            ASSERT_EQ(m_host->Items().GetFullImage(KvwItemIdLow(id), 0, &image, 0, wanted), kKvwOk) << f.name;
            const LONG width = image->GetWidth(), height = image->GetHeight();
            EXPECT_EQ(width, wanted ? 100 : 200) << f.name;
            for (int q = 0; q < 4; ++q) {
                const LONG x = width * (q % 2 ? 3 : 1) / 4, y = height * (q / 2 ? 3 : 1) / 4;
                ExpectColour(
                    ColourAt(*image, x, y), kvtest::OnWhite(picture.At(x * 200 / width, y * 150 / height)), 2,
                    std::string(f.name) + " quarter " + std::to_string(q) + (wanted ? " smaller" : ""));
            }
            image->Release();
        }
    }
    EXPECT_EQ(CHostImage::Live(), 0);
}

// What the child that decodes the photo found: how long the decode took and how much the process grew.
struct DecodeCost {
    bool decoded = false;
    double seconds = 0;
    long grownKb = 0;
};

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The file taken and its full image delivered at the wanted size, in a child process of its own so that its
// peak memory is the decode's alone.
DecodeCost CostInAChild(const std::string& path, const CKvwSizeRecord& wanted) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        DecodeCost cost;
        const long before = ResidentKb();
        const auto start = std::chrono::steady_clock::now();
        {
            CHostItemService items;
            CHostItemRecord item;
            std::string error;
            IKvwImage* image = nullptr;
            cost.decoded = CHostPhotos::FileItem(1, path, item, error);
            items.Add(item);
            cost.decoded = cost.decoded && items.GetFullImage(1, 0, &image, 0, &wanted) == kKvwOk;
            if (image)
                image->Release();
        }
        cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        cost.grownKb = usage.ru_maxrss - before;
        const bool sent = write(pipeEnds[1], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    DecodeCost cost;
    const bool read =
        child > 0 && ::read(pipeEnds[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return read ? cost : DecodeCost{};
}

TEST_F(HostPhotoFiles, APhonesFullSizePhotoIsTakenAndHeldOnlyAtTheSizeAsked) {
    // 12000 x 8000: 96 megapixels, 384 MB as pixels of four bytes.
    constexpr long kWidth = 12000, kHeight = 8000;
    const std::string path =
        m_temp.Write("PXL_20250301_101500000.jpg", kvtest::FlatJpeg(kWidth, kHeight, {70, 120, 200}, 30));
    CHostItemRecord item;
    std::string error;
    ASSERT_TRUE(CHostPhotos::FileItem(70, path, item, error)) << error;
    m_host->AddItem(item);
    CKvwSourceData source;
    ASSERT_EQ(m_host->Items().GetSourceData(70, 0, &source, 0), kKvwOk);
    EXPECT_EQ(source.width, static_cast<DWORD>(kWidth));
    EXPECT_EQ(source.height, static_cast<DWORD>(kHeight));
    // A mail attachment's size asks for no more than an eighth.
    const CKvwSizeRecord wanted{640, 480};
    IKvwImage* image = nullptr;
    ASSERT_EQ(m_host->Items().GetFullImage(70, 0, &image, 0, &wanted), kKvwOk);
    EXPECT_EQ(image->GetWidth(), kWidth / 8);
    EXPECT_EQ(image->GetHeight(), kHeight / 8);
    ExpectColour(ColourAt(*image, 750, 500), {70, 120, 200}, 3, "the photo's colour");
    image->Release();

    const DecodeCost cost = CostInAChild(path, wanted);
    ASSERT_TRUE(cost.decoded);
    std::printf("a 96-megapixel JPEG taken and delivered at 1500 x 1000: %.2f s, %ld KB more at the peak\n",
                cost.seconds, cost.grownKb);
    RecordProperty("decode_seconds", std::to_string(cost.seconds));
    RecordProperty("peak_growth_kb", std::to_string(cost.grownKb));
    // Well below the 384 MB of the declared size (what the delivered size takes is some 25 MB).
    EXPECT_LT(cost.grownKb, 128 * 1024);
}

TEST_F(HostPhotoFiles, AFileThatCannotBeTakenIsRefusedWithItsTrueCause) {
    const std::string unreadable = m_temp.Write("locked.jpg", kvtest::FlatJpeg(64, 48, {1, 2, 3}, 90));
    chmod(unreadable.c_str(), 0);
    const bool root = geteuid() == 0;
    const struct {
        std::string path;
        std::string error;
    } files[] = {
        {m_temp.Write("30000 x 30000.png", kvtest::FlatPng(30000, 30000, {1, 2, 3})),
         "is too large (30000 x 30000; at most 200 megapixels)"},
        {m_temp.Write("claims 20000 x 15000.jpg",
                      kvtest::DeclaringSize(kvtest::FlatJpeg(64, 48, {1, 2, 3}, 90), 20000, 15000)),
         "is too large (20000 x 15000; at most 200 megapixels)"},
        {unreadable, root ? "" : "cannot be read (Permission denied)"},
    };
    KvwItemId id = 80;
    for (const auto& f : files) {
        CHostItemRecord item;
        std::string error;
        EXPECT_EQ(CHostPhotos::FileItem(++id, f.path, item, error), f.error.empty()) << f.path;
        EXPECT_EQ(error, f.error) << f.path;
    }
}

} // namespace
