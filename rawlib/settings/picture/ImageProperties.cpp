#include "ImageProperties.h"

#include "KvPictureRows.h"
#include "KvSourceImageSize.h"
#include "rawlib/settings/KvColorTemperature.h"

ImageProperties::ImageProperties(CKvImageAttributes& a)
    : orientation(a.orientation), rotation(a.rotation), sourceImage(a.GetSourceImage()),
      extraImages(a.GetExtraImages().empty() ? nullptr : a.GetExtraImages().data()),
      extraImageCount(static_cast<DWORD>(a.GetExtraImages().size())), secondImage(a.GetSecondImage()),
      tagControl(a.GetTagControl()), imageBuffer(a.GetImageBuffer()), opaqueData(a.opaqueBlock.GetData()),
      opaqueSize(a.opaqueBlock.GetSize()), temporaryFileFlag(a.temporaryFileFlag),
      temporaryFilePath(a.temporaryFilePath), firstFlag(a.firstFlag), instanceNumber(a.instanceNumber),
      spareWords(a.spareWords) {
    KvPicture::PointAt<KvPicture::Rows>(*this, a);
    KvPicture::CopyEnabled<KvPicture::Rows>(*this, a);
    // A snapshot always has red-eye on: the record itself says whether there is anything to correct.
    redEyeEnabled = 1;
    ReadCameraInformation();
    PrepareWhiteBalance();
}

bool ImageProperties::ReadCameraInformation() {
    const bool read = CKvImageAttributes::ReadCameraInformation(tagControl, cameraInformation);
    cameraModelCode = GetCameraModelCode(tagControl);
    return read;
}

void ImageProperties::OwnAdjustedStates() {
    if (whiteBalance && whiteBalance != m_ownWhiteBalance.get()) {
        m_ownWhiteBalance = std::make_shared<CKvWBAdjustment>(*whiteBalance);
        whiteBalance = m_ownWhiteBalance.get();
    }
    if (exposure && exposure != m_ownExposure.get()) {
        m_ownExposure = std::make_shared<CKvExposureAdjustment>(*exposure);
        exposure = m_ownExposure.get();
    }
}

bool ImageProperties::PrepareWhiteBalance() {
    OwnAdjustedStates();
    if (whiteBalanceEnabled && whiteBalance && whiteBalance->GetMode() == CKvWBAdjustment::kModeTemperature) {
        double red = whiteBalance->GetRedGain();
        double blue = whiteBalance->GetBlueGain();
        KvColorTemperatureToGains(whiteBalance->GetPreset(), whiteBalance->GetTemperature(), &red, &blue,
                                  cameraModelCode);
        whiteBalance->SetGains(red, blue);
    }
    if (!IsLimitedModel(cameraModelCode))
        return true;
    bool supported = true;
    if (whiteBalanceEnabled && whiteBalance && whiteBalance->GetMode() == kLimitedMode) {
        whiteBalanceEnabled = 0;
        supported = false;
    }
    if (exposureEnabled && exposure) {
        if (exposure->GetMode() == kLimitedMode) {
            exposure->SetMode(kExposureFallbackMode);
            supported = false;
        }
        if (exposure->GetColorMode() != 0) {
            exposure->SetColorMode(0);
            supported = false;
        }
    }
    return supported;
}
