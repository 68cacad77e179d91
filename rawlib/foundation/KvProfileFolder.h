// Where the maker's colour profiles and data files (calibration and lens files) live: the machine's
// common-files folder, as the registry names it, followed by "Korvel/Profiles/".
#pragma once

#include "rawlib/foundation/CKvString.h"

#include <string>

// The folder with a trailing '/', ready for a file name to be appended. It is the string value
// "CommonFilesDir" under HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion", a separator unless
// that text already ends in one, then "Korvel/Profiles/"; without such a string value (no key, no value,
// a value of another type) the text before "Korvel/Profiles/" is a single separator. Empty when the
// machine has no folder at all (it cannot be named or made): no registry then names one, and a folder
// made up in its place would send the user to install profiles where none can go. `why`, when given, then
// says so with the reason and the way out ("there is no profile folder: the machine folder ...").
CKvString GetProfileFolder(std::string* why = nullptr);
