// A decoder program that misbehaves on purpose, for the loader's tests: what it does is the name it was
// started under (the tests link it under several names). It takes the real decoder's bounds and shuts
// itself in its sandbox first, as a decoder taken over by a hostile file would find itself.
//   crash         dies of a segmentation fault
//   hang          never answers
//   linger        closes the pipe at once, then goes on sleeping
//   grow          grows its answer past the size the loader allows it
//   open          opens a file of the user's
//   socket        opens a network socket
//   fork          starts a process
//   forged-long   catches the signal of a stopped call and goes on, tries to make a folder beside its own
//   forged-text   name, then reports a call of its own making (a number too long, or no number) and dies
//   silent        exits 0 without the completion byte
//   exit3         exits 3 after the completion byte
//   garbage       answers bytes that are no answer
//   short         answers a header shorter than an answer
//   overclaim     announces more samples than it holds
//   hot           answers samples above the 12-bit white level
//   huge          announces more pixels than the file can hold
//   descriptors   answers a mosaic whose width is the number of descriptors it found open
//   bounds        answers a small mosaic whose model names the memory and answer bytes it was allowed
#include "platform/quasel/KvRawDecoderAnswer.h"
#include "platform/quasel/decoder/CKvRawDecoderSandbox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace KvRawDecoder;

KvRawDecoder::Answer Decoded(std::uint32_t width, std::uint32_t height) {
    KvRawDecoder::Answer a{};
    std::memcpy(a.magic, kMagic, sizeof kMagic);
    a.version = kVersion;
    a.status = kDecoded;
    a.width = width;
    a.height = height;
    a.channels = kMosaicChannels;
    a.maxSample = kMaxSample;
    const std::uint8_t cells[4] = {0, 1, 1, 2};
    std::memcpy(a.cells, cells, 4);
    a.orientation = 1;
    a.sampleOffset = sizeof(Answer);
    a.sampleBytes = std::uint64_t{width} * height * 2;
    return a;
}

void WriteAnswer(const KvRawDecoder::Answer& a, std::size_t sampleBytes, std::uint16_t fill) {
    const std::size_t total = sizeof a + sampleBytes;
    if (ftruncate(kAnswerDescriptor, static_cast<off_t>(total)) != 0)
        _exit(70);
    void* m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, kAnswerDescriptor, 0);
    if (m == MAP_FAILED)
        _exit(71);
    std::memcpy(m, &a, sizeof a);
    auto* samples = reinterpret_cast<std::uint16_t*>(static_cast<char*>(m) + sizeof a);
    for (std::size_t i = 0; i < sampleBytes / 2; ++i)
        samples[i] = fill;
}

void Done() {
    const char done = kDoneByte;
    if (write(kDoneDescriptor, &done, 1) != 1)
        _exit(72);
}

// Long past any deadline the tests give, yet short enough that a loader which waits for it ends the test.
constexpr unsigned kLingerSeconds = 30;
// Where a sandbox that let the call through shows it: an exit code of its own, never a refusal.
constexpr int kExitEscaped = 99;

void CarryOn(int) {}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count - 1; // the directory's own
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argv[0];
    const std::string mode = path.substr(path.find_last_of('/') + 1);
    const int descriptors = OpenDescriptors();
    // The arguments the loader gives: memory, processor seconds, answer bytes, its own process.
    if (argc != 5)
        return 64;
    CKvRawDecoderSandbox::Bounds bounds;
    bounds.memoryBytes = std::strtoull(argv[1], nullptr, 10);
    bounds.cpuSeconds = std::strtoull(argv[2], nullptr, 10);
    bounds.answerBytes = std::strtoull(argv[3], nullptr, 10);
    if (!CKvRawDecoderSandbox::Bound(bounds) || !CKvRawDecoderSandbox::Enter())
        return kNoSandboxExit;
    if (mode == "crash")
        raise(SIGSEGV);
    if (mode == "hang")
        for (;;)
            sleep(kLingerSeconds);
    if (mode == "linger") {
        close(kDoneDescriptor);
        sleep(kLingerSeconds);
        return 0;
    }
    if (mode == "grow") {
        const auto pastTheLimit = static_cast<off_t>(bounds.answerBytes + 1);
        return ftruncate(kAnswerDescriptor, pastTheLimit) == 0 ? kExitEscaped : 70;
    }
    if (mode == "open") {
        const int fd = open("/etc/passwd", O_RDONLY);
        return fd >= 0 ? kExitEscaped : 70;
    }
    if (mode == "socket") {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        return fd >= 0 ? kExitEscaped : 70;
    }
    if (mode == "fork") {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        return child > 0 ? kExitEscaped : 70;
    }
    if (mode.rfind("forged-", 0) == 0) {
        struct sigaction carryOn {};
        carryOn.sa_handler = CarryOn;
        sigaction(SIGSYS, &carryOn, nullptr);
        const std::string escaped = path + ".escaped";
        if (mkdir(escaped.c_str(), S_IRWXU) == 0)
            return kExitEscaped;
        const std::string report = mode == "forged-long" ? "S123456789012345\n" : "Sopenat\n";
        if (write(kDoneDescriptor, report.data(), report.size()) < 0)
            return 70;
        signal(SIGSYS, SIG_DFL);
        raise(SIGSYS);
        return 70;
    }
    if (mode == "silent")
        return 0;
    if (mode == "exit3") {
        Done();
        return 3;
    }
    if (mode == "garbage") {
        KvRawDecoder::Answer a = Decoded(4, 4);
        a.magic[0] = 'X';
        WriteAnswer(a, 32, 0);
    } else if (mode == "short") {
        if (ftruncate(kAnswerDescriptor, 16) != 0)
            return 70;
    } else if (mode == "overclaim") {
        KvRawDecoder::Answer a = Decoded(64, 64);
        WriteAnswer(a, 100, 0);
    } else if (mode == "hot") {
        WriteAnswer(Decoded(8, 8), 8 * 8 * 2, 5000);
    } else if (mode == "huge") {
        KvRawDecoder::Answer a = Decoded(60000, 60000);
        a.sampleBytes = 0;
        WriteAnswer(a, 0, 0);
    } else if (mode == "bounds") {
        KvRawDecoder::Answer a = Decoded(2, 2);
        std::snprintf(a.model, sizeof a.model, "%llu %llu", bounds.memoryBytes, bounds.answerBytes);
        WriteAnswer(a, 8, 0);
    } else if (mode == "descriptors") {
        WriteAnswer(Decoded(static_cast<std::uint32_t>(descriptors), 2), 64, 0);
    } else {
        return 64;
    }
    Done();
    return 0;
}
