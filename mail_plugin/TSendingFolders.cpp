#include "TSendingFolders.h"

#include "platform/win/WinDebug.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

// Names tried before Create gives up: only a folder flooded with names of the pattern runs out of them.
constexpr int kNameAttempts = 100;

// The sending folders this process uses, by native path without a final separator, with the descriptor
// that holds each one's owner file locked.
struct InUse {
    std::mutex lock;
    std::map<std::string, int> folders;
};

InUse& Used() {
    static InUse* used = new InUse;
    return *used;
}

TString WithSeparator(const TString& path) {
    const int length = path.GetLength();
    if (length > 0 && (path[length - 1] == L'/' || path[length - 1] == L'\\'))
        return path;
    return path + TString(L"/");
}

void Trace(const std::string& text) {
    OutputDebugStringA(("Mail: " + text + "\n").c_str());
}

bool LockFile(int descriptor, int operation) {
    while (flock(descriptor, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// A descriptor that is closed when it goes, which drops the lock it holds.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0)
            close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

bool IsSendingFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.path().filename().string().starts_with(TSendingFolders::kPrefix) &&
           entry.symlink_status(ec).type() == fs::file_type::directory;
}

// Whether a dialog, of this process or another, holds the folder's owner file locked. A folder without an
// owner file lost its owner when it was being made.
bool IsOwned(const std::string& folder) {
    // Not blocking at a pipe that someone put in its place.
    const Descriptor owner(open((folder + "/" + TSendingFolders::kOwnerFile).c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (owner.Get() < 0)
        return false;
    return flock(owner.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

} // namespace

bool TSendingFolders::Create(const TFilePath& temporary, TFilePath& folder) {
    static std::atomic<unsigned> made{0};
    std::random_device random;
    const std::string parent = TTempFolderHold::NativeFolder(temporary);
    if (parent.empty())
        return false;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // In a wide format "%s" takes the narrow prefix.
        TString name;
        name.Format(L"%s%d-%u-%08x", kPrefix, static_cast<int>(getpid()), ++made,
                    static_cast<unsigned>(random()));
        const TString path = WithSeparator(temporary.GetPath()) + name;
        const std::string native = TFilePathDetail::NativePath(path);
        // mkdir claims the name: a folder of that name made by anyone else is never taken over.
        if (mkdir(native.c_str(), S_IRWXU) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Tidy judges only folders a day old, so none removes this one before it is marked.
        const int owner = open((native + "/" + kOwnerFile).c_str(),
                               O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (owner < 0 || !LockFile(owner, LOCK_EX)) {
            Trace("the sending folder " + native + " cannot be marked as used (" + std::strerror(errno) +
                  "); nothing is written into it");
            if (owner >= 0)
                close(owner);
            std::error_code ec;
            fs::remove_all(native, ec);
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(Used().lock);
            Used().folders[native] = owner;
        }
        folder.Set(WithSeparator(path));
        return true;
    }
    return false;
}

void TSendingFolders::Release(const TFilePath& folder) {
    std::lock_guard<std::mutex> guard(Used().lock);
    const auto found = Used().folders.find(TTempFolderHold::NativeFolder(folder));
    if (found == Used().folders.end())
        return;
    close(found->second);
    Used().folders.erase(found);
}

void TSendingFolders::Tidy(const TFilePath& temporary, fs::file_time_type now) {
    const std::string parent = TTempFolderHold::NativeFolder(temporary);
    if (parent.empty())
        return;
    // Alone when no dialog holds the folder; held so while tidying, so that none starts meanwhile and makes
    // a file of a name about to be removed.
    const TTempFolderHold::TAlone alone(temporary);
    std::error_code ec;
    fs::directory_iterator entries(parent, ec);
    if (ec)
        return;
    std::lock_guard<std::mutex> guard(Used().lock);
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().filename() == kDialogsFile)
            continue;
        if (IsSendingFolder(entry)) {
            const fs::file_time_type changed = entry.last_write_time(ec);
            if (ec || now - changed < kKeptFor || Used().folders.count(entry.path().string()) ||
                IsOwned(entry.path().string()))
                continue;
        } else if (!alone.IsAlone()) {
            continue; // maybe an open dialog's own file
        }
        // remove_all takes a link away without following it.
        fs::remove_all(entry.path(), ec);
    }
}
