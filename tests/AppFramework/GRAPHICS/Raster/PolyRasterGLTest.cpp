// The texture rasteriser against OpenGL: Mesa's llvmpipe, off screen through OSMesa, draws the same random
// convex polygons (GL's pixel centres lie half a pixel on, its texel centres half a texel on, and the 0x8000
// bias of the 16.16 coordinates samples half a texel further).
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/TextureRaster.h"

namespace polyrasterglltest {

using rastertest::RasterCanvas;
using rastertest::TextureDrawer;
using rastertest::vertex;

// The GL entry points of OSMesa itself. The test program also links the GL dispatch library of the window
// code, whose same-named functions would go to a context that does not exist; OSMesaGetProcAddress gives the
// functions that draw into the OSMesa context.
struct OsMesaGl {
    // Taking the type from the GL declaration keeps each pointer's signature in step with the
    // header. All are null until load() has run, so no call may go through them earlier.
    decltype(&::glBegin) Begin = nullptr;
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glBlendFunc) BlendFunc = nullptr;
    decltype(&::glClear) Clear = nullptr;
    decltype(&::glClearColor) ClearColor = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glEnable) Enable = nullptr;
    decltype(&::glEnd) End = nullptr;
    decltype(&::glFinish) Finish = nullptr;
    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glGetString) GetString = nullptr;
    decltype(&::glLoadIdentity) LoadIdentity = nullptr;
    decltype(&::glMatrixMode) MatrixMode = nullptr;
    decltype(&::glOrtho) Ortho = nullptr;
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    decltype(&::glTexCoord2d) TexCoord2d = nullptr;
    decltype(&::glTexEnvi) TexEnvi = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;
    decltype(&::glVertex4d) Vertex4d = nullptr;
    decltype(&::glViewport) Viewport = nullptr;

    // Looks each function up by name. A name that is not found leaves its pointer null, and here
    // nothing checks for that.
    void load() {
        Begin = reinterpret_cast<decltype(&::glBegin)>(OSMesaGetProcAddress("glBegin"));
        BindTexture = reinterpret_cast<decltype(&::glBindTexture)>(OSMesaGetProcAddress("glBindTexture"));
        BlendFunc = reinterpret_cast<decltype(&::glBlendFunc)>(OSMesaGetProcAddress("glBlendFunc"));
        Clear = reinterpret_cast<decltype(&::glClear)>(OSMesaGetProcAddress("glClear"));
        ClearColor = reinterpret_cast<decltype(&::glClearColor)>(OSMesaGetProcAddress("glClearColor"));
        Disable = reinterpret_cast<decltype(&::glDisable)>(OSMesaGetProcAddress("glDisable"));
        Enable = reinterpret_cast<decltype(&::glEnable)>(OSMesaGetProcAddress("glEnable"));
        End = reinterpret_cast<decltype(&::glEnd)>(OSMesaGetProcAddress("glEnd"));
        Finish = reinterpret_cast<decltype(&::glFinish)>(OSMesaGetProcAddress("glFinish"));
        GenTextures = reinterpret_cast<decltype(&::glGenTextures)>(OSMesaGetProcAddress("glGenTextures"));
        GetString = reinterpret_cast<decltype(&::glGetString)>(OSMesaGetProcAddress("glGetString"));
        LoadIdentity = reinterpret_cast<decltype(&::glLoadIdentity)>(OSMesaGetProcAddress("glLoadIdentity"));
        MatrixMode = reinterpret_cast<decltype(&::glMatrixMode)>(OSMesaGetProcAddress("glMatrixMode"));
        Ortho = reinterpret_cast<decltype(&::glOrtho)>(OSMesaGetProcAddress("glOrtho"));
        PixelStorei = reinterpret_cast<decltype(&::glPixelStorei)>(OSMesaGetProcAddress("glPixelStorei"));
        TexCoord2d = reinterpret_cast<decltype(&::glTexCoord2d)>(OSMesaGetProcAddress("glTexCoord2d"));
        TexEnvi = reinterpret_cast<decltype(&::glTexEnvi)>(OSMesaGetProcAddress("glTexEnvi"));
        TexImage2D = reinterpret_cast<decltype(&::glTexImage2D)>(OSMesaGetProcAddress("glTexImage2D"));
        TexParameteri =
            reinterpret_cast<decltype(&::glTexParameteri)>(OSMesaGetProcAddress("glTexParameteri"));
        Vertex4d = reinterpret_cast<decltype(&::glVertex4d)>(OSMesaGetProcAddress("glVertex4d"));
        Viewport = reinterpret_cast<decltype(&::glViewport)>(OSMesaGetProcAddress("glViewport"));
    }
};
// Shared by the whole file and filled by LlvmPipe's constructor; LlvmPipe's drawing goes through
// it.
OsMesaGl g_gl;

// Edge length of both pictures. The GL viewport, its projection, the canvas and the comparison
// loops all depend on the two being equal.
constexpr int kSize = 64;

// One llvmpipe context over a kSize × kSize BGRA buffer, rows from the top.
class LlvmPipe {
public:
    // The pixels are allocated before the body runs, because OSMesaMakeCurrent is given their
    // address and GL writes there from then on.
    LlvmPipe() : m_pixels(kSize * kSize) {
        // Mesa reads these settings from the environment when it sets up its driver, so they come
        // before the context. Zero threads makes llvmpipe draw in the calling thread.
        setenv("LP_NUM_THREADS", "0", 1);
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        // BGRA bytes read as a little-endian 32-bit word give 0xAARRGGBB, the layout the canvas
        // and the texels use. The three zeros ask for no depth, stencil or accumulation buffer.
        m_context = OSMesaCreateContextExt(OSMESA_BGRA, 0, 0, 0, nullptr);
        // On failure the renderer name stays empty and the GL pointers stay null; the test checks
        // that name before it draws.
        if (m_context == nullptr ||
            !OSMesaMakeCurrent(m_context, m_pixels.data(), GL_UNSIGNED_BYTE, kSize, kSize))
            return;
        // Puts row 0 at the top of the buffer, so that at(x, y) and the canvas index the same
        // pixel. It acts on the current context and so has to follow OSMesaMakeCurrent.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
        g_gl.load();
        const GLubyte* renderer = g_gl.GetString != nullptr ? g_gl.GetString(GL_RENDERER) : nullptr;
        m_renderer = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
        g_gl.Viewport(0, 0, kSize, kSize);
        g_gl.MatrixMode(GL_PROJECTION);
        g_gl.LoadIdentity();
        // Bottom is kSize and top is 0, which makes y grow downward and lets vertices be given in
        // pixels.
        g_gl.Ortho(0, kSize, kSize, 0, -1, 1);
        g_gl.MatrixMode(GL_MODELVIEW);
        g_gl.LoadIdentity();
        g_gl.Disable(GL_DEPTH_TEST);
        // Dithering could shift a colour by a step and blur the comparison.
        g_gl.Disable(GL_DITHER);
        g_gl.GenTextures(1, &m_texture);
        g_gl.BindTexture(GL_TEXTURE_2D, m_texture);
        // GL's default minifying filter wants mipmaps; with only level 0 uploaded the texture
        // would be incomplete and would not be sampled.
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The texel alone gives the colour; the current vertex colour plays no part.
        g_gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        g_gl.Enable(GL_TEXTURE_2D);
        g_gl.Enable(GL_BLEND);
    }
    // The members are destroyed after this body, so the pixel buffer outlives the context that
    // draws into it.
    ~LlvmPipe() {
        if (m_context != nullptr)
            OSMesaDestroyContext(m_context);
    }
    const std::string& renderer() const { return m_renderer; }

    // Draws the polygon (x, y, u, v, weight; u and v not multiplied by the weight) over `background`.
    void draw(const std::vector<Point3d_T>& points, const std::vector<uint32_t>& texels, int tw, int th,
              bool premultiplied, uint32_t background) {
        // Uploading the whole image again lets the texture change its size from one draw to the
        // next.
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        // Premultiplied colours already contain their alpha, so the source factor is one;
        // otherwise GL multiplies by alpha itself.
        g_gl.BlendFunc(premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Splits 0xAARRGGBB into channels between 0 and 1. The background's own alpha is ignored
        // and cleared to opaque.
        g_gl.ClearColor(float((background >> 16) & 255) / 255.0f, float((background >> 8) & 255) / 255.0f,
                        float(background & 255) / 255.0f, 1.0f);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        // A fan fills the outline correctly only because the polygon is convex.
        g_gl.Begin(GL_TRIANGLE_FAN);
        for (const Point3d_T& p : points) {
            const double weight = p.w;
            // u spans the texel centres, from 0 to tw - 1; one 0.5 is GL's texel centre and the
            // other the rasteriser's bias. GL interpolates s times the weight, in which 0.5 /
            // weight becomes a constant 0.5, so the bias is added before the perspective division.
            // With tw = 5, u = 0 and weight 1, s = (0 + 0.5 + 0.5) / 5 = 0.2.
            const double s = (double(p.u) * (tw - 1) + 0.5 + 0.5 / weight) / tw;
            const double t = (double(p.v) * (th - 1) + 0.5 + 0.5 / weight) / th;
            const double clipW = 1.0 / weight;
            g_gl.TexCoord2d(s, t);
            // The position is multiplied by clipW so that GL's division by it gives the pixel
            // position back. With weight 0.5, clipW is 2, and x = 10 goes in as 21 and comes out
            // as 10.5, a pixel centre.
            g_gl.Vertex4d((p.x + 0.5) * clipW, (p.y + 0.5) * clipW, 0.0, clipW);
        }
        g_gl.End();
        // GL may put off its work; finishing here means that at() reads the completed picture.
        g_gl.Finish();
    }
    // No bounds are checked: x and y must lie in 0..kSize-1.
    uint32_t at(int x, int y) const { return m_pixels[size_t(y) * kSize + size_t(x)]; }

private:
    OSMesaContext m_context = nullptr;
    // GL holds a pointer to this storage, so it must not be resized while the context lives.
    std::vector<uint32_t> m_pixels;
    std::string m_renderer;
    GLuint m_texture = 0;
};

struct Polygon {
    // Corners in order around the outline; w holds the weight, and u and v are not multiplied by
    // it.
    std::vector<Point3d_T> points;
    bool perspective = false;
};

// Rounds down to a sixteenth, so that the 28.4 conversion loses nothing and both renderers get the
// same corner: 3.99 * 16 = 63.84 becomes 63 / 16 = 3.9375.
float onGrid(std::mt19937& rng, float lo, float hi) {
    return std::floor(std::uniform_real_distribution<float>(lo, hi)(rng) * 16.0f) / 16.0f;
}

// Twice the signed area of the triangle a, b, (x, y); divided by the length of ab it is the
// distance from that edge's line.
double cross(const Point3d_T& a, const Point3d_T& b, double x, double y) {
    return (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
}

// Signed distance of (x, y) inside the polygon's edges (the smallest; negative outside), either winding.
double insideDistance(const std::vector<Point3d_T>& p, double x, double y) {
    // Adds up a fan of triangles from corner 0. Only the sign is used, to make inside positive
    // whichever way the corners run.
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i)
        area += cross(p[0], p[i], p[(i + 1) % p.size()].x, p[(i + 1) % p.size()].y);
    const double sign = area > 0 ? 1.0 : -1.0;
    double nearest = 1e9;
    for (size_t i = 0; i < p.size(); ++i) {
        const Point3d_T& a = p[i];
        const Point3d_T& b = p[(i + 1) % p.size()];
        const double length = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        // Distances are to the edges' endless lines, so a point outside a sharp corner may count
        // as nearer than it is. For the caller that only means a few more pixels left out.
        nearest = std::min(nearest, sign * cross(a, b, x, y) / length);
    }
    return nearest;
}

// A random convex triangle or quad on the 1/16 grid, with texture coordinates that are affine (or, for
// perspective, projective) in the screen position, as a quad drawn through DrawTextureQuad has them.
Polygon randomPolygon(std::mt19937& rng, bool quad, bool perspective) {
    Polygon poly;
    poly.perspective = perspective;
    // Draws afresh until a polygon passes the checks at the end; rejected ones use up random
    // numbers too.
    for (;;) {
        poly.points.clear();
        if (!quad) {
            // Corners range from 6 pixels outside the canvas on one side to 6 on the other, which
            // brings clipping in.
            for (int i = 0; i < 3; ++i) {
                Point3d_T p = vertex(onGrid(rng, -6, kSize + 6), onGrid(rng, -6, kSize + 6),
                                     std::uniform_real_distribution<float>(0, 1)(rng),
                                     std::uniform_real_distribution<float>(0, 1)(rng));
                // This range lies within the weight limits below, so only the area can reject a
                // triangle.
                p.w = perspective ? std::uniform_real_distribution<float>(0.4f, 2.5f)(rng) : 1.0f;
                poly.points.push_back(p);
            }
        } else {
            // Corners of the unit square mapped onto a convex quad: a parallelogram (affine) or any convex
            // quad through the homography of its corners (perspective).
            std::array<std::array<double, 2>, 4> c;
            for (int i = 0; i < 4; ++i) {
                // Corner i lies at i * 90 degrees, give or take 27, around the canvas centre,
                // which keeps the corners in order.
                const double angle = (i + std::uniform_real_distribution<double>(-0.3, 0.3)(rng)) * M_PI / 2;
                const double r = std::uniform_real_distribution<double>(12, 34)(rng);
                c[i] = {std::floor((32 + r * std::cos(angle)) * 16) / 16,
                        std::floor((32 + r * std::sin(angle)) * 16) / 16};
            }
            // The fourth corner follows from the other three, c1 + c3 - c0, and stays on the 1/16
            // grid.
            if (!perspective)
                c[2] = {c[1][0] + c[3][0] - c[0][0], c[1][1] + c[3][1] - c[0][1]};
            // Homography H with H(0,0)=c0, H(1,0)=c1, H(1,1)=c2, H(0,1)=c3 (square-to-quad).
            const double dx1 = c[1][0] - c[2][0], dx2 = c[3][0] - c[2][0], dy1 = c[1][1] - c[2][1],
                         dy2 = c[3][1] - c[2][1];
            // Both sums are 0 for a parallelogram, which makes g and h 0 and each depth 1.
            const double sx = c[0][0] - c[1][0] + c[2][0] - c[3][0],
                         sy = c[0][1] - c[1][1] + c[2][1] - c[3][1];
            const double den = dx1 * dy2 - dx2 * dy1;
            // For corners (0,0), (4,0), (3,3), (0,4): sx = sy = -1 and den = -8, so g = h = 0.5.
            // The depth at c2 is then 0.5 + 0.5 + 1 = 2, and its weight 0.5.
            const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
            const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int i = 0; i < 4; ++i) {
                const double z = g * uv[i][0] + h * uv[i][1] + 1.0; // the corner's projective depth
                Point3d_T p = vertex(float(c[i][0]), float(c[i][1]), float(uv[i][0]), float(uv[i][1]));
                p.w = perspective ? float(1.0 / z) : 1.0f;
                poly.points.push_back(p);
            }
        }
        double area = 0;
        for (size_t i = 0; i < poly.points.size(); ++i)
            area += cross(poly.points[0], poly.points[i], poly.points[(i + 1) % poly.points.size()].x,
                          poly.points[(i + 1) % poly.points.size()].y);
        // With perspective this also keeps the quad convex: a dented one has a corner with
        // negative depth. If c1, c2 and c3 lie on a line, den is 0 and the resulting infinities or
        // NaNs fail these comparisons too.
        bool weightsOk = true;
        for (const Point3d_T& p : poly.points)
            weightsOk = weightsOk && p.w > 0.3f && p.w < 3.0f;
        // The sum is twice the area, so slivers of 30 square pixels or less are refused.
        if (std::fabs(area) > 60 && weightsOk)
            return poly;
    }
}

std::vector<uint32_t> randomTexels(std::mt19937& rng, int count, bool premultiplied) {
    std::vector<uint32_t> t;
    for (int i = 0; i < count; ++i) {
        // A third of the texels are opaque; the rest have a random alpha, which may be 0.
        const uint32_t a = i % 3 == 0 ? 255u : uint32_t(rng() % 256);
        uint32_t r = rng() % 256, g = rng() % 256, b = rng() % 256;
        if (premultiplied) {
            // The division rounds down, so a channel cannot exceed its alpha: 200 at alpha 128
            // becomes 25600 / 255 = 100.
            r = r * a / 255;
            g = g * a / 255;
            b = b * a / 255;
        }
        t.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return t;
}

TEST(PolyRasterAgainstGL, RandomConvexPolygonsMatchLlvmpipe) {
    LlvmPipe gl;
    // An empty name, from a context that could not be made, stops the test here too, before any GL
    // pointer is used.
    ASSERT_NE(gl.renderer().find("llvmpipe"), std::string::npos) << "GL_RENDERER: " << gl.renderer();
    // The fixed seed repeats the same polygons on each run with the same standard library; the
    // distributions may differ in another one.
    std::mt19937 rng(20261214);
    CountedPointer<RasterCanvas> canvas(new RasterCanvas(kSize, kSize, kPix32));
    TextureDrawer drawer(canvas);
    iRenderContext& context = drawer.GetRenderContext();
    context.m_textureWrapU = context.m_textureWrapV = 0; // clamp, as GL_CLAMP_TO_EDGE
    const uint32_t white = 0xFFFFFFFFu, black = 0xFF000000u;
    int compared = 0, colourChecked = 0, beyond3 = 0;
    for (int round = 0; round < 160; ++round) {
        // The three low bits of the round pick shape, perspective and blending, so each of the
        // eight combinations gets 20 of the 160 rounds.
        const bool quad = round % 2 == 1;
        const bool perspective = round % 4 >= 2;
        const bool premultiplied = round % 8 >= 4;
        const Polygon poly = randomPolygon(rng, quad, perspective);
        // Sizes from 3 to 16 texels, mostly not powers of two.
        const int tw = 3 + int(rng() % 14), th = 3 + int(rng() % 14);
        const std::vector<uint32_t> texels = randomTexels(rng, tw * th, premultiplied);
        CountedPointer<MemoryImage> texture = rastertest::makeTexture(tw, th, kPix32, texels);
        CountedPointer<MemoryImage> solid =
            rastertest::makeTexture(tw, th, kPix32, std::vector<uint32_t>(tw * th, white));
        context.m_premultiplied = premultiplied;
        const auto drawOurs = [&](IImageBase* image) {
            const Point3d_T* p = poly.points.data();
            if (quad)
                drawer.DrawTextureQuad(p[0], p[1], p[2], p[3], image, perspective);
            else if (perspective) {
                // This entry point takes u and v already multiplied by the weight: u = 0.5 at
                // weight 2 goes in as 1. A copy is changed because GL needs the plain values.
                std::vector<Point3d_T> q = poly.points;
                for (Point3d_T& v : q) {
                    v.u *= v.w;
                    v.v *= v.w;
                }
                drawer.DrawTexturePolyPerspective(q.data(), 3, image);
            } else
                drawer.DrawTexturePoly(p, 3, image);
        };
        // Coverage: an opaque white texture over black.
        canvas->Fill(black);
        drawOurs(solid);
        gl.draw(poly.points, std::vector<uint32_t>(tw * th, white), tw, th, premultiplied, black);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double d = insideDistance(poly.points, x, y);
                // Within a sixteenth of an edge, the step of the 28.4 grid, either renderer may
                // claim the pixel.
                if (std::fabs(d) < 1.0 / 16)
                    continue;
                ++compared;
                // Ours must be exactly white where covered, alpha included; for GL the alpha byte
                // is masked off.
                ASSERT_EQ(canvas->At(x, y) == white, (gl.at(x, y) & 0xFFFFFF) == 0xFFFFFF)
                    << "round " << round << " pixel " << x << "," << y << " distance " << d;
            }
        // Colours over an opaque background, where the pixel lies a whole pixel inside.
        const uint32_t background = 0xFF000000u | (rng() & 0xFFFFFF);
        canvas->Fill(background);
        drawOurs(texture);
        gl.draw(poly.points, texels, tw, th, premultiplied, background);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Keeps edge pixels out of the colour comparison, as coverage has been tested
                // above.
                if (insideDistance(poly.points, x, y) < 1.0)
                    continue;
                ++colourChecked;
                const uint32_t ours = canvas->At(x, y), theirs = gl.at(x, y);
                // Steps through blue, green and red; alpha is not compared.
                for (int shift = 0; shift < 24; shift += 8) {
                    const int a = int((ours >> shift) & 255), b = int((theirs >> shift) & 255);
                    // The filter's four weights are each rounded down (their sum is 253 to 256) and the blend
                    // rounds down again: never more than 3 above GL, at most 6 below it, rarely beyond 3.
                    ASSERT_TRUE(a - b <= 3 && b - a <= 6) << "round " << round << " pixel " << x << "," << y
                                                          << std::hex << " ours " << ours << " gl " << theirs;
                    // Counts channels, not pixels, which is why the limit below multiplies by 3.
                    beyond3 += b - a > 3;
                }
            }
    }
    // At most 160 * 64 * 64 = 655360 pixels can be compared; these minimums catch rounds that skip
    // nearly everything.
    EXPECT_GT(compared, 100000);
    EXPECT_GT(colourChecked, 50000);
    EXPECT_LT(beyond3, colourChecked * 3 * 3 / 100); // under 3 % of the channels lie more than 3 below GL
}

} // namespace polyrasterglltest

// OSMesa's own leftovers are left alone in Skia/ThirdPartyLeaks.cpp, the one suppression list of this program.
