// The camera-model codes that the tag control reports (IPravonTagControl::GetCameraModel), and what the
// development must know of each model's sensor. Models without a name are known by their code alone.
#pragma once

#include "platform/win/wintypes.h"

namespace KvCameraModel {
constexpr WORD kModelMA = 257;
constexpr WORD kModelMAH = 258;
// Its pixels are about twice as tall as wide: the development stretches them by kModelMAXAspect and
// shows the picture at kModelMAXFactor of the full size.
constexpr WORD kModelMAX = 259;
constexpr WORD kModelMBH = 260;
// Models 513 to 516 record their mosaic for the raw processor, which develops it first; 513 and 514 take
// their gains in 128ths.
constexpr WORD kModel513 = 513;
constexpr WORD kModel514 = 514;
constexpr WORD kModel515 = 515;
constexpr WORD kModel516 = 516;
constexpr WORD kModelMD = 1025;
constexpr WORD kModelMC = 1026;

constexpr WORD kFirstProcessed = kModel513;
constexpr WORD kLastProcessed = kModel516;
constexpr bool IsProcessed(WORD model) {
    return model >= kFirstProcessed && model <= kLastProcessed;
}

constexpr double kModelMAXAspect = 1.9939024390243902;
constexpr double kModelMAXFactor = 0.7492354740061162;
} // namespace KvCameraModel
