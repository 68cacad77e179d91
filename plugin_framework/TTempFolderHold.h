// An open dialog's hold on its module's temporary folder, which every host process of the user shares: a
// shared lock on a file in the folder, which the system drops when the process ends, however it ends. A
// dialog that would tidy the folder does so only alone (TAlone), when no dialog of any process holds it, so
// that it never removes what another process's open dialog is using.
#pragma once

#include "plugin_framework/TFilePath.h"

#include <string>

class TTempFolderHold {
public:
    // In the temporary folder: the file every open dialog holds a shared lock on. It is never removed.
    static constexpr const char* kHoldFile = ".dialogs";

    TTempFolderHold() = default;
    ~TTempFolderHold() { Drop(); }
    TTempFolderHold(const TTempFolderHold&) = delete;
    TTempFolderHold& operator=(const TTempFolderHold&) = delete;

    // Holds the folder (an earlier hold is dropped first); waits while a dialog tidies it. False, traced
    // with `who` (the module's name for the trace), when it cannot be held.
    bool Take(const TFilePath& temporary, const char* who = "Plug-in");
    void Drop();
    bool IsHeld() const { return m_descriptor >= 0; }

    // The folder held alone for as long as this lives, when no dialog of any process holds it: none starts
    // meanwhile, so nothing it would make can be removed under it.
    class TAlone {
    public:
        explicit TAlone(const TFilePath& temporary);
        ~TAlone();
        TAlone(const TAlone&) = delete;
        TAlone& operator=(const TAlone&) = delete;
        bool IsAlone() const { return m_alone; }

    private:
        int m_descriptor = -1;
        bool m_alone = false;
    };

    // Removes everything in the folder but the hold file, when no dialog of any process holds it; false
    // (nothing removed) when one does.
    static bool EmptyIfUnheld(const TFilePath& temporary);

    // The folder as a path of this system, without a final separator.
    static std::string NativeFolder(const TFilePath& folder);

private:
    int m_descriptor = -1;
};
