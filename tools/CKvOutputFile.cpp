#include "CKvOutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fresh files being written, for the signal handler to remove: a fixed table, since the handler may
// neither allocate nor lock. A file that finds no free place is still written whole or not at all; only a
// signal's tidy-up misses it.
constexpr int kSignalSlots = 256;
char g_freshNames[kSignalSlots][PATH_MAX];
std::atomic<bool> g_slotUsed[kSignalSlots];
std::atomic<bool> g_slotTaken[kSignalSlots];

// What a file of ours is made with when it replaces none: everything the user's file-creation mask allows.
constexpr mode_t kNewFileMode = 0666;
// The mask read when /proc says nothing: the common default.
constexpr mode_t kDefaultMask = 022;

int TakeSlot(const std::string& name) {
    if (name.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSignalSlots; ++i) {
        bool expected = false;
        if (g_slotTaken[i].compare_exchange_strong(expected, true)) {
            std::memcpy(g_freshNames[i], name.c_str(), name.size() + 1);
            g_slotUsed[i].store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void GiveSlot(int slot) {
    if (slot < 0)
        return;
    g_slotUsed[slot].store(false, std::memory_order_release);
    g_slotTaken[slot].store(false, std::memory_order_release);
}

void RemoveFreshFiles(int signal) {
    for (int i = 0; i < kSignalSlots; ++i)
        if (g_slotUsed[i].load(std::memory_order_acquire))
            unlink(g_freshNames[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The process's file-creation mask, read without changing it (umask() would change it for every thread
// for a moment).
mode_t CreationMask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return kDefaultMask;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that is a link stands for the file it leads to: that file is the one replaced.
std::string Target(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

std::string WhatItIs(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no plain file";
}

// Makes a fresh, empty file beside `target`, readable by its owner alone until it is complete; -1 with
// errno set when the folder takes none.
int MakeFresh(const std::string& target, std::string* fresh) {
    const std::string name = NameOf(target);
    // A hidden name that says whose it is; a long name is left out rather than cut.
    const std::string stem = name.size() <= NAME_MAX - 16 ? "." + name : std::string(".picture");
    std::string pattern = FolderOf(target) + "/" + stem + ".XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        *fresh = pattern;
    return fd;
}

} // namespace

CKvOutputFile::~CKvOutputFile() {
    Abandon();
}

std::string CKvOutputFile::CannotWrite(const std::string& path) {
    if (path.empty())
        return "no name is given for the picture";
    const std::string target = Target(path);
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return "it is " + WhatItIs(status.st_mode) + ", not a picture file; give the picture another name";
    const std::string folder = FolderOf(target);
    if (stat(folder.c_str(), &status) != 0)
        return "its folder " + folder + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    std::string fresh;
    const int fd = MakeFresh(target, &fresh);
    if (fd < 0)
        return "no file can be made in its folder " + folder + ": " + std::strerror(errno);
    close(fd);
    unlink(fresh.c_str());
    return {};
}

bool CKvOutputFile::SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

void CKvOutputFile::RemoveOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveFreshFiles;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

bool CKvOutputFile::Failed(const std::string& what, int number, std::string* error) {
    if (error)
        *error = what + (number ? std::string(": ") + std::strerror(number) : std::string());
    Abandon();
    return false;
}

bool CKvOutputFile::Open(const std::string& path, std::string* error) {
    Abandon();
    if (const std::string why = CannotWrite(path); !why.empty()) {
        if (error)
            *error = why;
        return false;
    }
    m_path = Target(path);
    m_fd = MakeFresh(m_path, &m_fresh);
    if (m_fd < 0)
        return Failed("no file can be made in its folder " + FolderOf(m_path), errno, error);
    m_slot = TakeSlot(m_fresh);
    // The picture gets the mode of the file it replaces, or what the user's mask gives a new file.
    struct stat replaced {};
    const mode_t mode =
        stat(m_path.c_str(), &replaced) == 0 ? replaced.st_mode & 07777 : kNewFileMode & ~CreationMask();
    if (fchmod(m_fd, mode) != 0)
        return Failed("the new file " + m_fresh + " cannot be given its permissions", errno, error);
    const cookie_io_functions_t functions{nullptr, &CKvOutputFile::StreamWrite, nullptr, nullptr};
    m_stream = fopencookie(this, "w", functions);
    if (!m_stream)
        return Failed("no memory for the file's stream", errno, error);
    m_writeError = 0;
    return true;
}

ssize_t CKvOutputFile::Write(const void* bytes, std::size_t count) {
    const auto* from = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, from + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_writeError = n < 0 ? errno : ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t CKvOutputFile::StreamWrite(void* self, const char* bytes, std::size_t count) {
    // A stream's write that fails reports nothing written, as the C library expects.
    const ssize_t n = static_cast<CKvOutputFile*>(self)->Write(bytes, count);
    return n < 0 ? 0 : n;
}

std::string CKvOutputFile::WriteFailure() const {
    return m_writeError ? std::strerror(m_writeError) : std::string();
}

bool CKvOutputFile::Commit(std::string* error) {
    if (m_fd < 0)
        return Failed("no file is being written", 0, error);
    if (m_stream) {
        const bool flushed = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
        std::fclose(m_stream);
        m_stream = nullptr;
        if (!flushed)
            return Failed("the file cannot be written", m_writeError, error);
    }
    const int closed = close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return Failed("the file cannot be written", errno, error);
    if (std::rename(m_fresh.c_str(), m_path.c_str()) != 0)
        return Failed("the finished file cannot take the name " + m_path, errno, error);
    GiveSlot(m_slot);
    m_slot = -1;
    m_fresh.clear();
    return true;
}

void CKvOutputFile::Close() {
    if (m_stream)
        std::fclose(m_stream);
    m_stream = nullptr;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void CKvOutputFile::Abandon() {
    Close();
    GiveSlot(m_slot);
    m_slot = -1;
    if (!m_fresh.empty())
        unlink(m_fresh.c_str());
    m_fresh.clear();
}
