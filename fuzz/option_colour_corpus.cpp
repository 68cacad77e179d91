// Writes the corpus of the option-colour fuzz target as the options write colours ("#%02x%02x%02x" of red,
// green and blue), with a flag byte added to some and a few texts that are cut short. Usage:
// option_colour_corpus <folder>.
#include "CorpusFolder.h"

#include "plugin_framework/TString.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv) {
    std::filesystem::path folder;
    if (const int status = OpenCorpusFolder(argc, argv, &folder, "folder"))
        return status;
    const unsigned colours[] = {0x000000, 0xFFFFFF, 0x0080FF, 0x123456, 0xC8D4D0};
    int written = 0;
    for (unsigned colour : colours) {
        TString text;
        text.Format(L"#%02x%02x%02x", colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
        const TString withFlag = text + L"80";
        for (const TString& t : {text, withFlag, text.Left(4)}) {
            const TStringA bytes(static_cast<const wchar_t*>(t));
            if (!SaveCorpusFile(folder / ("colour-" + std::to_string(written++)),
                                static_cast<const char*>(bytes), static_cast<std::size_t>(bytes.GetLength())))
                return 1;
        }
    }
    std::printf("%d texts in %s\n", written, folder.c_str());
    return 0;
}
