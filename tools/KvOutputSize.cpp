#include "KvOutputSize.h"

#include "platform/win/FourCC.h"
#include "rawlib/settings/CKvSizeRes.h"
#include "rawlib/settings/picture/CKvImageProcSet.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

namespace {

constexpr LONG kComponent = FourCC("demo");
constexpr ULONG kSettingsTag = 0x80E01;
// The resolution the development presets the size settings with, before the stored ones are read.
constexpr double kPresetResolution = 300.0;
// A factor worked out through the settings' scale comes back within rounding of the one set: 2 stays 2.
constexpr double kFactorSlack = 1e-12;

} // namespace

IPravonError* KvOutputSize::Request(const CKvSizeRes& size, LONG width, LONG height, double scale,
                                    LONG* requestedWidth, LONG* requestedHeight) {
    if (!(scale > 0) || !std::isfinite(scale))
        return PravonFail(kComponent, PravonKind::kOutOfRange, "the scale must be a number above 0");
    // The settings' own factor times the scale: the picture's size against its crop once asked.
    const double factor = size.GetScaleFactor() * scale;
    const double least = size.GetMinScaleFactor(), most = CKvSizeRes::kMaxScaleFactor;
    if (factor > most * (1 + kFactorSlack) || factor < least * (1 - kFactorSlack)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "a scale of %g would make the picture %g times its crop, and its size settings keep it "
                      "from %g to %g times: ask for a scale from %g to %g",
                      scale, factor, least, most, scale * least / factor, scale * most / factor);
        return PravonFail(kComponent, PravonKind::kOutOfRange, text);
    }
    *requestedWidth = CKvSizeRes::OutputPixels(width * scale);
    *requestedHeight = CKvSizeRes::OutputPixels(height * scale);
    return nullptr;
}

IPravonError* KvOutputSize::StoredSettings(IPravonTagControl* tags, LONG width, LONG height,
                                           CKvSizeRes* size) {
    // The whole picture at the preset resolution first: a record without a size part leaves it so.
    CKvSizeRes read;
    read.ResetImage(width, height);
    read.ResetToImage(UnitValue::PerInch(kPresetResolution));
    if (tags->TagExists(kSettingsTag)) {
        const ULONG bytes = tags->GetTagSize(kSettingsTag);
        if (bytes > static_cast<ULONG>(INT_MAX))
            return PravonFail(kComponent, PravonKind::kBadInput,
                              "the picture's stored settings (tag 0x80E01) are larger than any record");
        try {
            std::vector<BYTE> record(bytes);
            if (IPravonError* e = tags->ReadTag(kSettingsTag, PravonTagType::kBytes, bytes, record.data()))
                return PravonContext(e, kComponent,
                                     "the picture's stored settings (tag 0x80E01) cannot be read");
            CKvImageProcSet set;
            set.sizeRes = &read;
            set.recordMask = CKvImageProcSet::kSizeRes;
            set.ReadFromTag(record.data(), static_cast<int>(record.size()), width, height);
        } catch (const std::bad_alloc&) {
            return PravonFail(kComponent, PravonKind::kOutOfMemory, "no memory for the stored settings");
        } catch (const std::exception& failure) {
            return PravonFail(kComponent, PravonKind::kBadInput,
                              std::string("the picture's stored settings (tag 0x80E01) cannot be read: ") +
                                  failure.what());
        }
    }
    // The development crops and scales the picture as it is stored and turns it afterwards.
    read.ResetOrientation();
    *size = read;
    return nullptr;
}
