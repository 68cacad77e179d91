#include "KvCameraProfileFile.h"

#include "rawlib/foundation/KvProfileFolder.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr LONG kComponent = kProfileFileComponent;
// The secondary code of an error number of the C runtime.
constexpr LONG kRuntime = 1;
constexpr LONG kToneCustom = 16;
constexpr int kCurveEntries = 65536;
constexpr std::uint32_t kTableVersion = 308;
// The hexadecimal digits of a hash in a file name.
constexpr std::size_t kNameHashDigits = 16;
// Rounds of taking or writing a per-file profile before giving up; each round lost is another program's
// write or pruning in between, so a few are plenty.
constexpr int kPublishRounds = 4;

std::atomic<std::size_t> g_keptFileColorProfiles{kKeptFileColorProfiles};

// FNV-1a, 64 bits: stable across processes and builds, unlike std::hash.
class Fnv1a {
public:
    template <typename T>
    void Add(const T& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            m_hash ^= bytes[i];
            m_hash *= 0x100000001b3ULL;
        }
    }
    std::uint64_t Value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
};

// Every field of the record but the curve's address, the curve's entries and the table version.
std::uint64_t RecordHash(const CameraProfileParams& p) {
    Fnv1a h;
    h.Add(p.marker);
    h.Add(p.camera);
    h.Add(p.colorMode);
    h.Add(p.colorModeFromState);
    h.Add(p.whiteBalanceKind);
    h.Add(p.toneMode);
    h.Add(p.toneSource);
    h.Add(p.curveInputBits);
    h.Add(p.curveOutputBits);
    h.Add(p.tableIndex);
    h.Add(p.whiteBalanceFlag);
    h.Add(p.redGain);
    h.Add(p.blueGain);
    h.Add(p.colorTemperature);
    h.Add(p.whiteBalanceTagValue);
    h.Add(p.fineTune);
    h.Add(p.subMode);
    h.Add(p.recordBytes);
    h.Add(p.brightnessValue);
    h.Add(p.recordByte);
    h.Add(p.sensitivity);
    h.Add(p.rawWhiteBalance);
    for (int i = 0; i < kCurveEntries; ++i)
        h.Add(p.customCurve[i]);
    h.Add(kTableVersion);
    return h.Value();
}

bool ReusableFile(const std::string& path, std::uint64_t size) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           std::uint64_t(status.st_size) == size;
}

std::string Name(const CCameraProfileGen& generator, const CameraProfileParams& params) {
    char name[CCameraProfileGen::kPathLimit];
    if (generator.Name(name, sizeof name, kCameraProfilePrefix) != 0)
        return {};
    if (params.toneMode == kToneCustom && params.customCurve) {
        std::snprintf(name, sizeof name, "%sU%016llx.icm", kCameraProfilePrefix,
                      static_cast<unsigned long long>(RecordHash(params)));
    }
    return name;
}

// 0, or the error number of the step that failed.
int WriteAtomically(const std::string& path, const std::vector<BYTE>& bytes) {
    std::string partial = path + ".XXXXXX";
    const int descriptor = mkstemp(partial.data());
    if (descriptor < 0)
        return errno;
    int failure = 0;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        const ssize_t n = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n == 0 ? ENOSPC : errno; // nothing taken without an error: the disk is full
        else
            done += std::size_t(n);
    }
    // Readable by every user of the machine, like the installed profiles.
    if (failure == 0 && (fchmod(descriptor, 0644) != 0 || fsync(descriptor) != 0))
        failure = errno;
    if (close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && std::rename(partial.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0)
        std::remove(partial.c_str());
    return failure;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What the user can do about a profile that cannot be written, by the system's reason.
std::string SaveWayOut(int number, const std::string& folder) {
    switch (number) {
    case EACCES:
    case EPERM:
    case EROFS:
        return "make the profile folder '" + folder +
               "' writable (or point KV_SYSTEM_ROOT at a machine folder you can write)";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "make room on the disk of the profile folder '" + folder +
               "' (or point KV_SYSTEM_ROOT at a machine folder on another disk)";
    case ENOENT:
    case ENOTDIR:
        return "the profile folder '" + folder +
               "' is gone: install the profiles there again (tools/run-demo does, or the build's "
               "install-profiles target)";
    default:
        return "remove what stands there if it is no profile (or point KV_SYSTEM_ROOT at another machine "
               "folder)";
    }
}

// `what` cannot be written as `path`: the error number, the path and the way out.
IPravonError* SaveFailure(const char* what, const std::string& path, int number) {
    return PravonContext(PravonLibraryFail(kComponent, kRuntime, number), kComponent,
                         std::string(what) + " cannot be saved as '" + path + "': " + std::strerror(number) +
                             "; " + SaveWayOut(number, FolderOf(path)));
}

// The folder the profiles are written into, or why the machine has none.
IPravonError* ProfileFolder(std::string* folder) {
    std::string why;
    *folder = static_cast<const char*>(GetProfileFolder(&why));
    if (folder->empty())
        return PravonFail(kComponent, PravonKind::kNotInitialised, why);
    return nullptr;
}

IPravonError* PathTooLong(const std::string& path) {
    return PravonFail(kComponent, PravonKind::kOutOfRange,
                      "the profile path '" + path + "' is longer than " +
                          std::to_string(CCameraProfileGen::kPathLimit - 1) + " characters");
}

} // namespace

CKvString CameraProfileFileName(const CameraProfileParams& params) {
    CCameraProfileGen generator;
    generator.Initialize(params);
    return CKvString(Name(generator, params).c_str());
}

IPravonError* GenerateCameraProfile(const CameraProfileParams& params, CKvString* path) {
    *path = CKvString("");
    CCameraProfileGen generator;
    generator.Initialize(params);
    const std::string name = Name(generator, params);
    if (name.empty())
        return PravonFail(kComponent, PravonKind::kOutOfRange,
                          "the camera profile generator takes no profile of camera " +
                              std::to_string(params.camera) + " in colour mode " +
                              std::to_string(params.colorMode) + " with table row " +
                              std::to_string(params.tableIndex));
    std::string folder;
    if (IPravonError* e = ProfileFolder(&folder))
        return e;
    const std::string file = folder + name;
    if (file.size() >= CCameraProfileGen::kPathLimit)
        return PathTooLong(file);
    if (ReusableFile(file, generator.ProfileSize())) {
        *path = CKvString(file.c_str());
        return nullptr;
    }
    // The fixed profile's name is the very file the generator reads it from: never written over.
    if (generator.IsFixedProfile())
        return PravonFail(kComponent, PravonKind::kMissingInput,
                          "the fixed camera profile '" + file + "' is missing or not of its " +
                              std::to_string(generator.ProfileSize()) +
                              " bytes; install the camera base profiles there again (tools/run-demo does, "
                              "or the build's install-camera-base-profiles target)");
    if (const LONG built = generator.Build(); built != 0)
        return PravonFail(kComponent, built,
                          "the camera profile " + name + " cannot be built from the base profile '" + folder +
                              CCameraProfileGen::kBaseProfileName + "'");
    std::vector<BYTE> bytes(generator.ProfileSize());
    if (const LONG serialised = generator.Serialize(bytes.data(), DWORD(bytes.size())); serialised != 0)
        return PravonFail(kComponent, serialised, "the camera profile " + name + " cannot be put together");
    if (const int failure = WriteAtomically(file, bytes); failure != 0)
        return SaveFailure("the camera profile generated for this picture", file, failure);
    *path = CKvString(file.c_str());
    return nullptr;
}

std::size_t KeptFileColorProfiles() {
    return g_keptFileColorProfiles.load(std::memory_order_relaxed);
}

void SetKeptFileColorProfiles(std::size_t keep) {
    g_keptFileColorProfiles.store(keep, std::memory_order_relaxed);
}

bool IsFileColorProfileName(const char* name) {
    static const std::size_t prefix = std::strlen(kFileColorProfilePrefix);
    if (std::strncmp(name, kFileColorProfilePrefix, prefix) != 0)
        return false;
    for (std::size_t i = 0; i < kNameHashDigits; ++i) {
        const char c = name[prefix + i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return std::strcmp(name + prefix + kNameHashDigits, ".icm") == 0;
}

IPravonError* SaveFileColorProfile(const std::vector<BYTE>& bytes, CKvString* saved,
                                   CKvProfileFileHold* hold) {
    static constexpr const char* kWhat = "the colour profile of this file";
    *saved = CKvString("");
    Fnv1a hash;
    for (BYTE b : bytes)
        hash.Add(b);
    char name[CCameraProfileGen::kPathLimit];
    std::snprintf(name, sizeof name, "%s%016llx.icm", kFileColorProfilePrefix,
                  static_cast<unsigned long long>(hash.Value()));
    std::string folder;
    if (IPravonError* e = ProfileFolder(&folder))
        return e;
    const std::string path = folder + name;
    if (path.size() >= CCameraProfileGen::kPathLimit)
        return PathTooLong(path);
    CKvProfileFileHold own;
    CKvProfileFileHold& held = hold ? *hold : own;
    if (held.Holds() && held.Path() == path) {
        held.Touch();
        *saved = CKvString(path.c_str());
        return nullptr;
    }
    // Another writer may link the same name first, or a pruning remove the file between its writing and
    // its taking by someone else: each round takes what is there or writes it.
    for (int round = 0; round < kPublishRounds; ++round) {
        CKvProfileFileHold next;
        int failure = 0;
        CKvProfileFileHold::Taken taken = next.Take(path, bytes.size(), &failure);
        if (taken == CKvProfileFileHold::Taken::kHeld) {
            next.Touch();
        } else if (taken != CKvProfileFileHold::Taken::kFailed) {
            const bool replace = taken == CKvProfileFileHold::Taken::kOtherSize;
            taken = next.Publish(path, bytes.data(), bytes.size(), replace, &failure);
            if (taken == CKvProfileFileHold::Taken::kHeld)
                PruneProfileFiles(folder, IsFileColorProfileName, KeptFileColorProfiles());
        }
        if (taken == CKvProfileFileHold::Taken::kFailed)
            return SaveFailure(kWhat, path, failure);
        if (taken == CKvProfileFileHold::Taken::kHeld) {
            held = std::move(next);
            *saved = CKvString(path.c_str());
            return nullptr;
        }
    }
    // Every round found the name taken yet nothing there to hold: a link to nothing stands at it, or other
    // programs keep replacing and removing the file.
    return PravonContext(PravonLibraryFail(kComponent, kRuntime, EEXIST), kComponent,
                         std::string(kWhat) + " cannot be saved as '" + path +
                             "': the name is taken, yet names no profile that can be read; remove what "
                             "stands there if it is no profile");
}
