#include "rawlib/foundation/KvProfileFolder.h"

#include "platform/win/WinRegistry.h"
#include "rawlib/settings/CKvLensInformation.h"
#include "rawlib/settings/CKvLutGroup.h"
#include "rawlib/settings/KvLchCalibration.h"
#include "testing/TempFolder.h"
#include "testing/TempSystemRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";

void SetCommonFiles(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, "CommonFilesDir", 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetCommonFiles(const std::string& text) {
    SetCommonFiles(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

TEST(ProfileFolder, LiesUnderTheMachinesCommonFilesFolder) {
    kvtest::TempSystemRoot machine;
    EXPECT_STREQ(GetProfileFolder(), (machine.Path() + "/Common Files/Korvel/Profiles/").c_str());
}

TEST(ProfileFolder, AddsASeparatorOnlyWhenTheFolderLacksOne) {
    kvtest::TempSystemRoot machine;
    SetCommonFiles("/opt/common");
    EXPECT_STREQ(GetProfileFolder(), "/opt/common/Korvel/Profiles/");
    SetCommonFiles("/opt/common/");
    EXPECT_STREQ(GetProfileFolder(), "/opt/common/Korvel/Profiles/");
    SetCommonFiles("D:\\Common Files\\");
    EXPECT_STREQ(GetProfileFolder(), "D:\\Common Files\\Korvel/Profiles/");
}

TEST(ProfileFolder, WithoutAStringValueTheFolderStartsAtASeparator) {
    kvtest::TempSystemRoot machine;
    const DWORD number = 7;
    SetCommonFiles(REG_DWORD, &number, sizeof number);
    EXPECT_STREQ(GetProfileFolder(), "/Korvel/Profiles/") << "a value of another type is not read";
    SetCommonFiles("");
    EXPECT_STREQ(GetProfileFolder(), "/Korvel/Profiles/");
}

TEST(ProfileFolder, WithoutTheKeyTheFolderStartsAtASeparator) {
    kvtest::TempSystemRoot machine;
    // A machine whose store holds nothing at all.
    std::FILE* file = std::fopen(machine.File("registry.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_STREQ(GetProfileFolder(), "/Korvel/Profiles/");
}

// A machine folder that cannot be made gives no profile folder but the reason and the way out; the data
// files of the profile folder are then never looked for in the working folder under their bare names.
TEST(ProfileFolder, AMachineFolderThatCannotBeMadeGivesNoFolderButTheReason) {
    kvtest::TempSystemRoot machine;
    kvtest::TempFolder working;
    const std::string file = working.Write("a-file", std::string("not a folder"));
    working.Write(kKvLchCalibrationFile, std::string(37, '\0'));
    working.Write(kKvLensFileName, std::string("x"));
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(working.Path().c_str()), 0);
    setenv("KV_SYSTEM_ROOT", (file + "/machine").c_str(), 1);
    std::string why;
    EXPECT_STREQ(GetProfileFolder(&why), "");
    EXPECT_EQ(why, "there is no profile folder: the machine folder '" + file +
                       "/machine' (named by KV_SYSTEM_ROOT) cannot be made: " + std::strerror(ENOTDIR) +
                       "; point KV_SYSTEM_ROOT at a folder you can write");
    CKvLutGroup group;
    EXPECT_EQ(LoadLchCalibration(group.AddChromaChannel(1)), KvLchCalibrationResult::kUnreadable);
    CKvString lens("unchanged");
    EXPECT_EQ(GetLensFilePath(lens, CKvLensInformation::kFisheyeLens), -1);
    EXPECT_STREQ(lens, "unchanged");
    EXPECT_EQ(chdir(previous), 0);
}

} // namespace
