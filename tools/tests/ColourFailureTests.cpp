// What the demo host says and leaves on disk when a picture's colours cannot be had as they should be: a
// profile it must write that cannot be saved, or a machine without a folder for its profiles. Each fails
// with exit code 1, writes no picture and names the path, the system's reason and the way out, never
// developing in another profile's colours. And what --auto-brightness prints is what it applies: the
// measured levels stretched to the full range, on a ramp whose expected picture is worked out here.
#include "testing/DngWriter.h"
#include "testing/LoadedFile.h"
#include "testing/PravonTestSupport.h"
#include "testing/ProfileMachine.h"
#include "testing/PullAll.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "testing/TempSystemRoot.h"
#include "tools/CKvSampleMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvtest;
namespace fs = std::filesystem;

// A camera of the test's own (XYZ to its raw values) and a few colours in it: a DNG whose colours come from
// its own matrices, through a profile the development writes into the profile folder.
DngContent OwnColourDng() {
    DngContent content;
    content.width = 48;
    content.height = 32;
    content.channels = 3;
    content.calibrations.push_back({21, {0.62, 0.30, -0.08, -0.25, 1.15, 0.08, 0.03, -0.20, 0.90}});
    content.asShotNeutral = {0.8, 1, 0.7};
    for (std::uint32_t i = 0; i < content.width * content.height * 3; ++i)
        content.samples.push_back(std::uint16_t(4000 + 9000 * (i / 3 % 16 + i % 3) % 3));
    return content;
}

// The two kinds of profile a development writes: a camera file's own and one generated for the maker's
// camera (the synthetic sample's model 258).
struct Source {
    const char* what;
    std::string path;
    const char* saving; // how the message names the profile
};

std::vector<Source> Sources(const TempFolder& folder) {
    CKvSampleMaker::Options options;
    options.width = 96;
    options.height = 64;
    options.samplePath = folder.File("sample.kvraw");
    PravonErrorPtr made(CKvSampleMaker::Make(options));
    EXPECT_FALSE(made) << made->Describe();
    return {{"a DNG of its own colour", folder.Write("own.dng", WriteDng(OwnColourDng()).bytes),
             "the colour profile of this file"},
            {"a sample of model 258", options.samplePath, "the camera profile generated for this picture"}};
}

// Develops the source once and answers the profile it was converted from, which is then removed.
std::string ProfileWritten(const ProfileMachine& machine, const Source& source, const TempFolder& folder) {
    std::string said;
    EXPECT_EQ(RunProgram({KV_DEMO_HOST, source.path, folder.File("first.png")}, &said), 0) << said;
    std::smatch found;
    if (!std::regex_search(said, found, std::regex("colour from (Kvx_[^ \n]+)"))) {
        ADD_FAILURE() << "no profile written in:\n" << said;
        return {};
    }
    const std::string profile = machine.Profile(found[1]);
    EXPECT_TRUE(fs::remove(profile)) << profile;
    return profile;
}

// Each fragment is said, in this order.
void ExpectSaid(const std::string& said, const std::vector<std::string>& fragments) {
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t at = said.find(fragment, from);
        ASSERT_NE(at, std::string::npos) << "\"" << fragment << "\" not said (in order) in:\n" << said;
        from = at + fragment.size();
    }
}

// Nothing but whole profiles in the folder: no file half written under a temporary name.
void ExpectOnlyProfiles(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().extension(), ".icm") << entry.path();
}

// A machine with its profiles, and each source developed once, its profile then removed for the test to
// keep from being saved again.
class ProfileNotSaved : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine.Installed()); }
    // Calls `check` with each source and the path of its profile, gone from the folder.
    void ForEachRemovedProfile(const std::function<void(const Source&, const std::string&)>& check) {
        for (const Source& source : Sources(folder)) {
            SCOPED_TRACE(source.what);
            const std::string profile = ProfileWritten(machine, source, folder);
            ASSERT_FALSE(profile.empty());
            check(source, profile);
        }
    }

    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
};

TEST_F(ProfileNotSaved, AFolderAtItsNameFailsTheDevelopmentNamingThePathAndTheReason) {
    ForEachRemovedProfile([&](const Source& source, const std::string& profile) {
        // No file can be renamed into a folder's place, as root too.
        ASSERT_TRUE(fs::create_directory(profile));
        const std::string picture = folder.File("out.png");
        std::string said;
        EXPECT_EQ(RunProgram({KV_DEMO_HOST, source.path, picture}, &said), 1) << said;
        ExpectSaid(said,
                   {"demo-host: " + std::string(source.saving) + " cannot be saved as '" + profile +
                        "': " + std::strerror(EISDIR) + "; remove what stands there if it is no profile",
                    "demo-host: the output conversion to KVsRGB.icm cannot be set up"});
        EXPECT_FALSE(fs::exists(picture)) << "no picture in other colours";
        EXPECT_TRUE(fs::is_directory(profile));
        fs::remove(profile);
        ExpectOnlyProfiles(machine.Folder());
    });
}

// Runs a command with a folder read-only, as the file system of a read-only share or disk gives it: by the
// permissions for a user, by a read-only bind in a mount namespace of its own for root, whom permissions do
// not stop.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const TempFolder& scratch, std::string folder) : m_folder(std::move(folder)) {
        if (geteuid() != 0) {
            m_possible = chmod(m_folder.c_str(), 0555) == 0;
            return;
        }
        m_script = scratch.Write("read-only.sh", "folder=$1; shift\n"
                                                 "exec unshare -m --propagation private sh -c "
                                                 "'mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"' "
                                                 "\"$folder\" \"$@\"\n");
        m_possible = RunProgram({"/bin/sh", m_script, m_folder, "/bin/true"}) == 0;
    }
    ~ReadOnlyFolder() {
        if (m_script.empty())
            chmod(m_folder.c_str(), 0755);
    }
    bool Possible() const { return m_possible; }
    // The system's reason for a write refused there.
    const char* Reason() const { return std::strerror(m_script.empty() ? EACCES : EROFS); }
    int Run(std::vector<std::string> arguments, std::string* said) const {
        if (!m_script.empty())
            arguments.insert(arguments.begin(), {"/bin/sh", m_script, m_folder});
        return RunProgram(arguments, said);
    }

private:
    std::string m_folder;
    std::string m_script;
    bool m_possible = false;
};

TEST_F(ProfileNotSaved, AProfileFolderThatCannotBeWrittenFailsWithTheWayOut) {
    if (!ReadOnlyFolder(folder, machine.Folder()).Possible())
        GTEST_SKIP() << "this machine can make no folder read-only (neither permissions nor a bind)";
    ForEachRemovedProfile([&](const Source& source, const std::string& profile) {
        const ReadOnlyFolder readOnly(folder, machine.Folder());
        const std::string picture = folder.File("out.png");
        std::string said;
        EXPECT_EQ(readOnly.Run({KV_DEMO_HOST, source.path, picture}, &said), 1) << said;
        ExpectSaid(said, {"demo-host: " + std::string(source.saving) + " cannot be saved as '" + profile +
                              "': " + readOnly.Reason() + "; make the profile folder '" + machine.Folder() +
                              "' writable (or point KV_SYSTEM_ROOT at a machine folder you can write)",
                          "demo-host: the output conversion to KVsRGB.icm cannot be set up"});
        EXPECT_FALSE(fs::exists(picture)) << "no picture in other colours";
        EXPECT_FALSE(fs::exists(profile));
    });
}

// A machine folder that cannot be made (a file stands where a folder of its path must be) stops the
// development at its start, with the folder, the system's reason and what to set; no made-up profile
// folder is named.
TEST(ColourFailure, AMachineFolderThatCannotBeMadeStopsTheDevelopmentAtItsStart) {
    TempSystemRoot machine; // keeps the rest of the test's environment apart
    TempFolder folder;
    const std::string picture = folder.Write("own.dng", WriteDng(OwnColourDng()).bytes);
    const std::string file = folder.Write("a-file", std::string("not a folder"));
    const std::string out = folder.File("out.png");
    struct Case {
        std::vector<std::string> environment; // the demo host's, as env(1) sets it
        std::string says;
    } const cases[] = {
        {{"-u", "KV_SYSTEM_ROOT", "HOME=" + file},
         "the machine folder '" + file + "/.local/share/Korvel/system' (under HOME) cannot be made: " +
             std::strerror(ENOTDIR) + "; set KV_SYSTEM_ROOT to a folder you can write, or mend HOME"},
        {{"KV_SYSTEM_ROOT=" + file + "/machine"},
         "the machine folder '" + file + "/machine' (named by KV_SYSTEM_ROOT) cannot be made: " +
             std::strerror(ENOTDIR) + "; point KV_SYSTEM_ROOT at a folder you can write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.back());
        std::vector<std::string> command{"/usr/bin/env"};
        command.insert(command.end(), c.environment.begin(), c.environment.end());
        command.insert(command.end(), {KV_DEMO_HOST, picture, out});
        std::string said;
        EXPECT_EQ(RunProgram(command, &said), 1) << said;
        ExpectSaid(said, {"demo-host: there is no profile folder: " + c.says});
        EXPECT_EQ(said.find("Korvel/Profiles"), std::string::npos) << "no made-up profile folder: " << said;
        EXPECT_FALSE(fs::exists(out));
    }
}

// A linear grey ramp from a dark grey to a white well below full scale, the same in every row.
constexpr int kRampWidth = 120, kRampHeight = 40;
constexpr double kRampWhite = 4095, kDarkest = 200, kBrightest = 2000;
constexpr double kLevels = 255, kFullScale = 65535;
// Where the measurement puts the picture's darkest and brightest two-hundredths (here its first and last
// columns) on the stretched scale of 65535.
constexpr double kLowClipTarget = 328, kHighClipTarget = 65207;

double RampLight(int x) {
    return std::round(kDarkest + (kBrightest - kDarkest) * x / (kRampWidth - 1)) / kRampWhite;
}

double SrgbEncode(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The middle row of the written picture, in levels.
std::vector<double> MiddleRow(const std::string& path) {
    const LoadedFile loaded(path);
    EXPECT_FALSE(loaded.error) << loaded.error->Describe();
    TestPlane plane;
    EXPECT_PV_OK(PullAll(loaded.image.get(), &plane));
    std::vector<double> row;
    for (LONG x = 0; x < plane.width; ++x)
        row.push_back(plane.Sample(x, plane.height / 2, 1));
    return row;
}

// The ramp's picture with --auto-brightness is the plain one with the levels the demo prints stretched to
// the full range: brighter, not darker, since its white lies well below full scale.
TEST(ColourFailure, AutoBrightnessAppliesTheLevelsItPrints) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    TempFolder folder;
    DngContent ramp;
    ramp.width = kRampWidth;
    ramp.height = kRampHeight;
    ramp.channels = 3;
    ramp.white = std::uint32_t(kRampWhite);
    ramp.calibrations.push_back({21, {1, 0, 0, 0, 1, 0, 0, 0, 1}});
    for (int y = 0; y < kRampHeight; ++y)
        for (int x = 0; x < kRampWidth; ++x)
            for (int c = 0; c < 3; ++c)
                ramp.samples.push_back(std::uint16_t(std::lround(RampLight(x) * kRampWhite)));
    const std::string file = folder.Write("ramp.dng", WriteDng(ramp).bytes);

    std::string said;
    ASSERT_EQ(RunProgram({KV_DEMO_HOST, file, folder.File("plain.png")}, &said), 0) << said;
    ASSERT_EQ(RunProgram({KV_DEMO_HOST, "--auto-brightness", file, folder.File("auto.png")}, &said), 0)
        << said;
    std::smatch found;
    ASSERT_TRUE(
        std::regex_search(said, found,
                          std::regex("measured black level (\\d+), white level (\\d+) \\(of 65535\\); "
                                     "brightness to full range -?\\d+/256 EV")))
        << said;
    const double black = std::stod(found[1]), white = std::stod(found[2]);

    const std::vector<double> plain = MiddleRow(folder.File("plain.png"));
    const std::vector<double> stretched = MiddleRow(folder.File("auto.png"));
    ASSERT_EQ(plain.size(), std::size_t(kRampWidth));
    ASSERT_EQ(stretched.size(), plain.size());
    const double darkest = SrgbEncode(RampLight(0)), brightest = SrgbEncode(RampLight(kRampWidth - 1));
    double plainSum = 0, stretchedSum = 0;
    for (int x = 0; x < kRampWidth; ++x) {
        SCOPED_TRACE(x);
        const double encoded = SrgbEncode(RampLight(x));
        // A level for the rounding of each picture, and the stretch's gain on the plain picture's.
        EXPECT_NEAR(plain[std::size_t(x)], encoded * kLevels, 1);
        const double printed = std::clamp((encoded * kFullScale - black) / (white - black), 0.0, 1.0);
        EXPECT_NEAR(stretched[std::size_t(x)], printed * kLevels, 1.5) << "as printed";
        const double clipped = (kLowClipTarget + (encoded - darkest) / (brightest - darkest) *
                                                     (kHighClipTarget - kLowClipTarget)) /
                               kFullScale;
        EXPECT_NEAR(stretched[std::size_t(x)], clipped * kLevels, 1.5) << "the ramp's ends to the full range";
        plainSum += plain[std::size_t(x)];
        stretchedSum += stretched[std::size_t(x)];
    }
    EXPECT_GT(stretchedSum, plainSum);
}

} // namespace
