#include "CPravonBandLoad.h"

IPravonError* CPravonBandLoad::Begin(IPravonImage* image) {
    if (!image)
        return PravonFail(m_component, PravonKind::kBadArgument, "no image to load into");
    Geometry geometry;
    if (IPravonError* e = GetGeometry(&geometry))
        return e;
    if (IPravonError* e = image->SetColorSpace(geometry.colorSpace))
        return PravonContext(e, m_component, "cannot give the image its colour space");
    if (IPravonError* e = image->SetSize(geometry.width, geometry.height))
        return PravonContext(e, m_component, "cannot give the image its size");
    LONG tileSize = 0;
    if (IPravonError* e = image->GetTileSize(&tileSize))
        return PravonContext(e, m_component, "cannot read the image's tile size");
    if (tileSize < 1)
        return PravonFail(m_component, PravonKind::kInvalidState, "the image has no tiles");
    image->AddRef();
    m_image.reset(image);
    m_tileSize = tileSize;
    m_nextRow = 0;
    return nullptr;
}
