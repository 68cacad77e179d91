// What the size settings ask of a source that is a raw processor's image (the processor itself or the
// exported object over it): the size the processor gives its output, which for the limited camera models
// replaces the source's own size.
#pragma once

#include "platform/pravon/IPravonError.h"
#include "platform/win/wintypes.h"

class IKvRawProcessorSize {
public:
    virtual IPravonError* GetProcessorSize(LONG* width, LONG* height) = 0;

protected:
    ~IKvRawProcessorSize() = default;
};
