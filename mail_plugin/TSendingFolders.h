// The folders that hold what each sending hands to the mail client, one per sending, inside the plug-in's
// temporary folder. The client's compose window reads the files after the hand-over returned, maybe long
// after the dialog closed, so a folder stays when its dialog goes; a later dialog removes it once it has not
// changed for a day, and never while a dialog of this module still uses it.
#pragma once

#include "plugin_framework/TFilePath.h"

#include <chrono>
#include <filesystem>

class TSendingFolders {
public:
    // How long a sending's files are kept for the mail client after they were written.
    static constexpr std::chrono::hours kKeptFor{24};
    // The start of every sending folder's name; nothing else in the temporary folder is one.
    static constexpr const char* kPrefix = "sending-";

    // Makes a new, empty folder of its own in the temporary folder, in use until Release; false when none
    // can be made.
    static bool Create(const TFilePath& temporary, TFilePath& folder);
    // The folder is no longer used by a dialog; it stays where it is.
    static void Release(const TFilePath& folder);
    // The temporary folder as a new dialog takes it: everything in it goes but the sending folders in use
    // and those changed within kKeptFor before `now`.
    static void Tidy(const TFilePath& temporary,
                     std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());
};
