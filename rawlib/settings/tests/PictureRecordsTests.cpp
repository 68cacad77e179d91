// The picture's settings table and what is made from it. A table of one row more, a second vignette
// record under a marker of its own, goes through the same machinery: every holder and every list must
// carry it, or these tests fail.
#include "rawlib/settings/picture/CKvImageProcSet.h"
#include "rawlib/settings/picture/KvPictureRows.h"

#include <gtest/gtest.h>

#include <vector>

namespace KvStateIds {
inline constexpr KvStateId kMarkerTestDummy = KvGuidId("0DD0D0D0-1234-4321-ABCD-0123456789AB");
} // namespace KvStateIds

namespace {

constexpr DWORD kDummyBit = 0x200;
constexpr SHORT kDummyEdit = 5;

// clang-format off
#define KV_TEST_ITEMS(ADJUSTMENT, CURVES, RECORD, SIZE, VALUE)                                              \
    KV_PICTURE_ITEMS(ADJUSTMENT, CURVES, RECORD, SIZE, VALUE)                                               \
    ADJUSTMENT(CKvVignette, dummy, dummyEnabled, 1, kDummy, 0x200, kMarkerTestDummy, kVignette, r.IsZero())
// A row that takes the vignette's bit.
#define KV_TWIN_ITEMS(ADJUSTMENT, CURVES, RECORD, SIZE, VALUE)                                              \
    KV_PICTURE_ITEMS(ADJUSTMENT, CURVES, RECORD, SIZE, VALUE)                                               \
    ADJUSTMENT(CKvVignette, twin, twinEnabled, 0, kTwin, 0x200000, kMarkerTestDummy, kVignette, r.IsZero())
// clang-format on

namespace longer {
KV_PICTURE_ROWS(KV_TEST_ITEMS, Rows)
} // namespace longer
namespace twin {
KV_PICTURE_ROWS(KV_TWIN_ITEMS, Rows)
} // namespace twin

static_assert(KvPicture::DistinctBits<KvPicture::Rows>());
static_assert((CKvImageProcSet::kUsedParts & kDummyBit) == 0, "the dummy's bit is free");
static_assert(KvPicture::DistinctBits<longer::Rows>());
static_assert(!KvPicture::DistinctBits<twin::Rows>(), "a bit taken twice is caught");

} // namespace

// The holders of the longer table's settings, as the attributes, the aggregate, the snapshot and the
// tests' list of all settings are made (outside the anonymous namespace: the aggregate's part bits are
// not all read here).
namespace kvtest::picture {
struct Owner {
    KV_PICTURE_OWNED(KV_TEST_ITEMS)
};
struct Set {
    KV_PICTURE_PARTS(KV_TEST_ITEMS)
    KV_PICTURE_BORROWED_BYTES(KV_TEST_ITEMS)
    BYTE alwaysMarkerValue = 1;
};
struct Snapshot {
    KV_PICTURE_BORROWED_WORDS(KV_TEST_ITEMS)
};
struct Objects {
    KV_PICTURE_OBJECTS(KV_TEST_ITEMS)
};
} // namespace kvtest::picture

namespace {

using kvtest::picture::Objects;
using kvtest::picture::Owner;
using kvtest::picture::Set;
using kvtest::picture::Snapshot;

TEST(PictureRecords, TheItemsStandInTheStoredOrderWithTheNewRowLast) {
    // The aggregate's order, written out from its format; 0 is the marker-only item.
    const std::vector<DWORD> stored = {0x1,      0x2,       0x4,        0x400,     0x8,      0x10,
                                       0x800000, 0,         0x1000000,  0x20,      0x40,     0x80,
                                       0x100,    0x2000000, 0x4000000,  0x8000000, 0x80000,  0x100000,
                                       0x200000, 0x400000,  0x10000000, 0x10000,   kDummyBit};
    Objects objects;
    Set set;
    KvPicture::PointAt<longer::Rows>(set, objects);
    const auto items = KvPicture::Items<longer::Rows>(set);
    ASSERT_EQ(items.size(), stored.size());
    DWORD used = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(items[i].bit, stored[i]) << i;
        used |= stored[i];
    }
    const KvPictureItem& dummy = items.back();
    EXPECT_EQ(dummy.marker, &KvStateIds::kMarkerTestDummy);
    EXPECT_EQ(dummy.id, &KvStateIds::kVignette);
    EXPECT_EQ(dummy.enabled, &set.dummyEnabled);
    EXPECT_EQ(dummy.record, &objects.dummy);
    EXPECT_EQ(dummy.kind, KvPictureItemKind::kRecord);
    EXPECT_EQ(Set::kDummy, kDummyBit);
    EXPECT_EQ(KvPicture::UsedBits<longer::Rows>(), used);
    EXPECT_EQ(CKvImageProcSet::kUsedParts, (used & ~kDummyBit) | CKvImageProcSet::kName);
}

TEST(PictureRecords, TheNewRowTravelsFromTheOwnerToTheSetAndTheSnapshotAndBack) {
    Owner owner;
    EXPECT_EQ(owner.dummyEnabled, 1);
    owner.dummyEnabled = 7;
    Set set;
    KvPicture::PointAt<longer::Rows>(set, owner);
    KvPicture::CopyEnabled<longer::Rows>(set, owner);
    EXPECT_EQ(set.dummy, &owner.dummy);
    EXPECT_EQ(set.dummyEnabled, 7);
    Snapshot snapshot;
    KvPicture::PointAt<longer::Rows>(snapshot, owner);
    KvPicture::CopyEnabled<longer::Rows>(snapshot, owner);
    EXPECT_EQ(snapshot.dummy, &owner.dummy);
    EXPECT_EQ(snapshot.dummyEnabled, 7u);

    CKvVignette read;
    read.SetAmount(33);
    set.dummy = &read;
    KvPicture::TakeRecords<longer::Rows>(owner, set);
    EXPECT_EQ(owner.dummy.GetAmount(), 33);
    set.dummy = nullptr;
    KvPicture::TakeRecords<longer::Rows>(owner, set);
    EXPECT_EQ(owner.dummy.GetAmount(), CKvVignette::kDefaultAmount);
    KvPicture::EnableAsNew<longer::Rows>(set);
    EXPECT_EQ(set.dummyEnabled, 1);
}

TEST(PictureRecords, TheNewRowCountsAsAnEditWhenItIsOnAndNotUnedited) {
    struct Case {
        BYTE enabled;
        SHORT amount;
        bool edited;
    };
    const Case cases[] = {{1, 0, false}, {0, kDummyEdit, false}, {1, kDummyEdit, true}};
    for (const Case& c : cases) {
        Owner owner;
        // Every other record as a picture without edits holds it.
        owner.whiteBalance.SetMode(CKvWBAdjustment::kModeAsShot);
        owner.dummyEnabled = c.enabled;
        owner.dummy.SetAmount(c.amount);
        EXPECT_EQ(KvPicture::AnyEdited<longer::Rows>(owner), c.edited) << int(c.enabled) << " " << c.amount;
    }
}

} // namespace
