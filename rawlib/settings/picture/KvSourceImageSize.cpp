#include "KvSourceImageSize.h"

#include "ImageProperties.h"

#include "platform/pravon/IPravonError.h"
#include "rawlib/settings/IKvRawProcessorSize.h"

namespace {

bool ReadLong(IPravonTagControl* tags, ULONG tag, LONG type, LONG* value) {
    PravonErrorPtr error(tags->ReadTag(tag, type, sizeof(LONG), value));
    return !error;
}

// Takes a border off a size; false when the size is smaller than the border.
bool Trim(LONG& size, LONG border) {
    if (size < border)
        return false;
    size -= border;
    return true;
}

// The mosaic border of most models; three camera models develop to a size of their own.
constexpr LONG kMosaicBorder = 12;
constexpr LONG kWideBorderX = 16;
constexpr LONG kWideBorderY = 6;

// The developed size of a PravonColorSpace::kRawMosaic16 source; false when it is smaller than the border.
bool TrimmedMosaicSize(WORD model, LONG& w, LONG& h) {
    if (model == KvCameraModel::kModelMAX)
        w = 4016, h = 2616;
    else if (model == KvCameraModel::kModelMBH)
        w = 2464, h = 1632;
    else if (model == KvCameraModel::kModelMD || model == KvCameraModel::kModelMC)
        w = 3008, h = 2000;
    else
        return Trim(w, kMosaicBorder) && Trim(h, kMosaicBorder);
    return true;
}

// A processed source of this size is half of its developed height.
constexpr LONG kHalfHeightWidth = 4016;
constexpr LONG kHalfHeight = 1312;
constexpr LONG kFullHeight = 2616;

} // namespace

bool GetSourceImageSize(IPravonTagControl* tags, LONG* width, LONG* height, bool developed) {
    if (!tags || !width || !height)
        return false;
    *width = 0;
    *height = 0;
    LONG w = 0, h = 0;
    if (!ReadLong(tags, KvSourceTags::kWidth, PravonTagType::kLong, &w) ||
        !ReadLong(tags, KvSourceTags::kHeight, PravonTagType::kLong, &h) || w < 0 || h < 0)
        return false;
    if (developed) {
        LONG space = 0;
        if (!ReadLong(tags, KvSourceTags::kColorSpace, PravonTagType::kLong, &space))
            return false;
        // Only a mosaic's development depends on its camera: a picture of any other kind (a PNG, say)
        // carries no camera model and develops at its own size.
        if (PravonColorSpace::IsMosaic(space)) {
            WORD model = 0;
            if (PravonErrorPtr(tags->GetCameraModel(&model)))
                return false;
            if (space == PravonColorSpace::kRawMosaic16 && KvCameraModel::IsProcessed(model)) {
                // These models develop through their raw processor, to the size it gives.
                if (!Trim(w, kWideBorderX) || !Trim(h, kWideBorderY))
                    return false;
            } else if (space == PravonColorSpace::kRawMosaic16) {
                if (!TrimmedMosaicSize(model, w, h))
                    return false;
            } else if (space == PravonColorSpace::kRawComplementary16) {
                w = 2560, h = 1920;
            } else if (space == PravonColorSpace::kRawMosaicWide16) {
                if (!Trim(w, kWideBorderX) || !Trim(h, kWideBorderY))
                    return false;
            }
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool GetDevelopedImageSize(const ImageProperties& properties, LONG* width, LONG* height, bool fullSize) {
    IPravonImage* source = properties.sourceImage;
    if (!source || !width || !height)
        return false;
    LONG w = 0, h = 0, colorSpace = 0;
    if (PravonErrorPtr(source->GetSize(&w, &h)) || PravonErrorPtr(source->GetColorSpace(&colorSpace)) ||
        w < 0 || h < 0)
        return false;
    if (colorSpace == PravonColorSpace::kRawMosaic16) {
        if (!TrimmedMosaicSize(properties.cameraModelCode, w, h))
            return false;
    } else if (properties.firstFlag == 0) {
        // Developed as it stands.
    } else if (w == kHalfHeightWidth && h == kHalfHeight) {
        h = kFullHeight;
    } else if (fullSize && ImageProperties::IsLimitedModel(properties.cameraModelCode)) {
        // The processor's answer replaces the source size only when it gives one.
        // The exported processor's image is the chain's source for these models; its processor answers.
        if (auto* processor = dynamic_cast<IKvRawProcessorSize*>(source)) {
            LONG pw = w, ph = h;
            if (!PravonErrorPtr(processor->GetProcessorSize(&pw, &ph)))
                w = pw, h = ph;
        }
    }
    *width = w;
    *height = h;
    return true;
}

WORD GetCameraModelCode(IPravonTagControl* tags) {
    WORD model = 0;
    if (!tags || PravonErrorPtr(tags->GetCameraModel(&model)))
        return 0;
    return model;
}
