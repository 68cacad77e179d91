// The sending folders in the plug-in's temporary folder: a new dialog takes away what earlier dialogs left,
// but not a sending's files that a mail client may still be showing: those go once they are a day old and
// no dialog uses them.
#include "OtherProcess.h"

#include "mail_plugin/TSendingFolders.h"

#include "testing/Deadline.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TFilePath Location(const std::string& path) {
    TFilePath location;
    location.Set(TString(fs::path(path).wstring().c_str()));
    return location;
}

// The location's path without a final separator.
std::string Native(const TFilePath& location) {
    std::string path = fs::path(static_cast<const wchar_t*>(location.GetPath())).string();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TEST(SendingFolders, EachSendingGetsAnEmptyFolderOfItsOwn) {
    kvtest::TempFolder temp;
    TFilePath first, second;
    ASSERT_TRUE(TSendingFolders::Create(Location(temp.Path()), first));
    ASSERT_TRUE(TSendingFolders::Create(Location(temp.Path()), second));
    EXPECT_NE(Native(first), Native(second));
    for (const TFilePath* folder : {&first, &second}) {
        const fs::path path = Native(*folder);
        EXPECT_TRUE(fs::is_directory(path));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{TSendingFolders::kOwnerFile}) << "nothing else is in it";
        EXPECT_EQ(fs::canonical(path).parent_path(), fs::canonical(temp.Path()));
        EXPECT_EQ(path.filename().string().rfind(TSendingFolders::kPrefix, 0), 0u) << "named " << path;
        EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << "the user's pictures are for the user alone";
        TSendingFolders::Release(*folder);
    }
    EXPECT_FALSE(TSendingFolders::Create(Location(temp.File("no-such-folder")), first));
}

TEST(SendingFolders, ANewDialogKeepsWhatAMailClientMayStillShow) {
    kvtest::TempFolder temp, outside;
    const auto now = fs::file_time_type::clock::now();
    const TFilePath parent = Location(temp.Path());
    TFilePath inUse;
    ASSERT_TRUE(TSendingFolders::Create(parent, inUse));
    std::ofstream(Native(inUse) + "/IMG_1.jpg") << "jpeg";
    fs::last_write_time(Native(inUse), now - 72h);
    std::ofstream(outside.File("keep.jpg")) << "not ours";

    enum Kind { kFolder, kFile, kLinkOut };
    const struct {
        const char* name;
        Kind kind;
        std::chrono::hours age;
        bool kept;
    } cases[] = {
        {"sending-1-1-00000001", kFolder, 1h, true},   // a compose window may show it
        {"sending-1-2-00000002", kFolder, 23h, true},  // still within the day
        {"sending-1-3-00000003", kFolder, 25h, false}, // a day old, no dialog uses it
        {"sending-1-4-00000004", kFile, 1h, false},    // not a folder: no sending's
        {"sending-1-5-00000005", kLinkOut, 1h, false}, // a link goes, never what it points at
        {"items.xml", kFile, 0h, false},               // what earlier dialogs wrote for themselves
        {"index-sheet", kFolder, 0h, false},
    };
    for (const auto& c : cases) {
        const std::string path = temp.File(c.name);
        if (c.kind == kFolder) {
            fs::create_directory(path);
            std::ofstream(path + "/picture.jpg") << "jpeg";
        } else if (c.kind == kFile) {
            std::ofstream(path) << "text";
        } else {
            fs::create_directory_symlink(outside.Path(), path);
        }
        if (c.kind != kLinkOut)
            fs::last_write_time(path, now - c.age);
    }
    TSendingFolders::Tidy(parent, now);
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(temp.File(c.name))), c.kept) << c.name;
    EXPECT_TRUE(fs::exists(Native(inUse) + "/IMG_1.jpg")) << "a dialog still uses it, however old";
    EXPECT_TRUE(fs::exists(outside.File("keep.jpg")));

    TSendingFolders::Release(inUse);
    TSendingFolders::Tidy(parent, now);
    EXPECT_FALSE(fs::exists(Native(inUse))) << "released and three days old";
}

// Two host processes of one user share the temporary folder: each one's dialog tidies it when it opens, and
// neither takes away what the other still uses, however old; what a process that is gone left goes.
TEST(SendingFolders, TwoProcessesKeepEachOthersFilesAndTidyWhatADeadOneLeft) {
    const kvtest::Watchdog watchdog("two processes sharing a temporary folder");
    kvtest::TempFolder temp;
    const TFilePath parent = Location(temp.Path());
    const auto now = fs::file_time_type::clock::now();
    const auto age = [&](const fs::path& path) {
        fs::last_write_time(path, now - 3 * TSendingFolders::kKeptFor);
    };

    mailtest::OtherProcess other(temp.Path());
    ASSERT_TRUE(other.Started());
    const fs::path otherSending = fs::path(other.Picture()).parent_path();
    age(otherSending);
    age(other.Sheet());

    // This process's dialog opens while the other one's is open, and sends.
    TSendingFolders::Tidy(parent, now);
    EXPECT_TRUE(fs::exists(other.Picture())) << "its sending is in use";
    EXPECT_TRUE(fs::exists(other.Sheet())) << "its dialog is open";
    TSendingFolders::THold hold;
    ASSERT_TRUE(hold.Take(parent));
    TFilePath sending;
    ASSERT_TRUE(TSendingFolders::Create(parent, sending));
    const std::string picture = Native(sending) + "/IMG_1.jpg";
    const std::string items = temp.File("bndl.xml");
    std::ofstream(picture) << "jpeg";
    std::ofstream(items) << "<items/>";
    age(Native(sending));
    age(items);

    // The other process opens a dialog too.
    ASSERT_TRUE(other.Tidy());
    EXPECT_TRUE(fs::exists(picture)) << "this sending is in use";
    EXPECT_TRUE(fs::exists(items)) << "this dialog is open";

    // The other process dies; this one opens a dialog again while the first is still open.
    ASSERT_TRUE(other.End());
    TSendingFolders::Tidy(parent, now);
    EXPECT_FALSE(fs::exists(otherSending)) << "abandoned by a process that is gone, and three days old";
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_TRUE(fs::exists(items));
    EXPECT_TRUE(fs::exists(other.Sheet())) << "while a dialog is open, nobody can tell whose it is";

    // Once this dialog closed, the next is alone and takes the rest.
    TSendingFolders::Release(sending);
    hold.Drop();
    TSendingFolders::Tidy(parent, now);
    for (const fs::path& path : {fs::path(Native(sending)), fs::path(items), fs::path(other.Sheet())})
        EXPECT_FALSE(fs::exists(path)) << path;
}

} // namespace
