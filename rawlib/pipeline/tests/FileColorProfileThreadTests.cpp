// Per-file profiles kept to their bound while chains on several threads, and in another program sharing
// the machine's profile folder, write, prune and convert from them at once: every development succeeds and
// comes out as it does alone, and a profile in use never vanishes.
#include "OwnProfilePictures.h"

#include "rawlib/pipeline/KvCameraProfileFile.h"

#include "testing/ImageCompare.h"
#include "testing/ProfileMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace kvtest;

class KeepAtMost {
public:
    explicit KeepAtMost(std::size_t keep) { SetKeptFileColorProfiles(keep); }
    ~KeepAtMost() { SetKeptFileColorProfiles(kKeptFileColorProfiles); }
};

bool Same(const TestPlane& a, const TestPlane& b) {
    const PlaneDifference difference = ComparePlanes(a, b);
    return a.width > 0 && difference.sameGeometry && difference.maxError == 0;
}

TestPlane DevelopOnce(const std::vector<BYTE>& profile) {
    std::unique_ptr<ChainPicture> picture = OwnProfilePicture(profile);
    if (!Succeeded(picture->Open()))
        return {};
    return picture->Develop();
}

void RemovePerFileProfiles(const std::string& folder) {
    for (const FolderProfile& file : PerFileProfiles(folder))
        std::filesystem::remove(folder + file.name);
}

TEST(FileColorProfileThreads, ChainsOnSeveralThreadsKeepTheBoundAndNeverLoseAProfileInUse) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    constexpr std::size_t kThreads = 4, kPerThread = 4;
    // Room for every chain that can be open at once (one a thread and the held one) and one more.
    constexpr std::size_t kKeep = kThreads + 2;
    std::vector<std::vector<BYTE>> profiles;
    std::vector<TestPlane> alone;
    for (std::size_t i = 0; i < 1 + kThreads * kPerThread; ++i) {
        profiles.push_back(OwnColourProfile(static_cast<int>(i)));
        alone.push_back(DevelopOnce(profiles.back()));
        ASSERT_GT(alone.back().width, 0);
    }
    RemovePerFileProfiles(machine.Folder());
    const KeepAtMost keep(kKeep);

    std::unique_ptr<ChainPicture> held = OwnProfilePicture(profiles[0]);
    ASSERT_PV_OK(held->Open());
    ASSERT_TRUE(Same(alone[0], held->Develop()));

    std::vector<char> developed(profiles.size(), 0);
    std::barrier start(static_cast<std::ptrdiff_t>(kThreads));
    std::array<std::thread, kThreads> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads[t] = std::thread([&, t] {
            start.arrive_and_wait();
            for (std::size_t k = 0; k < kPerThread; ++k) {
                const std::size_t i = 1 + t * kPerThread + k;
                developed[i] = Same(alone[i], DevelopOnce(profiles[i]));
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t i = 1; i < profiles.size(); ++i)
        EXPECT_TRUE(developed[i]) << "picture " << i;
    EXPECT_LE(PerFileProfiles(machine.Folder()).size(), kKeep);
    EXPECT_TRUE(HeldInFolder(machine.Folder(), profiles)[0]) << "the open chain's profile";
    EXPECT_TRUE(Same(alone[0], held->Develop()));
}

// Run as a program of its own by the next test: develops the picture of the profile file it is given, says
// so on its answer pipe and keeps the chain open until told on its order pipe to develop it again.
TEST(FileColorProfileThreads, HolderProcess) {
    const char* profilePath = std::getenv("KV_HOLDER_PROFILE");
    if (!profilePath)
        GTEST_SKIP() << "run by the test of two programs";
    std::ifstream in(profilePath, std::ios::binary);
    const std::vector<BYTE> profile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unique_ptr<ChainPicture> held = OwnProfilePicture(profile);
    ASSERT_PV_OK(held->Open());
    const TestPlane first = held->Develop();
    ASSERT_GT(first.width, 0);
    constexpr int kOrders = 3, kAnswers = 4;
    ASSERT_EQ(write(kAnswers, "r", 1), 1);
    char order = 0;
    ASSERT_EQ(read(kOrders, &order, 1), 1);
    EXPECT_TRUE(Same(first, held->Develop()));
}

TEST(FileColorProfileThreads, AnotherProgramsOpenChainKeepsItsProfile) {
    ProfileMachine machine{KV_MAKE_PROFILES};
    ASSERT_TRUE(machine.Installed());
    constexpr std::size_t kKeep = 3, kOthers = 6;
    const KeepAtMost keep(kKeep);
    std::vector<std::vector<BYTE>> profiles;
    for (std::size_t i = 0; i <= kOthers; ++i)
        profiles.push_back(OwnColourProfile(static_cast<int>(60 + i)));
    TempFolder scratch;
    const std::string profileFile = scratch.Write("held.icc", profiles[0]);

    int orders[2], answers[2];
    ASSERT_EQ(pipe(orders), 0);
    ASSERT_EQ(pipe(answers), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, orders[0], 3);
    posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=FileColorProfileThreads.HolderProcess";
    char* arguments[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    ASSERT_EQ(setenv("KV_HOLDER_PROFILE", profileFile.c_str(), 1), 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, environ);
    unsetenv("KV_HOLDER_PROFILE");
    posix_spawn_file_actions_destroy(&actions);
    close(orders[0]);
    close(answers[1]);
    ASSERT_EQ(spawned, 0);

    char answer = 0;
    const bool ready = read(answers[0], &answer, 1) == 1;
    EXPECT_TRUE(ready) << "the other program's chain did not open";
    if (ready) {
        for (std::size_t i = 1; i <= kOthers; ++i)
            EXPECT_GT(DevelopOnce(profiles[i]).width, 0) << i;
        const std::vector<bool> there = HeldInFolder(machine.Folder(), profiles);
        EXPECT_TRUE(there[0]) << "the other program's profile";
        EXPECT_LE(PerFileProfiles(machine.Folder()).size(), kKeep);
        // The newest of this program's come after the held one.
        for (std::size_t i = 1; i <= kOthers; ++i)
            EXPECT_EQ(there[i], i > kOthers - (kKeep - 1)) << i;
    }
    EXPECT_EQ(write(orders[1], "d", 1), 1);
    close(orders[1]);
    close(answers[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program's picture changed";
}

} // namespace
