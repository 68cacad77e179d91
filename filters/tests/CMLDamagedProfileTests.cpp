// Damaged profiles compared by the colour engine: a tag too short for its type or lying outside the profile
// only makes the pair different, while a file that is no whole profile, or one the colour library cannot
// use, fails with an error that names it. What each pair should answer is worked out here from the ICC
// format's layout (a 128-byte header whose first field is the profile's size, a tag table of 12-byte
// entries, tag data inside the profile), with lcms2 as a second opinion on which tags a profile has.
#include "filters/CPravonFilterCML.h"
#include "filters/CPravonFilterCMLEngine.h"
#include "platform/pravon/CPravonMemoryManager.h"
#include "platform/pravon/PravonGraph.h"
#include "platform/win/FourCC.h"
#include "testing/IccBytesWriter.h"
#include "testing/IccTestProfiles.h"
#include "testing/PravonTestSupport.h"
#include "testing/PullAll.h"
#include "testing/TempFolder.h"
#include "testing/TestPlane.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

using kvtest::IccBytesWriter;

// The ICC format's sizes: the header, a tag entry, and what the compared tag types hold. An XYZType is its
// type signature and 4 reserved bytes, then one XYZNumber of three s15Fixed16 values; a curveType the same
// 8 bytes, a 32-bit entry count and two bytes per entry.
constexpr std::uint32_t kIccHeader = 128;
constexpr std::uint32_t kIccTagEntry = 12;
constexpr std::uint32_t kXyzTypeBytes = 8 + 3 * 4;
constexpr std::uint32_t CurveTypeBytes(std::uint32_t entries) {
    return 8 + 4 + 2 * entries;
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
           (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

void Write32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The tag table entry of a signature: its byte position in the file.
std::size_t EntryOf(const std::vector<std::uint8_t>& bytes, const char* signature) {
    const std::uint32_t count = Read32(bytes, kIccHeader);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kIccHeader + 4 + i * kIccTagEntry;
        if (std::memcmp(bytes.data() + at, signature, 4) == 0)
            return at;
    }
    ADD_FAILURE() << "no " << signature << " entry";
    return 0;
}

// Whether the format lets the tag's data be read: it lies inside the profile's own size (64-bit sums, so
// that an offset near 4 GiB does not wrap) and is as long as its type needs.
bool TagReadable(const std::vector<std::uint8_t>& bytes, const char* signature, std::uint32_t needs) {
    const std::size_t entry = EntryOf(bytes, signature);
    const std::uint64_t offset = Read32(bytes, entry + 4), size = Read32(bytes, entry + 8);
    return offset + size <= Read32(bytes, 0) && size >= needs;
}

// The XYZ data of the default profile's red colorant, cut or whole.
std::vector<std::uint8_t> RedXyzData(std::size_t keep) {
    std::vector<std::uint8_t> data = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    for (std::int32_t v : IccBytesWriter::kRed)
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> shift));
    data.resize(keep);
    return data;
}

// A single-gamma curve of the default gamma, cut to `keep` bytes.
std::vector<std::uint8_t> GammaData(std::size_t keep) {
    std::vector<std::uint8_t> data = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1};
    data.push_back(static_cast<std::uint8_t>(IccBytesWriter::kGamma22 >> 8));
    data.push_back(static_cast<std::uint8_t>(IccBytesWriter::kGamma22));
    data.resize(keep);
    return data;
}

struct DamagedTag {
    const char* what;
    const char* signature;
    std::uint32_t needs; // what the tag's type needs, from the format
    std::vector<std::uint8_t> bytes;
};

// Profiles whose one compared tag is damaged, each otherwise the complete default profile.
std::vector<DamagedTag> DamagedTags() {
    std::vector<DamagedTag> cases;
    const auto tagged = [](const char* signature, std::vector<std::uint8_t> data) {
        return IccBytesWriter().Tag(signature, std::move(data)).Bytes();
    };
    const auto moved = [](const char* signature, auto offsetOf) {
        std::vector<std::uint8_t> bytes = IccBytesWriter().Bytes();
        const std::size_t entry = EntryOf(bytes, signature);
        Write32(bytes, entry + 4, offsetOf(bytes));
        return bytes;
    };
    cases.push_back({"a colorant one byte short", "rXYZ", kXyzTypeBytes, tagged("rXYZ", RedXyzData(19))});
    cases.push_back({"a colorant just long enough", "rXYZ", kXyzTypeBytes, tagged("rXYZ", RedXyzData(20))});
    cases.push_back({"a colorant of no bytes", "gXYZ", kXyzTypeBytes, tagged("gXYZ", {})});
    cases.push_back({"a white point holding only its type", "wtpt", kXyzTypeBytes,
                     tagged("wtpt", std::vector<std::uint8_t>(RedXyzData(8)))});
    cases.push_back({"a curve without its count", "rTRC", CurveTypeBytes(1), tagged("rTRC", GammaData(10))});
    cases.push_back(
        {"a curve of one entry without it", "gTRC", CurveTypeBytes(1), tagged("gTRC", GammaData(12))});
    cases.push_back({"a curve one byte short", "bTRC", CurveTypeBytes(1), tagged("bTRC", GammaData(13))});
    cases.push_back({"a curve just long enough", "bTRC", CurveTypeBytes(1), tagged("bTRC", GammaData(14))});
    cases.push_back({"a colorant reaching past the end", "bXYZ", kXyzTypeBytes,
                     moved("bXYZ", [](const auto& b) { return std::uint32_t(b.size() - 8); })});
    cases.push_back({"a colorant wholly past the end", "rXYZ", kXyzTypeBytes,
                     moved("rXYZ", [](const auto& b) { return std::uint32_t(b.size() + 4096); })});
    cases.push_back({"a white point whose end wraps past 4 GiB", "wtpt", kXyzTypeBytes,
                     moved("wtpt", [](const auto&) { return std::uint32_t(0xFFFFFFF0u); })});
    // The file goes on after the profile's own bytes, and the colorant is there, outside the profile.
    std::vector<std::uint8_t> trailing = IccBytesWriter().Bytes();
    const std::uint32_t profileSize = static_cast<std::uint32_t>(trailing.size());
    const std::vector<std::uint8_t> red = RedXyzData(20);
    trailing.insert(trailing.end(), red.begin(), red.end());
    Write32(trailing, EntryOf(trailing, "rXYZ") + 4, profileSize);
    cases.push_back({"a colorant after the profile's own size", "rXYZ", kXyzTypeBytes, trailing});
    return cases;
}

bool Lcms2HasTag(const std::vector<std::uint8_t>& bytes, const char* signature) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        return false;
    const auto tag = static_cast<cmsTagSignature>(
        Read32(std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(signature),
                                         reinterpret_cast<const std::uint8_t*>(signature) + 4),
               0));
    const bool has = cmsIsTag(profile, tag);
    cmsCloseProfile(profile);
    return has;
}

class DamagedProfiles : public ::testing::Test {
protected:
    // The engine's answer for a pair: nullopt when SetProfiles failed (the error kept in `error`).
    std::optional<bool> Answer(const std::vector<std::uint8_t>& source,
                               const std::vector<std::uint8_t>& dest) {
        CPravonFilterCMLEngine engine;
        error.reset(
            engine.SetProfiles({folder.Write("source.icc", source)}, {folder.Write("dest.icc", dest)}));
        if (error)
            return std::nullopt;
        return engine.AreProfilesEquivalent();
    }

    kvtest::TempFolder folder;
    PravonErrorPtr error;
};

TEST_F(DamagedProfiles, AShortOrOutlyingTagMakesThePairDifferentNotAFailure) {
    const std::vector<std::uint8_t> whole = IccBytesWriter().Bytes();
    for (const DamagedTag& c : DamagedTags()) {
        SCOPED_TRACE(c.what);
        // A whole profile equals the default one; a tag the format does not let be read is missing, and
        // a profile with a missing item is equivalent to none, itself included.
        const bool expected = TagReadable(c.bytes, c.signature, c.needs);
        EXPECT_EQ(Answer(c.bytes, whole), std::optional<bool>(expected)) << (error ? error->Describe() : "");
        EXPECT_EQ(Answer(whole, c.bytes), std::optional<bool>(expected)) << (error ? error->Describe() : "");
        EXPECT_EQ(Answer(c.bytes, c.bytes), std::optional<bool>(expected))
            << (error ? error->Describe() : "");
    }
}

// lcms2 drops a tag whose data lies outside the profile, as the comparison does: the library that will
// convert sees the same profile.
TEST_F(DamagedProfiles, TagsOutsideTheProfileAreMissingForLcms2Too) {
    for (const DamagedTag& c : DamagedTags()) {
        const std::size_t entry = EntryOf(c.bytes, c.signature);
        const std::uint64_t end = std::uint64_t(Read32(c.bytes, entry + 4)) + Read32(c.bytes, entry + 8);
        if (end > Read32(c.bytes, 0)) {
            EXPECT_FALSE(Lcms2HasTag(c.bytes, c.signature)) << c.what;
        }
    }
}

// A table tag outside the profile is no tag of it: the matrix and curves are what converts.
TEST_F(DamagedProfiles, ATableTagOutsideTheProfileDoesNotMakeItTableBased) {
    std::vector<std::uint8_t> bytes = IccBytesWriter().Tag("A2B0", std::vector<std::uint8_t>(32)).Bytes();
    ASSERT_EQ(Answer(bytes, IccBytesWriter().Bytes()), std::optional<bool>(false)) << "inside, it counts";
    Write32(bytes, EntryOf(bytes, "A2B0") + 4, Read32(bytes, 0) - 16);
    EXPECT_FALSE(Lcms2HasTag(bytes, "A2B0"));
    EXPECT_EQ(Answer(bytes, IccBytesWriter().Bytes()), std::optional<bool>(true));
}

// A file shorter than a header, or than the size its header gives, is no profile: there is no colour space
// to read, and the error names the file.
TEST_F(DamagedProfiles, ATruncatedHeaderFailsAndNamesTheFile) {
    const std::vector<std::uint8_t> whole = IccBytesWriter().Bytes();
    const std::size_t cuts[] = {0, 16, 20, kIccHeader - 1, whole.size() - 1};
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::vector<std::uint8_t> truncated(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        ASSERT_TRUE(cut < kIccHeader || Read32(truncated, 0) > cut) << "the format calls it cut short";
        for (const bool asSource : {true, false}) {
            EXPECT_EQ(asSource ? Answer(truncated, whole) : Answer(whole, truncated), std::nullopt);
            ASSERT_TRUE(error);
            const IPravonError::Entry& first = error->GetEntry(0);
            EXPECT_EQ(first.component, FourCC("cmle"));
            EXPECT_EQ(first.secondary, 1);
            EXPECT_EQ(first.kind, EIO);
            const std::string named = folder.File(asSource ? "source.icc" : "dest.icc");
            EXPECT_TRUE(error->HasText("'" + named + "'")) << error->Describe();
        }
    }
}

TEST_F(DamagedProfiles, AFileThatIsNoProfileNamesItself) {
    std::vector<std::uint8_t> notAProfile = IccBytesWriter().Bytes();
    std::memcpy(notAProfile.data() + 36, "none", 4);
    EXPECT_EQ(Answer(IccBytesWriter().Bytes(), notAProfile), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetKind(), EINVAL);
    EXPECT_TRUE(error->HasText("'" + folder.File("dest.icc") + "'")) << error->Describe();
    EXPECT_TRUE(error->HasText("not an ICC profile")) << error->Describe();
}

// The pair compares as different; the colour library, which cannot make a conversion from a profile
// without its red colorant, says so when the picture is converted, naming the profiles.
TEST_F(DamagedProfiles, AProfileTheLibraryCannotUseFailsTheConversionNamingIt) {
    std::vector<std::uint8_t> bytes = IccBytesWriter().Bytes();
    Write32(bytes, EntryOf(bytes, "rXYZ") + 4, Read32(bytes, 0));
    const std::string damaged = folder.Write("damaged.icc", bytes);
    const std::string srgb = kvtest::WriteIccTestProfile(folder, kvtest::IccTestProfile::SRGB, "srgb.icc");
    {
        // lcms2 itself makes no transform of it.
        cmsHPROFILE from = cmsOpenProfileFromFile(damaged.c_str(), "r");
        cmsHPROFILE to = cmsOpenProfileFromFile(srgb.c_str(), "r");
        ASSERT_NE(from, nullptr) << "the header is sound";
        cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        EXPECT_EQ(t, nullptr);
        if (t)
            cmsDeleteTransform(t);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
    }

    CPravonFilterCMLEngine engine;
    ASSERT_PV_OK(engine.SetProfiles({damaged}, {srgb}));
    EXPECT_FALSE(engine.AreProfilesEquivalent());
    CPravonMemoryManager manager(16);
    const kvtest::TestPlane plane =
        kvtest::MakePlane(20, 10, PravonColorSpace::kRGB8, kvtest::FillPattern::Random);
    PravonImagePtr source = kvtest::MakeImage(manager, plane);
    CPravonFilterCML filter(&manager);
    ASSERT_PV_OK(PravonConnect(source.get(), &filter));
    ASSERT_PV_OK(filter.SetCMLEngine(&engine, false));
    kvtest::TestPlane out;
    PravonErrorPtr failed(kvtest::PullAll(&filter, &out));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->GetEntry(0).secondary, FourCC("KVCM")) << failed->Describe();
    EXPECT_TRUE(failed->HasText("'" + damaged + "'")) << failed->Describe();
    EXPECT_EQ(manager.GetLockCount(), 0);
    PravonErrorPtr(PravonDisconnect(source.get(), &filter));
}

// A profile replaced by something else after the pair was compared: the library refuses it when the
// transform is set up, and the error says which profile it was.
TEST_F(DamagedProfiles, AProfileTheLibraryRefusesAtSetUpIsNamed) {
    const std::string a = folder.Write("a.icc", IccBytesWriter().Bytes());
    const std::string b = folder.Write("b.icc", IccBytesWriter().Bytes());
    CPravonFilterCMLEngine engine;
    ASSERT_PV_OK(engine.SetProfiles({a}, {b}));
    folder.Write("b.icc", std::string(400, 'k'));
    PravonErrorPtr failed(engine.ResetParameters(nullptr));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->GetEntry(0).secondary, FourCC("KVCM"));
    EXPECT_EQ(failed->GetKind(), KVCM_E_PROFILE);
    EXPECT_TRUE(failed->HasText("destination profile '" + b + "'")) << failed->Describe();
}

} // namespace
