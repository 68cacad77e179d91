// A machine folder of the fuzzing process's own, for the readers that find their files through the
// machine's folders (KV_SYSTEM_ROOT): a fresh folder under /tmp, removed with all it holds when the process
// ends, so that inputs never touch the real machine's files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Makes "/tmp/<name>_XXXXXX" and points KV_SYSTEM_ROOT at it; false when the folder cannot be made. Called
// once per process, before the first reader looks its folders up.
inline bool UseOwnMachineFolder(const char* name) {
    static std::string machine;
    std::string folder = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(folder.data()))
        return false;
    setenv("KV_SYSTEM_ROOT", folder.c_str(), 1);
    machine = folder;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(machine, error);
    });
    return true;
}
