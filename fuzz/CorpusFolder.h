// What the corpus writers share: the folder their command line names (`<writer> <folder>`), made when
// missing, and the saving of one seed file, each failure named on stderr so a writer can end nonzero.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

// Makes the folder and the folders above it; false, after naming it and the cause, when that fails.
inline bool MakeCorpusFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error)
        return true;
    std::fprintf(stderr, "cannot make the folder %s: %s\n", folder.c_str(), error.message().c_str());
    return false;
}

// Takes the folder of `<writer> <folder>` into `folder` and makes it. The answer is the writer's exit
// status when it should stop: 2 after "usage: <program> <operand>" when the command line is not one
// operand, 1 when the folder cannot be made; 0 to go on. `program` stands for argv[0] when given.
inline int OpenCorpusFolder(int argc, char** argv, std::filesystem::path* folder, const char* operand,
                            const char* program = nullptr) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s %s\n", program ? program : argv[0], operand);
        return 2;
    }
    *folder = argv[1];
    return MakeCorpusFolder(*folder) ? 0 : 1;
}

// Writes `size` bytes to the file, replacing what it held; false, after naming the file, when the file
// cannot be written whole.
inline bool SaveCorpusFile(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    if (out)
        return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

// The same for any contiguous container of bytes (vectors, strings, string views, arrays).
template <typename Bytes>
bool SaveCorpusFile(const std::filesystem::path& path, const Bytes& bytes) {
    static_assert(sizeof(*std::data(bytes)) == 1, "a corpus file is saved from a container of bytes");
    return SaveCorpusFile(path, std::data(bytes), std::size(bytes));
}
