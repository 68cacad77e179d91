#include "platform/win/WinFiles.h"
#include "platform/win/WinSeams.h"
#include "testing/ScopedVariable.h"
#include "testing/TempFolder.h"
#include "testing/TraceCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        WinSeams::SetTempBase(m_base.Path());
        m_root = m_base.Path() + "/Korvel-" + std::to_string(geteuid());
    }
    void TearDown() override { WinSeams::ResetAll(); }

    std::string TempPath() {
        char buffer[4096];
        const DWORD length = GetTempPathA(sizeof(buffer), buffer);
        return length == 0 || length >= sizeof(buffer) ? std::string() : std::string(buffer, length);
    }

    kvtest::TempFolder m_base;
    std::string m_root;
    // No private folder of the user's to make a root in instead, unless a test gives one.
    kvtest::ScopedVariable m_runtime{"XDG_RUNTIME_DIR", std::nullopt};
    kvtest::ScopedVariable m_cache{"XDG_CACHE_HOME", std::nullopt};
    kvtest::ScopedVariable m_home{"HOME", m_base.File("no-home")};
};

// How a root in the temporary base is taken by someone else, as far as this user can make it so.
enum class Taken { kLink, kFile, kOtherUsersFolder };

void Take(const std::string& root, Taken how, const std::string& elsewhere) {
    if (how == Taken::kLink) {
        std::filesystem::create_directory_symlink(elsewhere, root);
    } else if (how == Taken::kFile) {
        std::ofstream(root) << "x";
    } else {
        mkdir(root.c_str(), 0777);
        chmod(root.c_str(), 0777);
        if (chown(root.c_str(), 4242, 4242) != 0)
            ADD_FAILURE() << "only the superuser can hand a folder to another user";
    }
}

// The mode and owner of a folder that is private to this user.
void ExpectPrivateFolder(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
    EXPECT_EQ(info.st_uid, geteuid()) << path;
}

TEST_F(TempRoot, IsAPrivateFolderOfTheUserMadeOnFirstUse) {
    EXPECT_EQ(TempPath(), m_root + "/");
    struct stat info {};
    ASSERT_EQ(lstat(m_root.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(TempPath(), m_root + "/") << "the second call takes the folder that is there";
}

TEST_F(TempRoot, ShortBufferIsToldTheSizeItNeeds) {
    char buffer[4];
    EXPECT_EQ(GetTempPathA(sizeof(buffer), buffer), m_root.size() + 2);
}

TEST_F(TempRoot, SymbolicLinkInItsPlaceIsRefused) {
    kvtest::TempFolder elsewhere;
    ASSERT_EQ(symlink(elsewhere.Path().c_str(), m_root.c_str()), 0);
    EXPECT_EQ(TempPath(), "");
}

TEST_F(TempRoot, FileInItsPlaceIsRefused) {
    m_base.Write("Korvel-" + std::to_string(geteuid()), std::string("x"));
    EXPECT_EQ(TempPath(), "");
}

TEST_F(TempRoot, FolderOpenToOthersIsMadePrivate) {
    ASSERT_EQ(mkdir(m_root.c_str(), 0777), 0);
    ASSERT_EQ(chmod(m_root.c_str(), 0777), 0);
    EXPECT_EQ(TempPath(), m_root + "/");
    struct stat info {};
    ASSERT_EQ(stat(m_root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TempRoot, FolderOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser can hand a folder to another user";
    ASSERT_EQ(mkdir(m_root.c_str(), 0700), 0);
    ASSERT_EQ(chown(m_root.c_str(), 4242, 4242), 0);
    EXPECT_EQ(TempPath(), "");
}

TEST_F(TempRoot, ARootTakenByAnotherGivesWayToAPrivateOneInTheRuntimeFolder) {
    const bool superuser = geteuid() == 0;
    for (const Taken how : {Taken::kLink, Taken::kFile, Taken::kOtherUsersFolder}) {
        SCOPED_TRACE(static_cast<int>(how));
        if (how == Taken::kOtherUsersFolder && !superuser)
            continue; // only the superuser can hand a folder to another user
        kvtest::TempFolder squatter, runtime;
        chmod(runtime.Path().c_str(), 0700);
        const kvtest::ScopedVariable variable("XDG_RUNTIME_DIR", runtime.Path());
        Take(m_root, how, squatter.Path());
        const std::string instead = runtime.Path() + "/Korvel-" + std::to_string(geteuid());
        kvtest::TraceCapture traces;
        EXPECT_EQ(TempPath(), instead + "/");
        EXPECT_EQ(TempPath(), instead + "/");
        ExpectPrivateFolder(instead);
        EXPECT_EQ(traces.Count(m_root), 1) << "told once: " << ::testing::PrintToString(traces.Texts());
        EXPECT_EQ(traces.Count("using " + instead + " instead"), 1);
        EXPECT_TRUE(std::filesystem::is_empty(squatter.Path())) << "nothing goes into what another made";
        std::filesystem::remove_all(m_root);
    }
}

TEST_F(TempRoot, WithoutAUsableRuntimeFolderTheRootIsMadeInTheCacheFolder) {
    kvtest::TempFolder runtime, cache, home;
    const std::string name = "Korvel-" + std::to_string(geteuid());
    std::filesystem::create_directory_symlink(m_base.File("elsewhere"), m_root);
    std::filesystem::create_directory_symlink(m_base.File("elsewhere"), runtime.File(name));
    const struct {
        std::optional<std::string> runtime, cache, home;
        std::string expected; // the folder the root is made in
    } cases[] = {
        {std::nullopt, cache.Path(), std::nullopt, cache.Path()},
        {"run", cache.Path(), std::nullopt, cache.Path()},              // no full path
        {runtime.Path(), cache.Path(), std::nullopt, cache.Path()},     // its root taken too
        {std::nullopt, std::nullopt, home.Path(), home.File(".cache")}, // made
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime.value_or("no runtime folder"));
        const kvtest::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", c.runtime);
        const kvtest::ScopedVariable cacheFolder("XDG_CACHE_HOME", c.cache);
        const kvtest::ScopedVariable homeFolder("HOME", c.home.value_or(m_base.File("no-home")));
        EXPECT_EQ(TempPath(), c.expected + "/" + name + "/");
        ExpectPrivateFolder(c.expected + "/" + name);
        std::filesystem::remove_all(c.expected + "/" + name);
    }
}

TEST_F(TempRoot, WithNowhereElseToGoTheRefusalSaysWhatToDo) {
    std::filesystem::create_directory_symlink(m_base.File("elsewhere"), m_root);
    kvtest::TraceCapture traces;
    EXPECT_EQ(TempPath(), "");
    EXPECT_EQ(traces.Count(m_root + " is a symbolic link"), 1) << ::testing::PrintToString(traces.Texts());
    EXPECT_EQ(traces.Count("remove " + m_root + " or set TMPDIR to a folder of your own"), 1);
}

TEST_F(TempRoot, ATemporaryFolderThatIsMissingIsToldNotReplaced) {
    kvtest::TempFolder runtime;
    const kvtest::ScopedVariable variable("XDG_RUNTIME_DIR", runtime.Path());
    WinSeams::SetTempBase(m_base.File("missing"));
    kvtest::TraceCapture traces;
    EXPECT_EQ(TempPath(), "") << "a setting to mend, not a folder someone took";
    EXPECT_EQ(traces.Count("set TMPDIR to a folder of your own"), 1);
    EXPECT_TRUE(std::filesystem::is_empty(runtime.Path()));
}

} // namespace
