#include "CKvProfileFileHold.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Holders take a shared lock on the open file and the pruning an exclusive one without waiting, so a held
// file is never removed. Locks of flock belong to the open file, not to the process: threads of one
// program exclude each other as two programs do. After locking, both sides check that the name still
// names the locked file, since it may have been removed or replaced between the open and the lock.

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name still names the open file.
bool NamesFile(int descriptor, const std::string& path) {
    struct stat open {
    }, named{};
    return fstat(descriptor, &open) == 0 && stat(path.c_str(), &named) == 0 && SameFile(open, named);
}

// A file system without locks refuses the lock to the pruning too, which then removes nothing: the file is
// used all the same, only unheld.
void LockShared(int descriptor) {
    while (flock(descriptor, LOCK_SH) != 0 && errno == EINTR) {
    }
}

// Sets the file's modification time to now, to the nanosecond, so that files written or used one after
// another keep their order even within one tick of the file system's own clock.
void MarkUsed(int descriptor) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (clock_gettime(CLOCK_REALTIME, &times[1]) != 0 || futimens(descriptor, times) != 0) {
        // A file of another user of the machine may refuse a given time but take the present one.
        times[1].tv_nsec = UTIME_NOW;
        futimens(descriptor, times);
    }
}

// A failure with its error number for the caller; a call that set none counts as an input-output error.
CKvProfileFileHold::Taken Failed(int number, int* error) {
    if (error)
        *error = number != 0 ? number : EIO;
    return CKvProfileFileHold::Taken::kFailed;
}

bool WriteAll(int descriptor, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(descriptor, at + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error: the disk takes no more.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

struct Candidate {
    std::string name;
    struct timespec used;
};

bool Older(const Candidate& a, const Candidate& b) {
    if (a.used.tv_sec != b.used.tv_sec)
        return a.used.tv_sec < b.used.tv_sec;
    if (a.used.tv_nsec != b.used.tv_nsec)
        return a.used.tv_nsec < b.used.tv_nsec;
    return a.name < b.name;
}

// Removes the file when nobody holds it; true when it is gone, by this call or before.
bool RemoveUnheld(int folder, const std::string& name) {
    const int descriptor = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT;
    bool gone = false;
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        struct stat open {
        }, named{};
        if (fstat(descriptor, &open) == 0 &&
            fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(open, named))
            gone = unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    close(descriptor);
    return gone;
}

} // namespace

CKvProfileFileHold::CKvProfileFileHold(CKvProfileFileHold&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path)) {}

CKvProfileFileHold& CKvProfileFileHold::operator=(CKvProfileFileHold&& other) noexcept {
    if (this != &other) {
        Release();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

void CKvProfileFileHold::Release() {
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
    m_path.clear();
}

CKvProfileFileHold::Taken CKvProfileFileHold::Take(const std::string& path, std::uint64_t size, int* error) {
    Release();
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return Taken::kMissing;
        return Failed(errno, error);
    }
    LockShared(descriptor);
    struct stat status {};
    if (!NamesFile(descriptor, path) || fstat(descriptor, &status) != 0) {
        close(descriptor);
        return Taken::kMissing;
    }
    if (!S_ISREG(status.st_mode) || std::uint64_t(status.st_size) != size) {
        close(descriptor);
        return Taken::kOtherSize;
    }
    try {
        m_path = path;
    } catch (...) {
        close(descriptor);
        return Failed(ENOMEM, error);
    }
    m_descriptor = descriptor;
    return Taken::kHeld;
}

CKvProfileFileHold::Taken CKvProfileFileHold::Publish(const std::string& path, const void* bytes,
                                                      std::size_t size, bool replace, int* error) {
    Release();
    std::string partial;
    try {
        partial = path + ".XXXXXX";
        m_path = path;
    } catch (...) {
        return Failed(ENOMEM, error);
    }
    const int descriptor = mkstemp(partial.data());
    if (descriptor < 0) {
        m_path.clear();
        return Failed(errno, error);
    }
    // Readable by every user of the machine, like the installed profiles.
    bool ok = WriteAll(descriptor, bytes, size) && fchmod(descriptor, 0644) == 0 && fsync(descriptor) == 0;
    int failure = ok ? 0 : errno;
    Taken taken = ok ? Taken::kHeld : Taken::kFailed;
    if (ok) {
        LockShared(descriptor);
        MarkUsed(descriptor);
        if (replace) {
            ok = std::rename(partial.c_str(), path.c_str()) == 0;
        } else if (link(partial.c_str(), path.c_str()) != 0) {
            // A file system without links gets the plain rename; a name already there was another
            // writer's, of the same bytes since the name is made from them.
            if (errno == EEXIST)
                taken = Taken::kMissing;
            else
                ok = std::rename(partial.c_str(), path.c_str()) == 0;
        }
        if (!ok) {
            failure = errno;
            taken = Taken::kFailed;
        }
    }
    std::remove(partial.c_str());
    if (taken != Taken::kHeld) {
        close(descriptor);
        m_path.clear();
        return taken == Taken::kFailed ? Failed(failure, error) : taken;
    }
    m_descriptor = descriptor;
    return taken;
}

void CKvProfileFileHold::Touch() const {
    if (m_descriptor >= 0)
        MarkUsed(m_descriptor);
}

void PruneProfileFiles(const std::string& folder, bool (*isPruned)(const char* name), std::size_t keep) {
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return;
    // The listing gets a descriptor of its own; the first one stays for the removals.
    const int copy = dup(directory);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!listing && copy >= 0)
        close(copy);
    // Names first: the common case, a folder within its bound, costs one listing and no more.
    std::vector<Candidate> candidates;
    try {
        while (const dirent* entry = listing ? readdir(listing) : nullptr) {
            if (isPruned(entry->d_name))
                candidates.push_back({entry->d_name, {}});
        }
    } catch (...) {
        candidates.clear(); // out of memory: nothing is removed this time
    }
    if (candidates.size() > keep) {
        std::erase_if(candidates, [&](Candidate& c) {
            struct stat status {};
            if (fstatat(directory, c.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(status.st_mode))
                return true;
            c.used = status.st_mtim;
            return false;
        });
    }
    if (listing)
        closedir(listing);
    if (candidates.size() > keep) {
        std::sort(candidates.begin(), candidates.end(), Older);
        std::size_t excess = candidates.size() - keep;
        for (auto it = candidates.begin(); excess > 0 && it != candidates.end(); ++it) {
            if (RemoveUnheld(directory, it->name))
                --excess;
        }
    }
    close(directory);
}
