// The development modes: mode A of the exported mode record (strKvnModeParam), and the modes the internal
// chain is driven in, onto which the exported object maps it.
#pragma once

#include "platform/win/wintypes.h"

namespace KvDevelopmentMode {
// Mode A of the record; 0 in a record keeps the current mode.
constexpr DWORD kRecordKeep = 0;
constexpr DWORD kRecordPreview = 1;
constexpr DWORD kRecordStandard = 2;
constexpr DWORD kRecordQuality = 3;

// The chain's modes: standard; quality, which demosaics with the high-quality stage; preview, which leaves
// the detail stages out.
constexpr DWORD kStandard = 2;
constexpr DWORD kQuality = 3;
constexpr DWORD kPreview = 4;

constexpr DWORD ChainModeOf(DWORD recordMode) {
    return recordMode == kRecordPreview ? kPreview : recordMode == kRecordQuality ? kQuality : kStandard;
}
} // namespace KvDevelopmentMode
