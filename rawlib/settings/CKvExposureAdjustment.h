// Exposure settings: the exposure compensation in EV with its mode, and the further camera-settings
// values and flags that the development pipeline interprets.
#pragma once

#include "IKvState.h"

class CKvExposureAdjustment : public IKvState {
public:
    static constexpr WORD kVersion = 6;
    static constexpr int kRecordSize = 50;
    static constexpr LONG kDefaultSaturationCompensationLevel = 3;

    CKvExposureAdjustment() = default;
    CKvExposureAdjustment(const CKvExposureAdjustment&) = default;
    CKvExposureAdjustment& operator=(const CKvExposureAdjustment&) = default;

    void Reset() { *this = CKvExposureAdjustment(); }
    // Every member at its default.
    bool IsNeutral() const { return *this == CKvExposureAdjustment(); }
    bool operator==(const CKvExposureAdjustment& other) const;

    int WriteState(BYTE* buffer, int size) override;
    int ReadState(const BYTE* buffer, int size) override;
    const BYTE* GetStateId() override;

    // The compensation in hundredths of an EV as the oldest versions store it: truncated toward zero and
    // held to the signed 16-bit range (not a number gives 0).
    static SHORT CompensationHundredths(double ev);

    double GetCompensation() const { return m_compensation; }
    void SetCompensation(double ev) { m_compensation = ev; }
    LONG GetMode() const { return m_mode; }
    void SetMode(LONG mode) { m_mode = mode; }
    LONG GetColorMode() const { return m_colorMode; }
    void SetColorMode(LONG value) { m_colorMode = value; }
    LONG GetHueLevel() const { return m_hueLevel; }
    void SetHueLevel(LONG value) { m_hueLevel = value; }
    // Set when the record's own saturation-compensation level replaces the camera's.
    BYTE GetSaturationCompensationFlag() const { return m_saturationCompensationFlag; }
    void SetSaturationCompensationFlag(BYTE flag) { m_saturationCompensationFlag = flag; }
    LONG GetSaturationCompensationLevel() const { return m_saturationCompensationLevel; }
    void SetSaturationCompensationLevel(LONG value) { m_saturationCompensationLevel = value; }
    // Set when the camera's own sharpening is asked for, at the camera-sharpening level.
    BYTE GetCameraSharpeningFlag() const { return m_cameraSharpeningFlag; }
    void SetCameraSharpeningFlag(BYTE flag) { m_cameraSharpeningFlag = flag; }
    LONG GetCameraSharpeningLevel() const { return m_cameraSharpeningLevel; }
    void SetCameraSharpeningLevel(LONG value) { m_cameraSharpeningLevel = value; }
    LONG GetSaturationLevel() const { return m_saturationLevel; }
    void SetSaturationLevel(LONG value) { m_saturationLevel = value; }

private:
    double m_compensation = 0.0;
    LONG m_mode = 0;
    LONG m_colorMode = 0;
    LONG m_hueLevel = 0;
    BYTE m_saturationCompensationFlag = 0;
    LONG m_saturationCompensationLevel = kDefaultSaturationCompensationLevel;
    BYTE m_cameraSharpeningFlag = 0;
    LONG m_cameraSharpeningLevel = 0;
    LONG m_saturationLevel = 0;
};
