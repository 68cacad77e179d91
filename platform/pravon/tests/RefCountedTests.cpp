#include "platform/pravon/CPravonRefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class ICounted {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual ~ICounted() = default;
};

// Counts the objects alive, so that a test sees the last Release delete the whole object.
class CCounted final : public CPravonRefCounted<ICounted> {
public:
    explicit CCounted(int* alive) : m_alive(alive) { ++*m_alive; }

private:
    ~CCounted() override { --*m_alive; }
    int* m_alive;
};

TEST(RefCounted, StartsWithOneReferenceAndTheLastReleaseDeletes) {
    int alive = 0;
    ICounted* object = new CCounted(&alive);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(alive, 0);
}

TEST(RefCounted, ReferencesTakenAndGivenOnSeveralThreadsLeaveOneDeletion) {
    int alive = 0;
    ICounted* object = new CCounted(&alive);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 10000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(alive, 0);
}

} // namespace
