// Writes the corpus of the colour-profile fuzz target: the test profiles made with lcms2 and a few
// hand-made matrix/curve profiles. Usage: icc_profile_corpus <folder>.
#include "CorpusFolder.h"

#include "testing/IccBytesWriter.h"
#include "testing/IccTestProfiles.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The profile with the offset of its first tag entry replaced.
std::vector<std::uint8_t> FirstTagAt(std::vector<std::uint8_t> bytes, std::uint32_t offset) {
    constexpr std::size_t kFirstOffsetField = 128 + 4 + 4;
    for (int i = 0; i < 4; ++i)
        bytes[kFirstOffsetField + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
    return bytes;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    if (const int status = OpenCorpusFolder(argc, argv, &out, "folder"))
        return status;
    kvtest::TempFolder folder;
    const std::pair<kvtest::IccTestProfile, const char*> made[] = {
        {kvtest::IccTestProfile::SRGB, "srgb.icc"},
        {kvtest::IccTestProfile::WideGamut, "wide.icc"},
        {kvtest::IccTestProfile::Grey, "grey.icc"},
        {kvtest::IccTestProfile::Lab, "lab.icc"},
    };
    for (const auto& [which, name] : made)
        std::filesystem::copy_file(kvtest::WriteIccTestProfile(folder, which, name), out / name,
                                   std::filesystem::copy_options::overwrite_existing);
    const std::pair<std::vector<std::uint8_t>, const char*> written[] = {
        {kvtest::IccBytesWriter().Bytes(), "matrix_shaper.icc"},
        {kvtest::IccBytesWriter().SampledCurve("gTRC", 4).Bytes(), "sampled_curve.icc"},
        {kvtest::IccBytesWriter().Tag("A2B0", std::vector<std::uint8_t>(32, 0)).Bytes(), "table_tag.icc"},
        {kvtest::IccBytesWriter(true).Bytes(), "header_only.icc"},
        // Damaged on purpose: tags too short for their type, tags outside the profile, cut files.
        {kvtest::IccBytesWriter()
             .Tag("rXYZ", std::vector<std::uint8_t>{'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 1})
             .Bytes(),
         "short_xyz_tag.icc"},
        {kvtest::IccBytesWriter()
             .Tag("gTRC", std::vector<std::uint8_t>{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1})
             .Bytes(),
         "short_curve_tag.icc"},
        {FirstTagAt(kvtest::IccBytesWriter().Bytes(), 336), "tag_past_end.icc"},
        {FirstTagAt(kvtest::IccBytesWriter().Bytes(), 0xFFFFFFF0u), "tag_offset_wraps.icc"},
        {Cut(kvtest::IccBytesWriter().Bytes(), 100), "header_cut.icc"},
        {Cut(kvtest::IccBytesWriter().Bytes(), 300), "profile_cut.icc"},
    };
    bool ok = true;
    for (const auto& [bytes, name] : written)
        ok = SaveCorpusFile(out / name, bytes) && ok;
    if (!ok)
        return 1;
    std::printf("wrote the colour-profile corpus to %s\n", out.c_str());
    return 0;
}
