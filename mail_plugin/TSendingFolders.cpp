#include "TSendingFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// Names tried before Create gives up: only a folder flooded with names of the pattern runs out of them.
constexpr int kNameAttempts = 100;

struct InUse {
    std::mutex lock;
    std::set<std::string> folders; // native paths without a final separator
};

InUse& Used() {
    static InUse* used = new InUse;
    return *used;
}

std::string NativeFolder(const TFilePath& folder) {
    std::string path = TFilePathDetail::NativePath(folder.GetPath());
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TString WithSeparator(const TString& path) {
    const int length = path.GetLength();
    if (length > 0 && (path[length - 1] == L'/' || path[length - 1] == L'\\'))
        return path;
    return path + TString(L"/");
}

bool IsSendingFolder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.path().filename().string().starts_with(TSendingFolders::kPrefix) &&
           entry.symlink_status(ec).type() == fs::file_type::directory;
}

} // namespace

bool TSendingFolders::Create(const TFilePath& temporary, TFilePath& folder) {
    static std::atomic<unsigned> made{0};
    std::random_device random;
    const std::string parent = NativeFolder(temporary);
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
        {
            std::lock_guard<std::mutex> guard(Used().lock);
            Used().folders.insert(native);
        }
        folder.Set(WithSeparator(path));
        return true;
    }
    return false;
}

void TSendingFolders::Release(const TFilePath& folder) {
    std::lock_guard<std::mutex> guard(Used().lock);
    Used().folders.erase(NativeFolder(folder));
}

void TSendingFolders::Tidy(const TFilePath& temporary, fs::file_time_type now) {
    const std::string parent = NativeFolder(temporary);
    std::error_code ec;
    fs::directory_iterator entries(parent, ec);
    if (ec)
        return;
    std::lock_guard<std::mutex> guard(Used().lock);
    for (const fs::directory_entry& entry : entries) {
        if (IsSendingFolder(entry)) {
            const fs::file_time_type changed = entry.last_write_time(ec);
            if (ec || Used().folders.count(entry.path().string()) || now - changed < kKeptFor)
                continue;
        }
        // remove_all takes a link away without following it.
        fs::remove_all(entry.path(), ec);
    }
}
