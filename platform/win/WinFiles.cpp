#include "WinFiles.h"

#include "WinDebug.h"
#include "WinKernel.h"
#include "WinSeams.h"
#include "utf16.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr mode_t kPrivate = 0700;
constexpr mode_t kOpenToOthers = 077;

// Tells what the last call found when it differs from what the call before it found, so that a refused or
// replaced root is told once, not at every call.
void Report(const std::string& text) {
    static std::mutex* lock = new std::mutex;
    static std::string* last = new std::string;
    std::lock_guard<std::mutex> guard(*lock);
    if (*last == text)
        return;
    *last = text;
    if (!text.empty())
        OutputDebugStringA(("GetTempPath: " + text + "\n").c_str());
}

std::string RootIn(std::string base) {
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Korvel-" + std::to_string(geteuid());
}

enum class Found {
    kUsable,
    kTaken,    // something that is not a private folder of this user stands in its place
    kUnusable, // it cannot be made
};

// Makes the root or checks the one there; `why` says what is wrong with it.
Found MakeRoot(const std::string& root, std::string& why) {
    if (mkdir(root.c_str(), kPrivate) != 0 && errno != EEXIST) {
        why = std::string("cannot be made: ") + std::strerror(errno);
        return Found::kUnusable;
    }
    // Checked through the opened folder itself, so that nothing can be swapped in between check and use.
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat entry {};
        if (lstat(root.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
            why = "is a symbolic link";
        else if (error == ENOTDIR)
            why = "is not a folder";
        else
            why = std::string("cannot be opened: ") + std::strerror(error);
        return Found::kTaken;
    }
    struct stat info {};
    Found found = Found::kUsable;
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "is not a folder";
        found = Found::kTaken;
    } else if (info.st_uid != geteuid()) {
        why = "belongs to another user";
        found = Found::kTaken;
    } else if ((info.st_mode & kOpenToOthers) != 0 && fchmod(fd, kPrivate) != 0) {
        why = "cannot be made private";
        found = Found::kTaken;
    }
    close(fd);
    return found;
}

// Where the root is made instead when another one stands in its place in the temporary folder, which any
// local user can write to: the user's runtime folder, then the user's cache folder (made when missing).
std::vector<std::string> PrivateBases() {
    std::vector<std::string> bases;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        bases.push_back(runtime);
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string cacheFolder;
    if (cache && cache[0] == '/')
        cacheFolder = cache;
    else if (home && home[0] == '/')
        cacheFolder = std::string(home) + "/.cache";
    if (!cacheFolder.empty()) {
        mkdir(cacheFolder.c_str(), kPrivate); // one that is there, or cannot be made, shows in the check
        bases.push_back(cacheFolder);
    }
    return bases;
}

// The root, made and checked, with a final '/'; empty when refused.
std::string TempRoot() {
    const std::string root = RootIn(WinSeams::TempBase());
    std::string why;
    const Found found = MakeRoot(root, why);
    if (found == Found::kUsable) {
        Report(std::string());
        return root + "/";
    }
    std::string told = root + " " + why;
    if (found == Found::kTaken) {
        for (const std::string& base : PrivateBases()) {
            const std::string instead = RootIn(base);
            if (MakeRoot(instead, why) == Found::kUsable) {
                Report(told + "; using " + instead + " instead");
                return instead + "/";
            }
            told += "; " + instead + " " + why;
        }
        told += "; remove " + root + " or set TMPDIR to a folder of your own";
    } else {
        told += "; set TMPDIR to a folder of your own";
    }
    Report(told);
    return std::string();
}

template <class CharT>
DWORD CopyOut(const std::basic_string<CharT>& path, DWORD bufferLength, CharT* buffer) {
    if (path.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (!buffer || bufferLength <= path.size())
        return static_cast<DWORD>(path.size() + 1);
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(CharT));
    return static_cast<DWORD>(path.size());
}

} // namespace

DWORD GetTempPathW(DWORD bufferLength, wchar_t* buffer) {
    const std::string root = TempRoot();
    return CopyOut(root.empty() ? std::wstring() : Utf::Utf8ToWide(root), bufferLength, buffer);
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
    return CopyOut(TempRoot(), bufferLength, buffer);
}
