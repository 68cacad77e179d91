// One object of every record the aggregate settings record carries, and the set pointing at all of them:
// what the aggregate's tests and its fuzz target read into.
#pragma once

#include "rawlib/settings/picture/CKvImageProcSet.h"
#include "rawlib/settings/picture/KvPictureRows.h"

namespace kvtest {

struct AllSettings {
    KV_PICTURE_OBJECTS(KV_PICTURE_ITEMS)

    // Points every record of `set` at this object's.
    void Attach(CKvImageProcSet& set) { KvPicture::PointAt<KvPicture::Rows>(set, *this); }
};

} // namespace kvtest
