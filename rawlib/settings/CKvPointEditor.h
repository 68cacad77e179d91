// The edits of a curve channel's current point that the tone and bump channels share. Each answers
// whether the points changed; the channel then marks itself changed and reports its own change code.
#pragma once

#include "IKvState.h"
#include "KvCurvePoints.h"

#include <algorithm>
#include <new>
#include <vector>

template <class Point>
class CKvPointEditor {
public:
    CKvPointEditor(std::vector<Point>& points, LONG& current) : m_points(points), m_current(current) {}

    bool HasCurrent() const { return m_current >= 0 && m_current < static_cast<LONG>(m_points.size()); }

    // Removes the current point while more than `least` points are left; the next one (or the new last
    // one) becomes current.
    bool Erase(std::size_t least) {
        if (!HasCurrent() || m_points.size() <= least)
            return false;
        m_points.erase(m_points.begin() + m_current);
        m_current = std::min<LONG>(m_current, static_cast<LONG>(m_points.size()) - 1);
        return true;
    }

    // Moves one of the current point's values by `by`, held to lo..hi.
    bool Nudge(double Point::*value, double by, double lo, double hi) {
        if (!HasCurrent())
            return false;
        double& v = m_points[m_current].*value;
        const double moved = std::clamp(v + by, lo, hi);
        if (moved == v)
            return false;
        v = moved;
        return true;
    }

    // Inserts `point` beside the point `hit` (after it when the new point lies to its right; first when
    // there is no such point) and makes it current; false when memory runs out.
    bool InsertBeside(LONG hit, const Point& point) {
        LONG at = 0;
        if (!m_points.empty() && hit >= 0)
            at = point.x > m_points[hit].x ? hit + 1 : hit;
        try {
            m_points.insert(m_points.begin() + at, point);
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_current = at;
        return true;
    }

    // Moves the current point to `x` under the neighbour rules; it may change places with neighbours.
    bool MoveTo(double x) {
        if (!HasCurrent())
            return false;
        const double before = m_points[m_current].x;
        const LONG at = KvMovePoint(m_points, m_current, x);
        if (at == m_current && m_points[at].x == before)
            return false;
        m_current = at;
        return true;
    }

    // The current point's position; only meaningful while there is a current point.
    double CurrentX() const { return m_points[m_current].x; }

private:
    std::vector<Point>& m_points;
    LONG& m_current;
};
