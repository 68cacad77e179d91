// A picture file written whole or not at all: the bytes go into a fresh file of our own beside the one
// named, which takes the name only once it is complete. A failure, a writer that goes unfinished, or the
// program stopped by Ctrl-C or SIGTERM (once RemoveOnSignals is called) removes only that fresh file, so
// whatever stood at the name before, another picture or the file being developed, is never touched or
// half-replaced; a name that stands for no plain file (a folder, a device) is refused.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

class CKvOutputFile {
public:
    CKvOutputFile() = default;
    ~CKvOutputFile();
    CKvOutputFile(const CKvOutputFile&) = delete;
    CKvOutputFile& operator=(const CKvOutputFile&) = delete;

    // Why no picture can be written at `path`, checked before anything is developed: the name stands for
    // something other than a plain file, or its folder is missing, no folder, or takes no new file (tried).
    // Empty when one can.
    static std::string CannotWrite(const std::string& path);
    // Whether the two names are one file (the same device and file number), however they are spelled;
    // false where either is missing.
    static bool SameFile(const std::string& a, const std::string& b);
    // From now on Ctrl-C and SIGTERM remove the fresh files being written before the program ends of the
    // signal as it would have.
    static void RemoveOnSignals();

    // Makes the fresh file in the folder of `path`; false with the reason (the folder and the system's
    // words) in *error.
    bool Open(const std::string& path, std::string* error);
    // The fresh file as a stream, for writers that take one; its writes keep the system's reason for a
    // failure (WriteFailure). Null before Open and after Commit or Abandon.
    std::FILE* Stream() const { return m_stream; }
    // Writes through the file's descriptor, for writers that bring their own buffering; -1 with the reason
    // kept on failure.
    ssize_t Write(const void* bytes, std::size_t count);
    int Descriptor() const { return m_fd; }
    // Flushes the stream and gives the file its name; false with the reason, and the fresh file removed,
    // when any of it fails.
    bool Commit(std::string* error);
    // Closes and removes the fresh file, if one is open; what stands at the name stays as it was.
    void Abandon();
    // The system's words for the last failed write, e.g. "No space left on device"; empty when none failed.
    std::string WriteFailure() const;

private:
    static ssize_t StreamWrite(void* self, const char* bytes, std::size_t count);
    bool Failed(const std::string& what, int number, std::string* error);
    void Close();

    std::string m_path;
    std::string m_fresh;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    int m_slot = -1;
    int m_writeError = 0;
};
