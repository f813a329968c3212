// AEnvelopeRenderable: the envelope interface (node interface id 18) of nodes whose content is drawn through
// a quad with texture coordinates placed relative to a pivot point (image and canvas nodes).
#pragma once

#include "AppFramework/GRAPHICS/Geometry/iTexturedQuad.h"
#include "AppFramework/Utils/tPoint.h"

class AEnvelopeRenderable {
public:
    static constexpr int kEnvelopeInterface = 18;

    virtual ~AEnvelopeRenderable() = default;
    // Replaces the quad with one in the form GetEnvelope gives (positions relative to the pivot).
    virtual void SetEnvelope(const iTexturedQuad& quad) = 0;
    // The quad (positions relative to `pivot`, texture coordinates) and the pivot in the parent's space.
    virtual void GetEnvelope(iTexturedQuad& quad, tPoint<float>& pivot) = 0;
    // Back to the plain quad.
    virtual void ResetEnvelope(bool keepSize) = 0;
    virtual bool IsDefaultEnvelope() = 0;
};
