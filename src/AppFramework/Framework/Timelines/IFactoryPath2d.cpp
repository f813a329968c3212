/*
 * Ties a path to the interpolator that walks it and keeps the total duration in step with the
 * segment durations. The interpolator works on m_path by reference, so the constructors and the
 * assignment point it at this object's own member. Edits change the path and the interpolator
 * together, then read the total back.
 */
#include "AppFramework/Framework/Timelines/IFactoryPath2d.h"

#include <optional>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "Utils/Storage/Storage.h"

IFactoryPath2d::IFactoryPath2d() {
    m_interpolator.SetPathRef(m_path);
}

IFactoryPath2d::IFactoryPath2d(const IFactoryPath2d& other)
    : AFactory(other), m_path(other.m_path), m_interpolator(other.m_interpolator) {
    m_interpolator.SetPathRef(m_path);
}

IFactoryPath2d& IFactoryPath2d::operator=(const IFactoryPath2d& other) {
    if (this != &other) {
        AFactory::operator=(other);
        m_path = other.m_path;
        m_interpolator = other.m_interpolator;
        // The assigned interpolator must be tied to this m_path again, or it could go on walking
        // the path of the other factory.
        m_interpolator.SetPathRef(m_path);
    }
    return *this;
}

void IFactoryPath2d::SetEndAction(AtEndAction_t action) {
    AFactory::SetEndAction(action);
    m_interpolator.SetEndAction(action);
}

void IFactoryPath2d::SetPathDuration(float duration) {
    m_duration = duration;
    m_interpolator.SetPathDuration(duration);
}

void IFactoryPath2d::SetPath(const IGeoPath2d& path) {
    m_path = path;
    m_interpolator.ResetToPath(m_path, false);
    m_interpolator.SetPathDuration(m_duration);
    // The total is read back from the interpolator, whose segment durations are what the walk
    // really uses.
    m_duration = m_interpolator.GetTotalDuration();
}

void IFactoryPath2d::GetPathPoint(unsigned index, tPoint<float>& pos, float& segDuration) const {
    pos = m_path.GetPointPos(index);
    segDuration = m_interpolator.GetSegmentDuration(index);
}

void IFactoryPath2d::SetPathPoint(unsigned index, const tPoint<float>& pos, float segDuration) {
    m_path.SetPointPos(index, pos);
    m_interpolator.SetSegmentDuration(index, segDuration);
    m_duration = m_interpolator.GetTotalDuration();
    m_interpolator.MarkMetricsDirty();
}

void IFactoryPath2d::Write(Storage& out) const {
    AFactory::Write(out);
    IGeoPath2d relative;
    m_path.ConvertAbsoluteToRelative(relative);
    relative.Write(out);
    // Segment times are stored only when they cannot be rebuilt by spreading the total over the
    // path.
    const bool byHand = m_interpolator.ContainsNonLinearSegmentTimes();
    out << static_cast<unsigned char>(byHand ? 1 : 0);
    if (byHand)
        m_interpolator.WriteSegmentTimes(out);
}

void IFactoryPath2d::Read(FileBase* file, Storage& in) {
    AFactory::Read(file, in);
    IGeoPath2d relative;
    relative.Read(file != nullptr ? std::optional<uint32_t>(file->GetFormatVersion()) : std::nullopt, in);
    relative.ConvertRelativeToAbsolute(m_path);
    unsigned char byHand = 0;
    in >> byHand;
    // The path has to be in place before the segment times are read, since they must fit it. A
    // flag other than 1 spreads the factory's duration instead.
    m_interpolator.ResetToPath(m_path, false);
    if (byHand == 1)
        m_interpolator.ReadSegmentTimes(file, in);
    else
        m_interpolator.SetPathDuration(m_duration);
    // The base class has its end action by now, but the interpolator keeps its own, so it is set
    // again through the override that reaches both.
    SetEndAction(m_endAction);
}
