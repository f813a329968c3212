/*
 * Stores a triangle mesh as positions with optional indices, and edits, loads and transforms it.
 * Three consecutive indices, or three consecutive positions when the mesh is not indexed, form a
 * triangle, and the primitive count is limited to what the arrays really hold. Each change raises
 * m_changeCount so that users of the mesh can notice it. For output, the const Transform fills a
 * point list, and BuildTriangle then picks the corners of one triangle from that list. The
 * wavefront loader and the cube generator fill a mesh through the same add and flip methods.
 */
#include "AppFramework/Framework/Files/MeshAsset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "Interp/Api/ScriptHandles.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// The pieces of `text` between `separator`s, each trimmed of white space (the piece after the last separator
// included); none at all when the separator does not occur.
std::vector<QXString<char>> splitTrimmed(const QXString<char>& text, char separator) {
    std::vector<QXString<char>> pieces;
    tsplit(text, separator, pieces);
    for (auto& piece : pieces)
        piece.trim(QXString<char>::kBoth);
    return pieces;
}

// Whether the whole token is one finite number.
bool isFiniteNumber(const QXString<char>& token) {
    if (token.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(token.c_str(), &end);
    // The number must reach the end of the token, so "1.5x" fails; "nan" and "1e99", which
    // overflows to infinity, fail the finite test.
    return end == token.c_str() + token.size() && std::isfinite(value);
}

void throwPastCap(const char* what) {
    // The limit in this text is a literal and has to be kept in step with kMaxPositions and
    // kMaxIndices.
    throw IException(IException::kOutOfRange, QXString<char>(what) + ": more than 1000000 entries");
}

} // namespace

MeshAsset::~MeshAsset() {
    // Script handles to this mesh must be dropped before its memory goes away.
    ScriptHandles::forget(this);
}

void MeshAsset::Reset() {
    m_primitiveCount = 0;
    m_indexed = false;
    m_positions.clear();
    m_indices.clear();
    ++m_changeCount;
}

// Keeps the primitive count and the indices; GetValidPrimitiveCount and the checks in
// BuildTriangle cope with indices that have no position.
void MeshAsset::ResetPositions() {
    m_positions.clear();
    ++m_changeCount;
}

void MeshAsset::ResetIndices() {
    m_indices.clear();
    ++m_changeCount;
}

void MeshAsset::AddPosition(const Point3f& p) {
    // Checked before anything changes, so a throw leaves the mesh and its change count as they
    // were.
    if (m_positions.size() >= kMaxPositions)
        throwPastCap("mesh positions");
    m_positions.push_back(p);
    ++m_changeCount;
}

void MeshAsset::AddIndex(uint32_t index) {
    if (m_indices.size() >= kMaxIndices)
        throwPastCap("mesh indices");
    m_indices.push_back(index);
    ++m_changeCount;
}

void MeshAsset::AddIndexedTriangle(uint32_t a, uint32_t b, uint32_t c) {
    // Adds all three indices or none. With a limit of 1000000, 333333 triangles (999999 indices)
    // fit and the next one is refused although one place is free.
    if (m_indices.size() + 3 > kMaxIndices)
        throwPastCap("mesh indices");
    m_indices.insert(m_indices.end(), {a, b, c});
    ++m_changeCount;
}

void MeshAsset::SetPrimitiveCount(uint32_t count) {
    // Taken as given, even beyond the stored data; GetValidPrimitiveCount does the limiting.
    m_primitiveCount = count;
    ++m_changeCount;
}

void MeshAsset::SetIndexed(bool indexed) {
    m_indexed = indexed;
    ++m_changeCount;
}

// The reference points into the vector, so it holds only until positions are added or cleared.
const Point3f& MeshAsset::GetPosition(size_t index) const {
    if (index >= m_positions.size())
        throw IException(IException::kOutOfRange, "mesh position index out of range");
    return m_positions[index];
}

uint32_t MeshAsset::GetIndex(size_t index) const {
    if (index >= m_indices.size())
        throw IException(IException::kOutOfRange, "mesh index out of range");
    return m_indices[index];
}

uint32_t MeshAsset::GetValidPrimitiveCount() const {
    // Incomplete triangles do not count: with a primitive count of 12 and 31 indices, 31 / 3 = 10
    // triangles are valid.
    const size_t held = (m_indexed ? m_indices.size() : m_positions.size()) / 3;
    return static_cast<uint32_t>(std::min<size_t>(m_primitiveCount, held));
}

// Mirroring turns the facing of every triangle around; follow it with FlipTriangleWinding to keep
// the facing.
void MeshAsset::FlipPositionsAboutY() {
    for (Point3f& p : m_positions)
        p.y = -p.y;
    ++m_changeCount;
}

void MeshAsset::FlipTriangleWinding() {
    const uint32_t count = GetValidPrimitiveCount();
    for (size_t t = 0; t < count; ++t) {
        // An indexed mesh swaps indices and not positions, because a position may be shared with
        // other triangles.
        if (m_indexed)
            std::swap(m_indices[3 * t + 1], m_indices[3 * t + 2]);
        else
            std::swap(m_positions[3 * t + 1], m_positions[3 * t + 2]);
    }
    ++m_changeCount;
}

void MeshAsset::CenterOnOrigin() {
    if (m_positions.empty()) {
        ++m_changeCount;
        return;
    }
    Point3f lo = m_positions.front();
    Point3f hi = lo;
    for (const Point3f& p : m_positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // This is the middle of the bounding box, not the average of the points: x values from 2 to 6
    // have the centre 4 and end up from -2 to 2.
    const Point3f centre{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    for (Point3f& p : m_positions) {
        p.x -= centre.x;
        p.y -= centre.y;
        p.z -= centre.z;
    }
    ++m_changeCount;
}

void MeshAsset::Transform(const ITransform3d& m) {
    const float* v = m.Values();
    for (Point3f& p : m_positions) {
        // The old point is needed for all three rows; without the copy, y and z would be computed
        // from the new x. The matrix is read row by row with the translation in elements 3, 7 and
        // 11, and its last row is not used.
        const Point3f q = p;
        p.x = v[0] * q.x + v[1] * q.y + v[2] * q.z + v[3];
        p.y = v[4] * q.x + v[5] * q.y + v[6] * q.z + v[7];
        p.z = v[8] * q.x + v[9] * q.y + v[10] * q.z + v[11];
    }
    ++m_changeCount;
}

// Leaves the mesh unchanged and keeps w from the fourth row without dividing by it. The output's
// old points are discarded.
void MeshAsset::Transform(const ITransform3d& m, XformedData& out) const {
    const float* v = m.Values();
    out.points.clear();
    out.points.reserve(m_positions.size());
    for (const Point3f& q : m_positions)
        out.points.push_back(
            {v[0] * q.x + v[1] * q.y + v[2] * q.z + v[3], v[4] * q.x + v[5] * q.y + v[6] * q.z + v[7],
             v[8] * q.x + v[9] * q.y + v[10] * q.z + v[11], v[12] * q.x + v[13] * q.y + v[14] * q.z + v[15]});
}

// The triangle number must be below GetValidPrimitiveCount, and the data must come from Transform
// on the mesh as it is now; neither is checked here. An index past the points resets all three
// corners.
void MeshAsset::BuildTriangle(uint32_t t, const XformedData& data, Triangle& out) const {
    // Widened to size_t first, so 3 * t cannot wrap in 32 bits.
    size_t i[3] = {3 * size_t(t), 3 * size_t(t) + 1, 3 * size_t(t) + 2};
    if (m_indexed) {
        for (size_t& k : i)
            k = m_indices[k];
        for (size_t k : i)
            if (k >= data.points.size()) {
                for (Corner& c : out.c)
                    c = Corner();
                return;
            }
    }
    // Second and third corner change places, which reverses the winding: triangle 0 of a mesh
    // without indices gives points 0, 2, 1.
    const size_t order[3] = {i[0], i[2], i[1]};
    for (int k = 0; k < 3; ++k) {
        const Point4f& p = data.points[order[k]];
        out.c[k] = {p.x, p.y, p.z};
    }
}

// "7/2/5" gives 7, and "7" has no separator, so the whole token is used. 0 stands for failure
// ("x", "3.5", "/3" or a value too large for 32 bits), which the loader can reject because valid
// indices start at 1.
int32_t ExtractVertIndexFromDecl(const QXString<char>& token) {
    std::vector<QXString<char>> pieces = splitTrimmed(token, '/');
    const QXString<char>& first = pieces.empty() ? token : pieces.front();
    int32_t value = 0;
    const char* begin = first.data();
    const char* end = begin + first.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return 0;
    return value;
}

void MeshAsset::LoadFromWavefrontObj(const QXString<char>& text) {
    m_primitiveCount = 0;
    m_indexed = false;
    m_positions.clear();
    m_indices.clear();
    ++m_changeCount;
    uint32_t triangles = 0;
    for (const QXString<char>& line : splitTrimmed(text, '\n')) {
        std::vector<QXString<char>> tokens;
        // Several spaces in a row produce empty pieces, which would shift the token positions if
        // they were kept.
        for (QXString<char>& token : splitTrimmed(line, ' '))
            if (!token.empty())
                tokens.push_back(std::move(token));
        if (tokens.empty())
            continue;
        if (tokens[0] == "v") {
            // A vertex needs three numbers; any further values (w, colours) are ignored.
            if (tokens.size() < 4 || !isFiniteNumber(tokens[1]) || !isFiniteNumber(tokens[2]) ||
                !isFiniteNumber(tokens[3]))
                continue;
            AddPosition({IVariant(tokens[1]).toFloat32(), IVariant(tokens[2]).toFloat32(),
                         IVariant(tokens[3]).toFloat32()});
        } else if (tokens[0] == "f" && (tokens.size() == 4 || tokens.size() == 5)) {
            // Indices are absolute and 1-based; a face naming 0, a relative (negative) index or a token that
            // is no number adds nothing. Indices past the positions stay (they give all-zero triangles).
            uint32_t v[4] = {};
            bool usable = true;
            for (size_t k = 1; k < tokens.size(); ++k) {
                const int32_t n = ExtractVertIndexFromDecl(tokens[k]);
                usable = usable && n >= 1;
                // Turns the 1-based index into a 0-based one; the value is used only if every
                // index of the face is usable.
                v[k - 1] = static_cast<uint32_t>(n - 1);
            }
            if (!usable)
                continue;
            AddIndexedTriangle(v[0], v[1], v[2]);
            ++triangles;
            // A face with four corners is split along its first corner: "f 1 2 3 4" becomes (0, 1,
            // 2) and (0, 2, 3).
            if (tokens.size() == 5) {
                AddIndexedTriangle(v[0], v[2], v[3]);
                ++triangles;
            }
        }
    }
    m_indexed = !m_indices.empty();
    // Set at the end, so if an add throws at the limit, the count is still 0 and no triangle of
    // the partly loaded mesh is valid.
    m_primitiveCount = triangles;
    m_changeCount += 2;
}

void MeshGenerator::GenerateUnitCube(MeshAsset& mesh) {
    // Two triangles per face, each (second - first) x (third - first) pointing out of the cube; mirrored in y
    // and rewound below, which keeps them pointing outwards.
    static const float kCube[12][3][3] = {
        {{-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
        {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}},
        {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
        {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}},
        {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}},
    };
    mesh.m_indexed = false;
    mesh.m_positions.clear();
    mesh.m_indices.clear();
    // Must be set before FlipTriangleWinding, which touches only triangles covered by the count;
    // 12 triangles match the 36 positions added below.
    mesh.m_primitiveCount = 12;
    mesh.m_changeCount += 2;
    for (const auto& tri : kCube)
        for (const auto& p : tri)
            mesh.AddPosition({p[0], p[1], p[2]});
    // The first triangle becomes (-0.5, 0.5, 0.5), (0.5, -0.5, 0.5), (0.5, 0.5, 0.5). Its edges
    // (1, -1, 0) and (1, 0, 0) have the cross product (0, 0, 1), which points out of the face at z
    // = 0.5.
    mesh.FlipPositionsAboutY();
    mesh.FlipTriangleWinding();
}
