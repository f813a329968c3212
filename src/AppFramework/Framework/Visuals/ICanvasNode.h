// ICanvasNode: a group node that owns an offscreen canvas. Its children draw into that canvas; the node then
// puts the canvas into its parent's drawing as a blitted image (upright), a textured quad (rotated, scaled or
// with a non-rectangular envelope) or a clip mask for what follows. Static content is drawn once; optimised
// content when something changed; unoptimised content every frame. Scripts poke and peek pixels and extract
// images through DoExtractImage.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Visuals/ACanvasNodeSize.h"
#include "AppFramework/Framework/Visuals/AEnvelopeRenderable.h"
#include "AppFramework/GRAPHICS/Image/PixelFormat.h"
#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/GRAPHICS/Render/ARendererManager.h"

class ACanvas;
class IArtistCommune;
class AUpdateStrategy;
struct _data_member_info;

class ICanvasNode : public MGroup, public AEnvelopeRenderable, public ACanvasNodeSize {
public:
    enum CanvasFlags : uint16_t {
        kMaskInvert = 0x0001,
        kMaskShow = 0x0002,
        kContentsStatic = 0x0004,
        kBGFillEnable = 0x0008,
        kExtendMaskOpaque = 0x0010,
        kUpdateContentsOnly = 0x0020,
        kNotOptimized = 0x0040,
        kNoColorKeying = 0x0100,
    };
    // Each side of a canvas lies in 1..kMaxSide.
    static constexpr int kMaxSide = 16384;

    explicit ICanvasNode(const char* name = nullptr);
    // Copies everything but the commune and canvas (made at activation) and the children (Clone copies them).
    ICanvasNode(const ICanvasNode& other);
    ICanvasNode& operator=(const ICanvasNode&) = delete;
    ~ICanvasNode() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new ICanvasNode()); }
    ISceneGNode* Clone() const override;

    // Canvas management. Sizes outside 1..kMaxSide are refused (false) and the old canvas stays.
    bool SetCanvasProps(int width, int height, bool force, PixelFormat_t format, SurfaceType_t surface,
                        VideoMemoryLocation_t location, AUpdateStrategy* strategy, unsigned kinds);
    void setCanvas(ACanvas* canvas);
    bool resizeCanvas(int width, int height);
    void SetLocation(float x, float y);
    bool SetGLocation(float x, float y) override;
    void RefreshContents();
    void SetContentStatic(bool on);
    void SetUpdateContentsOnly(bool on);
    void SetOptomizeUpdates(bool on);
    void Clear();
    // Pixel words at (x, y) of the canvas, rows addressed by the canvas's row pitch; nothing (0) outside the
    // canvas or without one.
    void PokePixel(int x, int y, const IRGB& c);
    IRGB PeekPixel(int x, int y);

    ACanvas* GetCanvas() const { return m_canvas; }
    IArtistCommune* GetCommune() const { return m_commune; }
    void GetCanvasSize(int& width, int& height) const override {
        width = m_canvasWidth;
        height = m_canvasHeight;
    }
    PixelFormat_t GetPixelFormat() const { return m_pixelFormat; }
    // The canvas rectangle in the parent's space: centred on the location plus the group location.
    tRect<float> GetCanvasRectLocal() const;
    tPoint<float> GetLocation() const { return m_location; }
    const tRect<int>& GetWorldCanvasRect() const { return m_worldCanvasRect; }
    bool IsNotUpright() const { return m_notUpright; }
    bool IsContentValid() const { return m_contentValid; }
    bool IsRefreshRequested() const { return m_refreshRequested; }
    IRGB GetBGFillColor() const { return m_bgFillColor; }
    bool IsMask() const { return m_bIsMask; }

    // Envelope (the quad through which the canvas is drawn, in the parent's space).
    void SetEnvelope(const iTexturedQuad& quad) override;
    void GetEnvelope(iTexturedQuad& quad, tPoint<float>& offset) override;
    void ResetEnvelope(bool keepSize) override;
    bool IsDefaultEnvelope() override;

    // Node overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override;
    void WorldToCanvasTraversal(IWorldToCanvasTraversalContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    void OnChildNotification(ChildNotification& n) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    void OnBoundsChanged() override;
    bool hasVisualToDraw() override { return true; }
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;

    // Copies `rect` of the node's canvas into a new static canvas node appended to `group` by an editing
    // command; width or height 0 take the rectangle's. Rows are written bottom up with `flip`. Only the part
    // of the rectangle inside the source canvas is copied (the rest stays transparent). False without a
    // source canvas or with a size the canvas refuses.
    static bool DoExtractImage(ICanvasNode* node, const tRect<float>& rect, int width, int height,
                               MGroup* group, bool flip);

private:
    void markForRedraw() { markRedraw(); }
    void setFlag(uint16_t bit, bool on);
    // A new commune of the given size from the stored format, kinds, surface and location; null (logged)
    // when the size is refused or the graphics system fails.
    IArtistCommune* makeCommune(int width, int height, bool force);
    void replaceCommune(IArtistCommune* commune);
    void onWorldRectChanged(const tRect<float>& old, std::vector<const _data_member_info*>& changes);
    void drawChildren(IDrawContext& ctx, bool keyed);
    void putCanvas(IDrawContext& ctx, bool keyed);

    IArtistCommune* m_commune = nullptr;
    ACanvas* m_canvas = nullptr;
    int32_t m_canvasWidth = 100;
    int32_t m_canvasHeight = 100;
    VideoMemoryLocation_t m_memLocation = VideoMemoryLocation_t(2);
    PixelFormat_t m_pixelFormat = kPix32Alpha;
    SurfaceType_t m_surfaceType = SurfaceType_t(1);
    uint32_t m_rendererKinds = 7;
    IRGB m_bgFillColor{0, 0, 0, 255};
    bool m_bIsMask = false;
    bool m_contentValid = false;
    bool m_notUpright = false;
    iTexturedQuad m_localQuad;
    iTexturedQuad m_worldQuad;
    int32_t m_canvasOriginX = 0;
    int32_t m_canvasOriginY = 0;
    bool m_refreshRequested = false;
    tRect<int> m_worldCanvasRect;
    tPoint<float> m_location;
};
