// A per-user temporary root taken by someone else: in the temporary base, a symbolic link to a folder of
// theirs stands where "Korvel-<uid>" belongs, as another local user may have made it first. The user's own
// runtime folder ($XDG_RUNTIME_DIR) is a fresh private folder while the owner lives, so that the root made in
// its place lies there. The variables it changes go back to what they were when the owner goes.
#pragma once

#include "testing/ScopedVariable.h"
#include "testing/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kvtest {

class SquattedTempRoot {
public:
    explicit SquattedTempRoot(const std::string& base)
        : m_squatted(base + "/Korvel-" + std::to_string(geteuid())),
          m_runtime("XDG_RUNTIME_DIR", m_runtimeFolder.Path()) {
        chmod(m_runtimeFolder.Path().c_str(), S_IRWXU);
        std::filesystem::remove_all(m_squatted); // taken before this user's first use of it
        std::filesystem::create_directory_symlink(m_squatter.Path(), m_squatted);
    }
    ~SquattedTempRoot() {
        std::error_code ec;
        std::filesystem::remove(m_squatted, ec);
    }
    SquattedTempRoot(const SquattedTempRoot&) = delete;
    SquattedTempRoot& operator=(const SquattedTempRoot&) = delete;

    // The root made in the runtime folder instead, without a final separator.
    std::string Root() const { return m_runtimeFolder.File("Korvel-" + std::to_string(geteuid())); }
    // Whether the squatter's folder is still as the squatter left it, empty, and still linked.
    bool Untouched() const {
        return std::filesystem::is_symlink(m_squatted) && std::filesystem::is_empty(m_squatter.Path());
    }

private:
    TempFolder m_squatter;
    TempFolder m_runtimeFolder;
    const std::string m_squatted;
    ScopedVariable m_runtime;
};

} // namespace kvtest
