// The per-file profiles that developments write into the machine's profile folder are kept to a bounded
// number: more distinct pictures than that leave the newest, the oldest going first, and never the
// profile of a chain still open, which goes on developing the same picture.
#include "OwnProfilePictures.h"

#include "rawlib/pipeline/KvCameraProfileFile.h"

#include "testing/ImageCompare.h"
#include "testing/ProfileMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace kvtest;

// The process keeps `keep` per-file profiles while it lives.
class KeepAtMost {
public:
    explicit KeepAtMost(std::size_t keep) { SetKeptFileColorProfiles(keep); }
    ~KeepAtMost() { SetKeptFileColorProfiles(kKeptFileColorProfiles); }
};

std::size_t Count(const std::vector<bool>& there) {
    return static_cast<std::size_t>(std::count(there.begin(), there.end(), true));
}

TestPlane DevelopOnce(const std::vector<BYTE>& profile) {
    std::unique_ptr<ChainPicture> picture = OwnProfilePicture(profile);
    if (!Succeeded(picture->Open()))
        return {};
    return picture->Develop();
}

std::uintmax_t InodeOf(const std::string& folder, const std::vector<BYTE>& profile) {
    for (const FolderProfile& file : PerFileProfiles(folder))
        if (file.bytes == profile)
            return file.inode;
    return 0;
}

TEST(FileColorProfileKeep, MoreDistinctPicturesThanTheBoundLeaveTheNewestAndTheOpenChains) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    constexpr std::size_t kKeep = 4, kPictures = 10;
    const KeepAtMost keep(kKeep);
    std::vector<std::vector<BYTE>> profiles;
    for (std::size_t i = 0; i < kPictures; ++i)
        profiles.push_back(OwnColourProfile(static_cast<int>(i)));

    // The first picture's chain stays open throughout.
    std::unique_ptr<ChainPicture> held = OwnProfilePicture(profiles[0]);
    ASSERT_PV_OK(held->Open());
    const TestPlane first = held->Develop();
    ASSERT_GT(first.width, 0);
    const std::uintmax_t heldInode = InodeOf(machine.Folder(), profiles[0]);
    ASSERT_NE(heldInode, 0u) << "the picture's own profile was written";

    for (std::size_t i = 1; i < kPictures; ++i) {
        SCOPED_TRACE(i);
        {
            std::unique_ptr<ChainPicture> picture = OwnProfilePicture(profiles[i]);
            ASSERT_PV_OK(picture->Open());
            EXPECT_GT(picture->Develop().width, 0);
        }
        // Picture i was the newest; the open chain's profile stays; of the others, the newest are kept,
        // as many as the bound leaves room for.
        std::vector<bool> expected(kPictures, false);
        expected[0] = true;
        for (std::size_t j = i; j >= 1 && Count(expected) < kKeep; --j)
            expected[j] = true;
        EXPECT_EQ(HeldInFolder(machine.Folder(), profiles), expected);
        EXPECT_LE(PerFileProfiles(machine.Folder()).size(), kKeep);
    }

    EXPECT_EQ(InodeOf(machine.Folder(), profiles[0]), heldInode) << "never removed and written again";
    const PlaneDifference again = ComparePlanes(first, held->Develop());
    EXPECT_TRUE(again.sameGeometry && again.maxError == 0) << again.Describe();
    // A second chain of the same picture takes the kept file as it is and develops it alike.
    std::unique_ptr<ChainPicture> other = OwnProfilePicture(profiles[0]);
    ASSERT_PV_OK(other->Open());
    const PlaneDifference alike = ComparePlanes(first, other->Develop());
    EXPECT_TRUE(alike.sameGeometry && alike.maxError == 0) << alike.Describe();
    EXPECT_EQ(InodeOf(machine.Folder(), profiles[0]), heldInode);
}

// A profile developed again is used again: it counts as new, and older ones go before it.
TEST(FileColorProfileKeep, DevelopingAPictureAgainMakesItsProfileTheNewest) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    const KeepAtMost keep(2);
    const std::vector<std::vector<BYTE>> profiles = {OwnColourProfile(20), OwnColourProfile(21),
                                                     OwnColourProfile(22)};
    const auto develop = [&](std::size_t i) {
        std::unique_ptr<ChainPicture> picture = OwnProfilePicture(profiles[i]);
        ASSERT_PV_OK(picture->Open());
        EXPECT_GT(picture->Develop().width, 0);
    };
    develop(0);
    develop(1);
    develop(0);
    develop(2);
    EXPECT_EQ(HeldInFolder(machine.Folder(), profiles), (std::vector<bool>{true, false, true}));
}

// A file of the profile's name cut short (a full disk, another program's crash) is written again whole.
TEST(FileColorProfileKeep, AProfileCutShortIsWrittenAgain) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    const std::vector<BYTE> profile = OwnColourProfile(30);
    ASSERT_GT(DevelopOnce(profile).width, 0);
    const std::vector<FolderProfile> written = PerFileProfiles(machine.Folder());
    ASSERT_EQ(written.size(), 1u);
    std::filesystem::resize_file(machine.Profile(written[0].name), profile.size() / 2);
    EXPECT_GT(DevelopOnce(profile).width, 0);
    const std::vector<FolderProfile> again = PerFileProfiles(machine.Folder());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, written[0].name);
    EXPECT_EQ(again[0].bytes, profile);
}

// With the library's own bound: a folder full of per-file profiles loses its oldest ones as new pictures
// come, and nothing else of the folder.
TEST(FileColorProfileKeep, TheFolderKeepsItsBoundAndNothingElseIsRemoved) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    ASSERT_EQ(KeptFileColorProfiles(), kKeptFileColorProfiles);
    const std::vector<BYTE> filler = OwnColourProfile(40);
    // Earlier profiles, each a second older than the next, all older than any written now.
    const auto longAgo = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    std::vector<std::string> earlier;
    for (std::size_t i = 0; i < kKeptFileColorProfiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Kvx_F%016zx.icm", i);
        const std::string path = machine.Profile(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(filler.data()), std::streamsize(filler.size()));
        const auto when = std::chrono::duration_cast<std::chrono::seconds>(
            (longAgo + std::chrono::seconds(i)).time_since_epoch());
        const struct timespec times[2] = {{when.count(), 0}, {when.count(), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        earlier.push_back(name);
    }
    // Older still, but not named as a per-file profile: a file being written, another prefix, capitals.
    const std::vector<std::string> others = {"Kvx_F0000000000000000.icm.Ab12Cd", "Kvx_MA_1_0007_03_308.icm",
                                             "Kvx_FABCDEF0123456789.icm", "Kvx_F00000000000001.icm"};
    for (const std::string& name : others) {
        std::ofstream(machine.Profile(name)) << "x";
        const struct timespec times[2] = {{0, 0}, {0, 0}};
        utimensat(AT_FDCWD, machine.Profile(name).c_str(), times, 0);
    }

    const std::vector<std::vector<BYTE>> profiles = {OwnColourProfile(41), OwnColourProfile(42),
                                                     OwnColourProfile(43)};
    for (const std::vector<BYTE>& profile : profiles) {
        std::unique_ptr<ChainPicture> picture = OwnProfilePicture(profile);
        ASSERT_PV_OK(picture->Open());
        EXPECT_GT(picture->Develop().width, 0);
    }
    std::set<std::string> names;
    for (const FolderProfile& file : PerFileProfiles(machine.Folder()))
        names.insert(file.name);
    EXPECT_EQ(names.size(), kKeptFileColorProfiles);
    for (std::size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(names.count(earlier[i]), i < profiles.size() ? 0u : 1u) << earlier[i];
    EXPECT_EQ(HeldInFolder(machine.Folder(), profiles), std::vector<bool>(profiles.size(), true));
    for (const std::string& name : others)
        EXPECT_TRUE(std::filesystem::exists(machine.Profile(name))) << name;
    EXPECT_TRUE(std::filesystem::exists(machine.Profile("KVsRGB.icm")));
}

} // namespace
