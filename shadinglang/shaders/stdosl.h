// Standard declarations for Zephra OSL shaders.
// The compiler includes this file before every shader. Functions written here
// are expanded at each call; everything else is built into the compiler.

#ifndef ZEPHRA_STDOSL_H
#define ZEPHRA_STDOSL_H

// ---- constants ----
#define M_PI       3.1415926535897932
// These follow the C maths library names: M_PI_2 is π/2, M_PI_4 is π/4, M_2_PI is 2/π, M_2PI is
// 2π, M_4PI is 4π and M_2_SQRTPI is 2/√π.
#define M_PI_2     1.5707963267948966
#define M_PI_4     0.7853981633974483
#define M_2_PI     0.6366197723675813
#define M_2PI      6.2831853071795865
#define M_4PI      12.566370614359173
#define M_2_SQRTPI 1.1283791670955126
// These continue with e, ln 2, ln 10, log2(e), log10(e), √2 and 1/√2.
#define M_E        2.7182818284590452
#define M_LN2      0.6931471805599453
#define M_LN10     2.3025850929940457
#define M_LOG2E    1.4426950408889634
#define M_LOG10E   0.4342944819032518
#define M_SQRT2    1.4142135623730950
#define M_SQRT1_2  0.7071067811865475

// ---- angles ----
float  radians (float d)  { return d * (M_PI / 180.0); }
// The triple types scale each component by the same factor, so radians(vector(180, 90, 0)) is (π,
// π/2, 0).
vector radians (vector d) { return d * (M_PI / 180.0); }
point  radians (point d)  { return d * (M_PI / 180.0); }
color  radians (color d)  { return d * (M_PI / 180.0); }
normal radians (normal d) { return d * (M_PI / 180.0); }
// This uses the inverse factor: degrees(M_PI_2) is 90.
float  degrees (float r)  { return r * (180.0 / M_PI); }
vector degrees (vector r) { return r * (180.0 / M_PI); }
point  degrees (point r)  { return r * (180.0 / M_PI); }
color  degrees (color r)  { return r * (180.0 / M_PI); }
normal degrees (normal r) { return r * (180.0 / M_PI); }

// ---- ranges ----
int    clamp (int v, int lo, int hi)          { return max(min(v, hi), lo); }
// The min against hi comes before the max against lo, so when lo exceeds hi the result is lo. For
// example, clamp(1, 3, 0) takes min(1, 0) = 0, then max(0, 3) = 3.
float  clamp (float v, float lo, float hi)    { return max(min(v, hi), lo); }
// The triple versions clamp each component against the matching components of lo and hi.
color  clamp (color v, color lo, color hi)    { return max(min(v, hi), lo); }
point  clamp (point v, point lo, point hi)    { return max(min(v, hi), lo); }
vector clamp (vector v, vector lo, vector hi) { return max(min(v, hi), lo); }
normal clamp (normal v, normal lo, normal hi) { return max(min(v, hi), lo); }

// Floored modulo: the result takes the sign of the divisor.
int    mod (int a, int b)       { return a - b * (int)floor(a / b); }
// The floor makes the result follow the divisor's sign. For example, mod(-1, 3) is -1 - 3 *
// floor(-0.333) = -1 + 3 = 2, where fmod gives -1.
float  mod (float a, float b)   { return a - b * floor(a / b); }
color  mod (color a, color b)   { return a - b * floor(a / b); }
point  mod (point a, point b)   { return a - b * floor(a / b); }
vector mod (vector a, vector b) { return a - b * floor(a / b); }
normal mod (normal a, normal b) { return a - b * floor(a / b); }
// A float divisor applies to every component. For example, mod(color(5, -1, 2), 3) is (2, 2, 2).
color  mod (color a, float b)   { return a - b * floor(a / b); }
point  mod (point a, float b)   { return a - b * floor(a / b); }
vector mod (vector a, float b)  { return a - b * floor(a / b); }
normal mod (normal a, float b)  { return a - b * floor(a / b); }

// This changes the base from the natural log, so log(8, 2) is log(8) / log(2) = 3. The triple
// versions divide each component by the single log(base).
float  log (float x, float base)   { return log(x) / log(base); }
color  log (color x, float base)   { return log(x) / log(base); }
point  log (point x, float base)   { return log(x) / log(base); }
vector log (vector x, float base)  { return log(x) / log(base); }
normal log (normal x, float base)  { return log(x) / log(base); }

// This sums the squares and takes the root, so hypot(3, 4) is 5.
float hypot (float a, float b)          { return sqrt(a * a + b * b); }
float hypot (float a, float b, float c) { return sqrt(a * a + b * b + c * c); }

// ---- steps ----
color smoothstep (color e0, color e1, color x) {
    // Each component is stepped against its own pair of edges, so e0 and e1 may differ per
    // channel.
    return color(smoothstep(e0[0], e1[0], x[0]), smoothstep(e0[1], e1[1], x[1]), smoothstep(e0[2], e1[2], x[2]));
}
vector smoothstep (vector e0, vector e1, vector x) {
    return vector(smoothstep(e0[0], e1[0], x[0]), smoothstep(e0[1], e1[1], x[1]), smoothstep(e0[2], e1[2], x[2]));
}
point smoothstep (point e0, point e1, point x) {
    return point(smoothstep(e0[0], e1[0], x[0]), smoothstep(e0[1], e1[1], x[1]), smoothstep(e0[2], e1[2], x[2]));
}
normal smoothstep (normal e0, normal e1, normal x) {
    return normal(smoothstep(e0[0], e1[0], x[0]), smoothstep(e0[1], e1[1], x[1]), smoothstep(e0[2], e1[2], x[2]));
}

// This ramps linearly from 0 at e0 to 1 at e1 and clamps outside that range. For example, with e0
// = 0, e1 = 4 and x = 1 it gives 0.25.
float linearstep (float e0, float e1, float x) {
    float r;
    if (e0 != e1) {
        float xc = clamp(x, e0, e1);
        r = (xc - e0) / (e1 - e0);
    } else {
        // Equal edges would make the division by zero, so the ramp becomes a hard step: 0 below e0
        // and 1 from e0 up.
        r = step(e0, x);
    }
    return r;
}
// Each component is ramped between its own pair of edges.
color linearstep (color e0, color e1, color x) {
    return color(linearstep(e0[0], e1[0], x[0]), linearstep(e0[1], e1[1], x[1]), linearstep(e0[2], e1[2], x[2]));
}
vector linearstep (vector e0, vector e1, vector x) {
    return vector(linearstep(e0[0], e1[0], x[0]), linearstep(e0[1], e1[1], x[1]), linearstep(e0[2], e1[2], x[2]));
}

// A linear ramp whose corners are rounded over a band of half-width eps.
float smooth_linearstep (float e0, float e1, float x_, float eps_) {
    float r;
    if (e0 != e1) {
        // This quadratic rises from 0 at t = 0 to w / 2 at t = w with slope t / w. At t = w its
        // slope reaches 1, so it joins the straight part without a kink.
        float ramp (float t, float w) { return 0.5 / w * t * t; }
        float inv = 1.0 / (e1 - e0);
        // x and eps are moved into ramp units, where e0 maps to 0 and e1 to 1, so eps_ is given in
        // the units of x_.
        float x = (x_ - e0) * inv;
        float eps = eps_ * inv;
        // There are five bands: flat 0 below -eps, the line itself from eps to 1 - eps, flat 1
        // above 1 + eps, and a rounded corner within eps of each end. With eps = 0.1, x = 0 gives
        // ramp(0.1, 0.2) = 0.025, and x = 0.1 gives 0.1, meeting the line.
        if (x <= -eps)
            r = 0;
        else if (x >= eps && x <= 1.0 - eps)
            r = x;
        else if (x >= 1.0 + eps)
            r = 1;
        else if (x < eps)
            r = ramp(x + eps, 2.0 * eps);
        else
            r = 1.0 - ramp(1.0 + eps - x, 2.0 * eps);
    } else {
        // Equal edges give a hard step on x_, as linearstep does.
        r = step(e0, x_);
    }
    return r;
}
// Each component has its own edges and its own corner width.
color smooth_linearstep (color e0, color e1, color x, color eps) {
    return color(smooth_linearstep(e0[0], e1[0], x[0], eps[0]), smooth_linearstep(e0[1], e1[1], x[1], eps[1]),
                 smooth_linearstep(e0[2], e1[2], x[2], eps[2]));
}
vector smooth_linearstep (vector e0, vector e1, vector x, vector eps) {
    return vector(smooth_linearstep(e0[0], e1[0], x[0], eps[0]), smooth_linearstep(e0[1], e1[1], x[1], eps[1]),
                  smooth_linearstep(e0[2], e1[2], x[2], eps[2]));
}

// Antialiased step: a ramp as wide as the combined filter widths.
float aastep (float edge, float s, float dedge, float ds) {
    // The ramp's width is the sum of both filter widths, centred on the edge. For example, edge
    // 0.5 with w = 0.2 ramps from 0.4 to 0.6, so s = 0.5 gives 0.5.
    float w = fabs(dedge) + fabs(ds);
    float hw = 0.5 * w;
    float lo = edge - hw;
    // A zero width never reaches the division: s at or below edge returns 0, and anything above it
    // returns 1.
    return (s <= lo) ? 0.0 : ((s >= (edge + hw)) ? 1.0 : (s - lo) / w);
}
// The edge's own filter width stands in for dedge; an edge that does not vary across the surface
// contributes nothing.
float aastep (float edge, float s, float ds) { return aastep(edge, s, filterwidth(edge), ds); }
float aastep (float edge, float s) { return aastep(edge, s, filterwidth(edge), filterwidth(s)); }

// ---- geometry ----
float distance (point a, point b, point q) {
    // This measures the distance from q to the segment between a and b, not to the infinite line
    // through them.
    vector d = b - a;
    float dd = dot(d, d);
    // A zero-length segment is treated as the single point a.
    if (dd == 0.0)
        return distance(q, a);
    // t is q projected onto the segment, 0 at a and 1 at b; clamping it keeps the nearest point on
    // the segment. For example, with a = (0,0,0), b = (2,0,0) and q = (3,1,0), t = 1.5 clamps to
    // 1, giving the distance to b, √2.
    float t = dot(q - a, d) / dd;
    return distance(q, a + clamp(t, 0.0, 1.0) * d);
}

vector reflect (vector I, vector N) { return I - 2 * dot(N, I) * N; }

// A negative k means no refracted direction exists (total internal reflection), and the zero
// vector is returned.
vector refract (vector I, vector N, float eta) {
    float c = dot(I, N);
    float k = 1 - eta * eta * (1 - c * c);
    return (k < 0) ? vector(0, 0, 0) : (eta * I - N * (eta * c + sqrt(k)));
}

normal faceforward (normal N, vector I, normal Nref) { return (dot(I, Nref) > 0) ? -N : N; }
// The geometric normal Ng serves as the reference.
normal faceforward (normal N, vector I) { return faceforward(N, I, Ng); }

// Dielectric Fresnel terms for unpolarised light.
void fresnel (vector I, normal N, float eta, output float Kr, output float Kt, output vector R, output vector T) {
    float sq (float x) { return x * x; }
    // The cosine is made positive so the same formula serves rays arriving from either side of N.
    float c = dot(I, N);
    if (c < 0)
        c = -c;
    R = reflect(I, N);
    // This is g squared; a negative value means no transmitted direction, which the else branch
    // treats as total reflection.
    float g = 1.0 / sq(eta) - 1.0 + c * c;
    if (g >= 0.0) {
        g = sqrt(g);
        float gm = g - c;
        // F is built in three steps: the ratio here, then (1 + F²) / 2, then scaled by ((g - c) /
        // (g + c))².
        float F = (c * (g + c) - 1.0) / (c * gm + 1.0);
        F = 0.5 * (1.0 + sq(F));
        F *= sq(gm / (g + c));
        Kr = F;
        Kt = (1.0 - Kr) * eta * eta;
        T = refract(I, N, eta);
    } else {
        // All light is reflected, so there is no transmission and T is the zero vector.
        Kr = 1.0;
        Kt = 0.0;
        T = vector(0, 0, 0);
    }
}
void fresnel (vector I, normal N, float eta, output float Kr, output float Kt) {
    // R and T are computed and then dropped.
    vector R, T;
    fresnel(I, N, eta, Kr, Kt, R, T);
}

// Rotation of p by angle (radians) about the axis through a and b.
point rotate (point p, float angle, point a, point b) {
    // The axis runs from a to b. The matrix is the rotation by angle about that unit axis, with no
    // translation, so p is taken relative to a and moved back afterwards.
    vector axis = normalize(b - a);
    float sinang, cosang;
    sincos(angle, sinang, cosang);
    float cosang1 = 1.0 - cosang;
    float x = axis[0], y = axis[1], z = axis[2];
    matrix M = matrix(x * x + (1.0 - x * x) * cosang,
                      x * y * cosang1 + z * sinang,
                      x * z * cosang1 - y * sinang,
                      0.0,
                      x * y * cosang1 - z * sinang,
                      y * y + (1.0 - y * y) * cosang,
                      y * z * cosang1 + x * sinang,
                      0.0,
                      x * z * cosang1 + y * sinang,
                      y * z * cosang1 - x * sinang,
                      z * z + (1.0 - z * z) * cosang,
                      0.0,
                      0.0, 0.0, 0.0, 1.0);
    return transform(M, p - a) + a;
}
// The axis passes through the origin, so axis is passed in as the second point.
point rotate (point p, float angle, vector axis) { return rotate(p, angle, point(0, 0, 0), axis); }

// This is the length of the cross product of p's screen-space derivatives, which is the area p
// sweeps between neighbouring shading points. It is 0 when p does not vary.
float area (point p) { return length(cross(Dx(p), Dy(p))); }

// ---- spaces ----
point  transform (string to, point p)  { return transform("common", to, p); }
// Like the point form, this converts from "common" space.
vector transform (string to, vector p) { return transform("common", to, p); }
normal transform (string to, normal p) { return transform("common", to, p); }
// Colours convert from "rgb".
color  transformc (string to, color c) { return transformc("rgb", to, c); }

// ---- strings ----
string substr (string s, int start) { return substr(s, start, strlen(s)); }
// Longer concatenations join two strings at a time, from left to right.
string concat (string a, string b, string c) { return concat(concat(a, b), c); }
string concat (string a, string b, string c, string d) { return concat(concat(concat(a, b), c), d); }
string concat (string a, string b, string c, string d, string e) { return concat(concat(concat(concat(a, b), c), d), e); }
string concat (string a, string b, string c, string d, string e, string f) {
    return concat(concat(concat(concat(concat(a, b), c), d), e), f);
}

// ---- ray types ----
int iscameraray () { return raytype("camera"); }
// This one and its neighbours are each nonzero only when the ray being shaded is of the named
// type.
int isdiffuseray () { return raytype("diffuse"); }
int isglossyray () { return raytype("glossy"); }
int isshadowray () { return raytype("shadow"); }

// ---- closures ----
closure color diffuse (normal N);
// Closures declared without a body are built in; the few that have a body call a fuller overload.
closure color oren_nayar (normal N, float sigma);
closure color orennayar (normal N, float sigma);
closure color phong (normal N, float exponent);
closure color ward (normal N, vector T, float ax, float ay);
closure color microfacet (string distribution, normal N, vector U, float xalpha, float yalpha, float eta, int refr);
// This is the isotropic form: a zero tangent U, with alpha used for both roughnesses.
closure color microfacet (string distribution, normal N, float alpha, float eta, int refr) {
    return microfacet(distribution, N, vector(0), alpha, alpha, eta, refr);
}
closure color reflection (normal N, float eta);
// The one-argument form passes an eta of 0.0.
closure color reflection (normal N) { return reflection(N, 0.0); }
closure color refraction (normal N, float eta);
closure color translucent (normal N);
closure color transparent ();
closure color emission ();
closure color background ();
closure color holdout ();
closure color debug (string tag);
closure color subsurface (float eta, float g, color mfp, color albedo);
closure color isotropic ();
closure color henyey_greenstein (float g);
closure color absorption ();

// Physically based surface, volume and emission closures. Optional controls
// (a "label", thin-film "thinfilm_thickness" and "thinfilm_ior", ...) follow
// the positional arguments as name/value pairs.
closure color oren_nayar_diffuse_bsdf (normal N, color albedo, float roughness);
closure color oren_nayar_diffuse_bsdf (normal N, color albedo, float roughness, int energy_compensation);
closure color burley_diffuse_bsdf (normal N, color albedo, float roughness);
closure color dielectric_bsdf (normal N, vector U, color reflection_tint, color transmission_tint,
                               float roughness_x, float roughness_y, float ior, string distribution);
closure color conductor_bsdf (normal N, vector U, float roughness_x, float roughness_y, color ior, color extinction,
                              string distribution);
closure color generalized_schlick_bsdf (normal N, vector U, color reflection_tint, color transmission_tint,
                                        float roughness_x, float roughness_y, color f0, color f90, float exponent,
                                        string distribution);
closure color translucent_bsdf (normal N, color albedo);
closure color transparent_bsdf ();
closure color subsurface_bssrdf (normal N, color albedo, float transmission_depth, color transmission_color,
                                 float anisotropy);
closure color sheen_bsdf (normal N, color albedo, float roughness);
closure color anisotropic_vdf (color albedo, color extinction, float anisotropy);
closure color medium_vdf (color albedo, float transmission_depth, color transmission_color, float anisotropy,
                          float ior, int priority);
closure color uniform_edf (color emittance);
// `top` over `base`: what the top layer does not reflect reaches the base.
closure color layer (closure color top, closure color base);

// Complex index of refraction of a metal from its colour at normal incidence
// (reflectivity) and the tint of its edges: the artist-friendly metallic
// Fresnel parameterisation (Gulbrandsen 2014), channel by channel.
void artistic_ior (color reflectivity, color edge_tint, output color ior, output color extinction) {
    // Reflectivity is capped at 0.99 so that 1 - r and 1 - √r below can never reach zero.
    color r = clamp(reflectivity, color(0), color(0.99));
    color root = sqrt(r);
    color n_min = (1 - r) / (1 + r);
    color n_max = (1 + root) / (1 - root);
    // An edge_tint of 0 picks n_max and 1 picks n_min, channel by channel.
    ior = mix(n_max, n_min, edge_tint);
    color above = ior + 1, below = ior - 1;
    // k² is ((n + 1)² r - (n - 1)²) / (1 - r). For example, r = 0.25 with edge_tint 0 gives ior =
    // n_max = 1.5 / 0.5 = 3, so k² = (16 × 0.25 - 4) / 0.75 = 0.
    color k2 = (above * above * r - below * below) / (1 - r);
    // A negative k² is cut to 0 before the square root.
    extinction = sqrt(max(k2, color(0)));
}

// The renderer's own shading models.
closure color zephra_blinn (normal N, float glossiness, float anisotropy, float rotation);
closure color zephra_cooktorrance (normal N, float glossiness);
closure color zephra_light (int first, int second);
closure color microfacet_ggx (normal N, float roughness, float eta);
closure color zephra_hair (normal N, color overall_color, color transmission_color, color primary_specular,
                           float primary_glossiness, float secondary_glossiness, color diffuse_color,
                           float transmission_glossiness_length, float transmission_glossiness_width);
closure color zephra_subsurface (float single_scatter, float phase, color subsurface_color, color scatter_color);

#endif
