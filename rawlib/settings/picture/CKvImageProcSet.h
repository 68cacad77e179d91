// The aggregate settings record of one image: every adjustment's enable marker and record in one blob,
// stored in the image's settings tag. The set borrows the adjustments it writes and reads; two masks
// choose which parts take part, and two more report what the last call wrote or read.
#pragma once

#include "KvPictureRows.h"
#include "rawlib/foundation/CKvString.h"
#include "rawlib/settings/IKvState.h"
#include "rawlib/settings/KvOwnedBlock.h"
#include "rawlib/settings/KvStateId.h"

#include <array>
#include <cstdint>

class CKvImageProcSet : public IKvState {
public:
    static constexpr WORD kVersion = 2;

    // The part bits of the masks, one for each item of the picture's table; the name is only ever read.
    KV_PICTURE_PARTS(KV_PICTURE_ITEMS)
    static constexpr DWORD kName = 0x20000;
    // Every bit a part has; a new part takes one of the others.
    static constexpr DWORD kUsedParts = KvPicture::UsedBits<KvPicture::Rows>() | kName;

    // Stored sizes of the fixed-layout items.
    static constexpr int kMarkerSize = 23;
    static constexpr int kRotationSize = 24;
    static constexpr int kExtraBlockSize = 50;
    static constexpr int kExtraWords = 7;

    CKvImageProcSet(BYTE orientation = 0, SHORT rotation = 0);

    // Version 2: the header, then every selected item in the fixed order. Returns the size of everything
    // selected; items are written while they fit whole.
    int WriteState(BYTE* buffer, int size) override;
    // The set is read only through ReadFromTag; this always answers 0.
    int ReadState(const BYTE*, int) override { return 0; }
    const BYTE* GetStateId() override;

    // Reads a version-2 blob (items in any order, dispatched by id) or a version-1 blob (fixed order, no
    // ids). `width` and `height` are the image's, handed to the size record. Returns the bytes consumed;
    // items that do not lie whole within the blob are not read.
    virtual int ReadFromTag(const BYTE* buffer, int size, LONG width, LONG height);

    // Plain members: the caller sets the masks and pointers before a call and reads the rest after it.
    DWORD recordMask = 0; // 0 selects every record
    DWORD markerMask = 0; // 0 selects every marker
    DWORD recordsDone = 0;
    DWORD markersDone = 0;
    BYTE resetCurves = 1; // LUT groups 1 and 2 go back to their defaults before a version-2 read

    // Every record of the picture (borrowed) after its enable byte, as KvPictureRecords.h lists them.
    KV_PICTURE_BORROWED_BYTES(KV_PICTURE_ITEMS)
    BYTE orientation;
    SHORT rotation;
    BYTE alwaysMarkerValue = 1;
    CKvString name;
    double version1RedScale = 0.0;
    double version1BlueScale = 0.0;
    BYTE curvesRebuilt = 0;
    KvOwnedBlock opaqueBlock;
    std::array<DWORD, kExtraWords> extraBlock{0, 0, 0, 1, 0, 0, 0};
    // The extra block's first word names the colour space the settings were made in, as a selection code
    // that the pipeline maps to a colour-space code (0: none).
    static constexpr std::size_t kColorSpaceSelectionWord = 0;
    DWORD GetColorSpaceSelection() const { return extraBlock[kColorSpaceSelectionWord]; }
    DWORD readFlag = 0;

private:
    using ItemKind = KvPictureItemKind;
    using Item = KvPictureItem;
    static constexpr std::size_t kItemCount = KvPicture::Rows::kCount;

    std::array<Item, kItemCount> Items();
    bool MarkerSelected(const Item& item) const;
    bool RecordSelected(const Item& item) const;
    std::int64_t ItemSize(const Item& item);
    void WriteItem(const Item& item, BYTE* at, int size);

    int ReadVersion2(const BYTE* buffer, int size, LONG width, LONG height);
    int ReadVersion1(const BYTE* buffer, int size, LONG width, LONG height);
    struct ReadProgress;
    void ReadItem(const Item& item, const BYTE* at, int itemSize, ReadProgress& progress);
    void ReadLutGroup(const BYTE* at, int itemSize, ReadProgress& progress);
    void ApplySizeRecord(const BYTE* record, int size, LONG width, LONG height);
    void RebuildLutGroups(bool group1Read, bool group2Read, bool group3Read);
    void RepairWhiteBalance();
};
