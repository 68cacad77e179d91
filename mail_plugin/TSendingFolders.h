// The folders that hold what each sending hands to the mail client, one per sending, inside the plug-in's
// temporary folder, and the tidying of that folder when a dialog opens. The client's compose window reads the
// files after the hand-over returned, maybe long after the dialog closed, so a folder stays when its dialog
// goes; a later dialog removes it once it has not changed for a day and no dialog uses it. Every host process
// of the user shares the temporary folder: what a dialog uses is marked by locks that the system drops when
// their process ends, so a dialog removes only what no dialog of any process can still need.
#pragma once

#include "plugin_framework/TFilePath.h"
#include "plugin_framework/TTempFolderHold.h"

#include <chrono>
#include <filesystem>

class TSendingFolders {
public:
    // How long a sending's files are kept for the mail client after they were written.
    static constexpr std::chrono::hours kKeptFor{24};
    // The start of every sending folder's name; nothing else in the temporary folder is one.
    static constexpr const char* kPrefix = "sending-";
    // In each sending folder: the file its dialog holds locked from Create to Release.
    static constexpr const char* kOwnerFile = ".owner";
    // In the temporary folder: the file that every open dialog holds a shared lock on (THold).
    static constexpr const char* kDialogsFile = TTempFolderHold::kHoldFile;

    // Makes a new, empty folder of its own in the temporary folder (but for its owner file), in use until
    // Release; false when none can be made or marked as used.
    static bool Create(const TFilePath& temporary, TFilePath& folder);
    // The folder is no longer used by a dialog; it stays where it is.
    static void Release(const TFilePath& folder);
    // The temporary folder as a new dialog takes it: a sending folder goes once it was changed kKeptFor
    // before `now` and no dialog uses it. The other files (items files, sheets, pictures a dialog made for
    // itself) go only while no dialog of any process holds the folder; a dialog that is open may need them.
    static void Tidy(const TFilePath& temporary,
                     std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

    // An open dialog's hold on the temporary folder: while it is held, Tidy in this or any other process
    // leaves the folder's files alone, but for abandoned sending folders.
    using THold = TTempFolderHold;
};
