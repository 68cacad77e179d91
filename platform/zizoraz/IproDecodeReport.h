// What an image file's decoder says beside its pixels: why it gave none, and the size the file declares, so
// that a caller can name the true cause to the user.
#pragma once

#include "platform/win/wintypes.h"

enum class IproDecodeFault {
    kNone,
    kNotAPicture, // neither a PNG nor a JPEG file
    kDamaged,     // the decoder refused the bytes
    // The declared size is beyond IproLimits::FileAllowed, or the size asked for decodes to more than an
    // image may hold (IproLimits::Allowed).
    kTooLarge,
    // A JPEG coded in several scans (progressive) must hold all of its coefficients at once, and these would
    // take more than IproJpegCodec::kMaxScanBufferBytes.
    kScansTooLarge,
    kNoMemory,
};

struct IproDecodeReport {
    IproDecodeFault fault = IproDecodeFault::kNone;
    // 0 x 0 until the header is read.
    LONG declaredWidth = 0;
    LONG declaredHeight = 0;
    // The colours were converted from the profile the file carries.
    bool profileApplied = false;
};
