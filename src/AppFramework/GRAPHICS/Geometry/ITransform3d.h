// ITransform3d: a 4x4 transform of 32-bit floats stored by rows and applied to column vectors (x, y, z, 1).
#pragma once

class ITransform3d {
public:
    ITransform3d() = default;
    // The matrix with these 16 values, by rows.
    explicit ITransform3d(const float (&rows)[16]);

    void SetIdentity();
    // This becomes the product a times b (b is applied to a point first); `this` may be a or b.
    void Multiply(const ITransform3d& a, const ITransform3d& b);
    // Maps the point (x, y, z, 1); the result's w is dropped.
    void Transform(float& x, float& y, float& z) const;

    float At(int row, int column) const { return m_m[row * 4 + column]; }
    const float* Values() const { return m_m; }
    bool operator==(const ITransform3d& o) const;

private:
    float m_m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
