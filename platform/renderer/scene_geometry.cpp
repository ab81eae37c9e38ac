/*
 * Builds an Embree device and scene from a Scene's spheres, planes, meshes and rectangle lights,
 * keeping one Record per attached geometry in records_ at the index of the geometry id Embree
 * assigns. intersect() returns that id with the primitive, barycentrics and distance. describe()
 * looks up the Record by that id and rebuilds the surface point, normals, uvs and derivatives in
 * double precision. Plane and rectangle corners are built in a fixed order that onTriangle relies
 * on when it maps a primitive id back to its corners. The constructor must finish without an error
 * before either query is used.
 */
#include "platform/renderer/scene_geometry.h"

#include "platform/renderer/mesh.h"
#include "platform/renderer/render_mtl.h"
#include "platform/renderer/surface_uvw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zosl::render {

using ZephraUtils::cross;
using ZephraUtils::dot;
using ZephraUtils::normalize;

namespace {

// Two perpendicular unit vectors across the unit vector n.
void planeAxes(const Vector& n, Vector& a, Vector& b) {
    // Crossing with a helper nearly parallel to n would give a near-zero vector, so x is used when
    // n is close to ±y. For n = (0,1,0): helper (1,0,0), a = (0,0,1), b = (1,0,0), and a x b =
    // (0,1,0) = n.
    Vector helper = std::fabs(n.y) < 0.9f ? Vector{0, 1, 0} : Vector{1, 0, 0};
    a = normalize(cross(helper, n));
    // b needs no normalising: n and a are perpendicular unit vectors.
    b = cross(n, a);
}

} // namespace

SceneGeometry::SceneGeometry(const Scene& scene, std::string& error) {
    // On failure scene_ stays null, and the destructor checks both handles before releasing them.
    device_ = rtcNewDevice(nullptr);
    if (!device_) {
        error = "cannot start the ray intersection library";
        return;
    }
    scene_ = rtcNewScene(device_);
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const ObjectDesc& o = scene.objects[i];
        Record rec;
        rec.shape = o.shape;
        rec.object = int(i);
        // A material index, when set, selects a slot of scene.materials; -1 leaves the record
        // without a material.
        rec.material = o.material >= 0 ? scene.materials[size_t(o.material)].material.get() : nullptr;
        rec.uvChannel = o.uvChannel;
        rec.center = o.center;
        // Object coordinates: a sphere's and a plane's relative to their
        // centre, a mesh's as its file gives them.
        const bool mesh = o.shape == ShapeKind::Mesh;
        // Spheres and planes get scale 1 with their centre as the offset; meshes get their own
        // scale and translate. instances_ holds them by unique_ptr, so the raw pointer kept in the
        // record stays valid as the vector grows.
        instances_.push_back(std::make_unique<ObjectInstance>(mesh ? o.scale : 1.0f, mesh ? o.translate : o.center));
        rec.instance = instances_.back().get();
        switch (o.shape) {
        case ShapeKind::Sphere:
            rec.radius = o.radius;
            addSphere(std::move(rec));
            break;
        case ShapeKind::Plane: {
            Vector a, b;
            planeAxes(o.normal, a, b);
            // a x b is the plane's normal, so the triangles face along it.
            rec.axisU = a * o.size;
            rec.axisV = b * o.size;
            // h and k are half-diagonals, so the corners run around the square in the order
            // (-U-V)/2, (U-V)/2, (U+V)/2, (-U+V)/2. A plane of size 10 thus spans ±5 along each
            // axis, and triangles {0,1,2} and {0,2,3} cover it without overlap.
            Vector h = (rec.axisU + rec.axisV) * 0.5f, k = (rec.axisU - rec.axisV) * 0.5f;
            rec.positions = {o.center - h, o.center + k, o.center + h, o.center - k};
            addTriangles(std::move(rec), {0, 1, 2, 0, 2, 3});
            break;
        }
        case ShapeKind::Mesh:
            rec.mesh = o.mesh.get();
            rec.translate = o.translate;
            rec.scale = o.scale;
            // Positions are placed in world space here, so Embree needs no transform. With scale 2
            // and translate (1,0,0), the file point (1,1,1) becomes (3,2,2).
            for (const Vector& p : o.mesh->positions)
                rec.positions.push_back(p * o.scale + o.translate);
            addTriangles(std::move(rec), o.mesh->indices);
            break;
        }
    }
    // Only rectangle lights get geometry, so a ray can hit them; point lights have no surface.
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        const LightDesc& l = scene.lights[i];
        if (l.kind != LightKind::Rect)
            continue;
        Record rec;
        // The record's shape stays at its default Mesh and its material and instance stay null;
        // lightOf() reads this index on a hit.
        rec.light = int(i);
        rec.center = l.position;
        rec.axisU = l.edgeU;
        rec.axisV = l.edgeV;
        // The same corner layout as a plane, so onTriangle's primID-to-corner mapping serves both.
        Vector h = (l.edgeU + l.edgeV) * 0.5f, k = (l.edgeU - l.edgeV) * 0.5f;
        rec.positions = {l.position - h, l.position + k, l.position + h, l.position - k};
        addTriangles(std::move(rec), {0, 1, 2, 0, 2, 3});
    }
    // Committing builds the acceleration structure once every geometry is attached; failures show
    // up as a device error rather than a return value.
    rtcCommitScene(scene_);
    if (rtcGetDeviceError(device_) != RTC_ERROR_NONE)
        error = "the ray intersection library could not build the scene";
}

SceneGeometry::~SceneGeometry() {
    if (scene_)
        rtcReleaseScene(scene_);
    if (device_)
        rtcReleaseDevice(device_);
}

unsigned SceneGeometry::addTriangles(Record rec, const std::vector<uint32_t>& indices) {
    RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), rec.positions.size()));
    for (size_t i = 0; i < rec.positions.size(); ++i) {
        v[3 * i] = rec.positions[i].x;
        v[3 * i + 1] = rec.positions[i].y;
        v[3 * i + 2] = rec.positions[i].z;
    }
    auto* idx = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                               3 * sizeof(uint32_t), indices.size() / 3));
    std::copy(indices.begin(), indices.end(), idx);
    rtcCommitGeometry(g);
    // Releasing after attaching drops only this function's reference: the scene keeps the
    // geometry. records_ grows to cover the new id, so lookups by geomID in describe() and
    // lightOf() land on this record.
    unsigned id = rtcAttachGeometry(scene_, g);
    rtcReleaseGeometry(g);
    if (records_.size() <= id)
        records_.resize(id + 1);
    records_[id] = std::move(rec);
    return id;
}

unsigned SceneGeometry::addSphere(Record rec) {
    // A sphere is a single point primitive whose fourth float is its radius.
    RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_SPHERE_POINT);
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), 1));
    v[0] = rec.center.x;
    v[1] = rec.center.y;
    v[2] = rec.center.z;
    v[3] = rec.radius;
    rtcCommitGeometry(g);
    unsigned id = rtcAttachGeometry(scene_, g);
    rtcReleaseGeometry(g);
    if (records_.size() <= id)
        records_.resize(id + 1);
    records_[id] = std::move(rec);
    return id;
}

double SceneGeometry::epsilon(const VectorD& p) {
    // The offset grows with the largest coordinate, and the floor of 1 in the max keeps it at 1e-4
    // near the origin. For p = (250, 3, -10): m = 250 and epsilon = 0.025.
    double m = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z), 1.0});
    return 1e-4 * m;
}

Hit SceneGeometry::intersect(const VectorD& org, const Vector& dir, double tMin, double tMax) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray.org_x = float(org.x);
    rh.ray.org_y = float(org.y);
    rh.ray.org_z = float(org.z);
    rh.ray.dir_x = dir.x;
    rh.ray.dir_y = dir.y;
    rh.ray.dir_z = dir.z;
    rh.ray.tnear = float(tMin);
    // Capping tfar keeps an infinite tMax representable as a finite float.
    rh.ray.tfar = float(std::min(tMax, 1e30));
    rh.ray.time = 0.0f;
    rh.ray.mask = 0xFFFFFFFFu;
    rh.ray.id = 0;
    rh.ray.flags = 0;
    // Starting with an invalid id is how a miss is told apart: Embree changes geomID only when it
    // finds a hit.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &rh);
    Hit h;
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        return h;
    // Embree shortens tfar to the distance of the nearest hit, so t is read from there.
    h.geomID = rh.hit.geomID;
    h.primID = rh.hit.primID;
    h.u = rh.hit.u;
    h.v = rh.hit.v;
    h.t = rh.ray.tfar;
    return h;
}

struct SceneGeometry::SurfacePoint {
    VectorD p;
    Vector ng, n, uv, objectPos, dPdu, dPdv;
};

// A sphere's latitude-longitude parameterisation; the point is put back on
// the surface, which the ray's float distance misses slightly.
SceneGeometry::SurfacePoint SceneGeometry::onSphere(const Record& rec, const VectorD& hitPoint) {
    SurfacePoint s;
    // The normal points from the centre to the hit. The point is then placed at exactly one radius
    // along it in double precision.
    s.ng = normalize((hitPoint - VectorD(rec.center)).toVector());
    s.n = s.ng;
    s.p = VectorD(rec.center) + VectorD(s.ng) * double(rec.radius);
    const float pi = std::numbers::pi_v<float>;
    float phi = std::atan2(s.ng.z, s.ng.x), theta = std::asin(std::clamp(s.ng.y, -1.0f, 1.0f));
    // phi in [-pi, pi] maps to u in [0, 1] and theta in [-pi/2, pi/2] maps to v in [0, 1]. For ng
    // = (0,0,1): phi = pi/2, so u = 0.75, and theta = 0, so v = 0.5.
    s.uv = {(phi + pi) / (2 * pi), theta / pi + 0.5f, 0};
    float r = rec.radius, ct = std::cos(theta), st = std::sin(theta);
    // These are the derivatives of r·(cosθcosφ, sinθ, cosθsinφ) with respect to φ and θ, times
    // dφ/du = 2π and dθ/dv = π.
    s.dPdu = Vector{-ct * std::sin(phi), 0, ct * std::cos(phi)} * (2 * pi * r);
    s.dPdv = Vector{-st * std::cos(phi), ct, -st * std::sin(phi)} * (pi * r);
    // objectPos is measured from the sphere's centre.
    s.objectPos = s.ng * r;
    return s;
}

// A triangle of a mesh (its normals and uvs interpolated when it has them) or
// one of the two triangles of a plane or light rectangle (uv across its edges).
SceneGeometry::SurfacePoint SceneGeometry::onTriangle(const Record& rec, const Hit& h, const VectorD& hitPoint) {
    SurfacePoint s;
    s.p = hitPoint;
    uint32_t planeTri[3] = {0, 1, 2};
    // Plane and rectangle primitive 1 is the triangle {0,2,3}, matching the index list the
    // constructor gives them.
    if (!rec.mesh && h.primID == 1) {
        planeTri[1] = 2;
        planeTri[2] = 3;
    }
    const uint32_t* tri = rec.mesh ? &rec.mesh->indices[3 * size_t(h.primID)] : planeTri;
    const Vector &p0 = rec.positions[tri[0]], &p1 = rec.positions[tri[1]], &p2 = rec.positions[tri[2]];
    float b1 = h.u, b2 = h.v, b0 = 1.0f - b1 - b2;
    // The geometric normal follows the winding of the placed corners.
    s.ng = normalize(cross(p1 - p0, p2 - p0));
    s.n = s.ng;
    if (!rec.mesh) {
        Vector local = (hitPoint - VectorD(rec.center)).toVector();
        // Each uv is the projection onto a full edge divided by that edge's squared length, plus
        // 0.5, so the rectangle spans [0,1]. With an edge of length 10 and local 2.5 along it:
        // 25/100 + 0.5 = 0.75.
        s.uv = {dot(local, rec.axisU) / rec.axisU.lengthSqr() + 0.5f, dot(local, rec.axisV) / rec.axisV.lengthSqr() + 0.5f,
                0};
        s.dPdu = rec.axisU;
        s.dPdv = rec.axisV;
        s.objectPos = local;
        return s;
    }
    if (!rec.mesh->normals.empty()) {
        const auto& nn = rec.mesh->normals;
        Vector interp = normalize(nn[tri[0]] * b0 + nn[tri[1]] * b1 + nn[tri[2]] * b2);
        // The interpolated normal is kept only if it has a positive length; otherwise the
        // geometric normal stays.
        if (interp.lengthSqr() > 0)
            s.n = interp;
    }
    // This undoes the placement applied in the constructor: (3,2,2) with scale 2 and translate
    // (1,0,0) gives back (1,1,1).
    s.objectPos = (p0 * b0 + p1 * b1 + p2 * b2 - rec.translate) / rec.scale;
    if (rec.mesh->uvs.empty()) {
        // Without uvs, the barycentrics serve as uv and the triangle's edges as derivatives.
        s.uv = {b1, b2, 0};
        s.dPdu = p1 - p0;
        s.dPdv = p2 - p0;
        return s;
    }
    const auto& t = rec.mesh->uvs;
    // Uvs are stored as two floats per vertex and indexed by the same vertex indices as positions.
    auto at = [&](uint32_t i) { return Vector{t[2 * i], t[2 * i + 1], 0}; };
    Vector t0 = at(tri[0]), t1 = at(tri[1]), t2 = at(tri[2]);
    s.uv = t0 * b0 + t1 * b1 + t2 * b2;
    // Surface derivatives from the triangle's texture-space edges.
    Vector e1 = p1 - p0, e2 = p2 - p0;
    float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
    // This solves e1 = dPdu·du1 + dPdv·dv1 and e2 = dPdu·du2 + dPdv·dv2. A degenerate uv mapping
    // (det near 0) leaves both derivatives at their defaults.
    float det = du1 * dv2 - du2 * dv1;
    if (std::fabs(det) > 1e-12f) {
        s.dPdu = (e1 * dv2 - e2 * dv1) / det;
        s.dPdv = (e2 * du1 - e1 * du2) / det;
    }
    return s;
}

void SceneGeometry::describe(const Hit& h, ZephraContext& rc) const {
    // h must be a found hit; its geomID indexes records_ directly.
    const Record& rec = records_[h.geomID];
    const Vector& d = rc.rayDir;
    // The hit point is rebuilt in double from the ray origin and t rather than taken from Embree.
    const VectorD hitPoint = rc.origin + VectorD(d) * h.t;
    // Light rectangles keep the Mesh shape, so they and every non-sphere go through onTriangle.
    SurfacePoint s = rec.shape == ShapeKind::Sphere && rec.light < 0 ? onSphere(rec, hitPoint)
                                                                     : onTriangle(rec, h, hitPoint);
    rc.p = s.p;
    rc.hitDistance = h.t;
    // origNormal keeps the shading normal before it is turned toward the ray.
    rc.origNormal = s.n;
    // Normals face the ray; a shading normal never points away from the
    // geometric one.
    rc.backSide = dot(d, s.ng) > 0.0f ? 1 : 0;
    if (rc.backSide) {
        s.ng = -s.ng;
        s.n = -s.n;
    }
    if (dot(s.n, s.ng) < 0.0f)
        s.n = s.ng;
    rc.normal = s.n;
    rc.gnormal = s.ng;
    rc.negateNormal = 0;
    rc.faceIndex = int(h.primID);
    // uv_channel 2 makes the object position the primary coordinates; uvw[1] always carries the
    // object position.
    rc.uvw[0] = rec.uvChannel == 2 ? s.objectPos : s.uv;
    rc.uvw[1] = s.objectPos;
    rc.dPdu = s.dPdu;
    rc.dPdv = s.dPdv;
    rc.material = rec.material;
    rc.instance = rec.instance;
    rc.uvwProvider = &ZephraUtils::SurfaceUVWProvider::instance();
    // Transfer the ray differentials to the tangent plane of the hit.
    const Vector ng = s.ng;
    float dn = dot(d, ng);
    auto transfer = [&](const Vector& dD) {
        // dD·t offsets the neighbouring ray at the hit distance. Sliding that offset along d by
        // dot(dp,ng)/dn lands it on the tangent plane. Near-grazing rays (|dn| ≤ 1e-6) skip the
        // slide to avoid dividing by almost zero.
        Vector dp = dD * float(h.t);
        if (std::fabs(dn) > 1e-6f)
            dp = dp - d * (dot(dp, ng) / dn);
        return dp;
    };
    rc.dPdx = transfer(rc.dDdx);
    rc.dPdy = transfer(rc.dDdy);
}

} // namespace zosl::render
