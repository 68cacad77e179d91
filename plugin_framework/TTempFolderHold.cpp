#include "TTempFolderHold.h"

#include "platform/win/WinDebug.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

bool LockFile(int descriptor, int operation) {
    while (flock(descriptor, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The hold file of the folder, made when missing; not followed through a link, not blocking at a pipe
// that someone put in its place.
int OpenHoldFile(const std::string& folder) {
    return open((folder + "/" + TTempFolderHold::kHoldFile).c_str(),
                O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

} // namespace

std::string TTempFolderHold::NativeFolder(const TFilePath& folder) {
    std::string path = TFilePathDetail::NativePath(folder.GetPath());
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool TTempFolderHold::Take(const TFilePath& temporary, const char* who) {
    Drop();
    const std::string folder = NativeFolder(temporary);
    if (folder.empty())
        return false;
    const int descriptor = OpenHoldFile(folder);
    // A dialog tidying the folder holds it only while it removes what no dialog uses.
    if (descriptor < 0 || !LockFile(descriptor, LOCK_SH)) {
        OutputDebugStringA((std::string(who) + ": " + folder + "/" + kHoldFile + " cannot be held (" +
                            std::strerror(errno) +
                            "): a dialog opened in another process may remove this one's " + "files\n")
                               .c_str());
        if (descriptor >= 0)
            close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

void TTempFolderHold::Drop() {
    if (m_descriptor >= 0) {
        close(m_descriptor);
        m_descriptor = -1;
    }
}

TTempFolderHold::TAlone::TAlone(const TFilePath& temporary) {
    const std::string folder = NativeFolder(temporary);
    if (folder.empty())
        return;
    m_descriptor = OpenHoldFile(folder);
    m_alone = m_descriptor >= 0 && LockFile(m_descriptor, LOCK_EX | LOCK_NB);
}

TTempFolderHold::TAlone::~TAlone() {
    if (m_descriptor >= 0)
        close(m_descriptor);
}

bool TTempFolderHold::EmptyIfUnheld(const TFilePath& temporary) {
    const TAlone alone(temporary);
    if (!alone.IsAlone())
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(NativeFolder(temporary), ec))
        if (entry.path().filename() != kHoldFile)
            fs::remove_all(entry.path(), ec); // a link is taken away, never followed
    return true;
}
