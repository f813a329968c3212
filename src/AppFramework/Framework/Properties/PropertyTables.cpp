/*
 * Holds the static catalogue of node properties: the records, the member arrays of the compounds,
 * the property lists of the node classes, a table from id to record and the ids of the rectangle
 * compounds. One row per record, near the end, carries its contents, and a constructor that runs
 * during static initialisation copies the rows in. Arrays point at records and compound records
 * point back at arrays, which is how compounds nest. A new property needs a definition, a row and
 * a slot in the id table, and that slot's position must equal the row's id.
 */
#include "AppFramework/Framework/Properties/PropertyTables.h"

#include "Utils/Text/UniqueString.h"

// The records start zeroed (static storage) and are filled before main by the initialiser below, which
// interns their names; the arrays only hold their addresses and need no code.
// clang-format off
_data_member_info g_PropDef_Cont; _data_member_info g_PropDef_Active; _data_member_info g_PropDef_Visible;
// Records are told apart by address, so each must be defined once and referred to by pointer. A
// copy with the same id and name would fail the pointer test in IsSubProperty.
_data_member_info g_PropDef_InputEnabled; _data_member_info g_PropDef_Persistant; _data_member_info g_PropDef_Node;
// Finished has the readable and default pin bits but not the settable one: a node reports it and
// does not take it in.
_data_member_info g_PropDef_Pin; _data_member_info g_PropDef_Finished; _data_member_info g_PropDef_Command;
// PathPointTime is stored under the name SegmentTime. The text shown in a dotted name comes from
// the row, so the C++ identifier is no guide to it.
_data_member_info g_PropDef_Angle; _data_member_info g_PropDef_LayoutAlgo; _data_member_info g_PropDef_PathPointTime;
_data_member_info g_PropDef_ActiveIndex; _data_member_info g_PropDef_Trigger; _data_member_info g_PropDef_Text;
// Pan is one of the records with a valid range, here -100 to 100. Nothing in this code clamps a
// value to the range; the record just states it.
_data_member_info g_PropDef_EnvelopeQuad; _data_member_info g_PropDef_Pan; _data_member_info g_PropDef_TriggerIn;
// TriggerOut carries the stored name Trigger, the same text as record 14, but has id 19 and no
// settable bit. A search by name cannot tell the two apart.
_data_member_info g_PropDef_TriggerOut; _data_member_info g_PropDef_ScrollVert; _data_member_info g_PropDef_ScrollHorz;
// The stored names of TransferScenes and NumTransfers are NeedsAssetBagName and NeedsKeyName, and
// both share one value type, so neither should be taken for a count because of its identifier.
_data_member_info g_PropDef_Joint; _data_member_info g_PropDef_TransferScenes; _data_member_info g_PropDef_NumTransfers;
// ResizeFitChildren appears as SizeToChildren in names. It is separate from SizeTo, id 287, which
// has another value type.
_data_member_info g_PropDef_AutoSaveGame; _data_member_info g_PropDef_InactivityTimeout; _data_member_info g_PropDef_ResizeFitChildren;
_data_member_info g_PropDef_ReadOnly; _data_member_info g_PropDef_MaxChars; _data_member_info g_PropDef_AsPassword;
// DebugName and DebugNodeType are stored as Name and NodeType and are readable but not settable.
// Id 33 lies between them without a record.
_data_member_info g_PropDef_PassWordChar; _data_member_info g_PropDef_DebugName; _data_member_info g_PropDef_DebugNodeType;
// Id 36 has no record, so its slot between DefaultButton at 35 and TextAttrs at 37 must stay null
// to keep the later slots in place.
_data_member_info g_PropDef_DefaultButton; _data_member_info g_PropDef_TextAttrs; _data_member_info g_PropDef_Pen;
_data_member_info g_PropDef_ProtoExtRef; _data_member_info g_PropDef_Paint; _data_member_info g_PropDef_Frequency;
// AlphaTrans has a valid range of 0 to 255, as have the other alpha records for colour, paint,
// gradient ends and material.
_data_member_info g_PropDef_AlphaTrans; _data_member_info g_PropDef_ButtonState; _data_member_info g_PropDef_FontStyle;
// FontRenderStyle, id 46, is not a member of FontStyle, yet the font style operations accept it.
// Membership in the compound and handling by those operations are two different tests.
_data_member_info g_PropDef_ProtoProj; _data_member_info g_PropDef_FontRenderStyle; _data_member_info g_PropDef_Grid;
// Id 49 has no record. The two highlight records are named HiliteTextColor and HiliteBGColor in
// their rows and belong to the same kind as the other colours held in one value, such as PenColor.
_data_member_info g_PropDef_FontDesc; _data_member_info g_PropDef_hHiliteTextRGB; _data_member_info g_PropDef_HiliteBGRGB;
_data_member_info g_PropDef_MinimumValue; _data_member_info g_PropDef_MaximumValue; _data_member_info g_PropDef_UnitIncrement;
_data_member_info g_PropDef_PageIncrement; _data_member_info g_PropDef_GeoType; _data_member_info g_PropDef_AuthoringOnlyNode;
// ActiveAudioIndex is stored as Audio. It agrees with ActiveIndex in value type, kind and pin
// flags but differs in one flag, the unnamed bit 0x0004.
_data_member_info g_PropDef_BoundsContributor; _data_member_info g_PropDef_CornerRadius; _data_member_info g_PropDef_ActiveAudioIndex;
// Rect and Insets are both of the rectangle kind but have separate member records, so an inset's
// left edge is id 132 while a rectangle's is 128.
_data_member_info g_PropDef_Rect; _data_member_info g_PropDef_Insets; _data_member_info g_PropDef_Line;
// SizeToActor becomes SizeToEnclosingActor in names. The two lock records hold a value of the same
// type and kind as SizeTo, not the type used for plain switches such as TabStop.
_data_member_info g_PropDef_SizeToActor; _data_member_info g_PropDef_LockPosition; _data_member_info g_PropDef_LockDimensions;
_data_member_info g_PropDef_UseImportedOffsets; _data_member_info g_PropDef_FlippingFlags; _data_member_info g_PropDef_FlipAxis;
// Their stored names are shorter than the identifiers: ShapeClosed for ShapeIsClosed and Points
// for PolyPoints.
_data_member_info g_PropDef_ShapeIsClosed; _data_member_info g_PropDef_PolyPoints; _data_member_info g_PropDef_BoxPick;
// ValueOut and XOut are outputs: readable, on a pin by default and not settable. Their names drop
// the suffix and read Value and X.
_data_member_info g_PropDef_TabStop; _data_member_info g_PropDef_ValueOut; _data_member_info g_PropDef_XOut;
// AngleOut and LocationOut share the texts Angle and Location with the settable records 10 and 86.
// Pick the record by which side of a connection it serves, since the name gives no hint.
_data_member_info g_PropDef_YOut; _data_member_info g_PropDef_AngleOut; _data_member_info g_PropDef_LocationOut;
_data_member_info g_PropDef_DurationSecs; _data_member_info g_PropDef_InitialConnections; _data_member_info g_PropDef_Path2d;
_data_member_info g_PropDef_StartValue; _data_member_info g_PropDef_EndValue; _data_member_info g_PropDef_EndAction;
// Location and its two coordinates carry the same flag value, 0x00B7, so the pair can be set as a
// whole or one coordinate at a time.
_data_member_info g_PropDef_NumericAlgo; _data_member_info g_PropDef_Location; _data_member_info g_PropDef_LocationX;
// ScaleW and ScaleH are named Width and Height, like the members of Dims and StageSize. The dotted
// name, such as Scale.Width, is what separates them.
_data_member_info g_PropDef_LocationY; _data_member_info g_PropDef_Scale; _data_member_info g_PropDef_ScaleW;
_data_member_info g_PropDef_ScaleH; _data_member_info g_PropDef_PivotPt; _data_member_info g_PropDef_PivotPtX;
// PivotPtY may go on a pin by its pin flags, which match those of LocationY, although the compound
// PivotPt has pin flags 0.
_data_member_info g_PropDef_PivotPtY; _data_member_info g_PropDef_Point; _data_member_info g_PropDef_PointX;
_data_member_info g_PropDef_PointY; _data_member_info g_PropDef_LinePt1; _data_member_info g_PropDef_LinePt1X;
_data_member_info g_PropDef_LinePt1Y; _data_member_info g_PropDef_LinePt2; _data_member_info g_PropDef_LinePt2X;
// PathPointIndex and PathPointLocationOut are stored as KeyIndex and KeyLocation, and both are
// readable without being settable.
_data_member_info g_PropDef_LinePt2Y; _data_member_info g_PropDef_PathPointIndex; _data_member_info g_PropDef_PathPointLocationOut;
// PathPoint itself is settable although two of its three members, the index and the location, are
// not.
_data_member_info g_PropDef_PathPoint; _data_member_info g_PropDef_Dimensions; _data_member_info g_PropDef_DimsW;
// Ids 110 and 111 share their texts with ids 120 and 121 of the font style and with 224 and 225 of
// the layout, three pairs of records in total.
_data_member_info g_PropDef_DimsH; _data_member_info g_PropDef_TextHorzAlign; _data_member_info g_PropDef_TextVertAlign;
// PenWidth and PenStyle are also accepted by the font style operations, so ids 112 and 113 do not
// by themselves say that a pen is meant.
_data_member_info g_PropDef_PenWidth; _data_member_info g_PropDef_PenStyle; _data_member_info g_PropDef_PenColor;
// PaintType, id 115, is not among the members of Paint and is not in the brush operations' range
// of ids, which goes from 40 to 116.
_data_member_info g_PropDef_PaintType; _data_member_info g_PropDef_PaintColor; _data_member_info g_PropDef_FontFG;
// The five members of the font style have consecutive ids, 117 to 121, in the same order as their
// member array.
_data_member_info g_PropDef_FontBG; _data_member_info g_PropDef_FontTransparent; _data_member_info g_PropDef_FontHorzAlign;
_data_member_info g_PropDef_FontVertAlign; _data_member_info g_PropDef_FontName; _data_member_info g_PropDef_FontPointSize;
// FontAngle has id 126 but stands third among the members of FontDesc, so the order of ids cannot
// be used to index a font value.
_data_member_info g_PropDef_FontLanguage; _data_member_info g_PropDef_FontFX; _data_member_info g_PropDef_FontAngle;
// Rectangle sides are numbered top 127, left 128, bottom 129, right 130, whereas values travel as
// left, top, right, bottom. The id arrays and member arrays below do the reordering.
_data_member_info g_PropDef_RectTop; _data_member_info g_PropDef_RectLeft; _data_member_info g_PropDef_RectBottom;
// Insets repeat the top, left, bottom, right numbering of the rectangle, four ids higher: 127
// becomes 131 and so on.
_data_member_info g_PropDef_RectRight; _data_member_info g_PropDef_InsetTop; _data_member_info g_PropDef_InsetLeft;
_data_member_info g_PropDef_InsetBottom; _data_member_info g_PropDef_InsetRight; _data_member_info g_PropDef_SizeOps;
// Length is an output: readable, not settable. The audio track list and the data table list both
// use this one record.
_data_member_info g_PropDef_SizeOpX; _data_member_info g_PropDef_SizeOpY; _data_member_info g_PropDef_Length;
_data_member_info g_PropDef_Flags; _data_member_info g_PropDef_ActorNode; _data_member_info g_PropDef_MouthNode;
_data_member_info g_PropDef_Dialogue; _data_member_info g_PropDef_Voice; _data_member_info g_PropDef_Pitch;
_data_member_info g_PropDef_Rate; _data_member_info g_PropDef_VMode; _data_member_info g_PropDef_Contour;
_data_member_info g_PropDef_ContentsStatic; _data_member_info g_PropDef_IsMask; _data_member_info g_PropDef_MaskInvert;
_data_member_info g_PropDef_ExtendMaskOpaque; _data_member_info g_PropDef_MaskShow; _data_member_info g_PropDef_BGFillEnable;
_data_member_info g_PropDef_BGFillColor; _data_member_info g_PropDef_StateNode; _data_member_info g_PropDef_InitialChildIndex;
// GroupButtonID is stored as GroupID. FileVer is a compound, unlike Version below, which is one of
// its two members.
_data_member_info g_PropDef_StyleFlags; _data_member_info g_PropDef_GroupButtonID; _data_member_info g_PropDef_FileVer;
// These three have flags 0x0001: readable, not settable and not a pin by default. FileVer, which
// contains Filename and Version, does carry the settable bit.
_data_member_info g_PropDef_Filename; _data_member_info g_PropDef_Path; _data_member_info g_PropDef_Version;
// NumTimes is stored as the two words Number Times, so a lookup by text must keep the space.
_data_member_info g_PropDef_NumTimes; _data_member_info g_PropDef_InitialActive; _data_member_info g_PropDef_TriggerOn;
_data_member_info g_PropDef_TriggerResult; _data_member_info g_PropDef_ThumbPosition; _data_member_info g_PropDef_ThumbLength;
// NumberOfLoops states a range of -1 to 1000, so a negative value is part of the domain and must
// not be cut to 0.
_data_member_info g_PropDef_NumberOfLoops; _data_member_info g_PropDef_TotalTime; _data_member_info g_PropDef_SeqFlags;
// HoldCounts, id 172, is a different record from HoldCount, id 181: another value type, another
// kind and no range. SequenceNode lists both.
_data_member_info g_PropDef_HoldCounts; _data_member_info g_PropDef_MouthPos; _data_member_info g_PropDef_WordSpoken;
// Volume states the range 0 to 100, whereas Pan is symmetric around 0. Both use the same value
// type.
_data_member_info g_PropDef_Wave; _data_member_info g_PropDef_Volume; _data_member_info g_PropDef_NextWord;
// GetDimensionsOfWord is readable without the settable or default pin bit, unlike the word
// properties on either side of it.
_data_member_info g_PropDef_PrevWord; _data_member_info g_PropDef_GetDimensionsOfWord; _data_member_info g_PropDef_HiLiteWord;
// HoldCount runs from -2 to 3600000 by its record, so both -1 and -2 are legal values. PropList is
// stored with the spelling ProperyList, which any match by text has to follow.
_data_member_info g_PropDef_HoldCount; _data_member_info g_PropDef_PropList; _data_member_info g_PropDef_ProtoBag;
// DeadTime is id 187. Ids 185 and 186 have no record and fill two null slots after ProtoKey.
_data_member_info g_PropDef_ProtoKey; _data_member_info g_PropDef_DeadTime; _data_member_info g_PropDef_SubkeyList;
// Constraints is stored as ConstrainTo and holds a single value; the rectangle that goes with it
// is the separate compound ConstrainToArea.
_data_member_info g_PropDef_NodeToClone; _data_member_info g_PropDef_DropCmdName; _data_member_info g_PropDef_Constraints;
// The area's sides have ids 193 to 196 in the order top, left, bottom, right, and unlike the sides
// of Rect their pin flags are 0.
_data_member_info g_PropDef_ConstrainToArea; _data_member_info g_PropDef_ConstrainToAreaTop; _data_member_info g_PropDef_ConstrainToAreaLeft;
_data_member_info g_PropDef_ConstrainToAreaBottom; _data_member_info g_PropDef_ConstrainToAreaRight; _data_member_info g_PropDef_DisableOnDrop;
// SnapTo is stored as SnapToCenter and has the value type of a plain switch.
_data_member_info g_PropDef_AcceptDropItems; _data_member_info g_PropDef_DropAction; _data_member_info g_PropDef_SnapTo;
// JointRect has its own id, 201, but borrows the members of Rect. Its stored name is Rect too, so
// inside a joint the left side reads Rect.Left.
_data_member_info g_PropDef_JointRect; _data_member_info g_PropDef_AutoHLScroll; _data_member_info g_PropDef_ControlBackgroundTransparent;
_data_member_info g_PropDef_ControlBGColor; _data_member_info g_PropDef_AutoHLTextColor; _data_member_info g_PropDef_AutoHLBGColor;
_data_member_info g_PropDef_IgnoreHLBGColor; _data_member_info g_PropDef_OutputRelativeValues; _data_member_info g_PropDef_NumberOfColumns;
// GroupLocation repeats the layout of Location under ids 211 to 213. The two are never
// interchangeable by id, although both yield X and Y as leaf names.
_data_member_info g_PropDef_MultiSelect; _data_member_info g_PropDef_GroupLocation; _data_member_info g_PropDef_GroupLocationX;
_data_member_info g_PropDef_GroupLocationY; _data_member_info g_PropDef_ShowColumnBorders; _data_member_info g_PropDef_ColumnLayout;
_data_member_info g_PropDef_IgnoreHLTextColor; _data_member_info g_PropDef_StartingTime; _data_member_info g_PropDef_Table;
// PathPointKey_X and PathPointKey_Y are the members of KeyLocation, record 105, and are outputs
// like it.
_data_member_info g_PropDef_PathPointKey_X; _data_member_info g_PropDef_PathPointKey_Y; _data_member_info g_PropDef_EndingTime;
// HorzAlignment here is the layout's, id 224, with kind 11; the font and text alignments of the
// same name have kind 18.
_data_member_info g_PropDef_RowPad; _data_member_info g_PropDef_ColPad; _data_member_info g_PropDef_HorzAlignment;
_data_member_info g_PropDef_VertAlignment; _data_member_info g_PropDef_TrackWordClicks; _data_member_info g_PropDef_AcceptCursor;
// ChildrenNodes is id 229 because 228 has no record. It is a simple record without members, so the
// number of children does not affect any leaf count.
_data_member_info g_PropDef_ChildrenNodes; _data_member_info g_PropDef_PRNeedsBag; _data_member_info g_PropDef_SLEFlags;
_data_member_info g_PropDef_IsComponent; _data_member_info g_PropDef_Prefilter; _data_member_info g_PropDef_SpringColumn;
// FontLeading has id 236, far from the other font ids 122 to 126. Code that tests for a font
// description by range has to name it separately.
_data_member_info g_PropDef_GroupActivateTopDown; _data_member_info g_PropDef_FontLeading; _data_member_info g_PropDef_Optomize;
// ThisNode is readable and not settable, so a node can hand itself out through it but cannot be
// replaced through it.
_data_member_info g_PropDef_SnapToPixel; _data_member_info g_PropDef_ClipChildren; _data_member_info g_PropDef_ThisNode;
// ViewportLocation is stored as Location, the same text as record 86, and only the Viewport prefix
// of the dotted name sets it apart.
_data_member_info g_PropDef_MaxChildren; _data_member_info g_PropDef_SendOnFinished; _data_member_info g_PropDef_ViewportLocation;
_data_member_info g_PropDef_ViewportLocationX; _data_member_info g_PropDef_ViewportLocationY; _data_member_info g_PropDef_ViewportDimension;
_data_member_info g_PropDef_ViewportDimensionW; _data_member_info g_PropDef_ViewportDimensionH; _data_member_info g_PropDef_ViewportRotation;
// ViewportRect has its own record but uses the side records of Rect, so its left side is id 128,
// not an id in the 240s.
_data_member_info g_PropDef_ViewportRect; _data_member_info g_PropDef_Viewport; _data_member_info g_PropDef_BGFillAuthoringOnly;
// LayoutNumRows and LayoutNumColumns are stored as NumRows and NumColumns. Their value type, 11,
// is the one of RowPad and ColPad and not the 4 used by NumberOfColumns.
_data_member_info g_PropDef_ActorLocationIsCenter; _data_member_info g_PropDef_LayoutNumRows; _data_member_info g_PropDef_LayoutNumColumns;
// The three drag events are outputs, without the settable bit, and are the three records of kind
// 23.
_data_member_info g_PropDef_StartDragEvent; _data_member_info g_PropDef_DraggingEvent; _data_member_info g_PropDef_EndDragEvent;
// Ids 259 and 262 have no record, so the pen's block has a gap. PenDashCapStyle, id 263, falls in
// the range the pen operations know but is not a member of the Pen compound.
_data_member_info g_PropDef_PenAlignment; _data_member_info g_PropDef_PenCapStyle; _data_member_info g_PropDef_PenDashCapStyle;
_data_member_info g_PropDef_PenJoinStyle; _data_member_info g_PropDef_PenDashOffset; _data_member_info g_PropDef_CustomDashPattern;
// ColorRgbHsl is stored as ColorComponents and holds the alpha plus two nested views of the same
// colour, by red, green and blue and by hue, saturation and lightness.
_data_member_info g_PropDef_ColorRgbHsl; _data_member_info g_PropDef_ColorAlpha; _data_member_info g_PropDef_ColorRgb;
_data_member_info g_PropDef_ColorRed; _data_member_info g_PropDef_ColorGreen; _data_member_info g_PropDef_ColorBlue;
// Hue is stated in the range 0 to 360, but saturation and lightness in 0 to 1. Their value type is
// the one used for floats, whereas red, green, blue and alpha use type 4 and go up to 255.
_data_member_info g_PropDef_ColorHSL; _data_member_info g_PropDef_ColorHue; _data_member_info g_PropDef_ColorSaturation;
_data_member_info g_PropDef_ColorLightness; _data_member_info g_PropDef_Sealed; _data_member_info g_PropDef_ActiveButton;
// NumChildren is readable only, while MaxChildren, id 241, can also be set.
_data_member_info g_PropDef_RoundedCorners; _data_member_info g_PropDef_ActiveNode; _data_member_info g_PropDef_NumChildren;
// PaintAlpha is the brush's own alpha, id 282. It shares the text Alpha with ColorAlpha, which
// belongs to the colour components.
_data_member_info g_PropDef_PaintAlpha; _data_member_info g_PropDef_SendCommandsTo; _data_member_info g_PropDef_EditDirections;
_data_member_info g_PropDef_AutoRecalculate; _data_member_info g_PropDef_PivotPointAnchored; _data_member_info g_PropDef_SizeTo;
// FinalizedWorldRect is readable but not settable, although the side records it shares with Rect
// do carry the settable bit. Check the compound's flags before deciding whether a side may be set
// through it. Id 288 just before it has no record.
_data_member_info g_PropDef_FinalizedWorldRect; _data_member_info g_PropDef_BringToTop; _data_member_info g_PropDef_KeepViewerWithinContent;
_data_member_info g_PropDef_ScrollConstraint; _data_member_info g_PropDef_AutoScrollToContent; _data_member_info g_PropDef_Borders;
// Border sides keep the top, left, bottom, right numbering, 295 to 298, after their compound at
// 294.
_data_member_info g_PropDef_BorderTop; _data_member_info g_PropDef_BorderLeft; _data_member_info g_PropDef_BorderBottom;
_data_member_info g_PropDef_BorderRight; _data_member_info g_PropDef_ViewportScrollPoint; _data_member_info g_PropDef_ViewportScrollPointX;
_data_member_info g_PropDef_ViewportScrollPointY; _data_member_info g_PropDef_ViewportZoom; _data_member_info g_PropDef_PixelFormat;
_data_member_info g_PropDef_PreferredUpdateStrategy; _data_member_info g_PropDef_SupervisorControlled; _data_member_info g_PropDef_TabSizeSpaces;
// SelectionLocation is built like a point: its start is named X and its stop Y, so the leaf names
// are SelectionLocation.X and SelectionLocation.Y.
_data_member_info g_PropDef_SelectionBGColor; _data_member_info g_PropDef_SelectionLocation; _data_member_info g_PropDef_SelectionLocationStart;
// SyncFinishedTrigger has flags 0x0012: settable and on a pin by default, but not readable. It is
// the one record with that combination, so a loop that reads the properties of a node must test
// the readable bit.
_data_member_info g_PropDef_SelectionLocationStop; _data_member_info g_PropDef_SyncCtRemaining; _data_member_info g_PropDef_SyncFinishedTrigger;
// StageSize appears in both the asset bag's and the scene's lists; its members are named Width and
// Height and use value type 11.
_data_member_info g_PropDef_StageSize; _data_member_info g_PropDef_StageSizeWidth; _data_member_info g_PropDef_StageSizeHeight;
_data_member_info g_PropDef_TimeScale; _data_member_info g_PropDef_Viseme; _data_member_info g_PropDef_FinishOnAbort;
// The compound is stored as LineContraints, a spelling that a match by text has to follow.
// MLEMinLines has flags 0, neither readable nor settable, while MLEMaxLines has both bits.
_data_member_info g_PropDef_MLELineConstraints; _data_member_info g_PropDef_MLEMinLines; _data_member_info g_PropDef_MLEMaxLines;
// OpusStreamSize is an output, whereas OpusReEncode can be set and is the one record of kind 28.
_data_member_info g_PropDef_OpusReEncode; _data_member_info g_PropDef_OpusStreamSize; _data_member_info g_PropDef_AnimationDuration;
// DragSnapToMouse is stored as SnapToMouse. Completed is an output like Finished, with its own id,
// 327, and some lists carry both.
_data_member_info g_PropDef_AllowStickyDrag; _data_member_info g_PropDef_DragSnapToMouse; _data_member_info g_PropDef_Completed;
// Ids 328, 329 and 332 have no record, so these three sit at 330, 331 and 333.
_data_member_info g_PropDef_ParentWhenDragging; _data_member_info g_PropDef_ParentWhenDropped; _data_member_info g_PropDef_OnAbortRunToEnd;
_data_member_info g_PropDef_AllowRotation; _data_member_info g_PropDef_AllowScalingAndRotation; _data_member_info g_PropDef_PathData;
// The arrow head records have ids 338 and 339, apart from the pen's 260 to 266, yet they are full
// members of the Pen compound.
_data_member_info g_PropDef_AllowPenScaling; _data_member_info g_PropDef_PenStartArrowHead; _data_member_info g_PropDef_PenEndArrowHead;
// ScrollerConstraint, id 342, is not ScrollConstraint, id 292; the scrolling form lists the former
// and the scrollbar the latter.
_data_member_info g_PropDef_InertialScroll; _data_member_info g_PropDef_InitialScrollTo; _data_member_info g_PropDef_ScrollerConstraint;
// The compound and its four members have flags 0, so none of them is marked as readable or
// settable, even though their pin flags are set.
_data_member_info g_PropDef_MleSizeToConstraints; _data_member_info g_PropDef_MleWidthConstraintsMin; _data_member_info g_PropDef_MleWidthConstraintsMax;
_data_member_info g_PropDef_MleRowConstraintsMin; _data_member_info g_PropDef_MleRowConstraintsMax; _data_member_info g_PropDef_AutoGrowWidth;
// These are stored as Output Channels and Audio Group, with spaces. The first is an output without
// the settable bit.
_data_member_info g_PropDef_AutoGrowHeight; _data_member_info g_PropDef_AudioTrackChannels; _data_member_info g_PropDef_AudioGroup;
_data_member_info g_PropDef_UseColorKeying; _data_member_info g_PropDef_AllowCopyPaste; _data_member_info g_PropDef_FrustumNearFar;
// FrustumNearFar is of the same kind as a point but its two members keep full names, so the leaves
// read FrustumNearFar.FrustumNear and FrustumNearFar.FrustumFar.
_data_member_info g_PropDef_FrustumNear; _data_member_info g_PropDef_FrustumFar; _data_member_info g_PropDef_CameraPos;
// The first two coordinates are stored as X and Y but the third as CameraPosZ, so inside the
// compound it reads CameraPos.CameraPosZ.
_data_member_info g_PropDef_CameraPosX; _data_member_info g_PropDef_CameraPosY; _data_member_info g_PropDef_CameraPosZ;
_data_member_info g_PropDef_RenderState; _data_member_info g_PropDef_InheritFromCamera; _data_member_info g_PropDef_FaceCulling;
_data_member_info g_PropDef_WireframeEnabled; _data_member_info g_PropDef_LightingEnabled; _data_member_info g_PropDef_GlobalLight;
// The members of GlobalLight repeat the compound's name in their own texts, so the full leaf name
// is GlobalLight.GlobalLightDiffuseClr.
_data_member_info g_PropDef_GlobalLightDiffuseClr; _data_member_info g_PropDef_GlobalLightAmbientClr; _data_member_info g_PropDef_GlobalLightDir;
_data_member_info g_PropDef_GlobalLightDirX; _data_member_info g_PropDef_GlobalLightDirY; _data_member_info g_PropDef_GlobalLightDirZ;
// MaterialAlpha has both the default pin bit and a valid range of 0 to 255; ColorAlpha has the
// range without the default pin bit.
_data_member_info g_PropDef_Material; _data_member_info g_PropDef_MaterialDiffuseClr; _data_member_info g_PropDef_MaterialAlpha;
// Scaling is the three-axis compound, id 376; Scale, id 89, has only a width and a height. They
// share kind 25.
_data_member_info g_PropDef_Scaling; _data_member_info g_PropDef_ScalingX; _data_member_info g_PropDef_ScalingY;
_data_member_info g_PropDef_ScalingZ; _data_member_info g_PropDef_Rotation; _data_member_info g_PropDef_RotationX;
_data_member_info g_PropDef_RotationY; _data_member_info g_PropDef_RotationZ; _data_member_info g_PropDef_Translation;
_data_member_info g_PropDef_TranslationX; _data_member_info g_PropDef_TranslationY; _data_member_info g_PropDef_TranslationZ;
// EventFilter is stored as Event Filter with a space and holds a switch. The delegate of the same
// purpose, id 411, is stored as EventFilter without one, so the space decides which is found.
_data_member_info g_PropDef_Transform; _data_member_info g_PropDef_MeshReference; _data_member_info g_PropDef_EventFilter;
// From here to id 441 the records are delegates with the same value type, kind, flags and pin
// flags; only id and name differ. The stored name drops the suffix, as in OnMessage.
_data_member_info g_PropDef_OnMessageDelegate; _data_member_info g_PropDef_OnCommandDelegate; _data_member_info g_PropDef_OnActivateDelegate;
_data_member_info g_PropDef_OnDeactivateDelegate; _data_member_info g_PropDef_OnSceneStartDelegate; _data_member_info g_PropDef_OnSceneRestartDelegate;
_data_member_info g_PropDef_OnSceneEnterDelegate; _data_member_info g_PropDef_OnSceneExitDelegate; _data_member_info g_PropDef_OnStartDelegate;
_data_member_info g_PropDef_OnCompletedDelegate; _data_member_info g_PropDef_OnEndDelegate; _data_member_info g_PropDef_OnFinishedDelegate;
_data_member_info g_PropDef_OnDraggingDelegate; _data_member_info g_PropDef_OnDragStartDelegate; _data_member_info g_PropDef_OnDragFinishedDelegate;
_data_member_info g_PropDef_OnDragCompletedDelegate; _data_member_info g_PropDef_OnDropDelegate; _data_member_info g_PropDef_OnDragOverDelegate;
_data_member_info g_PropDef_OnDropCompletedDelegate; _data_member_info g_PropDef_OnTextChangedDelegate; _data_member_info g_PropDef_EventFilterDelegate;
_data_member_info g_PropDef_PrefilterKeysDelegate; _data_member_info g_PropDef_OnWordClickedDelegate; _data_member_info g_PropDef_OnClickedDelegate;
_data_member_info g_PropDef_OnTextSelectedDelegate; _data_member_info g_PropDef_OnSetCursorDelegate; _data_member_info g_PropDef_OnFocusChangeDelegate;
_data_member_info g_PropDef_OnEventDelegate; _data_member_info g_PropDef_OnButtonDelegate; _data_member_info g_PropDef_OnBrowseEnterDelegate;
_data_member_info g_PropDef_OnBrowseLeaveDelegate; _data_member_info g_PropDef_OnBrowseOverDelegate; _data_member_info g_PropDef_OnStateChangedDelegate;
_data_member_info g_PropDef_OnTriggeredDelegate; _data_member_info g_PropDef_OnValueChangedDelegate; _data_member_info g_PropDef_OnScrolledDelegate;
_data_member_info g_PropDef_OnParamChangeDelegate; _data_member_info g_PropDef_OnSystemNotificationDelegate; _data_member_info g_PropDef_OnPreemptedDelegate;
_data_member_info g_PropDef_OnInactivityDelegate; _data_member_info g_PropDef_OnUpdateTraversalDelegate; _data_member_info g_PropDef_OnUIButtonPressedDelegate;
_data_member_info g_PropDef_OnUIButtonReleasedDelegate; _data_member_info g_PropDef_OnUIPointerMovedDelegate; _data_member_info g_PropDef_OnUIKeyboardCharDelegate;
_data_member_info g_PropDef_OnUIBrowseOverDelegate; _data_member_info g_PropDef_OnUIBrowseEnterDelegate; _data_member_info g_PropDef_OnUIBrowseLeaveDelegate;
// The unbroken block of delegates ends with id 441. Two more follow at 447 and 448, so a test by
// range would miss them; kind 29 covers the whole set.
_data_member_info g_PropDef_OnUIImeDelegate; _data_member_info g_PropDef_OnEnableInputDelegate; _data_member_info g_PropDef_OnAudioTrackPlayedDelegate;
// PolyAngle uses value type 4, like NumSides and the radii, not the type 11 of the other angles,
// and its kind is 0 and not 3.
_data_member_info g_PropDef_NumSides; _data_member_info g_PropDef_PolyAngle; _data_member_info g_PropDef_OuterRadius;
// The delegate's identifier is spelled Notificaiton, but its stored name is OnPlayNotification.
_data_member_info g_PropDef_InnerRadius; _data_member_info g_PropDef_IsStar; _data_member_info g_PropDef_OnAudioTrackPlayNotificaitonDelegate;
// The brush operations cover UseGradient and the gradient records after it as one range, 449 to
// 463, which leaves out the delegate at 448.
_data_member_info g_PropDef_OnAudioTrackAudioProcessorDelegate; _data_member_info g_PropDef_UseGradient; _data_member_info g_PropDef_GradientAttr;
// GradientAttr nests two colour groups with the same layout, 452 to 457 and 458 to 463: each id of
// the second is the matching id of the first plus 6.
_data_member_info g_PropDef_GradientType; _data_member_info g_PropDef_GradientColor1Attr; _data_member_info g_PropDef_GradientColor1;
_data_member_info g_PropDef_GradientAlpha1; _data_member_info g_PropDef_GradientColor1Loc; _data_member_info g_PropDef_GradientColor1LocX;
_data_member_info g_PropDef_GradientColor1LocY; _data_member_info g_PropDef_GradientColor2Attr; _data_member_info g_PropDef_GradientColor2;
// The colour stops have texts in common, Color, Alpha and Location, so the names Color1Attributes
// and Color2Attributes in the path are what distinguish the two ends.
_data_member_info g_PropDef_GradientAlpha2; _data_member_info g_PropDef_GradientColor2Loc; _data_member_info g_PropDef_GradientColor2LocX;
_data_member_info g_PropDef_GradientColor2LocY;

// Two members, though ids 160 to 162 would suggest three: Path, 161, is left out. A file version
// delivered through a pin thus needs an array of two, the name first.
const _data_member_info* g_arPropSubTypes_FileVer[] = {&g_PropDef_Filename, &g_PropDef_Version, nullptr};
// Left, top, right, bottom is the order in which a rectangle's four floats travel, and leaf
// indexes follow it: 0 is Left, 2 is Right. Four records share this array (61, 201, 250 and 289),
// so a change here reaches all of them, and a side record alone does not say which rectangle it
// belongs to.
const _data_member_info* g_arPropSubTypes_Rect[] = {&g_PropDef_RectLeft, &g_PropDef_RectTop, &g_PropDef_RectRight, &g_PropDef_RectBottom, nullptr};
// The horizontal coordinate comes first. An array of 3 and 4 sent through a pin becomes a head
// entry with 3 under Point and a continuation with 4.
const _data_member_info* g_arPropSubTypes_Point[] = {&g_PropDef_PointX, &g_PropDef_PointY, nullptr};
// Width precedes height, as in Dims. Swapping them would compile and run but exchange the two
// factors of each value delivered as an array.
const _data_member_info* g_arPropSubTypes_Scale[] = {&g_PropDef_ScaleW, &g_PropDef_ScaleH, nullptr};
// The members of Location have records separate from those of Point or GroupLocation, so
// IsSubProperty answers for this compound alone.
const _data_member_info* g_arPropSubTypes_Location[] = {&g_PropDef_LocationX, &g_PropDef_LocationY, nullptr};
// Same shape as Location with records of its own, which lets a joint hold both without a clash of
// ids.
const _data_member_info* g_arPropSubTypes_PivotPt[] = {&g_PropDef_PivotPtX, &g_PropDef_PivotPtY, nullptr};
// Five direct members but 11 leaves: Scale 2, Angle 1, Location 2, PivotPt 2 and Rect 4. Leaf 2 is
// Angle and leaf 7 is Rect.Left. An array for AddPinData has 5 elements, not 11, because it counts
// direct members.
const _data_member_info* g_arPropSubTypes_Joint[] = {&g_PropDef_Scale, &g_PropDef_Angle, &g_PropDef_Location, &g_PropDef_PivotPt, &g_PropDef_JointRect, nullptr};
// Three axes in the order X, Y, Z, which Rotation and Translation follow as well.
const _data_member_info* g_arPropSubTypes_Scaling[] = {&g_PropDef_ScalingX, &g_PropDef_ScalingY, &g_PropDef_ScalingZ, nullptr};
// These members are of kind 3, the kind of Angle, while the compound itself is of kind 8, like the
// points.
const _data_member_info* g_arPropSubTypes_Rotation[] = {&g_PropDef_RotationX, &g_PropDef_RotationY, &g_PropDef_RotationZ, nullptr};
// The coordinates of a translation carry flags 0x00B7, the same as those of Location, which differ
// from the 0x0037 of Scaling and Rotation.
const _data_member_info* g_arPropSubTypes_Translation[] = {&g_PropDef_TranslationX, &g_PropDef_TranslationY, &g_PropDef_TranslationZ, nullptr};
// Three compounds of three members each, hence 9 leaves. Leaf 4 is Rotation.Y: the three scaling
// leaves take 0 to 2 and Rotation.X takes 3.
const _data_member_info* g_arPropSubTypes_Transform[] = {&g_PropDef_Scaling, &g_PropDef_Rotation, &g_PropDef_Translation, nullptr};
// A stage size delivered as an array needs two elements, the width first.
const _data_member_info* g_arPropSubTypes_StageSize[] = {&g_PropDef_StageSizeWidth, &g_PropDef_StageSizeHeight, nullptr};
// A compound with a single member, used by TextAttrs. Its leaf reads TextAttrs.Text only when
// reached through an outer array; relative to this one it is just Text.
const _data_member_info* g_arPropSubTypes_Text[] = {&g_PropDef_Text, nullptr};
// Red, green, blue follows the ids 270 to 272. Alpha is not here but one level up, so this
// compound has three leaves.
const _data_member_info* g_arPropSubTypes_ColorRgb[] = {&g_PropDef_ColorRed, &g_PropDef_ColorGreen, &g_PropDef_ColorBlue, nullptr};
// The order is hue, saturation, lightness, with ids 274 to 276. A value with the last two
// exchanged would still lie within both ranges, so nothing would reveal the mistake.
const _data_member_info* g_arPropSubTypes_ColorHSL[] = {&g_PropDef_ColorHue, &g_PropDef_ColorSaturation, &g_PropDef_ColorLightness, nullptr};
// Three direct members, 7 leaves. Leaf 0 is Alpha, 1 to 3 are RGB and 4 to 6 are HSL. Both views
// describe one colour, so setting one after the other leaves the later one in force.
const _data_member_info* g_arPropSubTypes_ColorRgbHsl[] = {&g_PropDef_ColorAlpha, &g_PropDef_ColorRgb, &g_PropDef_ColorHSL, nullptr};
// Eleven direct members and 17 leaves, 7 of them under ColorComponents. Leaf 4 is
// ColorComponents.RGB.Red: Width, Style, Color and ColorComponents.Alpha come before it.
// AddPinData wants exactly 11 elements. The arrow heads stand between cap style and join style, so
// position does not follow the ids, and PenDashCapStyle is not part of the compound.
const _data_member_info* g_arPropSubTypes_Pen[] = {&g_PropDef_PenWidth, &g_PropDef_PenStyle, &g_PropDef_PenColor, &g_PropDef_ColorRgbHsl, &g_PropDef_PenAlignment, &g_PropDef_PenCapStyle, &g_PropDef_PenStartArrowHead, &g_PropDef_PenEndArrowHead, &g_PropDef_PenJoinStyle, &g_PropDef_PenDashOffset, &g_PropDef_CustomDashPattern, nullptr};
// The location of the first gradient colour, horizontal coordinate first. It needs records of its
// own, because the two ends can be set one by one.
const _data_member_info* g_arPropSubTypes_GradientColor1Loc[] = {&g_PropDef_GradientColor1LocX, &g_PropDef_GradientColor1LocY, nullptr};
// Counterpart of the array above for the second colour, with ids 462 and 463.
const _data_member_info* g_arPropSubTypes_GradientColor2Loc[] = {&g_PropDef_GradientColor2LocX, &g_PropDef_GradientColor2LocY, nullptr};
// Three direct members and 4 leaves: Color, Alpha, Location.X and Location.Y. The order is the
// same as for the second colour, which lets one pattern of indexes serve both.
const _data_member_info* g_arPropSubTypes_GradientColor1Attr[] = {&g_PropDef_GradientColor1, &g_PropDef_GradientAlpha1, &g_PropDef_GradientColor1Loc, nullptr};
// Must keep step with the first colour's array. Within the gradient, each leaf of the second
// colour comes 4 after its counterpart in the first.
const _data_member_info* g_arPropSubTypes_GradientColor2Attr[] = {&g_PropDef_GradientColor2, &g_PropDef_GradientAlpha2, &g_PropDef_GradientColor2Loc, nullptr};
// Nine leaves: Type at 0, the first colour at 1 to 4 and the second at 5 to 8. Leaf 7 is therefore
// Color2Attributes.Location.X.
const _data_member_info* g_arPropSubTypes_GradientAttr[] = {&g_PropDef_GradientType, &g_PropDef_GradientColor1Attr, &g_PropDef_GradientColor2Attr, nullptr};
// Four direct members and 12 leaves, the deepest nesting among the compounds. Leaf 3 is
// GradientAttributes.Type, leaf 6 is GradientAttributes.Color1Attributes.Location.X. PaintType is
// not a member, so IsSubProperty returns false for it.
const _data_member_info* g_arPropSubTypes_Paint[] = {&g_PropDef_PaintColor, &g_PropDef_PaintAlpha, &g_PropDef_UseGradient, &g_PropDef_GradientAttr, nullptr};
// Five members. Ids 46, 112 and 113, which the font style operations also accept, are missing
// here, so IsFontStyleProp says yes for records that IsSubProperty denies.
const _data_member_info* g_arPropSubTypes_FontStyle[] = {&g_PropDef_FontFG, &g_PropDef_FontBG, &g_PropDef_FontTransparent, &g_PropDef_FontHorzAlign, &g_PropDef_FontVertAlign, nullptr};
// Six members in the order name, point size, angle, language, effects, leading, that is ids 122,
// 123, 126, 124, 125, 236. An array value must follow this order and not the ids.
const _data_member_info* g_arPropSubTypes_FontDesc[] = {&g_PropDef_FontName, &g_PropDef_FontPointSize, &g_PropDef_FontAngle, &g_PropDef_FontLanguage, &g_PropDef_FontFX, &g_PropDef_FontLeading, nullptr};
// Keeps the order of the rectangle, left, top, right, bottom, and agrees with arInsetsPropIDs from
// its second entry on.
const _data_member_info* g_arPropSubTypes_Insets[] = {&g_PropDef_InsetLeft, &g_PropDef_InsetTop, &g_PropDef_InsetRight, &g_PropDef_InsetBottom, nullptr};
// Same order again, in step with arBordersPropIDs. A side moved here must be moved there too, or
// the compound and the single members would disagree.
const _data_member_info* g_arPropSubTypes_Borders[] = {&g_PropDef_BorderLeft, &g_PropDef_BorderTop, &g_PropDef_BorderRight, &g_PropDef_BorderBottom, nullptr};
// Start of the line; its leaves read Point1.X and Point1.Y when reached through Line.
const _data_member_info* g_arPropSubTypes_LinePt1[] = {&g_PropDef_LinePt1X, &g_PropDef_LinePt1Y, nullptr};
// End of the line. The layout repeats that of the first point with ids 102 and 103.
const _data_member_info* g_arPropSubTypes_LinePt2[] = {&g_PropDef_LinePt2X, &g_PropDef_LinePt2Y, nullptr};
// Two direct members, 4 leaves: Point1.X, Point1.Y, Point2.X, Point2.Y. A line sent through a pin
// needs an array of two elements, one per point, and an array of four floats is turned down.
const _data_member_info* g_arPropSubTypes_Line[] = {&g_PropDef_LinePt1, &g_PropDef_LinePt2, nullptr};
// Minimum before maximum, widths before rows. These four limits are separate from the line counts
// in the array below.
const _data_member_info* g_arPropSubTypes_MleSizeToConstraints[] = {&g_PropDef_MleWidthConstraintsMin, &g_PropDef_MleWidthConstraintsMax, &g_PropDef_MleRowConstraintsMin, &g_PropDef_MleRowConstraintsMax, nullptr};
// Minimum first. The multi-line edit lists the maximum by itself and not this compound, so the
// minimum is not reachable from that list.
const _data_member_info* g_arPropSubTypes_MLELineConstraints[] = {&g_PropDef_MLEMinLines, &g_PropDef_MLEMaxLines, nullptr};
// Near plane first, far plane second. Both members are settable, and neither is on a pin by
// default.
const _data_member_info* g_arPropSubTypes_FrustumNearFar[] = {&g_PropDef_FrustumNear, &g_PropDef_FrustumFar, nullptr};
// Three leaves, named X, Y and CameraPosZ. The camera's list uses only the third record, directly.
const _data_member_info* g_arPropSubTypes_CameraPos[] = {&g_PropDef_CameraPosX, &g_PropDef_CameraPosY, &g_PropDef_CameraPosZ, nullptr};
// Four switches and modes for a shape. The camera's list carries the last three as single
// properties and leaves out the first.
const _data_member_info* g_arPropSubTypes_RenderState[] = {&g_PropDef_InheritFromCamera, &g_PropDef_FaceCulling, &g_PropDef_WireframeEnabled, &g_PropDef_LightingEnabled, nullptr};
// Direction of the light by X, Y, Z, the order of the other three-axis compounds.
const _data_member_info* g_arPropSubTypes_GlobalLightDir[] = {&g_PropDef_GlobalLightDirX, &g_PropDef_GlobalLightDirY, &g_PropDef_GlobalLightDirZ, nullptr};
// The colour comes first and the alpha second; the alpha has its own range of 0 to 255.
const _data_member_info* g_arPropSubTypes_Material[] = {&g_PropDef_MaterialDiffuseClr, &g_PropDef_MaterialAlpha, nullptr};
// Three direct members and 5 leaves. The two colours are single values, so the direction's axes
// are leaves 2 to 4.
const _data_member_info* g_arPropSubTypes_GlobalLight[] = {&g_PropDef_GlobalLightDiffuseClr, &g_PropDef_GlobalLightAmbientClr, &g_PropDef_GlobalLightDir, nullptr};
// One operation per axis, horizontal first. Their stored names are X and Y, though they hold a
// choice and not a coordinate.
const _data_member_info* g_arPropSubTypes_SizeOps[] = {&g_PropDef_SizeOpX, &g_PropDef_SizeOpY, nullptr};
// SetPropDims knows these ids: 107 for both, 108 for the width, 109 for the height. An array value
// has the width first.
const _data_member_info* g_arPropSubTypes_Dims[] = {&g_PropDef_DimsW, &g_PropDef_DimsH, nullptr};
// The outputs X and Y of LocationOut. They are separate from LocationX and LocationY because the
// latter are settable and these are not.
const _data_member_info* g_arPropSubTypes_PointOut[] = {&g_PropDef_XOut, &g_PropDef_YOut, nullptr};
// The output pair of KeyLocation, ids 219 and 220, numbered far from their compound at 105.
const _data_member_info* g_arPropSubTypes_PathPointLocation[] = {&g_PropDef_PathPointKey_X, &g_PropDef_PathPointKey_Y, nullptr};
// Three direct members but 4 leaves: KeyIndex, KeyLocation.X, KeyLocation.Y and SegmentTime.
// SegmentTime comes last here although its id, 12, is the lowest.
const _data_member_info* g_arPropSubTypes_PathPoint[] = {&g_PropDef_PathPointIndex, &g_PropDef_PathPointLocationOut, &g_PropDef_PathPointTime, nullptr};
// Left, top, right, bottom once more, matching arConstrainPropIDs.
const _data_member_info* g_arPropSubTypes_ConstrainToArea[] = {&g_PropDef_ConstrainToAreaLeft, &g_PropDef_ConstrainToAreaTop, &g_PropDef_ConstrainToAreaRight, &g_PropDef_ConstrainToAreaBottom, nullptr};
// Start before stop. Since the members are named X and Y, an array of 2 and 5 means from 2 to 5,
// not a point in the plane.
const _data_member_info* g_arPropSubTypes_SelectionLocation[] = {&g_PropDef_SelectionLocationStart, &g_PropDef_SelectionLocationStop, nullptr};
// The group's own coordinate pair; GroupNode, SequenceNode, SwitchNode and ICanvasNode list its
// compound.
const _data_member_info* g_arPropSubTypes_GroupLocation[] = {&g_PropDef_GroupLocationX, &g_PropDef_GroupLocationY, nullptr};
// Width then height of the viewport; the compound is stored as Dimensions, not Dims.
const _data_member_info* g_arPropSubTypes_ViewportDimension[] = {&g_PropDef_ViewportDimensionW, &g_PropDef_ViewportDimensionH, nullptr};
// Coordinates of the viewport, a different pair from its scroll point below.
const _data_member_info* g_arPropSubTypes_ViewportLocation[] = {&g_PropDef_ViewportLocationX, &g_PropDef_ViewportLocationY, nullptr};
// Horizontal before vertical, ids 300 and 301.
const _data_member_info* g_arPropSubTypes_ViewportScrollPoint[] = {&g_PropDef_ViewportScrollPointX, &g_PropDef_ViewportScrollPointY, nullptr};
// Six direct members and 12 leaves: ScrollPoint 0 and 1, Zoom 2, Rotation 3, ViewportRect 4 to 7,
// Location 8 and 9, Dimensions 10 and 11. The order is unrelated to the ids, which start with
// Location at 243.
const _data_member_info* g_arPropSubTypes_Viewport[] = {&g_PropDef_ViewportScrollPoint, &g_PropDef_ViewportZoom, &g_PropDef_ViewportRotation, &g_PropDef_ViewportRect, &g_PropDef_ViewportLocation, &g_PropDef_ViewportDimension, nullptr};

// The first ten records, from DebugName to HoldCount, open most of the class lists below in this
// same order. A walk that stops at the null entry finds 38 records here. FileVer is the only
// compound among them, so the leaves number 39 and FileVer.Filename is leaf 10. Finished,
// Completed, Length, MouthPos, WordSpoken, OpusStreamSize and AudioTrackChannels have no settable
// bit: they report the state of the track.
const _data_member_info* g_arPropSubTypes_IAudioTrack2[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_FileVer, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Completed, &g_PropDef_Length, &g_PropDef_Flags, &g_PropDef_ActorNode, &g_PropDef_MouthNode, &g_PropDef_Dialogue, &g_PropDef_Voice, &g_PropDef_Pitch, &g_PropDef_Rate, &g_PropDef_VMode, &g_PropDef_Contour, &g_PropDef_NumTimes, &g_PropDef_MouthPos, &g_PropDef_Volume, &g_PropDef_Pan, &g_PropDef_Frequency, &g_PropDef_WordSpoken, &g_PropDef_StartingTime, &g_PropDef_EndingTime, &g_PropDef_OpusStreamSize, &g_PropDef_OpusReEncode, &g_PropDef_AudioTrackChannels, &g_PropDef_AudioGroup, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnAudioTrackPlayNotificaitonDelegate, nullptr};
// Fourteen simple records, so leaf index and position agree. It differs from ITimeline2, which has
// times and start and completion delegates but no OnFinishedDelegate.
const _data_member_info* g_arPropSubTypes_ITimeline[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// Nine records for placement follow the common ten, and the shapes, images and texts below repeat
// them in the same order. Expanded into leaves, the 19 records give 28: FinalizedWorldRect.Left is
// 13 and Rect.Left is 17, though both names lead to the same side record.
const _data_member_info* g_arPropSubTypes_AVisualRect2dNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, nullptr};
// Just the ten common records. The list is written out again in each class, so a property meant
// for all nodes has to be added to each of them.
const _data_member_info* g_arPropSubTypes_FileBase[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// Does not start with the common ten, so code that relies on Name being first must not be given
// this list. It has HoldCounts, the record with id 172, and not HoldCount.
const _data_member_info* g_arPropSubTypes_IActorTransitions[] = {&g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_HoldCounts, &g_PropDef_DeadTime, &g_PropDef_Node, &g_PropDef_Pin, nullptr};
// Version stands before the common ten, which shifts them by one: Name is at position 1 and not 0.
// Here Version is used by itself, outside the FileVer compound.
const _data_member_info* g_arPropSubTypes_IAssetBag[] = {&g_PropDef_Version, &g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SubkeyList, &g_PropDef_StageSize, &g_PropDef_OnCommandDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// ActiveAudioIndex reads Audio in names. Volume, Pan and Frequency can be set, while MouthPos,
// WordSpoken and Viseme are outputs. There is no Finished record here, only the delegate.
const _data_member_info* g_arPropSubTypes_AudioTrackGroup[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_ActiveAudioIndex, &g_PropDef_Volume, &g_PropDef_Pan, &g_PropDef_Frequency, &g_PropDef_MouthPos, &g_PropDef_WordSpoken, &g_PropDef_Viseme, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// The common ten alone, as for FileBase, kept as an array of its own.
const _data_member_info* g_arPropSubTypes_ABehaviorNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// Twenty-five records, five of them compounds, make 34 leaves. Location and GroupLocation both
// occur, each with leaves X and Y, so only the prefix separates the two positions. BGFillColor
// precedes BGFillEnable although its id is higher.
const _data_member_info* g_arPropSubTypes_ICanvasNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Dimensions, &g_PropDef_ContentsStatic, &g_PropDef_BGFillColor, &g_PropDef_BGFillEnable, &g_PropDef_IsMask, &g_PropDef_ExtendMaskOpaque, &g_PropDef_MaskInvert, &g_PropDef_MaskShow, &g_PropDef_GroupLocation, &g_PropDef_Optomize, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_FinalizedWorldRect, &g_PropDef_PixelFormat, &g_PropDef_UseColorKeying, nullptr};
// No properties beyond the common ten.
const _data_member_info* g_arPropSubTypes_ClassNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// The common ten and FileVer, which gives 11 records but 12 leaves.
const _data_member_info* g_arPropSubTypes_IDataFileNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_FileVer, nullptr};
// Rect occurs twice, at positions 14 and 24 counted from 0. IsSubProperty-style searches stop at
// the first, but a leaf walk counts its four sides both times. Pen and Paint are the large
// compounds here, with 17 and 12 leaves. Of the path-like shapes' records, ShapeIsClosed is
// absent.
const _data_member_info* g_arPropSubTypes_SimpleShape2dMap[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_GeoType, &g_PropDef_Pen, &g_PropDef_AllowPenScaling, &g_PropDef_Paint, &g_PropDef_CornerRadius, &g_PropDef_Rect, &g_PropDef_RoundedCorners, &g_PropDef_Insets, nullptr};
// The grid is one simple value, whatever its size, so it adds a single leaf to the common ten.
const _data_member_info* g_arPropSubTypes_IDataGridNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Grid, nullptr};
// Table can be set as a whole, whereas Length, which follows it, is an output.
const _data_member_info* g_arPropSubTypes_IDataTable[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Table, &g_PropDef_Length, nullptr};
// Six records follow the common ten, from SendOnFinished to Completed, and the three factory lists
// below repeat them before adding their own. Finished and Completed are the outputs among them.
const _data_member_info* g_arPropSubTypes_FactoryNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_DurationSecs, &g_PropDef_EndAction, &g_PropDef_InitialConnections, &g_PropDef_Completed, nullptr};
// StartValue, EndValue and NumericAlgo go in and ValueOut comes out, without a settable bit.
// Twenty-three simple records in all, so no index shifts through nesting.
const _data_member_info* g_arPropSubTypes_FactoryNumericNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_DurationSecs, &g_PropDef_EndAction, &g_PropDef_InitialConnections, &g_PropDef_Completed, &g_PropDef_ValueOut, &g_PropDef_StartValue, &g_PropDef_EndValue, &g_PropDef_NumericAlgo, &g_PropDef_TimeScale, &g_PropDef_FinishOnAbort, &g_PropDef_OnFinishedDelegate, nullptr};
// Two output compounds, LocationOut and PathPointLocationOut, bring the 25 records to 27 leaves.
// Their leaves read Location.X and KeyLocation.X. ValueOut is not in this list: the results are a
// place and an angle.
const _data_member_info* g_arPropSubTypes_FactoryPath2dNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_DurationSecs, &g_PropDef_EndAction, &g_PropDef_InitialConnections, &g_PropDef_Completed, &g_PropDef_LocationOut, &g_PropDef_AngleOut, &g_PropDef_PathPointLocationOut, &g_PropDef_PathPointIndex, &g_PropDef_OutputRelativeValues, &g_PropDef_Command, &g_PropDef_TimeScale, &g_PropDef_FinishOnAbort, &g_PropDef_OnFinishedDelegate, nullptr};
// The factory records with ValueOut added, and without the start and end values or the time scale
// of the numeric class.
const _data_member_info* g_arPropSubTypes_FactoryPropertyNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_DurationSecs, &g_PropDef_EndAction, &g_PropDef_InitialConnections, &g_PropDef_Completed, &g_PropDef_ValueOut, nullptr};
// Joint is the one compound. Its 11 leaves follow GroupActivateTopDown, so Joint.Scale.Width is
// leaf 11 and Joint.Angle is leaf 13.
const _data_member_info* g_arPropSubTypes_JointNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_GroupActivateTopDown, &g_PropDef_Joint, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// Rect and SizeTo are each listed twice, which a walk will meet again and a count will include: 36
// records, 34 of them different. Location, SizeOps and BoxPick, usual for the placed classes, are
// not here. LayoutAlgo, the alignments and the pads are settable, NumChildren is not.
const _data_member_info* g_arPropSubTypes_ILayoutFrame[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_GroupActivateTopDown, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Dimensions, &g_PropDef_Rect, &g_PropDef_RowPad, &g_PropDef_ColPad, &g_PropDef_HorzAlignment, &g_PropDef_VertAlignment, &g_PropDef_LayoutNumRows, &g_PropDef_LayoutNumColumns, &g_PropDef_AutoRecalculate, &g_PropDef_SizeTo, &g_PropDef_ChildrenNodes, &g_PropDef_NumChildren, &g_PropDef_AnimationDuration, &g_PropDef_LayoutAlgo, &g_PropDef_Insets, &g_PropDef_ClipChildren, &g_PropDef_AutoGrowWidth, &g_PropDef_AutoGrowHeight, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// Nothing but delegates is added to the common ten, nine of them, and OnFinishedDelegate is not
// one of these.
const _data_member_info* g_arPropSubTypes_IListenerNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_OnBrowseEnterDelegate, &g_PropDef_OnBrowseLeaveDelegate, &g_PropDef_OnBrowseOverDelegate, &g_PropDef_OnSetCursorDelegate, &g_PropDef_OnFocusChangeDelegate, &g_PropDef_OnEventDelegate, &g_PropDef_OnCommandDelegate, &g_PropDef_OnButtonDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// Activation and deactivation each have a delegate here, which no other list carries.
const _data_member_info* g_arPropSubTypes_IMethod[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnActivateDelegate, &g_PropDef_OnDeactivateDelegate, nullptr};
// The last two read NeedsAssetBagName and NeedsKeyName in names. Both hold switches, like the two
// before them.
const _data_member_info* g_arPropSubTypes_INodeReference[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_AutoSaveGame, &g_PropDef_SupervisorControlled, &g_PropDef_TransferScenes, &g_PropDef_NumTransfers, nullptr};
// The common ten without additions.
const _data_member_info* g_arPropSubTypes_IPaletteNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// Has SendOnFinished but neither Finished nor OnFinishedDelegate, so the switch is listed without
// the output that other classes pair with it.
const _data_member_info* g_arPropSubTypes_IPause[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, nullptr};
// InitialConnections is a simple record, so however many connections it holds, it takes one entry
// in a property list.
const _data_member_info* g_arPropSubTypes_PinConnectionsNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_InitialConnections, nullptr};
// The common ten without additions; the class shows no record for the property it is about to set.
const _data_member_info* g_arPropSubTypes_PropSetterNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// ActiveIndex is the same record that the switch and the sequence use, id 13.
const _data_member_info* g_arPropSubTypes_IProtoNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_ActiveIndex, nullptr};
// The four references to a prototype are not in id order: ProtoExtRef, id 39, comes after
// ProtoKey, id 184. PRNeedsBag and IsComponent are switches.
const _data_member_info* g_arPropSubTypes_IProtoRef[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_ProtoProj, &g_PropDef_ProtoBag, &g_PropDef_ProtoKey, &g_PropDef_ProtoExtRef, &g_PropDef_PRNeedsBag, &g_PropDef_IsComponent, &g_PropDef_OnFinishedDelegate, nullptr};
// SyncFinishedTrigger can be set but not read, in contrast to SyncCtRemaining before it, which can
// be read but not set. Code that copies the properties of this class has to test both bits for
// each record.
const _data_member_info* g_arPropSubTypes_ISyncPtGroup[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_StartingTime, &g_PropDef_SyncCtRemaining, &g_PropDef_SyncFinishedTrigger, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// Version comes first, as in IAssetBag, ahead of the common ten. After the timeout, update
// strategy and stage size, the remaining 21 of the 35 records are delegates. StageSize is the one
// compound, so leaves exceed records by one.
const _data_member_info* g_arPropSubTypes_SceneNode[] = {&g_PropDef_Version, &g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_InactivityTimeout, &g_PropDef_PreferredUpdateStrategy, &g_PropDef_StageSize, &g_PropDef_OnSceneStartDelegate, &g_PropDef_OnSceneRestartDelegate, &g_PropDef_OnSceneEnterDelegate, &g_PropDef_OnSceneExitDelegate, &g_PropDef_OnCommandDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnParamChangeDelegate, &g_PropDef_OnSystemNotificationDelegate, &g_PropDef_OnPreemptedDelegate, &g_PropDef_OnInactivityDelegate, &g_PropDef_OnUpdateTraversalDelegate, &g_PropDef_OnEnableInputDelegate, &g_PropDef_OnUIButtonPressedDelegate, &g_PropDef_OnUIButtonReleasedDelegate, &g_PropDef_OnUIPointerMovedDelegate, &g_PropDef_OnUIKeyboardCharDelegate, &g_PropDef_OnUIBrowseOverDelegate, &g_PropDef_OnUIBrowseEnterDelegate, &g_PropDef_OnUIBrowseLeaveDelegate, &g_PropDef_OnUIImeDelegate, &g_PropDef_OnAudioTrackPlayedDelegate, nullptr};
// Parts of compounds are listed directly: CameraPosZ without CameraPos, three members of
// RenderState without InheritFromCamera, and the members of GlobalLight without their compound.
// Their leaf names therefore have no prefix, except for FrustumNearFar and GlobalLightDir, which
// stay compounds. Asking for RenderState by this list finds nothing.
const _data_member_info* g_arPropSubTypes_ICamera[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Node, &g_PropDef_FrustumNearFar, &g_PropDef_CameraPosZ, &g_PropDef_FaceCulling, &g_PropDef_WireframeEnabled, &g_PropDef_LightingEnabled, &g_PropDef_GlobalLightDiffuseClr, &g_PropDef_GlobalLightAmbientClr, &g_PropDef_GlobalLightDir, nullptr};
// HoldCounts and HoldCount are both present and must not be confused. ActiveIndex has settable
// flags, TotalTime is an output. This list is the one place where OnEndDelegate appears.
const _data_member_info* g_arPropSubTypes_SequenceNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Completed, &g_PropDef_ActiveIndex, &g_PropDef_NumberOfLoops, &g_PropDef_TotalTime, &g_PropDef_SeqFlags, &g_PropDef_HoldCounts, &g_PropDef_GroupLocation, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnEndDelegate, nullptr};
// MaxChildren is listed twice, on either side of GroupLocation, so 25 entries stand for 24
// records. ActiveIndex and ActiveNode describe the same choice by number and by node, and both are
// settable.
const _data_member_info* g_arPropSubTypes_SwitchNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Persistant, &g_PropDef_ActiveIndex, &g_PropDef_ActiveNode, &g_PropDef_InitialActive, &g_PropDef_TriggerOn, &g_PropDef_TriggerResult, &g_PropDef_TriggerIn, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_GroupLocation, &g_PropDef_MaxChildren, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, nullptr};
// The pair SendOnFinished and Finished comes after the delegates here and not straight after the
// common ten, so a fixed position for them would be wrong.
const _data_member_info* g_arPropSubTypes_ITimeline2[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_StartingTime, &g_PropDef_EndingTime, &g_PropDef_TotalTime, &g_PropDef_Completed, &g_PropDef_OnAbortRunToEnd, &g_PropDef_OnMessageDelegate, &g_PropDef_OnStartDelegate, &g_PropDef_OnCompletedDelegate, &g_PropDef_SendOnFinished, &g_PropDef_Finished, nullptr};
// SizeTo and Rect from the placement block are repeated after FileVer. The flip is described by
// two records: FlippingFlags holds flags, FlipAxis a switch.
const _data_member_info* g_arPropSubTypes_VisualImageNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_FileVer, &g_PropDef_SizeTo, &g_PropDef_FlippingFlags, &g_PropDef_FlipAxis, &g_PropDef_SnapToPixel, &g_PropDef_Rect, &g_PropDef_Insets, nullptr};
// PenStyle and PenWidth are listed directly, without the Pen compound, and the style comes first.
// With FontRenderStyle they are the ids that the font style operations accept besides their
// members. SizeTo occurs twice.
const _data_member_info* g_arPropSubTypes_VisualTextNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_Text, &g_PropDef_FontStyle, &g_PropDef_FontDesc, &g_PropDef_AutoHLTextColor, &g_PropDef_AutoHLBGColor, &g_PropDef_FontRenderStyle, &g_PropDef_PenStyle, &g_PropDef_PenWidth, &g_PropDef_SizeTo, &g_PropDef_AllowRotation, nullptr};
// None of the flat placement records are here except BoxPick. Transform gives 9 leaves, Material 2
// and RenderState 4, so 15 records expand to 27 leaves, with Transform.Scaling.X at 10.
const _data_member_info* g_arPropSubTypes_Shape3dMap[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Transform, &g_PropDef_Material, &g_PropDef_RenderState, &g_PropDef_MeshReference, &g_PropDef_BoxPick, nullptr};
// GroupLocation is the single compound. ChildrenNodes and MaxChildren can be set, NumChildren only
// read.
const _data_member_info* g_arPropSubTypes_GroupNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_GroupLocation, &g_PropDef_GroupActivateTopDown, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_NumChildren, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnUpdateTraversalDelegate, nullptr};
// FileVer names the script's file and version, and OnFinishedDelegate is the one delegate.
const _data_member_info* g_arPropSubTypes_IScript[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_FileVer, &g_PropDef_OnFinishedDelegate, nullptr};
// Has Pen but no Paint, since a line encloses nothing to fill. SizeTo is listed twice. The line's
// four coordinates are leaves of Line, apart from those of Rect and Location.
const _data_member_info* g_arPropSubTypes_VisualLine2dNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_SizeTo, &g_PropDef_Line, &g_PropDef_Pen, &g_PropDef_AllowPenScaling, &g_PropDef_Insets, nullptr};
// Only Location is taken from the placement records, so the class has neither a rectangle nor
// dimensions in its list.
const _data_member_info* g_arPropSubTypes_VisualPenNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Location, &g_PropDef_Pen, &g_PropDef_ShapeIsClosed, nullptr};
// SizeTo and Rect each occur twice. Pen and Paint stand in the opposite relation to
// AllowPenScaling than in SimpleShape2dMap, where the pen comes before it, so positions differ
// between the two lists.
const _data_member_info* g_arPropSubTypes_VisualPoly2dNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_SizeTo, &g_PropDef_AllowPenScaling, &g_PropDef_Pen, &g_PropDef_Paint, &g_PropDef_ShapeIsClosed, &g_PropDef_Rect, &g_PropDef_Insets, nullptr};
// The three drag events and four drag delegates cover the same gesture as pins and as scripts. The
// events are outputs, while the delegates can be set. Insets and ConstrainToArea are the
// compounds, with four sides each, and Constraints holds the choice that goes with the area.
const _data_member_info* g_arPropSubTypes_IBehaviorDragNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_NodeToClone, &g_PropDef_ParentWhenDragging, &g_PropDef_DropCmdName, &g_PropDef_DisableOnDrop, &g_PropDef_AllowStickyDrag, &g_PropDef_DragSnapToMouse, &g_PropDef_Insets, &g_PropDef_ConstrainToArea, &g_PropDef_Constraints, &g_PropDef_StartDragEvent, &g_PropDef_DraggingEvent, &g_PropDef_EndDragEvent, &g_PropDef_OnDragStartDelegate, &g_PropDef_OnDraggingDelegate, &g_PropDef_OnDragFinishedDelegate, &g_PropDef_OnDragCompletedDelegate, nullptr};
// ParentWhenDropped belongs here and ParentWhenDragging to the drag class. Unlike the latter, it
// has pin flags 0 and no default pin bit.
const _data_member_info* g_arPropSubTypes_IBehaviorDropNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_AcceptDropItems, &g_PropDef_DropAction, &g_PropDef_SnapTo, &g_PropDef_Insets, &g_PropDef_ParentWhenDropped, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnDropDelegate, &g_PropDef_OnDropCompletedDelegate, &g_PropDef_OnDragOverDelegate, nullptr};
// TriggerIn and TriggerOut form a pair, one settable and one an output, and read TriggerIn and
// Trigger in names.
const _data_member_info* g_arPropSubTypes_UIButtonBehavior[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_StateNode, &g_PropDef_StyleFlags, &g_PropDef_GroupButtonID, &g_PropDef_TriggerIn, &g_PropDef_TriggerOut, &g_PropDef_Command, &g_PropDef_ButtonState, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnTriggeredDelegate, &g_PropDef_OnStateChangedDelegate, nullptr};
// DefaultButton has the same value type as DebugName and pin flags 0.
const _data_member_info* g_arPropSubTypes_UIDialogBehavior[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_DefaultButton, nullptr};
// The five records of the regular shape come between the placement block and the drawing records.
// SizeTo and Rect are listed twice, which makes 31 entries out of 29 records.
const _data_member_info* g_arPropSubTypes_VisualRegPoly2dNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_NumSides, &g_PropDef_PolyAngle, &g_PropDef_OuterRadius, &g_PropDef_InnerRadius, &g_PropDef_IsStar, &g_PropDef_SizeTo, &g_PropDef_AllowPenScaling, &g_PropDef_Pen, &g_PropDef_Paint, &g_PropDef_ShapeIsClosed, &g_PropDef_Rect, &g_PropDef_Insets, nullptr};
// After the common ten comes a block of 19 records, from Joint to ChildrenNodes, that ActorNode,
// the scrollbar, the scrolling form and the window share. The block has Joint in place of
// Location, so a position is found as Joint.Location.X. Two highlight colours are listed here, not
// the automatic ones of the edit classes.
const _data_member_info* g_arPropSubTypes_UIListBox[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Joint, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Dimensions, &g_PropDef_ResizeFitChildren, &g_PropDef_FlippingFlags, &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ClipChildren, &g_PropDef_AlphaTrans, &g_PropDef_Sealed, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_FontStyle, &g_PropDef_FontDesc, &g_PropDef_hHiliteTextRGB, &g_PropDef_HiliteBGRGB, &g_PropDef_NumberOfColumns, &g_PropDef_MultiSelect, &g_PropDef_ControlBackgroundTransparent, &g_PropDef_ControlBGColor, &g_PropDef_ShowColumnBorders, &g_PropDef_ColumnLayout, &g_PropDef_SpringColumn, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnTriggeredDelegate, nullptr};
// The longest list, 59 records. Its placement block stops after Dimensions: SizeOps and BoxPick
// are not in it. MLEMaxLines is listed directly and MleSizeToConstraints as a compound whose
// records are neither readable nor settable. EventFilter and Prefilter are switches, and the
// delegates EventFilterDelegate and PrefilterKeysDelegate follow separately. Version is used by
// itself, without FileVer.
const _data_member_info* g_arPropSubTypes_UIMultiLineEdit[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_TabStop, &g_PropDef_AlphaTrans, &g_PropDef_ReadOnly, &g_PropDef_MaxChars, &g_PropDef_FontStyle, &g_PropDef_FontDesc, &g_PropDef_NextWord, &g_PropDef_PrevWord, &g_PropDef_GetDimensionsOfWord, &g_PropDef_HiLiteWord, &g_PropDef_AutoHLTextColor, &g_PropDef_AutoHLBGColor, &g_PropDef_SelectionBGColor, &g_PropDef_FlippingFlags, &g_PropDef_AutoHLScroll, &g_PropDef_ControlBackgroundTransparent, &g_PropDef_ControlBGColor, &g_PropDef_IgnoreHLBGColor, &g_PropDef_IgnoreHLTextColor, &g_PropDef_TrackWordClicks, &g_PropDef_AcceptCursor, &g_PropDef_TabSizeSpaces, &g_PropDef_AllowCopyPaste, &g_PropDef_Text, &g_PropDef_EditDirections, &g_PropDef_Prefilter, &g_PropDef_EventFilter, &g_PropDef_Insets, &g_PropDef_ScrollHorz, &g_PropDef_ScrollVert, &g_PropDef_Version, &g_PropDef_AllowScalingAndRotation, &g_PropDef_MLEMaxLines, &g_PropDef_MleSizeToConstraints, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_EventFilterDelegate, &g_PropDef_PrefilterKeysDelegate, &g_PropDef_OnWordClickedDelegate, &g_PropDef_OnClickedDelegate, &g_PropDef_OnTextChangedDelegate, &g_PropDef_OnTextSelectedDelegate, nullptr};
// ActiveButton is settable and has the value type of ThisNode and ActiveNode.
const _data_member_info* g_arPropSubTypes_UIRadioButtonBehavior[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_ActiveButton, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnValueChangedDelegate, nullptr};
// GroupActivateTopDown precedes the shared block of 19, while UIWindow has it afterwards. Insets
// and four delegates follow, OnUpdateTraversalDelegate among them.
const _data_member_info* g_arPropSubTypes_ActorNode[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_GroupActivateTopDown, &g_PropDef_Joint, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Dimensions, &g_PropDef_ResizeFitChildren, &g_PropDef_FlippingFlags, &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ClipChildren, &g_PropDef_AlphaTrans, &g_PropDef_Sealed, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_Insets, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnCommandDelegate, &g_PropDef_OnUpdateTraversalDelegate, nullptr};
// ThumbPosition is listed, ThumbLength is not. The minimum, maximum and increments hold plain
// values without a valid range in their records.
const _data_member_info* g_arPropSubTypes_UIScrollbar[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Joint, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Dimensions, &g_PropDef_ResizeFitChildren, &g_PropDef_FlippingFlags, &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ClipChildren, &g_PropDef_AlphaTrans, &g_PropDef_Sealed, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_MinimumValue, &g_PropDef_MaximumValue, &g_PropDef_UnitIncrement, &g_PropDef_PageIncrement, &g_PropDef_ThumbPosition, &g_PropDef_SendCommandsTo, &g_PropDef_ScrollConstraint, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnCommandDelegate, nullptr};
// Viewport alone brings 12 leaves. The switches for scrolling stand around Borders, and
// ScrollerConstraint is the record with id 342.
const _data_member_info* g_arPropSubTypes_UIScrollingForm[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Joint, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Dimensions, &g_PropDef_ResizeFitChildren, &g_PropDef_FlippingFlags, &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ClipChildren, &g_PropDef_AlphaTrans, &g_PropDef_Sealed, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_Viewport, &g_PropDef_AutoScrollToContent, &g_PropDef_KeepViewerWithinContent, &g_PropDef_Borders, &g_PropDef_ScrollerConstraint, &g_PropDef_InertialScroll, &g_PropDef_InitialScrollTo, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnCommandDelegate, &g_PropDef_OnScrolledDelegate, nullptr};
// Repeats the multi-line edit up to SelectionBGColor, then parts from it with the password records
// and SLEFlags. Text therefore has another position in each of the two lists.
const _data_member_info* g_arPropSubTypes_UISingleLineEdit[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_TabStop, &g_PropDef_AlphaTrans, &g_PropDef_ReadOnly, &g_PropDef_MaxChars, &g_PropDef_FontStyle, &g_PropDef_FontDesc, &g_PropDef_NextWord, &g_PropDef_PrevWord, &g_PropDef_GetDimensionsOfWord, &g_PropDef_HiLiteWord, &g_PropDef_AutoHLTextColor, &g_PropDef_AutoHLBGColor, &g_PropDef_SelectionBGColor, &g_PropDef_Text, &g_PropDef_AsPassword, &g_PropDef_PassWordChar, &g_PropDef_EditDirections, &g_PropDef_SLEFlags, &g_PropDef_AllowCopyPaste, &g_PropDef_AllowScalingAndRotation, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnTextChangedDelegate, nullptr};
// The common ten without additions.
const _data_member_info* g_arPropSubTypes_UITextCursor[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, nullptr};
// GroupActivateTopDown comes after the shared block. BGFillColor is listed without BGFillEnable,
// which the canvas has; the window has BGFillAuthoringOnly instead.
const _data_member_info* g_arPropSubTypes_UIWindow[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_Joint, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_SendOnFinished, &g_PropDef_Finished, &g_PropDef_Dimensions, &g_PropDef_ResizeFitChildren, &g_PropDef_FlippingFlags, &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ClipChildren, &g_PropDef_AlphaTrans, &g_PropDef_Sealed, &g_PropDef_NumChildren, &g_PropDef_MaxChildren, &g_PropDef_ChildrenNodes, &g_PropDef_GroupActivateTopDown, &g_PropDef_BGFillColor, &g_PropDef_BGFillAuthoringOnly, &g_PropDef_BringToTop, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnMessageDelegate, &g_PropDef_OnCommandDelegate, nullptr};
// The same records in the same order as VisualPoly2dNode, repeats of SizeTo and Rect included, but
// in an array of its own. A change to one does not reach the other.
const _data_member_info* g_arPropSubTypes_CustomShape2dMap[] = {&g_PropDef_DebugName, &g_PropDef_DebugNodeType, &g_PropDef_Cont, &g_PropDef_Visible, &g_PropDef_InputEnabled, &g_PropDef_Active, &g_PropDef_ThisNode, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_HoldCount, &g_PropDef_SizeTo, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_FinalizedWorldRect, &g_PropDef_Rect, &g_PropDef_Location, &g_PropDef_Dimensions, &g_PropDef_SizeOps, &g_PropDef_BoxPick, &g_PropDef_SizeTo, &g_PropDef_AllowPenScaling, &g_PropDef_Pen, &g_PropDef_Paint, &g_PropDef_ShapeIsClosed, &g_PropDef_Rect, &g_PropDef_Insets, nullptr};
// Consists of the end marker alone, so a walk stops at once. getCompoundName returns an empty name
// for it, whereas a null pointer in its place would need a test before each walk.
const _data_member_info* g_arPropSubTypes_AShapeNodeMap[] = {nullptr};

namespace NodeProps {
// The position in this table is the property id, and the numbers at the line ends give the id of
// the first entry in each line. Ids without a record (0, 33, 36, 49, 185, 186, 228, 259, 262, 288,
// 328, 329 and 332) hold null, so a lookup must test the result. Leaving out one of these nulls
// would shift all later records to a wrong id, and ids are what scene files store. Addresses are
// fixed before any initialiser runs, even while the records are still zero.
const _data_member_info* const g_arPropInfos[kPropInfoCount] = {
    nullptr, &g_PropDef_Cont, &g_PropDef_Active, &g_PropDef_Visible,  // 0
    &g_PropDef_InputEnabled, &g_PropDef_Persistant, &g_PropDef_Node, &g_PropDef_Pin,  // 4
    &g_PropDef_Finished, &g_PropDef_Command, &g_PropDef_Angle, &g_PropDef_LayoutAlgo,  // 8
    &g_PropDef_PathPointTime, &g_PropDef_ActiveIndex, &g_PropDef_Trigger, &g_PropDef_Text,  // 12
    &g_PropDef_EnvelopeQuad, &g_PropDef_Pan, &g_PropDef_TriggerIn, &g_PropDef_TriggerOut,  // 16
    &g_PropDef_ScrollVert, &g_PropDef_ScrollHorz, &g_PropDef_Joint, &g_PropDef_TransferScenes,  // 20
    &g_PropDef_NumTransfers, &g_PropDef_AutoSaveGame, &g_PropDef_InactivityTimeout, &g_PropDef_ResizeFitChildren,  // 24
    &g_PropDef_ReadOnly, &g_PropDef_MaxChars, &g_PropDef_AsPassword, &g_PropDef_PassWordChar,  // 28
    &g_PropDef_DebugName, nullptr, &g_PropDef_DebugNodeType, &g_PropDef_DefaultButton,  // 32
    nullptr, &g_PropDef_TextAttrs, &g_PropDef_Pen, &g_PropDef_ProtoExtRef,  // 36
    &g_PropDef_Paint, &g_PropDef_Frequency, &g_PropDef_AlphaTrans, &g_PropDef_ButtonState,  // 40
    &g_PropDef_FontStyle, &g_PropDef_ProtoProj, &g_PropDef_FontRenderStyle, &g_PropDef_Grid,  // 44
    &g_PropDef_FontDesc, nullptr, &g_PropDef_hHiliteTextRGB, &g_PropDef_HiliteBGRGB,  // 48
    &g_PropDef_MinimumValue, &g_PropDef_MaximumValue, &g_PropDef_UnitIncrement, &g_PropDef_PageIncrement,  // 52
    &g_PropDef_GeoType, &g_PropDef_AuthoringOnlyNode, &g_PropDef_BoundsContributor, &g_PropDef_CornerRadius,  // 56
    &g_PropDef_ActiveAudioIndex, &g_PropDef_Rect, &g_PropDef_Insets, &g_PropDef_Line,  // 60
    &g_PropDef_SizeToActor, &g_PropDef_LockPosition, &g_PropDef_LockDimensions, &g_PropDef_UseImportedOffsets,  // 64
    &g_PropDef_FlippingFlags, &g_PropDef_FlipAxis, &g_PropDef_ShapeIsClosed, &g_PropDef_PolyPoints,  // 68
    &g_PropDef_BoxPick, &g_PropDef_TabStop, &g_PropDef_ValueOut, &g_PropDef_XOut,  // 72
    &g_PropDef_YOut, &g_PropDef_AngleOut, &g_PropDef_LocationOut, &g_PropDef_DurationSecs,  // 76
    &g_PropDef_InitialConnections, &g_PropDef_Path2d, &g_PropDef_StartValue, &g_PropDef_EndValue,  // 80
    &g_PropDef_EndAction, &g_PropDef_NumericAlgo, &g_PropDef_Location, &g_PropDef_LocationX,  // 84
    &g_PropDef_LocationY, &g_PropDef_Scale, &g_PropDef_ScaleW, &g_PropDef_ScaleH,  // 88
    &g_PropDef_PivotPt, &g_PropDef_PivotPtX, &g_PropDef_PivotPtY, &g_PropDef_Point,  // 92
    &g_PropDef_PointX, &g_PropDef_PointY, &g_PropDef_LinePt1, &g_PropDef_LinePt1X,  // 96
    &g_PropDef_LinePt1Y, &g_PropDef_LinePt2, &g_PropDef_LinePt2X, &g_PropDef_LinePt2Y,  // 100
    &g_PropDef_PathPointIndex, &g_PropDef_PathPointLocationOut, &g_PropDef_PathPoint, &g_PropDef_Dimensions,  // 104
    &g_PropDef_DimsW, &g_PropDef_DimsH, &g_PropDef_TextHorzAlign, &g_PropDef_TextVertAlign,  // 108
    &g_PropDef_PenWidth, &g_PropDef_PenStyle, &g_PropDef_PenColor, &g_PropDef_PaintType,  // 112
    &g_PropDef_PaintColor, &g_PropDef_FontFG, &g_PropDef_FontBG, &g_PropDef_FontTransparent,  // 116
    &g_PropDef_FontHorzAlign, &g_PropDef_FontVertAlign, &g_PropDef_FontName, &g_PropDef_FontPointSize,  // 120
    &g_PropDef_FontLanguage, &g_PropDef_FontFX, &g_PropDef_FontAngle, &g_PropDef_RectTop,  // 124
    &g_PropDef_RectLeft, &g_PropDef_RectBottom, &g_PropDef_RectRight, &g_PropDef_InsetTop,  // 128
    &g_PropDef_InsetLeft, &g_PropDef_InsetBottom, &g_PropDef_InsetRight, &g_PropDef_SizeOps,  // 132
    &g_PropDef_SizeOpX, &g_PropDef_SizeOpY, &g_PropDef_Length, &g_PropDef_Flags,  // 136
    &g_PropDef_ActorNode, &g_PropDef_MouthNode, &g_PropDef_Dialogue, &g_PropDef_Voice,  // 140
    &g_PropDef_Pitch, &g_PropDef_Rate, &g_PropDef_VMode, &g_PropDef_Contour,  // 144
    &g_PropDef_ContentsStatic, &g_PropDef_IsMask, &g_PropDef_MaskInvert, &g_PropDef_ExtendMaskOpaque,  // 148
    &g_PropDef_MaskShow, &g_PropDef_BGFillEnable, &g_PropDef_BGFillColor, &g_PropDef_StateNode,  // 152
    &g_PropDef_InitialChildIndex, &g_PropDef_StyleFlags, &g_PropDef_GroupButtonID, &g_PropDef_FileVer,  // 156
    &g_PropDef_Filename, &g_PropDef_Path, &g_PropDef_Version, &g_PropDef_NumTimes,  // 160
    &g_PropDef_InitialActive, &g_PropDef_TriggerOn, &g_PropDef_TriggerResult, &g_PropDef_ThumbPosition,  // 164
    &g_PropDef_ThumbLength, &g_PropDef_NumberOfLoops, &g_PropDef_TotalTime, &g_PropDef_SeqFlags,  // 168
    &g_PropDef_HoldCounts, &g_PropDef_MouthPos, &g_PropDef_WordSpoken, &g_PropDef_Wave,  // 172
    &g_PropDef_Volume, &g_PropDef_NextWord, &g_PropDef_PrevWord, &g_PropDef_GetDimensionsOfWord,  // 176
    &g_PropDef_HiLiteWord, &g_PropDef_HoldCount, &g_PropDef_PropList, &g_PropDef_ProtoBag,  // 180
    &g_PropDef_ProtoKey, nullptr, nullptr, &g_PropDef_DeadTime,  // 184
    &g_PropDef_SubkeyList, &g_PropDef_NodeToClone, &g_PropDef_DropCmdName, &g_PropDef_Constraints,  // 188
    &g_PropDef_ConstrainToArea, &g_PropDef_ConstrainToAreaTop, &g_PropDef_ConstrainToAreaLeft, &g_PropDef_ConstrainToAreaBottom,  // 192
    &g_PropDef_ConstrainToAreaRight, &g_PropDef_DisableOnDrop, &g_PropDef_AcceptDropItems, &g_PropDef_DropAction,  // 196
    &g_PropDef_SnapTo, &g_PropDef_JointRect, &g_PropDef_AutoHLScroll, &g_PropDef_ControlBackgroundTransparent,  // 200
    &g_PropDef_ControlBGColor, &g_PropDef_AutoHLTextColor, &g_PropDef_AutoHLBGColor, &g_PropDef_IgnoreHLBGColor,  // 204
    &g_PropDef_OutputRelativeValues, &g_PropDef_NumberOfColumns, &g_PropDef_MultiSelect, &g_PropDef_GroupLocation,  // 208
    &g_PropDef_GroupLocationX, &g_PropDef_GroupLocationY, &g_PropDef_ShowColumnBorders, &g_PropDef_ColumnLayout,  // 212
    &g_PropDef_IgnoreHLTextColor, &g_PropDef_StartingTime, &g_PropDef_Table, &g_PropDef_PathPointKey_X,  // 216
    &g_PropDef_PathPointKey_Y, &g_PropDef_EndingTime, &g_PropDef_RowPad, &g_PropDef_ColPad,  // 220
    &g_PropDef_HorzAlignment, &g_PropDef_VertAlignment, &g_PropDef_TrackWordClicks, &g_PropDef_AcceptCursor,  // 224
    nullptr, &g_PropDef_ChildrenNodes, &g_PropDef_PRNeedsBag, &g_PropDef_SLEFlags,  // 228
    &g_PropDef_IsComponent, &g_PropDef_Prefilter, &g_PropDef_SpringColumn, &g_PropDef_GroupActivateTopDown,  // 232
    &g_PropDef_FontLeading, &g_PropDef_Optomize, &g_PropDef_SnapToPixel, &g_PropDef_ClipChildren,  // 236
    &g_PropDef_ThisNode, &g_PropDef_MaxChildren, &g_PropDef_SendOnFinished, &g_PropDef_ViewportLocation,  // 240
    &g_PropDef_ViewportLocationX, &g_PropDef_ViewportLocationY, &g_PropDef_ViewportDimension, &g_PropDef_ViewportDimensionW,  // 244
    &g_PropDef_ViewportDimensionH, &g_PropDef_ViewportRotation, &g_PropDef_ViewportRect, &g_PropDef_Viewport,  // 248
    &g_PropDef_BGFillAuthoringOnly, &g_PropDef_ActorLocationIsCenter, &g_PropDef_LayoutNumRows, &g_PropDef_LayoutNumColumns,  // 252
    &g_PropDef_StartDragEvent, &g_PropDef_DraggingEvent, &g_PropDef_EndDragEvent, nullptr,  // 256
    &g_PropDef_PenAlignment, &g_PropDef_PenCapStyle, nullptr, &g_PropDef_PenDashCapStyle,  // 260
    &g_PropDef_PenJoinStyle, &g_PropDef_PenDashOffset, &g_PropDef_CustomDashPattern, &g_PropDef_ColorRgbHsl,  // 264
    &g_PropDef_ColorAlpha, &g_PropDef_ColorRgb, &g_PropDef_ColorRed, &g_PropDef_ColorGreen,  // 268
    &g_PropDef_ColorBlue, &g_PropDef_ColorHSL, &g_PropDef_ColorHue, &g_PropDef_ColorSaturation,  // 272
    &g_PropDef_ColorLightness, &g_PropDef_Sealed, &g_PropDef_ActiveButton, &g_PropDef_RoundedCorners,  // 276
    &g_PropDef_ActiveNode, &g_PropDef_NumChildren, &g_PropDef_PaintAlpha, &g_PropDef_SendCommandsTo,  // 280
    &g_PropDef_EditDirections, &g_PropDef_AutoRecalculate, &g_PropDef_PivotPointAnchored, &g_PropDef_SizeTo,  // 284
    nullptr, &g_PropDef_FinalizedWorldRect, &g_PropDef_BringToTop, &g_PropDef_KeepViewerWithinContent,  // 288
    &g_PropDef_ScrollConstraint, &g_PropDef_AutoScrollToContent, &g_PropDef_Borders, &g_PropDef_BorderTop,  // 292
    &g_PropDef_BorderLeft, &g_PropDef_BorderBottom, &g_PropDef_BorderRight, &g_PropDef_ViewportScrollPoint,  // 296
    &g_PropDef_ViewportScrollPointX, &g_PropDef_ViewportScrollPointY, &g_PropDef_ViewportZoom, &g_PropDef_PixelFormat,  // 300
    &g_PropDef_PreferredUpdateStrategy, &g_PropDef_SupervisorControlled, &g_PropDef_TabSizeSpaces, &g_PropDef_SelectionBGColor,  // 304
    &g_PropDef_SelectionLocation, &g_PropDef_SelectionLocationStart, &g_PropDef_SelectionLocationStop, &g_PropDef_SyncCtRemaining,  // 308
    &g_PropDef_SyncFinishedTrigger, &g_PropDef_StageSize, &g_PropDef_StageSizeWidth, &g_PropDef_StageSizeHeight,  // 312
    &g_PropDef_TimeScale, &g_PropDef_Viseme, &g_PropDef_FinishOnAbort, &g_PropDef_MLELineConstraints,  // 316
    &g_PropDef_MLEMinLines, &g_PropDef_MLEMaxLines, &g_PropDef_OpusReEncode, &g_PropDef_OpusStreamSize,  // 320
    &g_PropDef_AnimationDuration, &g_PropDef_AllowStickyDrag, &g_PropDef_DragSnapToMouse, &g_PropDef_Completed,  // 324
    nullptr, nullptr, &g_PropDef_ParentWhenDragging, &g_PropDef_ParentWhenDropped,  // 328
    nullptr, &g_PropDef_OnAbortRunToEnd, &g_PropDef_AllowRotation, &g_PropDef_AllowScalingAndRotation,  // 332
    &g_PropDef_PathData, &g_PropDef_AllowPenScaling, &g_PropDef_PenStartArrowHead, &g_PropDef_PenEndArrowHead,  // 336
    &g_PropDef_InertialScroll, &g_PropDef_InitialScrollTo, &g_PropDef_ScrollerConstraint, &g_PropDef_MleSizeToConstraints,  // 340
    &g_PropDef_MleWidthConstraintsMin, &g_PropDef_MleWidthConstraintsMax, &g_PropDef_MleRowConstraintsMin, &g_PropDef_MleRowConstraintsMax,  // 344
    &g_PropDef_AutoGrowWidth, &g_PropDef_AutoGrowHeight, &g_PropDef_AudioTrackChannels, &g_PropDef_AudioGroup,  // 348
    &g_PropDef_UseColorKeying, &g_PropDef_AllowCopyPaste, &g_PropDef_FrustumNearFar, &g_PropDef_FrustumNear,  // 352
    &g_PropDef_FrustumFar, &g_PropDef_CameraPos, &g_PropDef_CameraPosX, &g_PropDef_CameraPosY,  // 356
    &g_PropDef_CameraPosZ, &g_PropDef_RenderState, &g_PropDef_InheritFromCamera, &g_PropDef_FaceCulling,  // 360
    &g_PropDef_WireframeEnabled, &g_PropDef_LightingEnabled, &g_PropDef_GlobalLight, &g_PropDef_GlobalLightDiffuseClr,  // 364
    &g_PropDef_GlobalLightAmbientClr, &g_PropDef_GlobalLightDir, &g_PropDef_GlobalLightDirX, &g_PropDef_GlobalLightDirY,  // 368
    &g_PropDef_GlobalLightDirZ, &g_PropDef_Material, &g_PropDef_MaterialDiffuseClr, &g_PropDef_MaterialAlpha,  // 372
    &g_PropDef_Scaling, &g_PropDef_ScalingX, &g_PropDef_ScalingY, &g_PropDef_ScalingZ,  // 376
    &g_PropDef_Rotation, &g_PropDef_RotationX, &g_PropDef_RotationY, &g_PropDef_RotationZ,  // 380
    &g_PropDef_Translation, &g_PropDef_TranslationX, &g_PropDef_TranslationY, &g_PropDef_TranslationZ,  // 384
    &g_PropDef_Transform, &g_PropDef_MeshReference, &g_PropDef_EventFilter, &g_PropDef_OnMessageDelegate,  // 388
    &g_PropDef_OnCommandDelegate, &g_PropDef_OnActivateDelegate, &g_PropDef_OnDeactivateDelegate, &g_PropDef_OnSceneStartDelegate,  // 392
    &g_PropDef_OnSceneRestartDelegate, &g_PropDef_OnSceneEnterDelegate, &g_PropDef_OnSceneExitDelegate, &g_PropDef_OnStartDelegate,  // 396
    &g_PropDef_OnCompletedDelegate, &g_PropDef_OnEndDelegate, &g_PropDef_OnFinishedDelegate, &g_PropDef_OnDraggingDelegate,  // 400
    &g_PropDef_OnDragStartDelegate, &g_PropDef_OnDragFinishedDelegate, &g_PropDef_OnDragCompletedDelegate, &g_PropDef_OnDropDelegate,  // 404
    &g_PropDef_OnDragOverDelegate, &g_PropDef_OnDropCompletedDelegate, &g_PropDef_OnTextChangedDelegate, &g_PropDef_EventFilterDelegate,  // 408
    &g_PropDef_PrefilterKeysDelegate, &g_PropDef_OnWordClickedDelegate, &g_PropDef_OnClickedDelegate, &g_PropDef_OnTextSelectedDelegate,  // 412
    &g_PropDef_OnSetCursorDelegate, &g_PropDef_OnFocusChangeDelegate, &g_PropDef_OnEventDelegate, &g_PropDef_OnButtonDelegate,  // 416
    &g_PropDef_OnBrowseEnterDelegate, &g_PropDef_OnBrowseLeaveDelegate, &g_PropDef_OnBrowseOverDelegate, &g_PropDef_OnStateChangedDelegate,  // 420
    &g_PropDef_OnTriggeredDelegate, &g_PropDef_OnValueChangedDelegate, &g_PropDef_OnScrolledDelegate, &g_PropDef_OnParamChangeDelegate,  // 424
    &g_PropDef_OnSystemNotificationDelegate, &g_PropDef_OnPreemptedDelegate, &g_PropDef_OnInactivityDelegate, &g_PropDef_OnUpdateTraversalDelegate,  // 428
    &g_PropDef_OnUIButtonPressedDelegate, &g_PropDef_OnUIButtonReleasedDelegate, &g_PropDef_OnUIPointerMovedDelegate, &g_PropDef_OnUIKeyboardCharDelegate,  // 432
    &g_PropDef_OnUIBrowseOverDelegate, &g_PropDef_OnUIBrowseEnterDelegate, &g_PropDef_OnUIBrowseLeaveDelegate, &g_PropDef_OnUIImeDelegate,  // 436
    &g_PropDef_OnEnableInputDelegate, &g_PropDef_OnAudioTrackPlayedDelegate, &g_PropDef_NumSides, &g_PropDef_PolyAngle,  // 440
    &g_PropDef_OuterRadius, &g_PropDef_InnerRadius, &g_PropDef_IsStar, &g_PropDef_OnAudioTrackPlayNotificaitonDelegate,  // 444
    &g_PropDef_OnAudioTrackAudioProcessorDelegate, &g_PropDef_UseGradient, &g_PropDef_GradientAttr, &g_PropDef_GradientType,  // 448
    &g_PropDef_GradientColor1Attr, &g_PropDef_GradientColor1, &g_PropDef_GradientAlpha1, &g_PropDef_GradientColor1Loc,  // 452
    &g_PropDef_GradientColor1LocX, &g_PropDef_GradientColor1LocY, &g_PropDef_GradientColor2Attr, &g_PropDef_GradientColor2,  // 456
    &g_PropDef_GradientAlpha2, &g_PropDef_GradientColor2Loc, &g_PropDef_GradientColor2LocX, &g_PropDef_GradientColor2LocY,  // 460
};
// The compound first, then left, top, right, bottom, as GetPropRect expects: 128 comes before 127
// because the left side has the higher id. The zeros at the end fill the array to eight; 0 is the
// id of no record. Records 201, 250 and 289 use the same sides but their own compound ids, which
// this array does not contain.
unsigned int arRectPropIDs[8] = {61, 128, 127, 130, 129, 0, 0, 0};
// Insets in the same pattern, compound 62, then left 132, top 131, right 134, bottom 133. The same
// two operations can thus serve each rectangle, with the array choosing the ids.
unsigned int arInsetsPropIDs[8] = {62, 132, 131, 134, 133, 0, 0, 0};
// The drag area, compound 192. Handing over the wrong array makes the rectangle operations miss
// the id and return 0 without touching the rectangle.
unsigned int arConstrainPropIDs[8] = {192, 194, 193, 196, 195, 0, 0, 0};
// Borders, compound 294. The five leading entries must match the order in
// g_arPropSubTypes_Borders, or a value sent as a whole and the same value sent by side would end
// up on different sides.
unsigned int arBordersPropIDs[8] = {294, 296, 295, 298, 297, 0, 0, 0};
} // namespace NodeProps

// clang-format on

namespace {

// One line of the table of contents for the records. It mirrors _data_member_info but adds the
// target's address and keeps the name as plain text, because an interned string cannot be had in
// constant data. Rows are filled by position, so the order of these fields is the order of the
// columns.
struct RecordRow {
    // The record to fill. It must not be null, as the constructor dereferences it without a test.
    _data_member_info* record;
    // Must equal the record's slot in g_arPropInfos. Nothing here compares the two, so a mismatch
    // would show only as a file entry resolved to another property.
    unsigned id;
    // The text seen in names, often shorter than the identifier, and not unique: X stands in many
    // rows.
    const char* name;
    // The width matches the 16-bit fields of the record. A constant too large for it in a row is a
    // narrowing in braces, which the compiler rejects.
    unsigned short valueType, kind, flags, pinFlags;
    // The member array for a compound, null for a simple property. Value type 0 and a non-null
    // array go together in the rows; the code that walks members goes by the array and not by the
    // type.
    const _data_member_info** subProps;
    // Meaningful when the flags contain 0x1000. In rows without that bit both are 0, which means
    // no range and not a range from 0 to 0.
    float rangeMin, rangeMax;
};

// id, name, value type, kind, flags, pin flags, members, range
// clang-format off
const RecordRow kRows[] = {
    {&g_PropDef_Cont, 1, "~", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Active, 2, "Active", 1, 0, 0x0023, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Visible, 3, "Visible", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InputEnabled, 4, "InputEnabled", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Persistant, 5, "Persistant", 1, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Node, 6, "Node", 9, 2, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Pin, 7, "Pin", 9, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Finished, 8, "Finished", 1, 0, 0x0071, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Command, 9, "Command", 6, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Angle, 10, "Angle", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LayoutAlgo, 11, "LayoutAlgo", 4, 11, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathPointTime, 12, "SegmentTime", 7, 4, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActiveIndex, 13, "ActiveIndex", 4, 20, 0x0033, 0x83, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Trigger, 14, "Trigger", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Text, 15, "Text", 6, 0, 0x0037, 0x83, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EnvelopeQuad, 16, "Envelope", 10, 17, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Pan, 17, "Pan", 4, 0, 0x1037, 0x03, nullptr, -100.0f, 100.0f},
    {&g_PropDef_TriggerIn, 18, "TriggerIn", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TriggerOut, 19, "Trigger", 1, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScrollVert, 20, "ScrollVert", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScrollHorz, 21, "ScrollHorz", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Joint, 22, "Joint", 0, 1, 0x0037, 0x03, g_arPropSubTypes_Joint, 0.0f, 0.0f},
    {&g_PropDef_TransferScenes, 23, "NeedsAssetBagName", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumTransfers, 24, "NeedsKeyName", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoSaveGame, 25, "AutoSaveGame", 1, 0, 0x2027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InactivityTimeout, 26, "InactivityTimeout", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ResizeFitChildren, 27, "SizeToChildren", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ReadOnly, 28, "ReadOnly", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaxChars, 29, "MaxChars", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AsPassword, 30, "AsPassword", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PassWordChar, 31, "PasswordChar", 2, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DebugName, 32, "Name", 9, 0, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DebugNodeType, 34, "NodeType", 6, 0, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DefaultButton, 35, "DefaultButton", 9, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TextAttrs, 37, "TextAttrs", 0, 1, 0x0027, 0x00, g_arPropSubTypes_Text, 0.0f, 0.0f},
    {&g_PropDef_Pen, 38, "Pen", 0, 1, 0x0037, 0x03, g_arPropSubTypes_Pen, 0.0f, 0.0f},
    {&g_PropDef_ProtoExtRef, 39, "ProtoExtRef", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Paint, 40, "Paint", 0, 1, 0x0037, 0x03, g_arPropSubTypes_Paint, 0.0f, 0.0f},
    {&g_PropDef_Frequency, 41, "Frequency", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AlphaTrans, 42, "AlphaTrans", 4, 0, 0x1037, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_ButtonState, 43, "ButtonState", 4, 18, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontStyle, 44, "FontStyle", 0, 1, 0x0027, 0x83, g_arPropSubTypes_FontStyle, 0.0f, 0.0f},
    {&g_PropDef_ProtoProj, 45, "ProtoProj", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontRenderStyle, 46, "FontRenderStyle", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Grid, 47, "Grid", 10, 22, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontDesc, 48, "FontDesc", 0, 1, 0x0027, 0x83, g_arPropSubTypes_FontDesc, 0.0f, 0.0f},
    {&g_PropDef_hHiliteTextRGB, 50, "HiliteTextColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_HiliteBGRGB, 51, "HiliteBGColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MinimumValue, 52, "MinimumValue", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaximumValue, 53, "MaximumValue", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_UnitIncrement, 54, "UnitInc", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PageIncrement, 55, "PageInc", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GeoType, 56, "GeoType", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AuthoringOnlyNode, 57, "AuthoringOnlyNode", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BoundsContributor, 58, "BoundsContributor", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_CornerRadius, 59, "CornerRadius", 11, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActiveAudioIndex, 60, "Audio", 4, 20, 0x0037, 0x83, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Rect, 61, "Rect", 0, 10, 0x0037, 0x03, g_arPropSubTypes_Rect, 0.0f, 0.0f},
    {&g_PropDef_Insets, 62, "Insets", 0, 10, 0x0027, 0x00, g_arPropSubTypes_Insets, 0.0f, 0.0f},
    {&g_PropDef_Line, 63, "Line", 0, 9, 0x0037, 0x03, g_arPropSubTypes_Line, 0.0f, 0.0f},
    {&g_PropDef_SizeToActor, 64, "SizeToEnclosingActor", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LockPosition, 65, "LockPosition", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LockDimensions, 66, "LockDimensions", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_UseImportedOffsets, 67, "UseImportedOffsets", 4, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FlippingFlags, 68, "FlippingFlags", 4, 13, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FlipAxis, 69, "FlipAxis", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ShapeIsClosed, 70, "ShapeClosed", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PolyPoints, 71, "Points", 10, 16, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BoxPick, 72, "BoxPick", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TabStop, 73, "TabStop", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ValueOut, 74, "Value", 11, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_XOut, 75, "X", 11, 7, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_YOut, 76, "Y", 11, 7, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AngleOut, 77, "Angle", 11, 3, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LocationOut, 78, "Location", 0, 8, 0x0091, 0x02, g_arPropSubTypes_PointOut, 0.0f, 0.0f},
    {&g_PropDef_DurationSecs, 79, "DurationSecs", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InitialConnections, 80, "InitialConnections", 10, 12, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Path2d, 81, "Path2d", 10, 0, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StartValue, 82, "StartValue", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EndValue, 83, "EndValue", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EndAction, 84, "EndAction", 4, 18, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumericAlgo, 85, "NumericAlgo", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Location, 86, "Location", 0, 8, 0x00B7, 0x83, g_arPropSubTypes_Location, 0.0f, 0.0f},
    {&g_PropDef_LocationX, 87, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LocationY, 88, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Scale, 89, "Scale", 0, 25, 0x0037, 0x03, g_arPropSubTypes_Scale, 0.0f, 0.0f},
    {&g_PropDef_ScaleW, 90, "Width", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScaleH, 91, "Height", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PivotPt, 92, "PivotPt", 0, 8, 0x0027, 0x00, g_arPropSubTypes_PivotPt, 0.0f, 0.0f},
    {&g_PropDef_PivotPtX, 93, "X", 11, 7, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PivotPtY, 94, "Y", 11, 7, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Point, 95, "Point", 0, 8, 0x0037, 0x03, g_arPropSubTypes_Point, 0.0f, 0.0f},
    {&g_PropDef_PointX, 96, "X", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PointY, 97, "Y", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LinePt1, 98, "Point1", 0, 8, 0x0037, 0x03, g_arPropSubTypes_LinePt1, 0.0f, 0.0f},
    {&g_PropDef_LinePt1X, 99, "X", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LinePt1Y, 100, "Y", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LinePt2, 101, "Point2", 0, 8, 0x0037, 0x03, g_arPropSubTypes_LinePt2, 0.0f, 0.0f},
    {&g_PropDef_LinePt2X, 102, "X", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LinePt2Y, 103, "Y", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathPointIndex, 104, "KeyIndex", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathPointLocationOut, 105, "KeyLocation", 0, 8, 0x0011, 0x02, g_arPropSubTypes_PathPointLocation, 0.0f, 0.0f},
    {&g_PropDef_PathPoint, 106, "PathPoint", 0, 1, 0x0027, 0x03, g_arPropSubTypes_PathPoint, 0.0f, 0.0f},
    {&g_PropDef_Dimensions, 107, "Dims", 0, 24, 0x0027, 0x00, g_arPropSubTypes_Dims, 0.0f, 0.0f},
    {&g_PropDef_DimsW, 108, "Width", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DimsH, 109, "Height", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TextHorzAlign, 110, "HorzAlignment", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TextVertAlign, 111, "VertAlignment", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenWidth, 112, "Width", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenStyle, 113, "Style", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenColor, 114, "Color", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PaintType, 115, "Type", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PaintColor, 116, "Color", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontFG, 117, "FG", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontBG, 118, "BG", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontTransparent, 119, "Transparent", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontHorzAlign, 120, "HorzAlignment", 4, 18, 0x0037, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontVertAlign, 121, "VertAlignment", 4, 18, 0x0037, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontName, 122, "Name", 6, 14, 0x0037, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontPointSize, 123, "PointSize", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontLanguage, 124, "Language", 4, 0, 0x0077, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontFX, 125, "FX", 4, 13, 0x0037, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontAngle, 126, "Angle", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RectTop, 127, "Top", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RectLeft, 128, "Left", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RectBottom, 129, "Bottom", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RectRight, 130, "Right", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InsetTop, 131, "Top", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InsetLeft, 132, "Left", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InsetBottom, 133, "Bottom", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InsetRight, 134, "Right", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SizeOps, 135, "SizeOps", 0, 1, 0x0027, 0x03, g_arPropSubTypes_SizeOps, 0.0f, 0.0f},
    {&g_PropDef_SizeOpX, 136, "X", 4, 18, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SizeOpY, 137, "Y", 4, 18, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Length, 138, "Length", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Flags, 139, "Flags", 4, 13, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActorNode, 140, "ActorNode", 9, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MouthNode, 141, "MouthNode", 9, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Dialogue, 142, "Dialogue", 9, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Voice, 143, "Voice", 4, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Pitch, 144, "Pitch", 4, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Rate, 145, "Rate", 4, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_VMode, 146, "VMode", 4, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Contour, 147, "Contour", 4, 0, 0x2027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ContentsStatic, 148, "ContentsStatic", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_IsMask, 149, "IsMask", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaskInvert, 150, "MaskInvert", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ExtendMaskOpaque, 151, "ExtendMaskOpaque", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaskShow, 152, "MaskShow", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BGFillEnable, 153, "BGFillEnable", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BGFillColor, 154, "BGFillColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StateNode, 155, "StateNode", 6, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InitialChildIndex, 156, "InitialChildIndex", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StyleFlags, 157, "StyleFlags", 4, 13, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GroupButtonID, 158, "GroupID", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FileVer, 159, "FileVer", 0, 1, 0x0027, 0x03, g_arPropSubTypes_FileVer, 0.0f, 0.0f},
    {&g_PropDef_Filename, 160, "Filename", 9, 26, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Path, 161, "Path", 9, 0, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Version, 162, "Version", 4, 0, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumTimes, 163, "Number Times", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InitialActive, 164, "InitialActive", 4, 20, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TriggerOn, 165, "TriggerOn", 4, 11, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TriggerResult, 166, "TriggerResult", 4, 11, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ThumbPosition, 167, "ThumbPosition", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ThumbLength, 168, "ThumbLength", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumberOfLoops, 169, "NumberOfLoops", 4, 0, 0x1027, 0x83, nullptr, -1.0f, 1000.0f},
    {&g_PropDef_TotalTime, 170, "TotalTime", 7, 4, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SeqFlags, 171, "SequenceFlags", 4, 13, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_HoldCounts, 172, "HoldCounts", 10, 19, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MouthPos, 173, "MouthPos", 4, 6, 0x0011, 0x82, nullptr, 0.0f, 0.0f},
    {&g_PropDef_WordSpoken, 174, "WordSpoken", 6, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Wave, 175, "Wave", 10, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Volume, 176, "Volume", 4, 0, 0x1037, 0x03, nullptr, 0.0f, 100.0f},
    {&g_PropDef_NextWord, 177, "NextWord", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PrevWord, 178, "PrevWord", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GetDimensionsOfWord, 179, "GetDimensionsOfWord", 4, 0, 0x0001, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_HiLiteWord, 180, "HiLiteWord", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_HoldCount, 181, "HoldCount", 4, 0, 0x1027, 0x00, nullptr, -2.0f, 3600000.0f},
    {&g_PropDef_PropList, 182, "ProperyList", 10, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ProtoBag, 183, "ProtoBag", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ProtoKey, 184, "ProtoKey", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DeadTime, 187, "DeadTime", 4, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SubkeyList, 188, "Subkey List", 6, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NodeToClone, 189, "NodeToClone", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DropCmdName, 190, "DropCmdName", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Constraints, 191, "ConstrainTo", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ConstrainToArea, 192, "ConstrainToArea", 0, 10, 0x0027, 0x00, g_arPropSubTypes_ConstrainToArea, 0.0f, 0.0f},
    {&g_PropDef_ConstrainToAreaTop, 193, "Top", 11, 7, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ConstrainToAreaLeft, 194, "Left", 11, 7, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ConstrainToAreaBottom, 195, "Bottom", 11, 7, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ConstrainToAreaRight, 196, "Right", 11, 7, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DisableOnDrop, 197, "DisableOnDrop", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AcceptDropItems, 198, "AcceptDropItems", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DropAction, 199, "DropAction", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SnapTo, 200, "SnapToCenter", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_JointRect, 201, "Rect", 0, 10, 0x0067, 0x00, g_arPropSubTypes_Rect, 0.0f, 0.0f},
    {&g_PropDef_AutoHLScroll, 202, "AutoHLScroll", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ControlBackgroundTransparent, 203, "ControlBackgroundTransparent", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ControlBGColor, 204, "ControlBGColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoHLTextColor, 205, "AutoHLTextColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoHLBGColor, 206, "AutoHLBGColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_IgnoreHLBGColor, 207, "IgnoreHLBGColor", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OutputRelativeValues, 208, "OutputRelativeValues", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumberOfColumns, 209, "NumberOfColumns", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MultiSelect, 210, "MultiSelect", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GroupLocation, 211, "GroupLocation", 0, 8, 0x00B7, 0x03, g_arPropSubTypes_GroupLocation, 0.0f, 0.0f},
    {&g_PropDef_GroupLocationX, 212, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GroupLocationY, 213, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ShowColumnBorders, 214, "ShowColumnBorders", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ColumnLayout, 215, "Column Layout", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_IgnoreHLTextColor, 216, "IgnoreHLTextColor", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StartingTime, 217, "StartingTime", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Table, 218, "Table", 10, 21, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathPointKey_X, 219, "X", 11, 7, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathPointKey_Y, 220, "Y", 11, 7, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EndingTime, 221, "EndingTime", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RowPad, 222, "RowPad", 11, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ColPad, 223, "ColPad", 11, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_HorzAlignment, 224, "HorzAlignment", 4, 11, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_VertAlignment, 225, "VertAlignment", 4, 11, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TrackWordClicks, 226, "TrackWordClicks", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AcceptCursor, 227, "AcceptCursor", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ChildrenNodes, 229, "Children", 13, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PRNeedsBag, 230, "PRNeedsBag", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SLEFlags, 231, "SLEFlags", 4, 13, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_IsComponent, 232, "IsComponent", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Prefilter, 233, "Prefilter", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SpringColumn, 234, "Spring Column Index", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GroupActivateTopDown, 235, "GroupActivateTopDown", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FontLeading, 236, "Leading", 4, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Optomize, 237, "Optimize", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SnapToPixel, 238, "SnapToPixel", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ClipChildren, 239, "ClipChildren", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ThisNode, 240, "ThisNode", 14, 2, 0x0011, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaxChildren, 241, "MaxChildren", 4, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SendOnFinished, 242, "SendOnFinished", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportLocation, 243, "Location", 0, 1, 0x00B7, 0x03, g_arPropSubTypes_ViewportLocation, 0.0f, 0.0f},
    {&g_PropDef_ViewportLocationX, 244, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportLocationY, 245, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportDimension, 246, "Dimensions", 0, 1, 0x0037, 0x03, g_arPropSubTypes_ViewportDimension, 0.0f, 0.0f},
    {&g_PropDef_ViewportDimensionW, 247, "Width", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportDimensionH, 248, "Height", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportRotation, 249, "Rotation", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportRect, 250, "ViewportRect", 0, 10, 0x0067, 0x00, g_arPropSubTypes_Rect, 0.0f, 0.0f},
    {&g_PropDef_Viewport, 251, "Viewport", 0, 1, 0x0037, 0x03, g_arPropSubTypes_Viewport, 0.0f, 0.0f},
    {&g_PropDef_BGFillAuthoringOnly, 252, "BGFillAuthoringOnly", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActorLocationIsCenter, 253, "ActorLocationIsCenter", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LayoutNumRows, 254, "NumRows", 11, 0, 0x0827, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LayoutNumColumns, 255, "NumColumns", 11, 0, 0x0827, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StartDragEvent, 256, "StartDragEvent", 1, 23, 0x0431, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DraggingEvent, 257, "DraggingEvent", 1, 23, 0x0431, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EndDragEvent, 258, "EndDragEvent", 1, 23, 0x0431, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenAlignment, 260, "Alignment", 11, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenCapStyle, 261, "CapStyle", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenDashCapStyle, 263, "DashCapStyle", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenJoinStyle, 264, "JoinStyle", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenDashOffset, 265, "DashOffset", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_CustomDashPattern, 266, "CustomDashPattern", 13, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ColorRgbHsl, 267, "ColorComponents", 0, 1, 0x0037, 0x03, g_arPropSubTypes_ColorRgbHsl, 0.0f, 0.0f},
    {&g_PropDef_ColorAlpha, 268, "Alpha", 4, 0, 0x1027, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_ColorRgb, 269, "RGB", 0, 1, 0x0037, 0x03, g_arPropSubTypes_ColorRgb, 0.0f, 0.0f},
    {&g_PropDef_ColorRed, 270, "Red", 4, 0, 0x1027, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_ColorGreen, 271, "Green", 4, 0, 0x1027, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_ColorBlue, 272, "Blue", 4, 0, 0x1027, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_ColorHSL, 273, "HSL", 0, 1, 0x0037, 0x03, g_arPropSubTypes_ColorHSL, 0.0f, 0.0f},
    {&g_PropDef_ColorHue, 274, "Hue", 11, 0, 0x1027, 0x03, nullptr, 0.0f, 360.0f},
    {&g_PropDef_ColorSaturation, 275, "Saturation", 11, 0, 0x1027, 0x03, nullptr, 0.0f, 1.0f},
    {&g_PropDef_ColorLightness, 276, "Lightness", 11, 0, 0x1027, 0x03, nullptr, 0.0f, 1.0f},
    {&g_PropDef_Sealed, 277, "Sealed", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActiveButton, 278, "ActiveButton", 14, 2, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RoundedCorners, 279, "RoundedCorners", 4, 13, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ActiveNode, 280, "ActiveNode", 14, 2, 0x0033, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumChildren, 281, "NumChildren", 4, 0, 0x0001, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PaintAlpha, 282, "Alpha", 4, 0, 0x1027, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_SendCommandsTo, 283, "SendCommandsTo", 6, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EditDirections, 284, "EditDirections", 6, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoRecalculate, 285, "AutoRecalculate", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PivotPointAnchored, 286, "PivotPointAnchored", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SizeTo, 287, "SizeTo", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FinalizedWorldRect, 289, "FinalizedWorldRect", 0, 10, 0x0001, 0x00, g_arPropSubTypes_Rect, 0.0f, 0.0f},
    {&g_PropDef_BringToTop, 290, "BringToTop", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_KeepViewerWithinContent, 291, "KeepViewerWithinContent", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScrollConstraint, 292, "ScrollConstraint", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoScrollToContent, 293, "AutoScrollToContent", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Borders, 294, "Borders", 0, 10, 0x0027, 0x00, g_arPropSubTypes_Borders, 0.0f, 0.0f},
    {&g_PropDef_BorderTop, 295, "Top", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BorderLeft, 296, "Left", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BorderBottom, 297, "Bottom", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_BorderRight, 298, "Right", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportScrollPoint, 299, "ScrollPoint", 0, 1, 0x00B7, 0x03, g_arPropSubTypes_ViewportScrollPoint, 0.0f, 0.0f},
    {&g_PropDef_ViewportScrollPointX, 300, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportScrollPointY, 301, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ViewportZoom, 302, "Zoom", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PixelFormat, 303, "PixelFormat", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PreferredUpdateStrategy, 304, "PreferredUpdateStrategy", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SupervisorControlled, 305, "SupervisorControlled", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TabSizeSpaces, 306, "TabSizeSpaces", 4, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SelectionBGColor, 307, "SelectionBGColor", 4, 5, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SelectionLocation, 308, "SelectionLocation", 0, 8, 0x00B7, 0x03, g_arPropSubTypes_SelectionLocation, 0.0f, 0.0f},
    {&g_PropDef_SelectionLocationStart, 309, "X", 4, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SelectionLocationStop, 310, "Y", 4, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SyncCtRemaining, 311, "SyncCtRemaining", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_SyncFinishedTrigger, 312, "SyncFinishedTrigger", 1, 0, 0x0012, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StageSize, 313, "StageSize", 0, 1, 0x0037, 0x03, g_arPropSubTypes_StageSize, 0.0f, 0.0f},
    {&g_PropDef_StageSizeWidth, 314, "Width", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_StageSizeHeight, 315, "Height", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TimeScale, 316, "TimeScale", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Viseme, 317, "Viseme", 6, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FinishOnAbort, 318, "FinishOnAbort", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MLELineConstraints, 319, "LineContraints", 0, 1, 0x0037, 0x03, g_arPropSubTypes_MLELineConstraints, 0.0f, 0.0f},
    {&g_PropDef_MLEMinLines, 320, "MinLines", 4, 0, 0x0000, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MLEMaxLines, 321, "MaxLines", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OpusReEncode, 322, "OpusReEncode", 1, 28, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OpusStreamSize, 323, "OpusStreamSize", 4, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AnimationDuration, 324, "AnimationDuration", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AllowStickyDrag, 325, "AllowStickyDrag", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_DragSnapToMouse, 326, "SnapToMouse", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Completed, 327, "Completed", 1, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ParentWhenDragging, 330, "ParentWhenDragging", 6, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ParentWhenDropped, 331, "ParentWhenDropped", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnAbortRunToEnd, 333, "OnAbortRunToEnd", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AllowRotation, 334, "AllowRotation", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AllowScalingAndRotation, 335, "AllowScalingAndRotation", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PathData, 336, "PathData", 10, 0, 0x0027, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AllowPenScaling, 337, "Allow Pen Scaling", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenStartArrowHead, 338, "StartArrowHead", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PenEndArrowHead, 339, "EndArrowHead", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InertialScroll, 340, "InertialScroll", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InitialScrollTo, 341, "InitialScrollTo", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScrollerConstraint, 342, "ScrollerConstraint", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MleSizeToConstraints, 343, "SizeToConstraints", 0, 1, 0x0000, 0x03, g_arPropSubTypes_MleSizeToConstraints, 0.0f, 0.0f},
    {&g_PropDef_MleWidthConstraintsMin, 344, "MinWidth", 4, 0, 0x0000, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MleWidthConstraintsMax, 345, "MaxWidth", 4, 0, 0x0000, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MleRowConstraintsMin, 346, "MinRows", 4, 7, 0x0000, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MleRowConstraintsMax, 347, "MaxRows", 4, 7, 0x0000, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoGrowWidth, 348, "AutoGrowWidth", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AutoGrowHeight, 349, "AutoGrowHeight", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AudioTrackChannels, 350, "Output Channels", 6, 0, 0x0011, 0x02, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AudioGroup, 351, "Audio Group", 4, 18, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_UseColorKeying, 352, "UseColorKeying", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_AllowCopyPaste, 353, "Allow Copy/Paste", 1, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FrustumNearFar, 354, "FrustumNearFar", 0, 8, 0x0027, 0x00, g_arPropSubTypes_FrustumNearFar, 0.0f, 0.0f},
    {&g_PropDef_FrustumNear, 355, "FrustumNear", 11, 7, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FrustumFar, 356, "FrustumFar", 11, 7, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_CameraPos, 357, "CameraPos", 0, 8, 0x0037, 0x83, g_arPropSubTypes_CameraPos, 0.0f, 0.0f},
    {&g_PropDef_CameraPosX, 358, "X", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_CameraPosY, 359, "Y", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_CameraPosZ, 360, "CameraPosZ", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RenderState, 361, "RenderState", 0, 1, 0x0037, 0x00, g_arPropSubTypes_RenderState, 0.0f, 0.0f},
    {&g_PropDef_InheritFromCamera, 362, "InheritFromCamera", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_FaceCulling, 363, "FaceCulling", 4, 18, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_WireframeEnabled, 364, "WireframeEnabled", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_LightingEnabled, 365, "LightingEnabled", 1, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GlobalLight, 366, "GlobalLight", 0, 1, 0x0037, 0x03, g_arPropSubTypes_GlobalLight, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightDiffuseClr, 367, "GlobalLightDiffuseClr", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightAmbientClr, 368, "GlobalLightAmbientClr", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightDir, 369, "GlobalLightDir", 0, 8, 0x0037, 0x83, g_arPropSubTypes_GlobalLightDir, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightDirX, 370, "X", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightDirY, 371, "Y", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GlobalLightDirZ, 372, "Z", 11, 7, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Material, 373, "Material", 0, 1, 0x0037, 0x00, g_arPropSubTypes_Material, 0.0f, 0.0f},
    {&g_PropDef_MaterialDiffuseClr, 374, "DiffuseClr", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_MaterialAlpha, 375, "Alpha", 4, 0, 0x1037, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_Scaling, 376, "Scaling", 0, 25, 0x0037, 0x03, g_arPropSubTypes_Scaling, 0.0f, 0.0f},
    {&g_PropDef_ScalingX, 377, "X", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScalingY, 378, "Y", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_ScalingZ, 379, "Z", 11, 0, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Rotation, 380, "Rotation", 0, 8, 0x0037, 0x03, g_arPropSubTypes_Rotation, 0.0f, 0.0f},
    {&g_PropDef_RotationX, 381, "X", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RotationY, 382, "Y", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_RotationZ, 383, "Z", 11, 3, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Translation, 384, "Translation", 0, 8, 0x00B7, 0x03, g_arPropSubTypes_Translation, 0.0f, 0.0f},
    {&g_PropDef_TranslationX, 385, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TranslationY, 386, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_TranslationZ, 387, "Z", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_Transform, 388, "Transform", 0, 1, 0x0037, 0x00, g_arPropSubTypes_Transform, 0.0f, 0.0f},
    {&g_PropDef_MeshReference, 389, "MeshReference", 6, 0, 0x0027, 0x00, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EventFilter, 390, "Event Filter", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnMessageDelegate, 391, "OnMessage", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnCommandDelegate, 392, "OnCommand", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnActivateDelegate, 393, "OnActivate", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDeactivateDelegate, 394, "OnDeactivate", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSceneStartDelegate, 395, "OnSceneStart", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSceneRestartDelegate, 396, "OnSceneRestart", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSceneEnterDelegate, 397, "OnSceneEnter", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSceneExitDelegate, 398, "OnSceneExit", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnStartDelegate, 399, "OnStart", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnCompletedDelegate, 400, "OnCompleted", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnEndDelegate, 401, "OnEnd", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnFinishedDelegate, 402, "OnFinished", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDraggingDelegate, 403, "OnDragging", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDragStartDelegate, 404, "OnDragStart", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDragFinishedDelegate, 405, "OnDragFinished", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDragCompletedDelegate, 406, "OnDragCompleted", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDropDelegate, 407, "OnDrop", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDragOverDelegate, 408, "OnDragOver", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnDropCompletedDelegate, 409, "OnDropCompleted", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnTextChangedDelegate, 410, "OnTextChanged", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_EventFilterDelegate, 411, "EventFilter", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PrefilterKeysDelegate, 412, "PrefilterKeys", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnWordClickedDelegate, 413, "OnWordClicked", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnClickedDelegate, 414, "OnClicked", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnTextSelectedDelegate, 415, "OnTextSelected", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSetCursorDelegate, 416, "OnSetCursor", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnFocusChangeDelegate, 417, "OnFocusChange", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnEventDelegate, 418, "OnEvent", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnButtonDelegate, 419, "OnButton", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnBrowseEnterDelegate, 420, "OnBrowseEnter", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnBrowseLeaveDelegate, 421, "OnBrowseLeave", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnBrowseOverDelegate, 422, "OnBrowseOver", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnStateChangedDelegate, 423, "OnStateChanged", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnTriggeredDelegate, 424, "OnTriggered", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnValueChangedDelegate, 425, "OnValueChanged", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnScrolledDelegate, 426, "OnScrolled", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnParamChangeDelegate, 427, "OnParamChange", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnSystemNotificationDelegate, 428, "OnSystemNotification", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnPreemptedDelegate, 429, "OnPreempted", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnInactivityDelegate, 430, "OnInactivity", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUpdateTraversalDelegate, 431, "OnUpdateTraversal", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIButtonPressedDelegate, 432, "OnUIButtonPressed", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIButtonReleasedDelegate, 433, "OnUIButtonReleased", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIPointerMovedDelegate, 434, "OnUIPointerMoved", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIKeyboardCharDelegate, 435, "OnUIKeyboardChar", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIBrowseOverDelegate, 436, "OnUIBrowseOver", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIBrowseEnterDelegate, 437, "OnUIBrowseEnter", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIBrowseLeaveDelegate, 438, "OnUIBrowseLeave", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnUIImeDelegate, 439, "OnUIIme", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnEnableInputDelegate, 440, "OnEnableInput", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnAudioTrackPlayedDelegate, 441, "OnAudioTrackPlayed", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_NumSides, 442, "NumSides", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_PolyAngle, 443, "PolyAngle", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OuterRadius, 444, "OuterRadius", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_InnerRadius, 445, "InnerRadius", 4, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_IsStar, 446, "IsStar", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnAudioTrackPlayNotificaitonDelegate, 447, "OnPlayNotification", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_OnAudioTrackAudioProcessorDelegate, 448, "OnAudioProcessorNotification", 6, 29, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_UseGradient, 449, "UseGradient", 1, 0, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientAttr, 450, "GradientAttributes", 0, 1, 0x0037, 0x03, g_arPropSubTypes_GradientAttr, 0.0f, 0.0f},
    {&g_PropDef_GradientType, 451, "Type", 4, 18, 0x0027, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor1Attr, 452, "Color1Attributes", 0, 1, 0x0037, 0x03, g_arPropSubTypes_GradientColor1Attr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor1, 453, "Color", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientAlpha1, 454, "Alpha", 4, 0, 0x1037, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_GradientColor1Loc, 455, "Location", 0, 8, 0x00B7, 0x03, g_arPropSubTypes_GradientColor1Loc, 0.0f, 0.0f},
    {&g_PropDef_GradientColor1LocX, 456, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor1LocY, 457, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor2Attr, 458, "Color2Attributes", 0, 1, 0x0037, 0x03, g_arPropSubTypes_GradientColor2Attr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor2, 459, "Color", 4, 5, 0x0037, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientAlpha2, 460, "Alpha", 4, 0, 0x1037, 0x03, nullptr, 0.0f, 255.0f},
    {&g_PropDef_GradientColor2Loc, 461, "Location", 0, 8, 0x00B7, 0x03, g_arPropSubTypes_GradientColor2Loc, 0.0f, 0.0f},
    {&g_PropDef_GradientColor2LocX, 462, "X", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
    {&g_PropDef_GradientColor2LocY, 463, "Y", 11, 7, 0x00B7, 0x03, nullptr, 0.0f, 0.0f},
};
// clang-format on

struct FillRecords {
    // Copies each row into its record field by field. The rows consist of addresses and literals,
    // so they are complete before this constructor runs, whatever the order of other initialisers.
    FillRecords() {
        // The order of the rows does not matter, since nothing read here depends on another
        // record. Joint is filled before its member Scale, for example, and merely keeps the
        // address of the member array.
        for (const RecordRow& row : kRows) {
            // Writes into the record in place, so pointers already held by the arrays stay valid
            // and see the contents as soon as they are filled. A record without a row would keep
            // id 0 and a null name, which findLeaf dereferences without a test.
            _data_member_info& r = *row.record;
            r.id = row.id;
            // Interning happens at run time and is the reason this needs a constructor at all.
            // Rows with equal text, such as the many X members, get the same string, so name
            // pointers cannot be used to tell records apart.
            r.name = UniqueString::Get(row.name);
            // Left at 0 for compounds, whose values travel as runs of entries.
            r.valueType = row.valueType;
            r.kind = row.kind;
            // Carries the named bits and also bits without a constant in the header, such as
            // 0x0020, so the value is copied whole and not rebuilt from the constants.
            r.flags = row.flags;
            r.pinFlags = row.pinFlags;
            // Makes the record a compound. From here on NumSubProps descends into it and
            // AddPinData demands an array with one element per direct member.
            r.subProps = row.subProps;
            // The limits are copied whether or not the range bit is set, so readers have to look
            // at the flag first.
            r.rangeMin = row.rangeMin;
            r.rangeMax = row.rangeMax;
        }
    }
};
// Exists for its constructor alone. C++ does not fix the order of such initialisers between source
// files, so a static initialiser elsewhere may still find ids of 0 and null names. It may store
// the address of a record but should not read its contents.
const FillRecords s_fillRecords;

} // namespace
