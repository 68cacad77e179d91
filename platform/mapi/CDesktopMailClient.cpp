#include "CDesktopMailClient.h"

#include "platform/win/WinDebug.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Descriptors from this one up are the host's own and are not handed to the mail client.
constexpr int kFirstPrivateDescriptor = 3;

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

void Trace(const std::string& text) {
    OutputDebugStringA(("MAPI: " + text + "\n").c_str());
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : std::string("lost");
}

// The end of a started client, as its reaper sees it; Compose may stop waiting for it first.
struct ClientEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool lost = false; // it could not be waited for
    int status = 0;
    bool handedOver = false; // Compose no longer waits: the reaper tells how it ended
};

// Waits until the child has ended, as long as that takes, so that it never stays a zombie.
void Reap(pid_t child, const std::shared_ptr<ClientEnd>& end, const std::string& program) {
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> guard(end->lock);
    end->done = true;
    end->lost = got < 0;
    end->status = status;
    if (end->handedOver)
        Trace(program + " (process " + std::to_string(child) + ") ended after the hand-over (" +
              (end->lost ? std::string("lost") : HowItEnded(status)) + ")");
    end->ended.notify_all();
}

} // namespace

bool CDesktopMailClient::HasDesktopSession() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::string CDesktopMailClient::FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    const std::string folders = path;
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry is the current folder, which is never searched here.
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool CDesktopMailClient::Compose(const std::vector<std::string>& paths) {
    if (!HasDesktopSession())
        return false;
    const std::string program = FindOnPath(kProgram);
    if (program.empty())
        return false;
    std::vector<std::string> words = {program};
    for (const std::string& path : paths) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        words.push_back("--attach");
        words.push_back(ec ? path : absolute.lexically_normal().string());
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // Made before the child, so that nothing can fail between starting it and handing it to its reaper.
    auto end = std::make_shared<ClientEnd>();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPrivateDescriptor);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        Trace(program + " could not be started");
        return false;
    }
    try {
        // The library stays mapped however often it is freed (see its build file), so this thread may
        // outlive the call and the library's users.
        std::thread([child, end, program] { Reap(child, end, program); }).detach();
    } catch (...) {
        Reap(child, end, program);
        Trace(program + " was waited for until it ended: no thread could be started to reap it");
    }
    std::unique_lock<std::mutex> lock(end->lock);
    if (!end->ended.wait_for(lock, kHandOverWait, [&] { return end->done; })) {
        end->handedOver = true;
        Trace(program + " (process " + std::to_string(child) + ") still runs after " +
              std::to_string(kHandOverWait.count()) +
              " s: its mail client is taken to have the message, whose files stay where they are");
        return true;
    }
    if (end->lost) {
        Trace(program + " was lost");
        return false;
    }
    if (WIFEXITED(end->status) && WEXITSTATUS(end->status) == 0)
        return true;
    Trace(program + " failed (" + HowItEnded(end->status) + ")");
    return false;
}
