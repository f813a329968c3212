// IFactoryPath2d: a position that runs along a 2-D vector path, with a duration per segment. The path node
// steps the interpolator itself; the factory keeps the path, the interpolator and their record.
#pragma once

#include "AppFramework/Framework/Timelines/AFactory.h"
#include "AppFramework/Framework/Timelines/IGeoPath2dInterpolator.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"

class IFactoryPath2d : public AFactory {
public:
    IFactoryPath2d();
    // The copy's interpolator walks the copy's own path.
    IFactoryPath2d(const IFactoryPath2d& other);
    IFactoryPath2d& operator=(const IFactoryPath2d& other);

    std::unique_ptr<AFactory> Clone() const override { return std::make_unique<IFactoryPath2d>(*this); }
    // After the base fields: the path in relative form, a flag byte (1: the segment durations are set by
    // hand) and then, when 1, the segment times.
    void Write(Storage& out) const override;
    // IException when the stream ends early or the stored segment times do not fit the path.
    void Read(FileBase* file, Storage& in) override;
    void Reset() override { m_interpolator.Reset(); }
    bool IsTimeBased() const override { return true; }
    void SetEndAction(AtEndAction_t action) override;
    // The path node produces the position: nothing to do here.
    bool Evaluate(float, void*, bool&) override { return false; }
    virtual uint32_t ResID() const { return 0; }

    // Gives the path a new total duration spread in proportion to the segment lengths.
    void SetPathDuration(float duration);
    // Point `index` ((0, 0) when there is none) and the duration of segment `index` (0 when out of range).
    void GetPathPoint(unsigned index, tPoint<float>& pos, float& segDuration) const;
    // Moves the point and sets the segment's duration (not for segment 0); the segments are measured again
    // before the next step, keeping their durations.
    void SetPathPoint(unsigned index, const tPoint<float>& pos, float segDuration);
    // Takes `path` (absolute coordinates) and measures it with the factory's duration.
    void SetPath(const IGeoPath2d& path);

    IGeoPath2d& GetPath() { return m_path; }
    IGeoPath2dInterpolator& GetInterpolator() { return m_interpolator; }
    const IGeoPath2dInterpolator& GetInterpolator() const { return m_interpolator; }

private:
    IGeoPath2d m_path;
    IGeoPath2dInterpolator m_interpolator;
};
