// The loader of raw sample files (CKvRawSampleFile): a 16-bit mosaic image (PravonColorSpace::kRawMosaic16)
// and its tags, including the camera-model code, which only the library's own tag control can take.
#pragma once

#include "CKvRawSampleFile.h"
#include "CPravonBandLoad.h"

#include <vector>

class CKvRawSampleLoad final : public CPravonBandLoad {
public:
    static constexpr LONG kComponent = FourCC("KvRL");

    CKvRawSampleLoad() : CPravonBandLoad(kComponent) {}

    // Opens, loads and closes the file in one go: a new image of the manager's and a new tag control,
    // each holding one reference for the caller. On failure both stay null.
    static IPravonError* LoadFile(IPravonManager* manager, const PravonFile& file, IPravonImage** image,
                                  IPravonTagControl** tags);

    IPravonError* Open(IPravonFileStream* stream, IPravonTagControl* tags) override;
    IPravonError* Step() override;
    bool IsComplete() const override { return m_image && m_nextRow >= m_file.GetHeight(); }

    const CKvRawSampleFile& GetFile() const { return m_file; }

private:
    ~CKvRawSampleLoad() override = default;
    IPravonError* GetGeometry(Geometry* geometry) const override;

    CKvRawSampleFile m_file;
    std::vector<WORD> m_band;
};
