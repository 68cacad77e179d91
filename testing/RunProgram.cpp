#include "RunProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kvtest {

namespace {

// The test's environment with the start's changes.
std::vector<std::string> Environment(const ProgramStart& start) {
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        variables.emplace_back(*v);
    for (const auto& [name, value] : start.environment) {
        const std::string prefix = name + "=";
        std::erase_if(variables,
                      [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
        if (value)
            variables.push_back(prefix + *value);
    }
    return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads what is in the pipe now; false at its end.
bool ReadAvailable(int pipe, std::string* output) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe, buffer, sizeof buffer);
        if (n > 0)
            output->append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
}

// Gathers the output until the child ends (or its pipe closes and it ends), or the limit passes, when it
// and its process group are killed. True when the child ended by itself.
bool Follow(const std::string& name, pid_t child, int pipe, std::string* output, std::chrono::seconds limit) {
    // Through the system call: the C library's declaration lacks C linkage in this glibc.
    const int ended = int(syscall(SYS_pidfd_open, child, 0));
    if (ended < 0) { // no process descriptors: read to the pipe's end, unbounded
        const int flags = fcntl(pipe, F_GETFL);
        fcntl(pipe, F_SETFL, flags & ~O_NONBLOCK);
        while (ReadAvailable(pipe, output)) {
        }
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true, finished = false;
    while (!finished) {
        int wait = -1;
        if (limit.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd watched[2] = {{ended, POLLIN, 0}, {pipe, POLLIN, 0}};
        const int ready = poll(watched, open ? 2 : 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            kill(limit.count() > 0 ? -child : child, SIGKILL);
            output->append("run-program: " + name + " was still running after " +
                           std::to_string(limit.count()) + " s; it was stopped\n");
            close(ended);
            return false;
        }
        if (open && watched[1].revents)
            open = ReadAvailable(pipe, output);
        // Once it has ended, what it wrote before is in the pipe; what it left running may keep the pipe
        // open, and is not waited for.
        finished = watched[0].revents != 0;
    }
    if (open)
        ReadAvailable(pipe, output);
    close(ended);
    return true;
}

} // namespace

int RunProgram(const std::vector<std::string>& arguments) {
    return RunProgram(arguments, nullptr);
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
    return RunProgram(arguments, output, ProgramStart{});
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output, const ProgramStart& start) {
    if (arguments.empty())
        return -1;
    std::vector<std::string> words = arguments, variables = Environment(start);
    const std::vector<char*> argv = Pointers(words), envp = Pointers(variables);
    const bool bounded = start.limit.count() > 0;
    std::string discarded;
    if (!output && bounded)
        output = &discarded;
    int ends[2] = {-1, -1};
    // Only the test's end reads without blocking; the program writes as to any pipe.
    if (output && (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0)) {
        for (int end : ends)
            if (end >= 0)
                close(end);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    }
    if (!start.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
    if (bounded) {
        // A group of its own, so that what it starts is killed with it; nothing to read from the terminal
        // it no longer owns.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    bool ended = true;
    if (output) {
        close(ends[1]);
        if (spawned == 0)
            ended = Follow(arguments[0], child, ends[0], output, start.limit);
        close(ends[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // What it left running in its group goes with it; the group's number stays reserved while one lives.
    if (bounded)
        kill(-child, SIGKILL);
    if (waited == child && WIFSIGNALED(status) && ended && output)
        output->append("run-program: " + arguments[0] + " was ended by signal " +
                       std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")\n");
    return ended && waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<UserEnvironment> UserEnvironments() {
    std::ifstream table(KV_USER_ENVIRONMENTS);
    if (!table)
        throw std::runtime_error("cannot read " + std::string(KV_USER_ENVIRONMENTS));
    std::vector<UserEnvironment> environments;
    for (std::string line; std::getline(table, line);) {
        const std::size_t colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;
        UserEnvironment user{line.substr(0, colon), {}};
        std::istringstream words(line.substr(colon + 1));
        for (std::string word; words >> word;) {
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos)
                throw std::runtime_error(std::string(KV_USER_ENVIRONMENTS) + ": " + word + " sets nothing");
            user.set.emplace_back(word.substr(0, equals), word.substr(equals + 1));
        }
        environments.push_back(user);
    }
    return environments;
}

ProgramStart StartAsUser(const UserEnvironment& user, const std::string& home, const std::string& folder,
                         std::chrono::seconds limit) {
    ProgramStart start{folder, {}, limit};
    for (const char* name : {"TZ", "LANG", "LANGUAGE", "KV_SYSTEM_ROOT"})
        start.environment.emplace_back(name, std::nullopt);
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "LC_", 3) == 0)
            start.environment.emplace_back(std::string(*v, std::strcspn(*v, "=")), std::nullopt);
    start.environment.emplace_back("HOME", home);
    for (const auto& [name, value] : user.set)
        start.environment.emplace_back(name, value);
    return start;
}

} // namespace kvtest
