// Compound property values: the translation of a colour, pen, brush, font description, font style, rectangle,
// pair of dimensions or pair of floats held by a node into property entries and back. Node classes hand the
// ids of these compounds to the operations below from their Get and Set overrides; an operation that does not
// know an id returns 0 and leaves everything as it was.
//
// Every Get appends entries with no name, tag 0 and the record asked for (the later entries of a run built
// from an array carry g_PropDef_Cont where said) and returns how many it appended. Every Set reads the run
// that starts at `it`, advances `it` past it and returns its length; a run that would reach past `end` is
// refused (0, nothing changed, `it` unmoved), so that a short list is never read beyond its end.
#pragma once

#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/Utils/tRect.h"

namespace NodeProps {

using PropIt = std::vector<IProperty>::iterator;

// Colour, ids 267 to 276: every colour run starts with alpha; components are 16-bit integers, hue, saturation
// and lightness single floats.
unsigned int GetPropColor(const _data_member_info* info, IPropertyList& out, const IRGB& color);
unsigned int SetPropColor(PropIt& it, PropIt end, IRGB& color);

// Pen, ids 38, 112, 113, 114 (set only), 260 to 266, 338, 339, and the colour ids for the pen's colour.
unsigned int GetPropPen(const _data_member_info* info, IPropertyList& out, const IPenAttributes& pen);
unsigned int SetPropPen(PropIt& it, PropIt end, IPenAttributes& pen);

// Brush, ids 40, 116, 282, 449 to 463.
unsigned int GetPropBrush(const _data_member_info* info, IPropertyList& out, const IBrushAttributes& brush);
unsigned int SetPropBrush(PropIt& it, PropIt end, IBrushAttributes& brush);

// Font description, ids 48, 122 to 126, 236.
unsigned int GetPropFontDesc(const _data_member_info* info, IPropertyList& out, const IFontDesc& font);
unsigned int SetPropFontDesc(PropIt& it, PropIt end, IFontDesc& font);

// Font style, ids 44, 46, 112, 113, 117 to 121.
unsigned int GetPropFontStyle(const _data_member_info* info, IPropertyList& out, const IFontStyle& style);
unsigned int SetPropFontStyle(PropIt& it, PropIt end, IFontStyle& style);
// Whether the property is one of the font style's ids (44, 46, 112, 113, 117 to 121).
bool IsFontStyleProp(const _data_member_info* info);

// Rectangle by one of the rectangle id arrays (arRectPropIDs, ...): the compound as four floats (left, top,
// right, bottom), or one member.
unsigned int GetPropRect(const unsigned int* ids, const _data_member_info* info, IPropertyList& out,
                         const tRect<float>& rect);
unsigned int SetPropRect(const unsigned int* ids, PropIt& it, PropIt end, tRect<float>& rect);

// Dimensions (107 both, 108 width, 109 height).
unsigned int SetPropDims(PropIt& it, PropIt end, int& width, int& height);
// Two floats from the entry at `it` and the next one, whatever their ids.
unsigned int SetPropFloat32(PropIt& it, PropIt end, float& first, float& second);

// Whether `id` is one of the first `n` entries of `ids`.
bool IsPropertyOneOf(unsigned int id, const unsigned int* ids, unsigned int n);

} // namespace NodeProps
