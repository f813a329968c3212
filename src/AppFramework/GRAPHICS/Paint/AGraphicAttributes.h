// AGraphicAttributes: the common base of pens and brushes. It holds no data; an object whose last reference
// goes away deletes itself.
#pragma once

class AGraphicAttributes {
public:
    AGraphicAttributes() = default;
    AGraphicAttributes(const AGraphicAttributes&) = default;
    AGraphicAttributes& operator=(const AGraphicAttributes&) = default;
    virtual ~AGraphicAttributes() = default;

    virtual void OnReferenceCountAtZero() { delete this; }
};
