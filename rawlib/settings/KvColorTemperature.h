// Colour temperature of the white-balance presets, and the red and blue gains that a preset at a colour
// temperature gives on a camera model (fitted polynomials in mired, per camera-model group).
#pragma once

#include "platform/win/wintypes.h"

// The light-source presets a white balance names, by code: each one's nominal temperature in kelvin (0:
// none of its own) and whether a white-balance override of the exported filter-chain object may name it.
struct KvWhiteBalancePreset {
    LONG code;
    WORD temperature;
    bool overridable;
};
inline constexpr KvWhiteBalancePreset kKvWhiteBalancePresets[] = {
    {256, 3000, true}, {512, 5200, true}, {513, 8000, true},  {514, 6000, true},
    {768, 0, true},    {1024, 0, true},   {1280, 5400, true}, {4098, 4200, false},
};

// The preset of a code; null for a code that is none.
constexpr const KvWhiteBalancePreset* KvFindWhiteBalancePreset(LONG code) {
    for (const KvWhiteBalancePreset& preset : kKvWhiteBalancePresets)
        if (preset.code == code)
            return &preset;
    return nullptr;
}

// The nominal temperature in kelvin of a light-source preset; 0 for codes that have none.
WORD KvDefaultColorTemperature(LONG preset);

// Writes the red and blue gains for the preset at `temperature` kelvin on the camera model. Does nothing
// when either output is missing. A temperature of 0 lies outside every formula and gives gains of 1.0.
void KvColorTemperatureToGains(LONG preset, WORD temperature, double* redGain, double* blueGain,
                               WORD cameraModel);
