// The reference count of an object handed out through an interface: it starts at one for whoever made
// the object, and the last Release deletes it. The count is atomic, since such objects travel between
// threads. The interface's destructor must be virtual, so that the deletion reaches the whole object.
#pragma once

#include "platform/win/wintypes.h"

#include <atomic>

template <class Interface>
class CPravonRefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    CPravonRefCounted() = default;
    ~CPravonRefCounted() override = default;

private:
    std::atomic<ULONG> m_references{1};
};
