// The output size the demo asks the development for, one rule for the exported filter chain and the demo's
// own graph: each side of the size settings' output times the scale, cut to whole pixels as the settings
// cut them (at least 1); the settings keep the longer of the two and the other follows the crop's
// proportions (CKvSizeRes::RequestOutputSize).
#pragma once

#include "platform/pravon/IPravonError.h"
#include "platform/quasel/IPravonTagControl.h"
#include "rawlib/settings/CKvSizeRes.h"

namespace KvOutputSize {

// The width and height to ask for an output of width x height pixels (the settings' own, upright) at
// `scale`. PravonKind::kOutOfRange, with nothing written, for a scale that is not above 0 or that would
// take the picture outside what the settings hold (GetMinScaleFactor to kMaxScaleFactor times its crop).
IPravonError* Request(const CKvSizeRes& size, LONG width, LONG height, double scale, LONG* requestedWidth,
                      LONG* requestedHeight);

// The size settings stored in the picture's settings tag, fitted to a developed picture of width x height
// and taken back to the stored frame, as the exported object reads them; without the tag, the whole
// picture at one output pixel per pixel. A record that cannot be read is an error naming the tag.
IPravonError* StoredSettings(IPravonTagControl* tags, LONG width, LONG height, CKvSizeRes* size);

} // namespace KvOutputSize
