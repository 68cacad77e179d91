#include "CKvLutChannelBase.h"

#include "KvLutRecordCursor.h"
#include "KvRecordCursor.h"

#include <algorithm>

CKvLutChannelBase& CKvLutChannelBase::operator=(const CKvLutChannelBase& other) {
    m_channelId = other.m_channelId;
    m_current = other.m_current;
    m_dirty = true;
    return *this;
}

void CKvLutChannelBase::Touch() {
    m_dirty = true;
    RefreshDisplay();
}

void CKvLutChannelBase::ReadChannelId(const BYTE* buffer, int size) {
    if (buffer && size >= kBodyOffset)
        m_channelId = static_cast<LONG>(KvGetValue(buffer + kChannelIdOffset, 4));
}

CKvLutChannelBase::RecordHeader CKvLutChannelBase::ReadHeader(const BYTE* buffer, int size,
                                                              WORD unmarkedVersion) {
    if (!buffer || size <= kBodyOffset || buffer[kBodyOffset] != kVersionMark)
        return {false, unmarkedVersion, kBodyOffset};
    CKvFieldReader header(buffer, size, kVersionOffset);
    WORD version = 0;
    header.GetU16(version);
    return {true, version, kMarkedBodyOffset};
}

void CKvLutChannelBase::WriteHeader(CKvLutRecordWriter& writer, const BYTE* id, WORD version) const {
    writer.PutBytes(id, kChannelIdOffset);
    writer.PutI32(m_channelId);
    writer.PutU8(kVersionMark);
    writer.PutU16(version);
}

LONG CKvLutChannelBase::SelectNextPoint() {
    const LONG count = GetPointCount();
    if (count == 0)
        return 0;
    const LONG next = m_current < 0 ? 0 : std::min(m_current + 1, count - 1);
    if (next == m_current)
        return 0;
    m_current = next;
    Touch();
    return LutCode::kPoints;
}

LONG CKvLutChannelBase::SelectPreviousPoint() {
    const LONG count = GetPointCount();
    if (count == 0)
        return 0;
    const LONG previous = m_current < 0 ? 0 : std::max<LONG>(m_current - 1, 0);
    if (previous == m_current)
        return 0;
    m_current = previous;
    Touch();
    return LutCode::kPoints;
}
