// Runs a program of the build from a test and waits for it: the test's environment is passed on, so a
// machine folder the test set up (KV_SYSTEM_ROOT) is the program's too; or the program is started as a
// user's machine starts it (StartAsUser).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

// arguments[0] is the program's path. The exit code, or -1 when it could not be started or did not exit.
int RunProgram(const std::vector<std::string>& arguments);
// The same, with what the program writes to its standard output and error appended to `output`.
int RunProgram(const std::vector<std::string>& arguments, std::string* output);

// Where and how a program starts when not as the test itself runs.
struct ProgramStart {
    std::string folder; // its working folder; the test's own when empty
    // Changes to the test's environment, in order: a variable set to a value, or removed (no value).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // Bounds a hang: past it the program and everything it started are killed and the run answers -1,
    // saying so in the output. Zero waits as long as it takes.
    std::chrono::seconds limit{0};
};
// The same, started so. A program ended by a signal (a crash) answers -1 and the output names the signal.
int RunProgram(const std::vector<std::string>& arguments, std::string* output, const ProgramStart& start);

// A user's machine, one of those listed in testing/user_environments.txt: the time zone and locale
// variables it sets, all others of their kind being unset.
struct UserEnvironment {
    std::string name;
    std::vector<std::pair<std::string, std::string>> set;
};
std::vector<UserEnvironment> UserEnvironments();
// A start on that machine: HOME is `home` (so the machine folder, KV_SYSTEM_ROOT being unset, is a fresh
// one under it), the program starts in `folder`, and TZ, LANG, LANGUAGE and every LC_ variable are
// unset but for those the environment sets.
ProgramStart StartAsUser(const UserEnvironment& user, const std::string& home, const std::string& folder,
                         std::chrono::seconds limit);

} // namespace kvtest
