#include "CKvTiffWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// libtiff's messages of one file go to its writer, not to the process's standard error: the writers of
// a batch work at once.
int Told(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    *static_cast<std::string*>(user) = text;
    return 1;
}

int Ignored(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// libtiff reads and writes the fresh file through these, so that a failed write keeps the system's reason.
CKvOutputFile& Output(thandle_t handle) {
    return *static_cast<CKvOutputFile*>(handle);
}

tmsize_t ReadFile(thandle_t handle, void* bytes, tmsize_t count) {
    return read(Output(handle).Descriptor(), bytes, static_cast<std::size_t>(count));
}

tmsize_t WriteFile(thandle_t handle, void* bytes, tmsize_t count) {
    return Output(handle).Write(bytes, static_cast<std::size_t>(count));
}

toff_t SeekFile(thandle_t handle, toff_t offset, int whence) {
    return static_cast<toff_t>(lseek(Output(handle).Descriptor(), static_cast<off_t>(offset), whence));
}

// The file is closed when it is given its name, or abandoned.
int KeepFile(thandle_t) {
    return 0;
}

toff_t FileSize(thandle_t handle) {
    struct stat status {};
    return fstat(Output(handle).Descriptor(), &status) == 0 ? static_cast<toff_t>(status.st_size) : 0;
}

int NoMapping(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmapping(thandle_t, void*, toff_t) {}

} // namespace

CKvTiffWriter::~CKvTiffWriter() {
    Release();
}

void CKvTiffWriter::Release() {
    if (m_tiff)
        TIFFClose(m_tiff);
    m_tiff = nullptr;
    m_output.Abandon();
}

bool CKvTiffWriter::Fail(const std::string& reason, std::string* error) {
    // The system's reason for a failed write says more than libtiff's account of it.
    const std::string written = m_output.WriteFailure();
    if (error)
        *error = !written.empty()    ? reason + ": " + written
                 : m_message.empty() ? reason
                                     : reason + ": " + m_message;
    Release();
    return false;
}

bool CKvTiffWriter::Begin(const std::string& path, LONG width, LONG height, const std::string&,
                          const std::vector<BYTE>& profile, std::string* error) {
    if (m_tiff)
        return Fail("the writer has begun a file already", error);
    if (width <= 0 || height <= 0)
        return Fail("the picture has no pixels", error);
    if (profile.size() > 0xFFFFFFFFu)
        return Fail("the profile is too large", error);
    m_width = width;
    m_height = height;
    m_row.resize(static_cast<std::size_t>(width) * 3);
    if (!m_output.Open(path, error)) {
        Release();
        return false;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return Fail("no memory to open the file", error);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Told, &m_message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Ignored, nullptr);
    m_tiff = TIFFClientOpenExt(path.c_str(), "w", &m_output, ReadFile, WriteFile, SeekFile, KeepFile,
                               FileSize, NoMapping, NoUnmapping, options);
    TIFFOpenOptionsFree(options);
    if (!m_tiff)
        return Fail("the file cannot be begun", error);
    const bool set =
        TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) &&
        TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) &&
        TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, 16) &&
        TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(m_tiff, 0)) &&
        (profile.empty() ||
         TIFFSetField(m_tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data()));
    if (!set)
        return Fail("the file's header cannot be written", error);
    return true;
}

bool CKvTiffWriter::WriteRows(const WORD* rows, LONG count, std::size_t rowWords, std::string* error) {
    if (!m_tiff)
        return Fail("no file is being written", error);
    if (count < 0 || count > m_height - m_written)
        return Fail("more rows than the picture has", error);
    for (LONG y = 0; y < count; ++y) {
        // libtiff may change the row it is handed (byte order, a predictor): it gets a copy.
        std::memcpy(m_row.data(), rows + static_cast<std::size_t>(y) * rowWords, m_row.size() * sizeof(WORD));
        if (TIFFWriteScanline(m_tiff, m_row.data(), static_cast<uint32_t>(m_written + y), 0) < 0)
            return Fail("the rows cannot be written", error);
    }
    m_written += count;
    return true;
}

bool CKvTiffWriter::Finish(std::string* error) {
    if (!m_tiff)
        return Fail("no file is being written", error);
    if (m_written != m_height)
        return Fail("the picture's rows did not all come", error);
    if (!TIFFFlush(m_tiff))
        return Fail("the file cannot be ended", error);
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    return m_output.Commit(error);
}
