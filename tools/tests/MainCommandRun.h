// The README's main command and the demo programs run as on a user's machine: started from a folder of
// their own outside the tree with a fresh home, over this build, the pictures written into that folder's
// out/; and what a refused file must and must not leave behind.
#pragma once

#include "testing/RealWorldFiles.h"
#include "testing/RunProgram.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace demotest {

// Bounds a hang below CTest's limit for one test (120 s), so that it is reported as this run's.
constexpr std::chrono::seconds kRunLimit{100};

// A user's machine for one run: a home folder and the folder the command starts in.
struct UserMachine {
    explicit UserMachine(const kvtest::UserEnvironment& user) : environment(user) {}
    std::string Out() const { return work.File("out"); }
    // The program with the arguments, started as the user starts it; what it said goes into `said`.
    int Run(const std::vector<std::string>& arguments, std::string* said) const {
        kvtest::ProgramStart start = kvtest::StartAsUser(environment, home.Path(), work.Path(), kRunLimit);
        start.environment.emplace_back("KV_DEMO_BUILD", KV_BUILD_FOLDER);
        start.environment.emplace_back("KV_DEMO_OUT", Out());
        return kvtest::RunProgram(arguments, said, start);
    }

    kvtest::UserEnvironment environment;
    kvtest::TempFolder home, work;
};

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        if (!entry.is_directory())
            names.push_back(entry.path().string());
    return names;
}

// Refused as a user should see it: exit code 1 (not a crash, a hang or success), the file named with the
// cause, nothing about the sandbox, no bare text of a system error, and no picture or piece of one left.
inline void ExpectRefused(int code, const std::string& said, const std::string& file, const char* cause,
                          const std::string& out) {
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find(file), std::string::npos) << "the file is named: " << said;
    EXPECT_NE(said.find(cause), std::string::npos) << "the cause is \"" << cause << "\": " << said;
    EXPECT_EQ(said.find("sandbox"), std::string::npos) << said;
    constexpr int kLastErrno = 133; // EHWPOISON, the highest Linux error number
    for (int error = 1; error <= kLastErrno; ++error)
        EXPECT_EQ(said.find(std::strerror(error)), std::string::npos)
            << "a bare system error text, \"" << std::strerror(error) << "\": " << said;
    EXPECT_EQ(FilesIn(out), std::vector<std::string>{}) << said;
}

} // namespace demotest

namespace kvtest {

// The tables' entries by name in the tests' names and messages.
inline void PrintTo(const UserEnvironment& user, std::ostream* out) {
    *out << user.name;
}
inline void PrintTo(const RealRawFile& file, std::ostream* out) {
    *out << file.name;
}

} // namespace kvtest
