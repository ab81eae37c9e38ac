#pragma once
// Matrix3: the host's affine transform, three rotation/scale rows and a
// translation row; points are row vectors multiplied on the left (p * M).
#include "platform/host/point3.h"

class Matrix3 {
public:
    Matrix3() { IdentityMatrix(); }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : m_{r0, r1, r2, r3} {}

    void IdentityMatrix() { m_[0] = {1.f, 0.f, 0.f}; m_[1] = {0.f, 1.f, 0.f}; m_[2] = {0.f, 0.f, 1.f}; m_[3] = {}; }
    void Zero() { m_[0] = m_[1] = m_[2] = m_[3] = {}; }
    bool IsIdentity() const { return *this == Matrix3(); }

    const Point3& GetRow(int i) const { return m_[i]; }
    void SetRow(int i, const Point3& p) { m_[i] = p; }
    Point3& operator[](int i) { return m_[i]; }
    const Point3& operator[](int i) const { return m_[i]; }
    Point3 GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p; }

    Point3 PointTransform(const Point3& p) const { return VectorTransform(p) + m_[3]; }
    Point3 VectorTransform(const Point3& p) const { return m_[0] * p.x + m_[1] * p.y + m_[2] * p.z; }

    Matrix3 operator*(const Matrix3& b) const;  // this, then b
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    bool operator==(const Matrix3& o) const;

    // Appends a transform to this one.
    void Translate(const Point3& p) { m_[3] += p; }
    void Scale(const Point3& s);
    void RotateZ(float radians);

private:
    Point3 m_[4];
};

// Inverse of an affine matrix; a singular matrix gives the zero matrix.
Matrix3 Inverse(const Matrix3& m);
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
