// Writes the corpus of the camera tone-curve fuzz target: tone-curve tags holding curve groups of the
// group writer (identity, gamma, levels and points, the four-channel colour group) and one of no group.
// Run it as `camera_tone_curve_corpus <folder>`.
#include "CorpusFolder.h"

#include "rawlib/settings/CKvLutGroup.h"
#include "rawlib/settings/picture/KvToneCurves.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool Save(const std::filesystem::path& folder, const std::string& name, CKvLutGroup& group) {
    std::vector<BYTE> bytes(kCameraToneCurveSize, 0);
    if (group.WriteState(bytes.data(), static_cast<int>(bytes.size())) <= 0)
        std::fprintf(stderr, "%s: the group does not fit the tag\n", name.c_str());
    return SaveCorpusFile(folder / name, bytes);
}

CKvLutChannel& First(CKvLutGroup& group) {
    return *dynamic_cast<CKvLutChannel*>(group.GetChannelAt(0));
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder;
    if (const int status = OpenCorpusFolder(argc, argv, &folder, "<folder>", "camera_tone_curve_corpus"))
        return status;
    bool ok = true;

    CKvLutGroup identity;
    ok = Save(folder, "identity", identity) && ok;

    CKvLutGroup gamma;
    First(gamma).SetGamma(2.2);
    ok = Save(folder, "gamma", gamma) && ok;

    CKvLutGroup levels;
    First(levels).SetBlack(0.05);
    First(levels).SetWhite(0.9);
    First(levels).SetOutputLevels(0.1, 0.95);
    levels.SetContrast(0.3);
    First(levels).InsertPoint();
    ok = Save(folder, "levels-and-point", levels) && ok;

    CKvLutGroup colour;
    colour.AddChromaChannel(2);
    colour.AddHueChannel(3);
    colour.SetKind(CKvLutGroup::kLchKind);
    ok = Save(folder, "colour-group", colour) && ok;

    ok = SaveCorpusFile(folder / "no-group", std::string_view("not a curve group")) && ok;
    return ok ? 0 : 1;
}
