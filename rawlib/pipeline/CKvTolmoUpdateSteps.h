// The development chain's update steps for the optional corrections, the displays and the stages the
// update adds and removes, with what the chain's steps share: the units of the sharpening stages, the
// picture's full-size tags, the development modes and camera 259's pixel aspect. For the chain's own files
// only.
#pragma once

#include "CKvTolmoFilterChain.h"

#include "rawlib/settings/picture/KvSourceImageSize.h"

namespace KvTolmoUpdate {

// The first error of calls made in order; the calls after a failed one are not made.
template <typename... Calls>
IPravonError* FirstError(Calls&&... calls) {
    IPravonError* error = nullptr;
    ((error = error ? error : calls()), ...);
    return error;
}

// What the settings' radius, amount and threshold codes are worth to an unsharp-mask stage. A radius
// below the smallest is not worked at: the stage takes radius 1 with the amount scaled by the radius.
inline constexpr double kUsmRadiusUnit = 0.2;
inline constexpr double kUsmAmountUnit = 0.05;
inline constexpr double kUsmThresholdUnit = 0.2;
inline constexpr double kUsmSmallestRadius = 0.5;
// The mask method that sharpens the whole range.
inline constexpr LONG kUsmMaskMethod = 3;
// The full sensor size, as the picture's tags give it.
inline constexpr ULONG kFullWidthTag = KvSourceTags::kWidth;
inline constexpr ULONG kFullHeightTag = KvSourceTags::kHeight;

} // namespace KvTolmoUpdate

// Each step re-derives its stages from the snapshot and returns null or its error; Update runs those its
// mask names.
class CKvTolmoFilterChain::UpdateSteps {
public:
    explicit UpdateSteps(CKvTolmoFilterChain& chain) : m_chain(chain) {}

    // The dust map is computed once, from the source, when the settings hold none.
    IPravonError* Dust(ImageProperties& snapshot, LONG colorSpace, bool rawDevelopment);
    // Whatever the mask, an enabled Revelation stage whose data are out of date runs its passes here.
    IPravonError* Revelation(const ImageProperties& snapshot, LONG colorSpace, DWORD mask);
    IPravonError* Fisheye(const ImageProperties& snapshot);
    // The calibrated default level the settings ask for is written back into them.
    IPravonError* ChromaBooster(ImageProperties& snapshot);
    IPravonError* LchEditor(const ImageProperties& snapshot);
    IPravonError* AutoBrightness(const ImageProperties& snapshot);
    IPravonError* LostDetail(const ImageProperties& snapshot);
    // One plug-in stage per step of the plug-in list that holds a plug-in; kept as they are while the
    // list's plug-ins and their parameters are the same.
    IPravonError* PluginStages(const ImageProperties& snapshot);
    IPravonError* PluginScales(const ImageProperties& snapshot, double scale);
    // scale: the update's S, for a list that counts as off.
    IPravonError* SharpeningList(const ImageProperties& snapshot, double scale);

private:
    CKvTolmoFilterChain& m_chain;
};
