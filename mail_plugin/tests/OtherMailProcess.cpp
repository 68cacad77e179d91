// Another host process of the same user for the tests, using the mail plug-in's temporary folder (the first
// argument) as its mail dialog does: it tidies the folder and holds it as an opening dialog, makes a sending
// folder with a picture and an index sheet of its own, and writes the two paths on a line each into the file
// the second argument names. Then, for each input line "tidy", it tidies the folder as another dialog opening
// would and writes "tidied". At the end of its input it ends at once, letting go of nothing, as a process
// that dies.
#include "mail_plugin/TSendingFolders.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    TFilePath temporary;
    temporary.Set(TString(std::filesystem::path(folder).wstring().c_str()));
    TSendingFolders::Tidy(temporary);
    TSendingFolders::THold hold;
    TFilePath sending;
    if (!hold.Take(temporary) || !TSendingFolders::Create(temporary, sending))
        return 1;
    const std::string picture =
        std::filesystem::path(static_cast<const wchar_t*>(sending.GetPath())).string() + "IMG_1.jpg";
    const std::string sheet = folder + "/sheet_ltf_" + std::to_string(getpid()) + ".xml";
    std::ofstream(picture) << "jpeg";
    std::ofstream(sheet) << "<template/>";
    FILE* said = std::fopen(argv[2], "w");
    if (!said)
        return 1;
    std::fprintf(said, "%s\n%s\n", picture.c_str(), sheet.c_str());
    std::fflush(said);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strcmp(line, "tidy\n") == 0) {
            TSendingFolders::Tidy(temporary);
            std::fputs("tidied\n", said);
            std::fflush(said);
        }
    }
    _exit(0);
}
