// Writes the corpus of the decoder-answer fuzz target: answers of a DNG with one or two calibrations, with
// a forward matrix, a nearly singular camera calibration and a BaselineExposure, of a camera LibRaw knows
// by its XYZ matrix or only by its matrix to sRGB, of one it knows nothing of, and of linear samples.
// Usage: decoder_answer_corpus <folder>.
#include "CorpusFolder.h"

#include "platform/quasel/KvRawDecoderAnswer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace KvRawDecoder;

constexpr float kColorMatrix[9] = {0.70f, 0.25f, -0.10f, -0.30f, 1.20f, 0.05f, 0.02f, -0.15f, 0.95f};
constexpr float kTungstenMatrix[9] = {0.90f, 0.10f, -0.20f, -0.20f, 1.10f, 0.10f, 0.10f, -0.30f, 1.40f};
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// Nearly singular across the neutral (0.832, 1, 0.932) of kColorMatrix under D65.
constexpr float kNearlySingular[9] = {0.4408433f, 0.4954284f,  -0.0324213f, 0.4954284f, 0.5610366f,
                                      0.0287262f, -0.0324213f, 0.0287262f,  0.9981201f};
constexpr float kToSrgb[9] = {1.5557f,  -0.5920f, 0.0363f,  -0.0233f, 1.3801f,
                              -0.3568f, 0.0678f,  -0.4608f, 1.3930f};

Answer Decoded(std::uint32_t channels) {
    Answer a{};
    std::memcpy(a.magic, kMagic, sizeof kMagic);
    a.version = kVersion;
    a.status = kDecoded;
    a.width = 64;
    a.height = 48;
    a.channels = channels;
    a.maxSample = channels == kMosaicChannels ? kMaxSample : 0xFFFF;
    const std::uint8_t cells[4] = {0, 1, 1, 2};
    std::memcpy(a.cells, cells, 4);
    a.orientation = 1;
    a.asShotMultipliers[0] = 2.0f;
    a.asShotMultipliers[1] = 1.0f;
    a.asShotMultipliers[2] = 1.5f;
    std::snprintf(a.make, sizeof a.make, "Korvel");
    std::snprintf(a.model, sizeof a.model, "Test camera");
    a.sampleOffset = sizeof(Answer);
    a.sampleBytes = std::uint64_t{a.width} * a.height * channels * 2;
    return a;
}

Answer Dng(std::uint32_t channels) {
    Answer a = Decoded(channels);
    a.isDng = 1;
    a.dng[0].fields = kHasColorMatrix | kHasIlluminant;
    a.dng[0].illuminant = 21;
    std::memcpy(a.dng[0].colorMatrix, kColorMatrix, sizeof kColorMatrix);
    a.hasAsShotNeutral = 1;
    a.asShotNeutral[0] = 0.832f;
    a.asShotNeutral[1] = 1.0f;
    a.asShotNeutral[2] = 0.932f;
    return a;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    if (const int status = OpenCorpusFolder(argc, argv, &folder, "<folder>"))
        return status;
    bool ok = true;
    const auto write = [&](const std::string& name, const Answer& a) {
        ok = SaveCorpusFile(folder / (name + ".answer"), &a, sizeof a) && ok;
    };
    write("dng", Dng(kMosaicChannels));
    write("dng-linear", Dng(kLinearChannels));
    Answer two = Dng(kMosaicChannels);
    two.dng[1] = two.dng[0];
    two.dng[1].illuminant = 17;
    std::memcpy(two.dng[1].colorMatrix, kTungstenMatrix, sizeof kTungstenMatrix);
    write("dng-two-illuminants", two);
    Answer forward = Dng(kMosaicChannels);
    forward.dng[0].fields |= kHasForwardMatrix | kHasCalibration;
    std::memcpy(forward.dng[0].forwardMatrix, kToSrgb, sizeof kToSrgb);
    std::memcpy(forward.dng[0].calibration, kIdentity, sizeof kIdentity);
    forward.hasAnalogBalance = 1;
    forward.analogBalance[0] = forward.analogBalance[1] = forward.analogBalance[2] = 1.0f;
    write("dng-forward", forward);
    Answer crafted = Dng(kMosaicChannels);
    crafted.dng[0].fields |= kHasCalibration;
    std::memcpy(crafted.dng[0].calibration, kNearlySingular, sizeof kNearlySingular);
    write("dng-nearly-singular-calibration", crafted);
    Answer baseline = Dng(kMosaicChannels);
    baseline.hasBaselineExposure = 1;
    baseline.baselineExposure = 1.0f;
    write("dng-baseline-exposure", baseline);
    Answer table = Decoded(kMosaicChannels);
    std::memcpy(table.xyzToCamera, kColorMatrix, sizeof kColorMatrix);
    write("libraw-xyz-matrix", table);
    Answer toSrgb = Decoded(kMosaicChannels);
    std::memcpy(toSrgb.cameraToSrgb, kToSrgb, sizeof kToSrgb);
    write("libraw-srgb-matrix", toSrgb);
    Answer nothing = Decoded(kMosaicChannels);
    std::memcpy(nothing.cameraToSrgb, kIdentity, sizeof kIdentity);
    write("libraw-nothing-known", nothing);
    return ok ? 0 : 1;
}
