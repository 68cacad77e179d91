#include "rawlib/settings/CKvPointEditor.h"
#include "rawlib/settings/KvCurvePoints.h"
#include "rawlib/settings/KvRecordCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Little-endian bytes of doubles, as a stored point list holds them.
std::vector<BYTE> Doubles(std::initializer_list<double> values) {
    std::vector<BYTE> bytes;
    for (double v : values) {
        BYTE b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    }
    return bytes;
}

TEST(StoredPoints, AListThatFitsIsReadWholeAndTheReaderMovesPastIt) {
    const std::vector<BYTE> bytes = Doubles({0.25, 0.5, 0.125, 0.75, -0.5, 0.0625, 3.0});
    CKvFieldReader r(bytes.data(), static_cast<int>(bytes.size()));
    std::vector<KvHuePoint> points;
    ASSERT_TRUE(KvReadStoredPoints(r, 2, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (KvHuePoint{0.25, 0.5, 0.125}));
    EXPECT_EQ(points[1], (KvHuePoint{0.75, -0.5, 0.0625}));
    double after = 0;
    EXPECT_TRUE(r.GetF64(after));
    EXPECT_EQ(after, 3.0) << "the field after the list";
}

TEST(StoredPoints, ListsThatDoNotFitAreSteppedOverWhole) {
    // Tone points take two doubles; a count the bytes cannot hold leaves the points as they were and
    // nothing readable after it.
    struct Case {
        const char* name;
        std::uint64_t count;
        std::size_t doubles;
        bool read;
        bool fieldAfter;
    };
    const Case cases[] = {
        {"empty list", 0, 1, true, true},
        {"exact fit", 2, 5, true, true},
        {"one double short", 3, 5, false, false},
        {"count near the 32-bit limit", 0xFFFFFFFFull, 5, false, false},
        {"count that would wrap 64 bits", 0x1000000000000001ull, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(c.doubles, 0.5);
        std::vector<BYTE> bytes;
        for (double v : values) {
            const std::vector<BYTE> one = Doubles({v});
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        CKvFieldReader r(bytes.data(), static_cast<int>(bytes.size()));
        std::vector<KvTonePoint> points(7);
        EXPECT_EQ(KvReadStoredPoints(r, c.count, points), c.read);
        EXPECT_EQ(points.size(), c.read ? c.count : 7u);
        double after = 0;
        EXPECT_EQ(r.GetF64(after), c.fieldAfter);
    }
}

TEST(PointEditor, EditsTheCurrentPointWithinItsBounds) {
    std::vector<KvHuePoint> points{{0.2, 0.5, 0.1}, {0.6, 0.9, 0.4}};
    LONG current = 1;
    CKvPointEditor<KvHuePoint> editor(points, current);
    EXPECT_TRUE(editor.Nudge(&KvHuePoint::y, 0.5, -1.0, 1.0));
    EXPECT_EQ(points[1].y, 1.0) << "held at the upper bound";
    EXPECT_FALSE(editor.Nudge(&KvHuePoint::y, 0.5, -1.0, 1.0)) << "at the bound nothing changes";
    EXPECT_TRUE(editor.Nudge(&KvHuePoint::z, -1.0, 0.0, 0.5));
    EXPECT_EQ(points[1].z, 0.0);
    EXPECT_EQ(points[1].x, 0.6) << "the position stays";
    EXPECT_EQ(points[0], (KvHuePoint{0.2, 0.5, 0.1})) << "the other point stays";
}

TEST(PointEditor, EraseKeepsTheLeastCountAndMovesTheCurrentPoint) {
    std::vector<KvTonePoint> points(3);
    points[0].x = 0;
    points[1].x = 0.5;
    points[2].x = 1;
    LONG current = 2;
    CKvPointEditor<KvTonePoint> editor(points, current);
    EXPECT_TRUE(editor.Erase(2));
    EXPECT_EQ(points.size(), 2u);
    EXPECT_EQ(current, 1) << "the new last point becomes current";
    EXPECT_FALSE(editor.Erase(2)) << "two points are the least a tone curve keeps";
    current = -1;
    EXPECT_FALSE(editor.Erase(0)) << "no current point, nothing to erase";
    EXPECT_FALSE(editor.Nudge(&KvTonePoint::y, 0.1, 0.0, 1.0));
}

TEST(PointEditor, InsertsBesideTheHitPointAndMakesTheNewPointCurrent) {
    struct Case {
        const char* name;
        std::vector<double> xs;
        LONG hit;
        double x;
        std::vector<double> expected;
        LONG current;
    };
    const Case cases[] = {
        {"no points", {}, -1, 0.4, {0.4}, 0},
        {"right of the hit point", {0.2, 0.6}, 0, 0.3, {0.2, 0.3, 0.6}, 1},
        {"left of the hit point", {0.2, 0.6}, 1, 0.5, {0.2, 0.5, 0.6}, 1},
        {"no point hit goes first", {0.2, 0.6}, -1, 0.9, {0.9, 0.2, 0.6}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KvHuePoint> points;
        for (double x : c.xs)
            points.push_back({x, 0, 0});
        LONG current = -1;
        CKvPointEditor<KvHuePoint> editor(points, current);
        ASSERT_TRUE(editor.InsertBeside(c.hit, {c.x, 0.5, 0.25}));
        std::vector<double> xs;
        for (const KvHuePoint& p : points)
            xs.push_back(p.x);
        EXPECT_EQ(xs, c.expected);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(points[current], (KvHuePoint{c.x, 0.5, 0.25}));
    }
}

} // namespace
