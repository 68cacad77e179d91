// What the demo host leaves on disk when the picture to write is not a plain new file, when a write fails
// and when the user stops it: what stood at the name stays as it was, a failed write names the system's
// reason, a batch writes every picture, and a stopped program leaves no half picture.
#include "testing/ProfileMachine.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"
#include "tools/CKvSampleMaker.h"
#include "tools/tests/DemoSample.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using demotest::MakeSample;

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in the folder that no test made: the fresh files a writer may have left.
std::vector<std::string> Leftovers(const std::string& folder, const std::vector<std::string>& known) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (std::find(known.begin(), known.end(), entry.path().filename().string()) == known.end())
            left.push_back(entry.path().filename().string());
    return left;
}

bool IsPng(const std::string& path) {
    return Bytes(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

// Whatever stands at the output's name, the demo host either writes a whole picture there or leaves it as
// it was, and says why.
TEST(DemoOutputSafety, WhatStandsAtTheOutputNameIsNeverLost) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string sample = MakeSample(folder, "a.kvraw");
    const std::string original = Bytes(sample);
    fs::create_directory(folder.File("sub"));
    fs::create_hard_link(sample, folder.File("linked.kvraw"));
    ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
    // A device node needs the right to make one; where the test has it, the null device's numbers.
    const bool device = mknod(folder.File("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    folder.Write("earlier.png", std::string("an earlier picture"));
    struct Case {
        std::string output;
        int exit;
        std::string says;
    };
    std::vector<Case> cases = {
        {sample, 2, "is the file to develop; give the picture to write another name"},
        {folder.File("sub/../a.kvraw"), 2, "is the file to develop"},
        {folder.File("linked.kvraw"), 2, "is the file to develop"},
        {folder.File("pipe"), 1, "it is a pipe, not a picture file; give the picture another name"},
        {folder.File("sub"), 1, "it is a folder, not a picture file"},
        {folder.File("none/x.png"), 1, "its folder " + folder.File("none") + " cannot be used: No such file"},
        {folder.File("earlier.png"), 0, "written to " + folder.File("earlier.png")},
    };
    if (device)
        cases.push_back({folder.File("device"), 1, "it is a device, not a picture file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::string said;
        EXPECT_EQ(kvtest::RunProgram({KV_DEMO_HOST, sample, c.output}, &said), c.exit) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(Bytes(sample), original) << "the file being developed is intact";
    }
    EXPECT_TRUE(fs::is_fifo(folder.File("pipe")));
    EXPECT_TRUE(fs::is_directory(folder.File("sub")));
    EXPECT_TRUE(!device || fs::is_character_file(folder.File("device")));
    EXPECT_TRUE(IsPng(folder.File("earlier.png"))) << "an earlier picture is replaced by a whole one";
    EXPECT_EQ(Leftovers(folder.Path(), {"a.kvraw", "linked.kvraw", "sub", "pipe", "device", "earlier.png"}),
              std::vector<std::string>{});
}

// Two files of one name from two folders give two pictures, the second named apart and said so.
TEST(DemoOutputSafety, AClashingBatchWritesEveryPictureAndSaysWhere) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    fs::create_directory(folder.File("a"));
    fs::create_directory(folder.File("b"));
    fs::create_directory(folder.File("out"));
    const std::string first = MakeSample(folder, "a/x.kvraw", 120, 90);
    const std::string second = MakeSample(folder, "b/x.kvraw", 100, 80);
    std::string said;
    EXPECT_EQ(kvtest::RunProgram({KV_DEMO_HOST, "--batch", folder.File("out"), first, second}, &said), 0)
        << said;
    EXPECT_NE(said.find(second + " is written as " + folder.File("out/x-2-developed.png")), std::string::npos)
        << said;
    EXPECT_TRUE(IsPng(folder.File("out/x-developed.png")));
    EXPECT_TRUE(IsPng(folder.File("out/x-2-developed.png")));
}

// A write the system refuses part-way (here a file-size limit, as a full disk would) says the system's
// reason in every format, and leaves nothing under the name nor beside it.
TEST(DemoOutputSafety, AWriteThatFailsSaysTheSystemsReason) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string sample = MakeSample(folder, "a.kvraw", 400, 300);
    for (const char* name : {"out.png", "out.jpg", "out.tif"}) {
        SCOPED_TRACE(name);
        const std::string output = folder.File(name);
        // The limit in blocks of 512 bytes, a little of each picture; the limit's signal ignored, so that
        // the write fails with the system's reason instead.
        const std::string command = "ulimit -f 8; trap '' XFSZ; exec '" + std::string(KV_DEMO_HOST) + "' '" +
                                    sample + "' '" + output + "'";
        std::string said;
        EXPECT_EQ(kvtest::RunProgram({"/bin/sh", "-c", command}, &said), 1) << said;
        EXPECT_NE(said.find("cannot write " + output), std::string::npos) << said;
        EXPECT_NE(said.find("File too large"), std::string::npos) << said;
        EXPECT_EQ(Leftovers(folder.Path(), {"a.kvraw"}), std::vector<std::string>{});
    }
}

// Stopped with SIGTERM while the picture is being written, the demo host leaves no picture under the
// name (a half one would claim the whole size) and removes its fresh file.
TEST(DemoOutputSafety, StoppedMidWriteLeavesNoPictureUnderItsName) {
    kvtest::ProfileMachine machine{KV_MAKE_PROFILES};
    kvtest::TempFolder folder;
    const std::string sample = MakeSample(folder, "big.kvraw", 3000, 2000);
    const std::string output = folder.File("big.png");
    std::string host = KV_DEMO_HOST;
    char* argv[] = {host.data(), const_cast<char*>(sample.c_str()), const_cast<char*>(output.c_str()),
                    nullptr};
    // The fresh file appears once the first band is written; the stop comes while the rest is written.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.Path().c_str(), IN_CREATE), 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        pollfd event{watch, POLLIN, 0};
        if (poll(&event, 1, 1000) > 0) {
            char events[4096];
            [[maybe_unused]] const ssize_t n = read(watch, events, sizeof events);
        }
        writing = !Leftovers(folder.Path(), {"big.kvraw"}).empty();
    }
    close(watch);
    ASSERT_TRUE(writing) << "the picture was never begun";
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        GTEST_SKIP() << "the picture was finished before the stop came";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(Leftovers(folder.Path(), {"big.kvraw"}), std::vector<std::string>{});
}

} // namespace
