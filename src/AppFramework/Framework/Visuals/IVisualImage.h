// IVisualImage: the scene node that shows a bitmap. The image (named by a file reference, with an optional
// palette file) comes through the image cache; the node places it in its rectangle through an envelope (a
// quad with texture coordinates and a pivot), repeats or stretches it per axis (the size operations), mirrors
// it about its own or the parent's axes, snaps it to whole pixels, and each frame chooses between the
// blitter (upright, unscaled, snapped) and a textured quad drawn by the 2-D renderer. Hits are exact to the
// pixel unless box picking is on.
#pragma once

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/Visuals/AEnvelopeRenderable.h"
#include "AppFramework/Framework/Visuals/AVisualRect.h"
#include "AppFramework/GRAPHICS/Image/QXImage.h"

class MemStorage;

class IVisualImage : public AVisualRect, public AEnvelopeRenderable {
public:
    enum ImageFlags : uint16_t {
        kEnvelopeFollows = 0x0080,
        kFlipAboutOwnAxis = 0x0800,
        kSnapToPixel = 0x1000,
        kFlipVertical = 0x2000,
        kFlipHorizontal = 0x4000,
    };

    explicit IVisualImage(const char* name = nullptr);
    IVisualImage(const IVisualImage& other);
    IVisualImage& operator=(const IVisualImage& other);
    // Takes the image's cache entry out when this node holds its only reference.
    ~IVisualImage() override;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualImage()); }
    ISceneGNode* Clone() const override { return new IVisualImage(*this); }

    // Envelope.
    void SetEnvelope(const iTexturedQuad& quad) override;
    void GetEnvelope(iTexturedQuad& quad, tPoint<float>& pivot) override;
    void ResetEnvelope(bool keepSize) override;
    bool IsDefaultEnvelope() override;
    // Applies an envelope message (reset flag; or pivot and quad).
    void ReadEnvelopePropMessage(MemStorage& in);
    // Texture coordinates of `quad` from the image size and the size operations.
    void updateEnvelopeUVs(iTexturedQuad& quad) const;

    // Image and palette.
    void SetImage(CountedPointer<QXImage> image);
    const CountedPointer<QXImage>& GetImage() const { return m_image; }
    // Loads the image (and palette) through the image cache unless one is held or no file is named; true
    // when an image is held afterwards.
    bool LoadImage();
    Resource* LoadDependency() override { return LoadImage() ? this : nullptr; }
    QXString<char> GetCacheName() const { return m_imageRef.GetCacheName(); }
    QXString<char> GetCacheName() override { return m_imageRef.GetCacheName(); }
    void BuildDependencyList(FileVerRegistry& list, const std::vector<IVariant>* extra) override;
    FileReference& GetImageRef() { return m_imageRef; }
    FileReference& GetPaletteRef() { return m_paletteRef; }
    CountedPointer<IPalette> GetPalette() const;
    void SetPalette(CountedPointer<IPalette> palette);
    CountedPointer<IPalette> MakePaletteUnique();

    // Flips and snapping.
    unsigned GetFlipValue() const;
    void SetFlippingFlags(unsigned flags);
    void SetFlipAboutOwnAxis(bool own);
    void SetSnapToPixel(bool snap);
    bool DoesSnapToPixel() const override { return (m_subclassWord & kSnapToPixel) != 0; }
    bool UsesPrimitive() const { return m_usePrimitive; }
    const iTexturedQuad& GetDrawQuad() const { return m_drawQuad; }
    unsigned GetTextureFlipFlags() const { return m_flipFlags; }

    // Size-and-move overrides.
    bool SetSizeOps(SizeOp_t x, SizeOp_t y) override;
    void SetSize(float w, float h, bool flag) override;
    void SetSizeTo(SizingOption option) override;
    void SetLocation(const tPoint<float>& p, bool flag) override;
    bool SetWorldRect(const tRect<float>& rect, bool flag) override;
    void GetPivotPt(tPoint<float>& out) const override { out = m_pivot; }
    bool updateFinalizedWorldRect(std::vector<const _data_member_info*>& changed) override;
    void calcLocalBounds(const ITransform2d& xform) override;

    // Node base overrides.
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void RegisterSharedResources(FileBase& fb) override;
    void mergeToBoundsContext(IWorldBoundsTraversalContext& ctx) override;
    bool DrawTraversal(IDrawContext& ctx) override;
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override;
    void onActiveTraversal(bool active) override;
    void Visit(IVisitor& visitor) override;
    int GetInterface(tSGInterfaceID id, void** out) override;
    bool Validate() override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    // Sets the envelope and the rectangle it bounds; a record being read sets it whatever the node's size and
    // position locks (the rectangle is what was written), a caller at run time within them.
    void applyEnvelope(const iTexturedQuad& quad, bool ignoreLocks);
    // The envelope scaled onto the finalized rectangle, with texture coordinates and flips.
    iTexturedQuad texturedQuad() const;
    void drawImageBlit(IDrawContext& ctx);
    void drawImagePrimitive(IDrawContext& ctx);
    // Drops the held image, taking its cache entry out when this node held the only reference.
    void dropImage();

    CountedPointer<QXImage> m_image;
    FileReference m_imageRef;
    FileReference m_paletteRef;
    tPoint<float> m_pivot;
    iTexturedQuad m_envelope;
    // The envelope's corners as the record held them, with the rectangle and pivot they gave. The envelope is
    // kept scaled to a unit square, and scaling back rounds: while neither the envelope nor the rectangle nor
    // the pivot changed since the read, a write gives these corners again, so that saving a scene read from a
    // file never moves its corners by a rounding step on each save.
    struct RecordEnvelope {
        iTexturedQuad quad;
        tRect<float> rect;
        tPoint<float> pivot;
        bool valid = false;
    } m_recordEnvelope;
    iTexturedQuad m_drawQuad;
    uint32_t m_flipFlags = 0;
    bool m_usePrimitive = false;
};
