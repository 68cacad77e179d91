// The camera raw loader's reading of its decoder's answer over hostile bytes: the header through the
// loader's checks, then the file's colour worked out from it and made an input profile, as the loader does.
// Beyond "no crash, no undefined behaviour": an answer the checks let through gives colorants within their
// bound, words that say where the colour came from, and a profile.
#include "platform/quasel/CKvRawDecoderProcess.h"
#include "platform/quasel/KvCameraColor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The file the answer is for: large enough for any seed's picture.
constexpr ULONGLONG kFileBytes = ULONGLONG{1} << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "decoder answer invariant broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KvRawDecoder::Answer answer;
    if (size < sizeof answer)
        return 0;
    std::memcpy(&answer, data, sizeof answer);
    // The samples are not checked here: the answer is taken to hold as many bytes as it announces.
    if (!CKvRawDecoderProcess::CheckAnswer(answer, std::numeric_limits<std::size_t>::max(), kFileBytes)
             .empty() ||
        answer.status != KvRawDecoder::kDecoded)
        return 0;
    const KvCameraColor::CameraColor color = KvCameraColor::FromAnswer(answer);
    for (double v : color.balancedToXyz)
        if (!(std::fabs(v) <= KvCameraColor::kMaxColorant))
            Fail("a colorant beyond its bound");
    const std::string said = KvCameraColor::SourceText(color, answer.model);
    if (said.empty())
        Fail("no words for where the colour came from");
    if (KvCameraColor::BuildProfile(color.balancedToXyz, true, said, answer.model).empty() ||
        KvCameraColor::BuildProfile(color.unbalancedToXyz, false, said, answer.model).empty())
        Fail("no profile of a colour within its bounds");
    return 0;
}
