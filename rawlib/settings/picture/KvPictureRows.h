// The rows of the picture's settings table (KvPictureRecords.h) as types, and what is done with every row
// at once: pointing a set at an owner's records, copying enable flags, taking records back, the items of
// the aggregate, the edited test. Each works on any holder whose members the table made, so a test's table
// of more rows goes through the same code.
#pragma once

#include "KvPictureRecords.h"
#include "rawlib/settings/KvStateIds.h"

#include <array>
#include <cstddef>

namespace KvPicture {

enum class Form { kAdjustment, kCurves, kRecord, kSize, kValue };

// What a row type tells besides its accessors (Member and Enabled, which name the holder's members).
template <Form F, class R, DWORD Bit, const KvStateId* Marker, const KvStateId* Id, BYTE On = 0,
          BYTE LutKind = 0, KvPictureItemKind Kind = KvPictureItemKind::kRecord>
struct Row {
    using Record = R;
    static constexpr Form kForm = F;
    static constexpr DWORD kBit = Bit;
    static constexpr const KvStateId* kMarker = Marker;
    static constexpr const KvStateId* kId = Id;
    static constexpr BYTE kOn = On;
    static constexpr BYTE kLutKind = LutKind;
    static constexpr KvPictureItemKind kKind = Kind;
    static constexpr bool kHasEnable = F == Form::kAdjustment || F == Form::kCurves;
    static constexpr bool kHasRecord = F != Form::kValue;
};

// The rows in table order; the leading void lets the table's rows each bring their own comma.
template <class... Rows>
struct RowList;
template <class... Rows>
struct RowList<void, Rows...> {
    static constexpr std::size_t kCount = sizeof...(Rows);
    template <class F>
    static constexpr void ForEach(F&& f) {
        (f(Rows{}), ...);
    }
};

// clang-format off
#define KV_PICTURE_ACCESS_(member, enabled)                                                                   \
    template <class O> static auto& Member(O& o) { return o.member; }                                        \
    template <class O> static auto& Enabled(O& o) { return o.enabled; }
#define KV_PICTURE_ROW_ADJUSTMENT_(R, member, enabled, on, part, bit, marker, id, unedited)                   \
    struct part##Row : KvPicture::Row<KvPicture::Form::kAdjustment, R, bit, &KvStateIds::marker,              \
                                      &KvStateIds::id, on> {                                                  \
        KV_PICTURE_ACCESS_(member, enabled)                                                                   \
        static bool Unedited([[maybe_unused]] const R& r) { return unedited; }                                \
    };
#define KV_PICTURE_ROW_CURVES_(member, enabled, on, part, bit, marker, kind)                                 \
    struct part##Row : KvPicture::Row<KvPicture::Form::kCurves, CKvLutGroup, bit, &KvStateIds::marker,        \
                                      &KvStateIds::kLutGroup, on, kind, KvPictureItemKind::kLutGroup> {       \
        KV_PICTURE_ACCESS_(member, enabled)                                                                   \
        static bool Unedited(const CKvLutGroup& r) { return r.IsNeutral(); }                                  \
    };
#define KV_PICTURE_ROW_RECORD_(R, member, part, bit, id, unedited)                                           \
    struct part##Row : KvPicture::Row<KvPicture::Form::kRecord, R, bit, nullptr, &KvStateIds::id> {          \
        template <class O> static auto& Member(O& o) { return o.member; }                                    \
        static bool Unedited([[maybe_unused]] const R& r) { return unedited; }                                \
    };
#define KV_PICTURE_ROW_SIZE_(R, member, part, bit, id)                                                       \
    struct part##Row : KvPicture::Row<KvPicture::Form::kSize, R, bit, nullptr, &KvStateIds::id> {            \
        template <class O> static auto& Member(O& o) { return o.member; }                                    \
    };
#define KV_PICTURE_ROW_VALUE_(part, bit, id, kind)                                                           \
    struct part##Row : KvPicture::Row<KvPicture::Form::kValue, void, bit, nullptr, &KvStateIds::id, 0, 0,     \
                                      KvPictureItemKind::kind> {};
#define KV_PICTURE_NAME_ADJUSTMENT_(R, member, enabled, on, part, ...) , part##Row
#define KV_PICTURE_NAME_CURVES_(member, enabled, on, part, ...) , part##Row
#define KV_PICTURE_NAME_RECORD_(R, member, part, ...) , part##Row
#define KV_PICTURE_NAME_VALUE_(part, ...) , part##Row
// Defines a type per row of TABLE and `List`, the rows in table order.
#define KV_PICTURE_ROWS(TABLE, List)                                                                          \
    TABLE(KV_PICTURE_ROW_ADJUSTMENT_, KV_PICTURE_ROW_CURVES_, KV_PICTURE_ROW_RECORD_, KV_PICTURE_ROW_SIZE_,   \
          KV_PICTURE_ROW_VALUE_)                                                                              \
    using List = KvPicture::RowList<void TABLE(KV_PICTURE_NAME_ADJUSTMENT_, KV_PICTURE_NAME_CURVES_,          \
                                               KV_PICTURE_NAME_RECORD_, KV_PICTURE_NAME_RECORD_,              \
                                               KV_PICTURE_NAME_VALUE_)>;
// clang-format on

// The picture's rows.
KV_PICTURE_ROWS(KV_PICTURE_ITEMS, Rows)

// Every part bit of the rows, ORed.
template <class List>
constexpr DWORD UsedBits() {
    DWORD bits = 0;
    List::ForEach([&](auto row) { bits |= decltype(row)::kBit; });
    return bits;
}

// Whether no two rows share a bit.
template <class List>
constexpr bool DistinctBits() {
    DWORD bits = 0;
    bool distinct = true;
    List::ForEach([&](auto row) {
        distinct = distinct && (bits & decltype(row)::kBit) == 0;
        bits |= decltype(row)::kBit;
    });
    return distinct;
}

// Points every record pointer of `to` at `from`'s record.
template <class List, class To, class From>
void PointAt(To& to, From& from) {
    List::ForEach([&](auto row) {
        using R = decltype(row);
        if constexpr (R::kHasRecord)
            R::Member(to) = &R::Member(from);
    });
}

// Copies every enable flag of `from` into `to` (bytes and 32-bit flags alike).
template <class List, class To, class From>
void CopyEnabled(To& to, const From& from) {
    List::ForEach([&](auto row) {
        using R = decltype(row);
        if constexpr (R::kHasEnable)
            R::Enabled(to) = R::Enabled(from);
    });
}

// Gives every enable flag of `to` the value a new picture has.
template <class List, class To>
void EnableAsNew(To& to) {
    List::ForEach([&](auto row) {
        using R = decltype(row);
        if constexpr (R::kHasEnable)
            R::Enabled(to) = R::kOn;
    });
}

// Assigns each record `set` points to, or the defaults where it points to none; the size settings are
// kept where the set has none.
template <class List, class Owner, class Set>
void TakeRecords(Owner& owner, const Set& set) {
    List::ForEach([&](auto row) {
        using R = decltype(row);
        if constexpr (R::kHasRecord) {
            const auto* given = R::Member(set);
            if (given)
                R::Member(owner) = *given;
            else if constexpr (R::kForm != Form::kSize)
                R::Member(owner) = typename R::Record();
        }
    });
}

// The items of `set` in stored order.
template <class List, class Set>
std::array<KvPictureItem, List::kCount> Items(Set& set) {
    std::array<KvPictureItem, List::kCount> items{};
    std::size_t next = 0;
    List::ForEach([&](auto row) {
        using R = decltype(row);
        KvPictureItem& item = items[next++];
        item = {R::kBit, R::kMarker, R::kId, nullptr, nullptr, R::kKind, R::kLutKind};
        if constexpr (R::kHasEnable)
            item.enabled = &R::Enabled(set);
        if constexpr (R::kHasRecord)
            item.record = R::Member(set);
        if constexpr (R::kKind == KvPictureItemKind::kAlways) {
            // The marker-only item: its id is a marker's, its value the set's own.
            item.marker = R::kId;
            item.id = nullptr;
            item.enabled = &set.alwaysMarkerValue;
        }
    });
    return items;
}

// Whether any record of `owner` changes the picture: one that is on and not unedited. The size settings
// are left to the caller, which judges them by their crop and scale.
template <class List, class Owner>
bool AnyEdited(const Owner& owner) {
    bool edited = false;
    List::ForEach([&](auto row) {
        using R = decltype(row);
        if constexpr (R::kHasEnable)
            edited = edited || (R::Enabled(owner) && !R::Unedited(R::Member(owner)));
        else if constexpr (R::kForm == Form::kRecord)
            edited = edited || !R::Unedited(R::Member(owner));
    });
    return edited;
}

} // namespace KvPicture
