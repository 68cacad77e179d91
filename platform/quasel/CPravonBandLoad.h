// What the loaders that fill their image band by band share: the references they hold on the tag control
// and on the image (owning handles, let go of with the loader), and the start of a load, which gives the
// image the open file's size and colour space and makes its tile height the height of a band.
#pragma once

#include "IPravonLoad.h"
#include "platform/pravon/CPravonRefCounted.h"

class CPravonBandLoad : public CPravonRefCounted<IPravonLoad> {
public:
    // Takes a reference on the image in place of one begun before; the bands start at the first row.
    IPravonError* Begin(IPravonImage* image) override;

protected:
    struct Geometry {
        LONG width = 0;
        LONG height = 0;
        LONG colorSpace = 0;
    };

    explicit CPravonBandLoad(LONG component) : m_component(component) {}
    ~CPravonBandLoad() override = default;

    // The open file's geometry, or the error that says why a load cannot begin now.
    virtual IPravonError* GetGeometry(Geometry* geometry) const = 0;
    // Takes a reference on the tag control in place of the one held before.
    void HoldTags(IPravonTagControl* tags) {
        tags->AddRef();
        m_tags.reset(tags);
    }

    PravonTagControlPtr m_tags;
    PravonImagePtr m_image;
    LONG m_tileSize = 0;
    LONG m_nextRow = 0;

private:
    const LONG m_component;
};
