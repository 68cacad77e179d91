#include "CHLockSize.h"

#include <algorithm>
#include <cmath>
#include <new>

CHLockSize::CHLockSize(const CHeuristic& other)
    : CHeuristic(other), m_lockedResolution(other.GetResolution()) {}

int CHLockSize::ConstrainCropSize(double& width, double& height, int hint) {
    const double max = m_scaleMax.value;
    const double min = m_scaleMin.value;
    const bool widthHint = (hint & kHintWidthLeads) != 0;
    const bool heightHint = (hint & kHintHeightLeads) != 0;
    const bool widthLeads = widthHint != heightHint ? widthHint : m_aspect * height > width;
    const Axis lead(*this, widthLeads);
    double& length = widthLeads ? width : height;
    int result = 0;
    if (length < lead.Output()) {
        length = lead.Output();
        result = 1;
    } else {
        const Axis other = lead.Other();
        const double limit = std::min({lead.Output() * max / min, lead.Bound(),
                                       lead.Along(std::min(other.Output() * max / min, other.Bound()))});
        if (length > limit) {
            length = limit;
            result = 1;
        }
    }
    (widthLeads ? height : width) = lead.Across(length);
    return result;
}

int CHLockSize::TrackCrop(const DblRect& rect, int hint) {
    ChangeScope scope(*this);
    double w = rect.Width();
    double h = rect.Height();
    int result = 0;
    if (w != m_trackStart.Width() || h != m_trackStart.Height())
        result = ConstrainCropSize(w, h, hint);
    double left = hint & kHintRightEdge ? rect.right - w : rect.left;
    double top = hint & kHintBottomEdge ? rect.bottom - h : rect.top;
    // Dragging one dimension keeps the crop centred across the other.
    if ((hint & 3) == kHintWidthLeads)
        top = (m_trackStart.top + m_trackStart.bottom) / 2 - h / 2;
    else if ((hint & 3) == kHintHeightLeads)
        left = (m_trackStart.left + m_trackStart.right) / 2 - w / 2;
    HoldWithin(top, m_bounds.top, m_bounds.bottom - h);
    HoldWithin(left, m_bounds.left, m_bounds.right - w);
    m_crop = DblRect(left, top, left + w, top + h);
    m_scale = UnitValue::PerInch(m_outputWidth * m_scaleMax.value / w);
    m_scaleRatio = m_scale.value / m_resolution.value;
    return result;
}

int CHLockSize::SetCropSize(double width, double height, int hint) {
    ChangeScope scope(*this);
    const int result = ConstrainCropSize(width, height, hint);
    m_crop.SetWidth(width);
    m_crop.SetHeight(height);
    if (m_crop.right > m_bounds.right)
        m_crop.MoveTo(m_bounds.right - width, m_crop.top);
    if (m_crop.bottom > m_bounds.bottom)
        m_crop.MoveTo(m_crop.left, m_bounds.bottom - height);
    m_scale = UnitValue::PerInch(m_outputWidth * m_scaleMax.value / width);
    m_scaleRatio = m_scale.value / m_resolution.value;
    return result;
}

void CHLockSize::FitScaleAndCropToOutput() {
    const double max = m_scaleMax.value;
    double scale = m_resolution.value * m_scaleRatio;
    scale = std::max(
        scale, std::max(max * m_outputWidth / m_bounds.Width(), max * m_outputHeight / m_bounds.Height()));
    scale = std::min(std::max(scale, m_scaleMin.value), max);
    m_scale = UnitValue::PerInch(scale);
    m_crop.SetWidth(m_outputWidth * max / scale);
    KeepCropInBoundsHorizontally();
    m_crop.SetHeight(m_outputHeight * max / scale);
    KeepCropInBoundsVertically();
    m_scaleRatio = scale / m_resolution.value;
    m_outputArea = m_outputWidth * m_outputHeight;
    m_aspect = m_printWidth.value / m_printHeight.value;
    m_flags &= ~kOutputSizeFixed;
}

int CHLockSize::SetPrintWidth(UnitValue width) {
    return SetPrintExtent(Axis(*this, true), width);
}

int CHLockSize::SetPrintHeight(UnitValue height) {
    return SetPrintExtent(Axis(*this, false), height);
}

int CHLockSize::SetPrintExtent(const Axis& edited, UnitValue extent) {
    ChangeScope scope(*this);
    const int result = ClampToRatioRange(extent, UnitValue::kInches);
    const Axis other = edited.Other();
    const double v = extent.value;
    edited.Print() = extent;
    edited.Output() = std::min(v * m_lockedResolution.value, edited.Bound());
    m_resolution = UnitValue::PerInch(edited.Output() / v);
    other.Output() = m_resolution.value * other.Print().value;
    if (other.Output() > other.Bound()) {
        other.Output() = other.Bound();
        m_resolution = UnitValue::PerInch(other.Bound() / other.Print().value);
        edited.Output() = v * m_resolution.value;
    }
    FitScaleAndCropToOutput();
    return result;
}

int CHLockSize::SetScale(UnitValue scale) {
    ChangeScope scope(*this);
    const int result = ClampScale(scale);
    const double v = scale.value;
    const double max = m_scaleMax.value;
    m_scale = scale;
    m_resolution = UnitValue::PerInch(
        std::min({v * m_bounds.Width() / (m_printWidth.value * max),
                  v * m_bounds.Height() / (m_printHeight.value * max), m_lockedResolution.value}));
    m_outputWidth = m_printWidth.value * m_resolution.value;
    m_outputHeight = m_printHeight.value * m_resolution.value;
    m_scaleRatio = v / m_resolution.value;
    m_crop.SetWidth(m_outputWidth * max / v);
    KeepCropInBoundsHorizontally();
    m_crop.SetHeight(m_outputHeight * max / v);
    KeepCropInBoundsVertically();
    m_outputArea = m_outputWidth * m_outputHeight;
    return result;
}

int CHLockSize::SetResolution(UnitValue resolution) {
    ChangeScope scope(*this);
    int result = ClampToRatioRange(resolution, UnitValue::kPixelsPerInch);
    const bool fixed = IsOutputSizeFixed();
    if (!fixed) {
        const double cap =
            std::min(m_bounds.Width() / m_printWidth.value, m_bounds.Height() / m_printHeight.value);
        if (resolution.value > cap) {
            resolution = UnitValue::PerInch(cap);
            result = 1;
        }
    }
    const double v = resolution.value;
    m_resolution = m_lockedResolution = resolution;
    if (fixed) {
        m_printWidth = UnitValue::Inches(m_outputWidth / v);
        m_printHeight = UnitValue::Inches(m_outputHeight / v);
        m_scaleRatio = m_scale.value / v;
    } else {
        m_outputWidth = v * m_printWidth.value;
        m_outputHeight = v * m_printHeight.value;
        double scale = v * m_scaleRatio;
        HoldWithin(scale, m_scaleMin.value, m_scaleMax.value);
        m_scale = UnitValue::PerInch(scale);
        m_scaleRatio = scale / v;
        const double max = m_scaleMax.value;
        m_crop.SetWidth(max / scale * m_outputWidth);
        KeepCropInBoundsHorizontally();
        m_crop.SetHeight(max / scale * m_outputHeight);
        KeepCropInBoundsVertically();
        m_outputArea = m_outputWidth * m_outputHeight;
    }
    return result;
}

int CHLockSize::SetScaleRatio(double ratio) {
    ChangeScope scope(*this);
    const int result = HoldWithin(ratio, GetRatioMin(), GetRatioMax()) ? 1 : 0;
    m_scaleRatio = ratio;
    m_scale = UnitValue::PerInch(ratio * m_resolution.value);
    const double max = m_scaleMax.value;
    m_crop.SetWidth(m_outputWidth / m_scale.value * max);
    KeepCropInBoundsHorizontally();
    m_crop.SetHeight(m_outputHeight / m_scale.value * max);
    KeepCropInBoundsVertically();
    return result;
}

int CHLockSize::SetOutputWidth(double width) {
    return SetOutputExtent(Axis(*this, true), width);
}

int CHLockSize::SetOutputHeight(double height) {
    return SetOutputExtent(Axis(*this, false), height);
}

int CHLockSize::SetOutputExtent(const Axis& edited, double extent) {
    ChangeScope scope(*this);
    const int result = edited.Constrain(extent);
    const double max = m_scaleMax.value;
    edited.Output() = extent;
    edited.Print() = UnitValue::Inches(extent / m_resolution.value);
    const double cropExtent = std::min(extent * max / m_scale.value, edited.Bound());
    edited.SetCrop(cropExtent);
    edited.KeepCropInBounds();
    m_scale = UnitValue::PerInch(max * edited.Output() / cropExtent);
    const Axis other = edited.Other();
    other.SetCrop(max / m_scale.value * other.Output());
    m_scaleRatio = m_scale.value / m_resolution.value;
    m_outputArea = m_outputWidth * m_outputHeight;
    m_aspect = m_printWidth.value / m_printHeight.value;
    m_flags |= kOutputSizeFixed;
    return result;
}

int CHLockSize::SetOutputArea(double area) {
    ChangeScope scope(*this);
    const double w = m_crop.Width();
    const double h = m_crop.Height();
    const double q = m_scaleMin.value / m_scaleMax.value;
    const int result = HoldWithin(area, w * h * q * q, w * h) ? 1 : 0;
    m_outputArea = area;
    m_outputWidth = std::sqrt(area * m_aspect);
    m_outputHeight = std::sqrt(area / m_aspect);
    m_resolution = UnitValue::PerInch(m_outputWidth / m_printWidth.value);
    m_scale = UnitValue::PerInch(m_scaleRatio * m_resolution.value);
    return result;
}

double CHLockSize::GetRatioMin() const {
    const double max = m_scaleMax.value;
    return std::max({max * m_printWidth.value / m_bounds.Width(),
                     max * m_printHeight.value / m_bounds.Height(), m_scaleMin.value / m_resolution.value});
}

double CHLockSize::GetRatioMax() const {
    return m_scaleMax.value / m_resolution.value;
}

int CHLockSize::Reset(double width, double height, const UnitValue& scaleMin, const UnitValue& scaleMax) {
    ChangeScope scope(*this);
    FitOutputWithin(Axis(*this, true), width);
    FitOutputWithin(Axis(*this, false), height);
    m_outputArea = m_outputWidth * m_outputHeight;
    if (m_scale.value < scaleMin.value)
        m_scale = scaleMin;
    if (m_scale.value > scaleMax.value)
        m_scale = scaleMax;
    const double fit =
        std::max(m_outputWidth / width * scaleMax.value, scaleMax.value * m_outputHeight / height);
    if (m_scale.value < fit)
        m_scale = UnitValue::PerInch(fit);
    m_scaleRatio = m_scale.value / m_resolution.value;
    const double cropWidth = scaleMax.value / m_scale.value * m_outputWidth;
    const double cropHeight = scaleMax.value / m_scale.value * m_outputHeight;
    double left = m_crop.left;
    double top = m_crop.top;
    if (left + cropWidth > width)
        left = width - cropWidth;
    if (top + cropHeight > height)
        top = height - cropHeight;
    m_crop = DblRect(left, top, left + cropWidth, top + cropHeight);
    m_trackStart = m_crop;
    m_bounds = DblRect(0, 0, width, height);
    m_imageWidth = width;
    m_imageHeight = height;
    m_scaleMin = scaleMin;
    m_scaleMax = scaleMax;
    return 1;
}

void CHLockSize::FitOutputWithin(const Axis& axis, double extent) {
    if (!(extent < axis.Output()))
        return;
    axis.Output() = extent;
    m_resolution = UnitValue::PerInch(extent / axis.Print().value);
    const Axis other = axis.Other();
    other.Output() = other.Print().value * m_resolution.value;
}

int ToLockSize(std::unique_ptr<CHeuristic>* slot) {
    if (!slot)
        return 1;
    CHeuristic* made = *slot ? new (std::nothrow) CHLockSize(**slot) : new (std::nothrow) CHLockSize();
    if (!made)
        return 2;
    slot->reset(made);
    return 0;
}
