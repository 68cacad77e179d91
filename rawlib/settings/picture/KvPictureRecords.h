// The picture's settings in one table: every item of its aggregate settings record, in the order the
// record stores them. The image attributes' records, the snapshot's and the aggregate's members, the
// aggregate's items and part bits, the edited test and the tests' list of all settings are made from it
// (the templates that walk it are in KvPictureRows.h): a record joins the picture with its header and one
// row here, and its marker id in KvStateIds.
#pragma once

#include "CKvDustRemoval.h"
#include "CKvFilterPluginList.h"
#include "rawlib/settings/CKvBrightness.h"
#include "rawlib/settings/CKvChromaBooster.h"
#include "rawlib/settings/CKvExposureAdjustment.h"
#include "rawlib/settings/CKvFisheye.h"
#include "rawlib/settings/CKvFnRedEye.h"
#include "rawlib/settings/CKvLEGeneral.h"
#include "rawlib/settings/CKvLutGroup.h"
#include "rawlib/settings/CKvNoiseReduction.h"
#include "rawlib/settings/CKvRevelation.h"
#include "rawlib/settings/CKvSizeRes.h"
#include "rawlib/settings/CKvUSMList.h"
#include "rawlib/settings/CKvVignette.h"
#include "rawlib/settings/CKvWBAdjustment.h"
#include "rawlib/settings/IKvState.h"
#include "rawlib/settings/KvStateId.h"

#include "platform/win/wintypes.h"

// Moving a row changes the stored bytes; a part bit, once given, is never moved or given again (callers
// keep masks made of them). The free bits are those outside CKvImageProcSet::kUsedParts. The forms:
//
//   ADJUSTMENT(Record, member, enabled, on, part, bit, marker, id, unedited)
//     a record with an enable byte, stored as its marker (KvStateIds::marker) and its record
//     (KvStateIds::id). `on`: the enable byte of a new picture; `unedited`: an expression of the record
//     `r` that holds when the record leaves the picture as it is (`false`: it edits whenever it is on).
//   CURVES(member, enabled, on, part, bit, marker, kind)
//     a curve group (CKvLutGroup) with its enable byte; `kind` tells the groups apart in the record.
//   RECORD(Record, member, part, bit, id, unedited)
//     a record without an enable byte; it is always on.
//   SIZE(Record, member, part, bit, id)
//     the size settings: read after every other item, never reset by a set that lacks them, and judged
//     by their crop and scale instead of an unedited test.
//   VALUE(part, bit, id, kind)
//     a value the aggregate holds itself (KvPictureItemKind::kind); the marker-only item has no part bit.
//
// clang-format off
#define KV_PICTURE_ITEMS(ADJUSTMENT, CURVES, RECORD, SIZE, VALUE)                                         \
    ADJUSTMENT(CKvUSMList, usmList, usmListEnabled, 1,                                                    \
               kUsmList, 0x1, kMarkerUsmList, kUsmList, r.GetCount() == 0)                               \
    CURVES(lutGroup1, lutGroup1Enabled, 1, kLutGroup1, 0x2, kMarkerLutGroup1, 1)                          \
    CURVES(lutGroup2, lutGroup2Enabled, 1, kLutGroup2, 0x4, kMarkerLutGroup2, 2)                          \
    CURVES(lutGroup3, lutGroup3Enabled, 1, kLutGroup3, 0x400, kMarkerLutGroup3, 3)                        \
    VALUE(kOrientation, 0x8, kItemOrientation, kOrientation)                                              \
    VALUE(kRotation, 0x10, kItemRotation, kRotation)                                                      \
    ADJUSTMENT(CKvRevelation, revelation, revelationEnabled, 0,                                           \
               kRevelation, 0x800000, kMarkerRevelation, kRevelation, r.IsOff())                         \
    VALUE(kAlwaysMarker, 0, kMarkerAlways, kAlways)                                                       \
    ADJUSTMENT(CKvDustRemoval, dustRemoval, dustEnabled, 1,                                               \
               kDustRemoval, 0x1000000, kMarkerDustRemoval, kDustRemoval, r.IsEmpty())                   \
    SIZE(CKvSizeRes, sizeRes, kSizeRes, 0x20, kSizeRes)                                                   \
    ADJUSTMENT(CKvExposureAdjustment, exposure, exposureEnabled, 1,                                       \
               kExposure, 0x40, kMarkerExposure, kExposureAdjustment, r.IsNeutral())                     \
    ADJUSTMENT(CKvWBAdjustment, whiteBalance, whiteBalanceEnabled, 1,                                     \
               kWhiteBalance, 0x80, kMarkerWhiteBalance, kWBAdjustment, r.IsMode2())                     \
    ADJUSTMENT(CKvNoiseReduction, noiseReduction, noiseReductionEnabled, 1,                               \
               kNoiseReduction, 0x100, kMarkerNoiseReduction, kNoiseReduction, r.IsOff())                \
    ADJUSTMENT(CKvFisheye, fisheye, fisheyeEnabled, 0,                                                    \
               kFisheye, 0x2000000, kMarkerFisheye, kFisheye, false)                                     \
    ADJUSTMENT(CKvFilterPluginList, filterPlugins, filterPluginsEnabled, 1,                               \
               kFilterPlugins, 0x4000000, kMarkerFilterPlugins, kFilterPluginList, r.IsEmpty())          \
    ADJUSTMENT(CKvChromaBooster, chromaBooster, chromaBoosterEnabled, 1,                                  \
               kChromaBooster, 0x8000000, kMarkerChromaBooster, kChromaBooster, r.IsNeutral())           \
    VALUE(kOpaqueBlock, 0x80000, kItemOpaqueBlock, kOpaque)                                               \
    RECORD(CKvLEGeneral, general, kGeneral, 0x100000, kLEGeneral, r == CKvLEGeneral())                    \
    ADJUSTMENT(CKvVignette, vignette, vignetteEnabled, 0,                                                 \
               kVignette, 0x200000, kMarkerVignette, kVignette, r.IsZero())                              \
    ADJUSTMENT(CKvFnRedEye, redEye, redEyeEnabled, 0,                                                     \
               kRedEye, 0x400000, kMarkerRedEye, kFnRedEye, r.IsOff())                                   \
    ADJUSTMENT(CKvBrightness, brightness, brightnessEnabled, 1,                                           \
               kBrightness, 0x10000000, kMarkerBrightness, kBrightness, r.IsNeutral())                   \
    VALUE(kExtraBlock, 0x10000, kItemExtraBlock, kExtra)
// clang-format on

// What an item of the aggregate is, and so how it is sized, written and read.
enum class KvPictureItemKind : BYTE { kRecord, kLutGroup, kOrientation, kRotation, kAlways, kOpaque, kExtra };

// One item of the aggregate as one set sees it: the part's bit, its marker and stored ids, and where the
// set keeps its enable byte and record.
struct KvPictureItem {
    DWORD bit;
    const KvStateId* marker; // null for parts without a marker
    const KvStateId* id;     // the stored item's id; null for the marker-only item
    BYTE* enabled;
    IKvState* record;
    KvPictureItemKind kind;
    BYTE lutKind;
};

// The members each holder of the picture's settings declares, made from a table of the form above. A
// table of more rows (a test's) makes them the same way.
#define KV_PICTURE_SKIP_(...)

// The part bits, as `static constexpr DWORD` members.
#define KV_PICTURE_PART_ADJUSTMENT_(Record, member, enabled, on, part, bit, ...)                             \
    static constexpr DWORD part = bit;
#define KV_PICTURE_PART_CURVES_(member, enabled, on, part, bit, ...) static constexpr DWORD part = bit;
#define KV_PICTURE_PART_RECORD_(Record, member, part, bit, ...) static constexpr DWORD part = bit;
#define KV_PICTURE_PART_VALUE_(part, bit, ...) static constexpr DWORD part = bit;
#define KV_PICTURE_PARTS(TABLE)                                                                              \
    TABLE(KV_PICTURE_PART_ADJUSTMENT_, KV_PICTURE_PART_CURVES_, KV_PICTURE_PART_RECORD_,                     \
          KV_PICTURE_PART_RECORD_, KV_PICTURE_PART_VALUE_)

// One object of every record, each after its enable byte with the value a new picture has.
#define KV_PICTURE_OWN_ADJUSTMENT_(Record, member, enabled, on, ...)                                         \
    BYTE enabled = on;                                                                                       \
    Record member;
#define KV_PICTURE_OWN_CURVES_(member, enabled, on, ...)                                                     \
    KV_PICTURE_OWN_ADJUSTMENT_(CKvLutGroup, member, enabled, on)
#define KV_PICTURE_OWN_RECORD_(Record, member, ...) Record member;
#define KV_PICTURE_OWNED(TABLE)                                                                              \
    TABLE(KV_PICTURE_OWN_ADJUSTMENT_, KV_PICTURE_OWN_CURVES_, KV_PICTURE_OWN_RECORD_,                        \
          KV_PICTURE_OWN_RECORD_, KV_PICTURE_SKIP_)

// One object of every record, without enable bytes.
#define KV_PICTURE_OBJECT_ADJUSTMENT_(Record, member, ...) Record member;
#define KV_PICTURE_OBJECT_CURVES_(member, ...) CKvLutGroup member;
#define KV_PICTURE_OBJECTS(TABLE)                                                                            \
    TABLE(KV_PICTURE_OBJECT_ADJUSTMENT_, KV_PICTURE_OBJECT_CURVES_, KV_PICTURE_OBJECT_ADJUSTMENT_,           \
          KV_PICTURE_OBJECT_ADJUSTMENT_, KV_PICTURE_SKIP_)

// A borrowed pointer to every record, each after its enable flag (of type `Flag`), all cleared.
#define KV_PICTURE_BORROW_ADJUSTMENT_(Flag, Record, member, enabled)                                         \
    Flag enabled = 0;                                                                                        \
    Record* member = nullptr;
#define KV_PICTURE_BORROW_BYTE_(Record, member, enabled, ...)                                                \
    KV_PICTURE_BORROW_ADJUSTMENT_(BYTE, Record, member, enabled)
#define KV_PICTURE_BORROW_DWORD_(Record, member, enabled, ...)                                               \
    KV_PICTURE_BORROW_ADJUSTMENT_(DWORD, Record, member, enabled)
#define KV_PICTURE_BORROW_CURVES_BYTE_(member, enabled, ...)                                                 \
    KV_PICTURE_BORROW_ADJUSTMENT_(BYTE, CKvLutGroup, member, enabled)
#define KV_PICTURE_BORROW_CURVES_DWORD_(member, enabled, ...)                                                \
    KV_PICTURE_BORROW_ADJUSTMENT_(DWORD, CKvLutGroup, member, enabled)
#define KV_PICTURE_BORROW_RECORD_(Record, member, ...) Record* member = nullptr;
// The aggregate's: enable bytes.
#define KV_PICTURE_BORROWED_BYTES(TABLE)                                                                     \
    TABLE(KV_PICTURE_BORROW_BYTE_, KV_PICTURE_BORROW_CURVES_BYTE_, KV_PICTURE_BORROW_RECORD_,                \
          KV_PICTURE_BORROW_RECORD_, KV_PICTURE_SKIP_)
// The snapshot's: 32-bit enable flags.
#define KV_PICTURE_BORROWED_WORDS(TABLE)                                                                     \
    TABLE(KV_PICTURE_BORROW_DWORD_, KV_PICTURE_BORROW_CURVES_DWORD_, KV_PICTURE_BORROW_RECORD_,              \
          KV_PICTURE_BORROW_RECORD_, KV_PICTURE_SKIP_)
