// The generated camera input profile of a raw image as a file of the profile folder: named from its
// parameter record, reused when a file of exactly the generated size is there, otherwise built and written.
// This is where the chain's camera-engine choice gets the input profile of a raw source.
#pragma once

#include "CCameraProfileGen.h"
#include "CKvProfileFileHold.h"
#include "platform/pravon/IPravonError.h"
#include "platform/win/FourCC.h"
#include "rawlib/foundation/CKvString.h"

#include <cstddef>
#include <vector>

// The component of the errors of the profile files written into the profile folder.
inline constexpr LONG kProfileFileComponent = FourCC("KvCP");

// The prefix of generated camera profiles' names.
inline constexpr const char* kCameraProfilePrefix = "Kvx_";

// The file name for a record: the generator's name with the prefix, or for the custom tone curve "Kvx_U"
// followed by a hash of the record and its curve, so that different curves never share a file. Empty when
// the generator refuses the record.
CKvString CameraProfileFileName(const CameraProfileParams& params);

// The profile's path into `path`, the file existing with the generated size; else the error that says why
// (`path` then empty): the record is refused, the machine has no profile folder, the profile cannot be
// built, or it cannot be written (the path, the system's reason and the way out), or, in fixed-profile
// mode, the fixed profile is missing or has another size (that file is only ever read). A new file is
// written under a temporary name in the same folder and then renamed, so a reused name never holds half a
// profile.
IPravonError* GenerateCameraProfile(const CameraProfileParams& params, CKvString* path);

// The prefix of the profiles of a camera file's own colour; the name goes on with a hash of the content.
inline constexpr const char* kFileColorProfilePrefix = "Kvx_F";

// How many of these profiles the profile folder keeps. Each picture's file brings its own as-shot colour,
// so nearly every picture of a batch has a profile of its own: this covers a batch of a long day's
// shooting, a few thousand pictures, with room, so that developing it again finds all its profiles,
// while the folder stays at a few megabytes (such a profile is well under a kilobyte). The oldest,
// by writing or use, go first once there are more.
inline constexpr std::size_t kKeptFileColorProfiles = 4096;
// The number kept, kKeptFileColorProfiles unless a test set another for the process.
std::size_t KeptFileColorProfiles();
void SetKeptFileColorProfiles(std::size_t keep);
// Whether a file name is that of such a profile (prefix, 16 hexadecimal digits, ".icm").
bool IsFileColorProfileName(const char* name);

// A camera file's own profile written into the profile folder under a name made from a hash of its bytes
// (reused when a file of that name and size is there; a new file is written under a temporary name and
// then linked to its name); its path into `path`, or the error that names the path, the system's reason
// and the way out when it cannot be written (`path` then empty). `hold`, when given, holds the file
// afterwards (and lets go of any file it held before), so that no pruning removes it while the caller
// converts from it. Writing a new profile prunes the folder's oldest ones beyond KeptFileColorProfiles()
// that nobody holds.
IPravonError* SaveFileColorProfile(const std::vector<BYTE>& bytes, CKvString* path,
                                   CKvProfileFileHold* hold = nullptr);
