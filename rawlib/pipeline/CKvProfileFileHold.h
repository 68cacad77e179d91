// A shared hold on a generated profile file of the machine's profile folder, kept by whoever converts from
// it. The folder's pruning removes only files that no thread of any program holds, so a profile that a
// live chain uses never vanishes under it. The hold is on the file itself, not on its name.
#pragma once

#include <cstdint>
#include <string>

class CKvProfileFileHold {
public:
    enum class Taken {
        kHeld,      // the name names the file now held
        kMissing,   // no such file (or it went while being taken)
        kOtherSize, // a file of another size than asked, not held
        kFailed,    // it could not be opened
    };

    CKvProfileFileHold() = default;
    ~CKvProfileFileHold() { Release(); }
    CKvProfileFileHold(CKvProfileFileHold&& other) noexcept;
    CKvProfileFileHold& operator=(CKvProfileFileHold&& other) noexcept;
    CKvProfileFileHold(const CKvProfileFileHold&) = delete;
    CKvProfileFileHold& operator=(const CKvProfileFileHold&) = delete;

    // Holds the file of that path when it has `size` bytes; a hold held before is let go either way.
    // `error`, when given, receives the system's error number of a kFailed answer.
    Taken Take(const std::string& path, std::uint64_t size, int* error = nullptr);
    // Writes the bytes under a temporary name of the same folder, holds that file and only then gives it
    // the path, so that it is held from the moment it can be seen. With replace clear an existing file
    // keeps the path and the answer is kMissing (another writer came first: take that one); with it set
    // the new file replaces it. kFailed when nothing could be written (`error` then receives the system's
    // error number); no partial file is left.
    Taken Publish(const std::string& path, const void* bytes, std::size_t size, bool replace,
                  int* error = nullptr);
    void Release();

    bool Holds() const { return m_descriptor >= 0; }
    const std::string& Path() const { return m_path; }
    // Marks the held file as just used, so that the pruning takes it for one of the newest.
    void Touch() const;

private:
    int m_descriptor = -1;
    std::string m_path;
};

// Removes the oldest files of the folder whose names `isPruned` accepts (oldest by their last writing or
// use) until at most `keep` are left, passing over those that any program holds. Failing to list or to
// remove a file is no error: the file stays for a later pruning.
void PruneProfileFiles(const std::string& folder, bool (*isPruned)(const char* name), std::size_t keep);
