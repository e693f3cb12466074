#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform.h"
#include "galvorn/surface.h"
#include "support/enum_names.h"
#include "surface/fill/fill_surface_cx2.h"

// Holes such as a designer draws, filled through the public headers and measured from the geometry
// alone: the sides against the fill's borders both ways, the fill's normal against the support's
// along sides asked tangency, the gap and the crease between neighbouring patches along their
// inner curves, and the patches' normals against the hole's mean normal on a dense grid (33 even
// steps and two to degree + 1 steps in every knot span, up to 200 a direction), from one sample to
// the next, and against their values an eighth of the patch before and after (a pleat). Every
// curve and surface is evaluated here from its own poles, knots and weights (the supports in closed
// form), never by the fill's own figures; the platform's points of the sides and supports are
// checked against them.
//
// The family is fixed by its seed, each hole drawing from its own generator: convex polygons of 3
// to 12 sides, regular or not, straight or bowed either way, on a plane, a bicubic bump, a
// cylinder, a sphere and a torus, at sizes 1e-3, 1 and 1e3, at the origin or 1e4 and 1e5 sizes
// away, either way round. Sides in tangency are p-lines, p-circles or p-NURBS of 1 to 64 arcs;
// sides in position are natural cubics through up to 100 points or NURBS of 1 to 64 arcs. The
// NURBS sides run at an uneven speed (a warp of their parameter), on knots uneven by themselves
// (arcs up to about 11 times apart, on ranges such as [-500, -497]), of degree 3 or 5, a third of
// them rational with weights from 0.5 to 2 that change the curve, each reversed on its own; a
// fifth of the holes have quadratic sides of several arcs, C1 at their knots.
//
// At the newest level 345 of the 346 holes fill (some 85 processor-seconds in release), and no
// filled hole misses a measure. By support, sides in position and in tangency: plane 34 of 34 and
// 37 of 37, bump 35/35 and 35/35, cylinder 35/35 and 33/34, sphere 34/34 and 34/34, torus 34/34 and
// 34/34. Refused "Fold": hole 438 on the cylinder beside quadratic sides of many arcs, in tangency.
// Hole 704 on the torus, eleven sides in position 1000 across, fills from the level that makes a
// run that still folds beside sides in position again with the half strips' vectors at the hole's
// corners brought to the lengths their neighbours ask, by the run made again within it over the
// crowded poles, whose strips are read anew at an even speed and not scaled. Hole 552 on
// the sphere, twelve sides in position, fills from the level that reads its sides of uneven speed
// at an even one. Holes 726, 780 and 792, three, ten and twelve sides a thousandth across on the
// torus in tangency, were refused "Inner G1" (11.1 and 0.954 degrees) and "G1" (0.582) before the
// level that makes such a run again on support combs fitted closer. Hole 174 fills from the level
// at which a four-sided patch that folds is made again with its free cross rows brought to the
// lengths its corners ask. Hole 690 fills from the level that makes a run that folds again with the
// twists at the hole's corners read over the reach of their pulls. Before the fill pulled with the
// corners only the narrow end arcs of the sides read C2 at their knots, and made its run again only
// after a fold beside such a side, hole 552, which filled with a dent before the fold measure found
// dents, was made again after its fold beside other sides and refused "Inner G1" at 1.17 degrees.
// Before a fill that folds beside sides read C2 at their knots was made again over their crowded
// poles, 326 filled: holes 352 and 392 on the cylinder folded. Before a side's fit that ran back
// along the side was made again, 323 filled: holes 138 on the plane (beside a p-NURBS side of
// degree 5, 47 arcs on uneven knots, rational and warped, whose fit ran back near a corner), 202 on
// the bump and 532 on the sphere folded. Before quadratic sides were read C2 at their knots 292
// filled, and 35 holes with such a side were refused "C2".

namespace galvorn {
namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Small vectors ----

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Unit(V3 a) {
  const double n = Norm(a);
  return n > 0 ? (1 / n) * a : a;
}
// The angle between two directions in degrees, from 0 to 180.
double OrientedDegrees(V3 a, V3 b) { return std::atan2(Norm(Cross(a, b)), Dot(a, b)) * 180 / kPi; }
V3 FromPoint(const QelMathPoint& p) { return {p[0], p[1], p[2]}; }
QelMathPoint ToPoint(V3 a) { return QelMathPoint(a.x, a.y, a.z); }
double AcuteAngleDegrees(V3 a, V3 b) {
  const double c = std::fabs(Dot(Unit(a), Unit(b)));
  const double s = Norm(Cross(Unit(a), Unit(b)));
  return std::atan2(s, c) * 180 / kPi;
}

// ---- A reproducible generator (splitmix64), independent of the standard library's ----

struct Random {
  std::uint64_t state;
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double Uniform(double a, double b) { return a + (b - a) * (double(Next() >> 11) * 0x1.0p-53); }
  int Int(int a, int b) { return a + int(Next() % std::uint64_t(b - a + 1)); }
  bool Chance(double p) { return Uniform(0, 1) < p; }
};

// ---- B-splines, evaluated here from their data ----

constexpr int kMaxDegree = 12;

int FindSpan(const std::vector<double>& flat, int degree, int count, double t) {
  if (t >= flat[count]) return count - 1;
  if (t <= flat[degree]) return degree;
  const auto it = std::upper_bound(flat.begin() + degree, flat.begin() + count + 1, t);
  return int(it - flat.begin()) - 1;
}

// The degree + 1 basis functions that do not vanish on the span, and their first derivatives.
void Basis(const std::vector<double>& U, int p, int span, double t, double* N, double* dN) {
  double left[kMaxDegree + 2], right[kMaxDegree + 2], lower[kMaxDegree + 2];
  auto triangle = [&](int degree, double* out) {
    out[0] = 1;
    for (int j = 1; j <= degree; ++j) {
      left[j] = t - U[span + 1 - j];
      right[j] = U[span + j] - t;
      double saved = 0;
      for (int r = 0; r < j; ++r) {
        const double temp = out[r] / (right[r + 1] + left[j - r]);
        out[r] = saved + right[r + 1] * temp;
        saved = left[j - r] * temp;
      }
      out[j] = saved;
    }
  };
  triangle(p, N);
  if (!dN) return;
  triangle(p - 1, lower);
  for (int k = 0; k <= p; ++k) {
    const int i = span - p + k;
    double value = 0;
    if (k >= 1) {
      const double d = U[i + p] - U[i];
      if (d > 0) value += lower[k - 1] / d;
    }
    if (k <= p - 1) {
      const double d = U[i + p + 1] - U[i + 1];
      if (d > 0) value -= lower[k] / d;
    }
    dN[k] = p * value;
  }
}

/// A NURBS curve (z = 0 for the (u, v) of a p-curve); empty weights for a polynomial one.
struct Spline {
  int degree = 3;
  std::vector<double> flat;
  std::vector<V3> poles;
  std::vector<double> weights;

  double First() const { return flat.front(); }
  double Last() const { return flat.back(); }
  int Arcs() const {
    int arcs = 0;
    for (std::size_t i = 1; i < flat.size(); ++i) arcs += flat[i] > flat[i - 1];
    return arcs;
  }
  V3 Eval(double t, V3* derivative = nullptr) const {
    const int count = int(poles.size());
    const int span = FindSpan(flat, degree, count, t);
    double N[kMaxDegree + 1], dN[kMaxDegree + 1];
    Basis(flat, degree, span, t, N, derivative ? dN : nullptr);
    V3 h, dh;
    double w = 0, dw = 0;
    for (int k = 0; k <= degree; ++k) {
      const int i = span - degree + k;
      const double wi = weights.empty() ? 1 : weights[i];
      h = h + (N[k] * wi) * poles[i];
      w += N[k] * wi;
      if (derivative) {
        dh = dh + (dN[k] * wi) * poles[i];
        dw += dN[k] * wi;
      }
    }
    const V3 point = (1 / w) * h;
    if (derivative) *derivative = (1 / w) * (dh - dw * point);
    return point;
  }
};

/// The basis functions of a spline that do not vanish at one parameter, and their derivatives.
struct BasisAt {
  int span = 0;
  double N[kMaxDegree + 1], dN[kMaxDegree + 1];
  BasisAt(const std::vector<double>& flat, int degree, int count, double t)
      : span(FindSpan(flat, degree, count, t)) {
    Basis(flat, degree, span, t, N, dN);
  }
};

/// A NURBS surface; poles row by row, the row along u.
struct SplineSurface {
  int degreeU = 3, degreeV = 3;
  std::vector<double> flatU, flatV;
  int countU = 0, countV = 0;
  std::vector<V3> poles;
  std::vector<double> weights;

  V3 Eval(double u, double v, V3* su = nullptr, V3* sv = nullptr) const {
    const int spanU = FindSpan(flatU, degreeU, countU, u);
    const int spanV = FindSpan(flatV, degreeV, countV, v);
    double Nu[kMaxDegree + 1], dNu[kMaxDegree + 1], Nv[kMaxDegree + 1], dNv[kMaxDegree + 1];
    const bool derivatives = su || sv;
    Basis(flatU, degreeU, spanU, u, Nu, derivatives ? dNu : nullptr);
    Basis(flatV, degreeV, spanV, v, Nv, derivatives ? dNv : nullptr);
    V3 h, hu, hv;
    double w = 0, wu = 0, wv = 0;
    for (int a = 0; a <= degreeU; ++a) {
      const int i = spanU - degreeU + a;
      for (int b = 0; b <= degreeV; ++b) {
        const int j = spanV - degreeV + b;
        const double wij = weights.empty() ? 1 : weights[std::size_t(i) * countV + j];
        const V3 q = wij * poles[std::size_t(i) * countV + j];
        h = h + (Nu[a] * Nv[b]) * q;
        w += Nu[a] * Nv[b] * wij;
        if (!derivatives) continue;
        hu = hu + (dNu[a] * Nv[b]) * q;
        hv = hv + (Nu[a] * dNv[b]) * q;
        wu += dNu[a] * Nv[b] * wij;
        wv += Nu[a] * dNv[b] * wij;
      }
    }
    const V3 point = (1 / w) * h;
    if (su) *su = (1 / w) * (hu - wu * point);
    if (sv) *sv = (1 / w) * (hv - wv * point);
    return point;
  }

  /// The unit normals Su x Sv on the grid gridU x gridV, row by row along v; the basis functions
  /// are evaluated once for each u and each v.
  std::vector<V3> GridNormals(const std::vector<double>& gridU,
                              const std::vector<double>& gridV) const {
    std::vector<BasisAt> alongU, alongV;
    for (double u : gridU) alongU.emplace_back(flatU, degreeU, countU, u);
    for (double v : gridV) alongV.emplace_back(flatV, degreeV, countV, v);
    std::vector<V3> normals;
    normals.reserve(gridU.size() * gridV.size());
    for (const BasisAt& bu : alongU) {
      for (const BasisAt& bv : alongV) {
        V3 h, hu, hv;
        double w = 0, wu = 0, wv = 0;
        for (int a = 0; a <= degreeU; ++a) {
          const int i = bu.span - degreeU + a;
          for (int b = 0; b <= degreeV; ++b) {
            const int j = bv.span - degreeV + b;
            const double wij = weights.empty() ? 1 : weights[std::size_t(i) * countV + j];
            const V3 q = wij * poles[std::size_t(i) * countV + j];
            h = h + (bu.N[a] * bv.N[b]) * q;
            hu = hu + (bu.dN[a] * bv.N[b]) * q;
            hv = hv + (bu.N[a] * bv.dN[b]) * q;
            w += bu.N[a] * bv.N[b] * wij;
            wu += bu.dN[a] * bv.N[b] * wij;
            wv += bu.N[a] * bv.dN[b] * wij;
          }
        }
        const V3 point = (1 / w) * h;
        normals.push_back(Unit(Cross((1 / w) * (hu - wu * point), (1 / w) * (hv - wv * point))));
      }
    }
    return normals;
  }
};

std::vector<double> FlatKnots(const QelKnotVector& knots) {
  std::vector<double> flat;
  for (int i = 0; i < knots.GetNumberOfKnots(); ++i) {
    for (int m = 0; m < knots.GetMultiplicities()[i]; ++m) flat.push_back(knots.GetKnots()[i]);
  }
  return flat;
}

// ---- Supports, in closed form ----

enum class SupportKind { kPlane, kBump, kCylinder, kSphere, kTorus, kSaddle };
constexpr auto kSupportNames =
    test::NamesOf<SupportKind>("plane", "bump", "cylinder", "sphere", "torus", "saddle");
static_assert(kSupportNames.Covers(SupportKind::kSaddle));

struct Support {
  SupportKind kind = SupportKind::kPlane;
  V3 origin, U, V, W;  // an orthonormal frame
  double R = 1, r = 1;
  SplineSurface bump;  // in the frame's coordinates
  const QelSurface* surface = nullptr;
  // The hole's design plane maps to (u, v) = centre + scale (x, y).
  double centreU = 0, centreV = 0, scale = 1;

  V3 E(double angle) const { return std::cos(angle) * U + std::sin(angle) * V; }
  V3 Point(double u, double v, V3* normal = nullptr) const {
    switch (kind) {
      case SupportKind::kPlane:
        if (normal) *normal = W;
        return origin + u * U + v * V;
      case SupportKind::kBump:
      case SupportKind::kSaddle: {
        V3 su, sv;
        const V3 local = bump.Eval(u, v, &su, &sv);
        if (normal)
          *normal = Unit(Cross(su.x * U + su.y * V + su.z * W, sv.x * U + sv.y * V + sv.z * W));
        return origin + local.x * U + local.y * V + local.z * W;
      }
      case SupportKind::kCylinder:
        if (normal) *normal = E(u / R);
        return origin + R * E(u / R) + v * W;
      case SupportKind::kSphere: {
        const V3 radial = std::cos(v / R) * E(u / R) + std::sin(v / R) * W;
        if (normal) *normal = radial;
        return origin + R * radial;
      }
      case SupportKind::kTorus: {
        const V3 tube = std::cos(v / r) * E(u / R) + std::sin(v / r) * W;
        if (normal) *normal = tube;
        return origin + R * E(u / R) + r * tube;
      }
    }
    return origin;
  }
  std::array<double, 2> Map(double x, double y) const {
    return {centreU + scale * x, centreV + scale * y};
  }
};

V3 RandomUnit(Random& random) {
  for (;;) {
    const V3 a{random.Uniform(-1, 1), random.Uniform(-1, 1), random.Uniform(-1, 1)};
    const double n = Norm(a);
    if (n > 0.2 && n < 1) return (1 / n) * a;
  }
}

void RandomFrame(Random& random, V3& U, V3& V, V3& W) {
  U = RandomUnit(random);
  V3 other = RandomUnit(random);
  V = Unit(other - Dot(other, U) * U);
  W = Cross(U, V);
}

QelMathAxis Axis(const Support& s) {
  return QelMathAxis(ToPoint(s.origin), QelMathVector(s.U.x, s.U.y, s.U.z),
                     QelMathVector(s.V.x, s.V.y, s.V.z), QelMathVector(s.W.x, s.W.y, s.W.z));
}

Support MakeSupport(SupportKind kind, double size, V3 offset, Random& random,
                    const QelGeoFactory& factory) {
  Support s;
  s.kind = kind;
  RandomFrame(random, s.U, s.V, s.W);
  s.origin = offset + V3{random.Uniform(-1, 1) * size, random.Uniform(-1, 1) * size, 0};
  switch (kind) {
    case SupportKind::kPlane: {
      s.scale = size;
      s.centreU = random.Uniform(-2, 2) * size;
      s.centreV = random.Uniform(-2, 2) * size;
      s.surface =
          factory.CreatePlane(QelMathPlane(ToPoint(s.origin), QelMathVector(s.U.x, s.U.y, s.U.z),
                                           QelMathVector(s.V.x, s.V.y, s.V.z)));
      break;
    }
    case SupportKind::kBump:
    case SupportKind::kSaddle: {
      // Six by six poles of degree 3 on uneven knots over [0, 4 size] squared, raised in the
      // middle by up to 0.6 size; or, for the saddle, their height the product of their distances
      // from the middle along x and y, up to some 0.4 size at the corners.
      const double L = 4 * size;
      SplineSurface& b = s.bump;
      b.flatU = {0, 0, 0, 0, 0.31 * L, 0.58 * L, L, L, L, L};
      b.flatV = {0, 0, 0, 0, 0.44 * L, 0.69 * L, L, L, L, L};
      b.countU = b.countV = 6;
      const double height = random.Uniform(0.3, 0.6) * size;
      const double peakX = random.Uniform(0.4, 0.6) * L, peakY = random.Uniform(0.4, 0.6) * L;
      QelMathGridOfPoints grid(6, 6);
      for (int i = 0; i < 6; ++i) {
        const double x = (b.flatU[i + 1] + b.flatU[i + 2] + b.flatU[i + 3]) / 3;
        for (int j = 0; j < 6; ++j) {
          const double y = (b.flatV[j + 1] + b.flatV[j + 2] + b.flatV[j + 3]) / 3;
          const double d2 =
              ((x - peakX) * (x - peakX) + (y - peakY) * (y - peakY)) / (L * L * 0.09);
          const double z = kind == SupportKind::kSaddle
                               ? 2.5 * height * (x - peakX) * (y - peakY) / (L * L)
                               : height * std::exp(-d2) + 0.05 * size * std::sin(3 * x / L);
          const V3 local{x, y, z};
          b.poles.push_back(local);
          grid.SetPoint(ToPoint(s.origin + local.x * s.U + local.y * s.V + local.z * s.W), i, j);
        }
      }
      const QelKnotVector ku = QelKnotVector::CreateFromFlatKnots(3, b.flatU);
      const QelKnotVector kv = QelKnotVector::CreateFromFlatKnots(3, b.flatV);
      s.surface = factory.CreateNurbsSurface(ku, kv, false, grid);
      s.scale = 1.4 * size;
      s.centreU = 0.5 * L + random.Uniform(-0.1, 0.1) * size;
      s.centreV = 0.5 * L + random.Uniform(-0.1, 0.1) * size;
      break;
    }
    case SupportKind::kCylinder: {
      s.R = random.Uniform(1, 2) * size;
      const double angle = random.Uniform(-1, 1);
      s.surface =
          factory.CreateCylinder(Axis(s), s.R, -2 * size, 2 * size, angle - 1.6, angle + 1.6);
      s.scale = 0.9 * size;
      s.centreU = s.R * angle;
      s.centreV = random.Uniform(-0.2, 0.2) * size;
      break;
    }
    case SupportKind::kSphere: {
      s.R = random.Uniform(1.2, 2) * size;
      const double longitude = random.Uniform(-1, 1), latitude = random.Uniform(-0.5, 0.5);
      s.surface =
          factory.CreateSphere(Axis(s), s.R, longitude - 1.2, longitude + 1.2,
                               std::max(-1.5, latitude - 1.0), std::min(1.5, latitude + 1.0));
      s.scale = 0.6 * size;
      s.centreU = s.R * longitude;
      s.centreV = s.R * latitude;
      break;
    }
    case SupportKind::kTorus: {
      s.R = 3 * size;
      s.r = 1.2 * size;
      const double major = random.Uniform(-1, 1);
      s.surface = factory.CreateTorus(Axis(s), s.R, major - 1, major + 1, s.r, -1.4, 1.4);
      s.scale = 0.9 * size;
      s.centreU = s.R * major;
      s.centreV = random.Uniform(-0.1, 0.1) * s.r;
      break;
    }
  }
  return s;
}

// ---- Holes ----

/// A side in the design plane: a chord, or a circular arc of signed sagitta (outwards > 0).
struct DesignSide {
  std::array<double, 2> a, b;
  double sagitta = 0;
  std::array<double, 2> At(double s) const {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    if (sagitta == 0) return {a[0] + s * dx, a[1] + s * dy};
    // The circle through a, b and the middle point m, which stands `sagitta` off the chord on the
    // right of a -> b (the outside of a counter-clockwise loop).
    const double L = std::hypot(dx, dy);
    const double nx = dy / L, ny = -dx / L;
    const double h = sagitta;
    const double radius = (L * L / 4 + h * h) / (2 * std::fabs(h));
    const double mx = 0.5 * (a[0] + b[0]), my = 0.5 * (a[1] + b[1]);
    const double shift = h > 0 ? h - radius : h + radius;
    const double cx = mx + shift * nx, cy = my + shift * ny;
    const double a0 = std::atan2(a[1] - cy, a[0] - cx);
    double toMiddle = std::atan2(my + h * ny - cy, mx + h * nx - cx) - a0;
    while (toMiddle > kPi) toMiddle -= 2 * kPi;
    while (toMiddle < -kPi) toMiddle += 2 * kPi;
    if (s == 0) return a;
    if (s == 1) return b;
    const double angle = a0 + 2 * s * toMiddle;
    return {cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
  }
};

enum class SideForm { kNurbs, kInterpolated, kPLine, kPCircle, kPNurbs };
constexpr auto kFormNames =
    test::NamesOf<SideForm>("nurbs", "interp", "pline", "pcircle", "pnurbs");
static_assert(kFormNames.Covers(SideForm::kPNurbs));

/// A side as given to the fill, and its truth: the points it passes, as s runs over [0, 1].
struct Side {
  SideForm form = SideForm::kNurbs;
  bool reversed = false;  // runs against the loop
  bool rational = false;
  int arcs = 1;
  Spline spline;      // 3D, or (u, v) of a p-curve
  DesignSide design;  // for p-lines and p-circles, in the loop's direction
  const QelCurve* curve = nullptr;

  // The point at s in [0, 1] of the curve's own run, with (u, v) for a side on the support.
  V3 At(double s, const Support& support, std::array<double, 2>* uv = nullptr) const {
    if (form == SideForm::kPLine || form == SideForm::kPCircle) {
      const auto d = design.At(reversed ? 1 - s : s);
      const auto m = support.Map(d[0], d[1]);
      if (uv) *uv = m;
      return support.Point(m[0], m[1]);
    }
    const double t = spline.First() + s * (spline.Last() - spline.First());
    const V3 p = spline.Eval(t);
    if (form == SideForm::kPNurbs) {
      if (uv) *uv = {p.x, p.y};
      return support.Point(p.x, p.y);
    }
    return p;
  }
  bool OnSupport() const {
    return form == SideForm::kPLine || form == SideForm::kPCircle || form == SideForm::kPNurbs;
  }
};

struct Hole {
  int index = 0;
  SupportKind supportKind = SupportKind::kPlane;
  int n = 3;
  bool regular = true;
  bool bowed = false;
  bool tangency = false;  // p-curves asked tangency, else 3D curves in position
  bool clockwise = false;
  int firstSide = 0;                // of the loop's order, the side given to the fill first
  bool quadratic = false;           // some NURBS sides of degree 2
  bool anyDegree = false;           // NURBS sides of degree 2 to 7 alike, in place of the above
  int maxArcs = 64;                 // of a NURBS side
  double interpolatedShare = 0.25;  // of the sides in position drawn through points
  double size = 1, offset = 0;
  std::vector<std::array<double, 2>> corners;  // counter-clockwise in the design plane
  std::vector<double> sagittas;
};

double Turn(std::array<double, 2> a, std::array<double, 2> b) {
  return std::atan2(b[1], b[0]) - std::atan2(a[1], a[0]);
}

// A convex polygon of n corners about the origin, radius about 1, with no interior angle above
// 160 degrees and no side under a fifth of the longest; each side straight or bowed.
bool DrawPolygon(Hole& hole, Random& random) {
  const int n = hole.n;
  std::vector<double> angles(n), radii(n, 1.0);
  const double start = random.Uniform(0, 2 * kPi);
  for (int k = 0; k < n; ++k) angles[k] = start + 2 * kPi * k / n;
  if (!hole.regular) {
    for (int k = 0; k < n; ++k) {
      angles[k] += random.Uniform(-0.35, 0.35) * 2 * kPi / n;
      radii[k] = random.Uniform(0.65, 1.0);
    }
  }
  hole.corners.assign(n, {});
  for (int k = 0; k < n; ++k)
    hole.corners[k] = {radii[k] * std::cos(angles[k]), radii[k] * std::sin(angles[k])};
  hole.sagittas.assign(n, 0.0);
  double longest = 0, shortest = 1e300;
  for (int k = 0; k < n; ++k) {
    const auto a = hole.corners[k], b = hole.corners[(k + 1) % n];
    const double L = std::hypot(b[0] - a[0], b[1] - a[1]);
    longest = std::max(longest, L);
    shortest = std::min(shortest, L);
    if (hole.bowed)
      hole.sagittas[k] = L * random.Uniform(0.03, 0.12) * (random.Chance(0.75) ? 1 : -1);
  }
  if (shortest < longest / 5) return false;
  // Interior angles from the tangents of the sides at the corners, bows included.
  for (int k = 0; k < n; ++k) {
    const DesignSide in{hole.corners[(k + n - 1) % n], hole.corners[k],
                        hole.sagittas[(k + n - 1) % n]};
    const DesignSide out{hole.corners[k], hole.corners[(k + 1) % n], hole.sagittas[k]};
    const auto p = in.At(1 - 1e-6), q = in.At(1), r = out.At(1e-6);
    std::array<double, 2> tin{q[0] - p[0], q[1] - p[1]}, tout{r[0] - q[0], r[1] - q[1]};
    double turn = Turn(tin, tout);
    while (turn > kPi) turn -= 2 * kPi;
    while (turn < -kPi) turn += 2 * kPi;
    if (turn < 20 * kPi / 180 || turn > 170 * kPi / 180) return false;  // interior <= 160, >= 10
  }
  return true;
}

// Knots of `arcs` arcs of uneven lengths (up to some 10 times apart) on a range of its own.
std::vector<double> UnevenFlatKnots(int degree, int arcs, Random& random) {
  std::vector<double> steps(arcs);
  double total = 0;
  for (double& step : steps) total += step = std::exp(random.Uniform(-1.2, 1.2));
  double start = 0, length = 1;
  switch (random.Int(0, 2)) {
    case 0:
      break;
    case 1:
      length = random.Uniform(2, 50);
      break;
    case 2:
      start = random.Uniform(-500, 500);
      length = random.Uniform(0.5, 3);
      break;
  }
  std::vector<double> flat(degree + 1, start);
  double t = start;
  for (int i = 0; i + 1 < arcs; ++i) flat.push_back(t += length * steps[i] / total);
  flat.insert(flat.end(), degree + 1, start + length);
  return flat;
}

int RandomArcs(Random& random, int most) {
  return std::clamp(int(std::exp(random.Uniform(0, std::log(most + 0.99)))), 1, most);
}

struct Built {
  std::vector<Side> sides;
  Support support;
  std::vector<V3> loop;  // the boundary, sampled along the sides
  V3 meanNormal;
  double diameter = 0;
};

// The parameter warp of a side, s -> g(s), monotone with g(0) = 0 and g(1) = 1.
double Warp(double gamma, double s) { return s + gamma * std::sin(kPi * s); }

Side MakeSide(const Hole& hole, const Support& support, const QelGeoFactory& factory, int k,
              Random& holeRandom, const std::vector<V3>& corners3D) {
  // Each side draws from its own generator.
  Random random(holeRandom.Next());
  const int n = hole.n;
  Side side;
  side.design = DesignSide{hole.corners[k], hole.corners[(k + 1) % n], hole.sagittas[k]};
  side.reversed = random.Chance(0.3);
  if (hole.tangency) {
    const double pick = random.Uniform(0, 1);
    side.form =
        pick < 0.3 ? (hole.bowed ? SideForm::kPCircle : SideForm::kPLine) : SideForm::kPNurbs;
  } else {
    side.form = random.Chance(hole.interpolatedShare) ? SideForm::kInterpolated : SideForm::kNurbs;
  }
  double gamma = random.Uniform(-0.25, 0.25);
  const auto cornerA = support.Map(side.design.a[0], side.design.a[1]);
  const auto cornerB = support.Map(side.design.b[0], side.design.b[1]);
  const V3 A3 = corners3D[k], B3 = corners3D[(k + 1) % n];
  // The point of the side at s of its own run.
  auto uvAt = [&](double s) {
    const auto d = side.design.At(side.reversed ? 1 - s : s);
    return support.Map(d[0], d[1]);
  };
  switch (side.form) {
    case SideForm::kPLine: {
      const auto p = side.reversed ? cornerB : cornerA, q = side.reversed ? cornerA : cornerB;
      side.curve =
          factory.CreatePLine(QelSurParam(p[0], p[1]), QelSurParam(q[0], q[1]), support.surface);
      break;
    }
    case SideForm::kPCircle: {
      const auto p = side.reversed ? cornerB : cornerA, q = side.reversed ? cornerA : cornerB;
      const auto m = uvAt(0.5);
      side.curve = factory.CreatePCircle(QelSurParam(p[0], p[1]), QelSurParam(m[0], m[1]),
                                         QelSurParam(q[0], q[1]), support.surface);
      break;
    }
    case SideForm::kInterpolated: {
      const int m = random.Int(2, 100);
      side.arcs = m;  // replaced by the curve's own count below
      QelMathSetOfPointsND points(3);
      for (int i = 0; i < m; ++i) {
        V3 p;
        if (i == 0)
          p = side.reversed ? B3 : A3;
        else if (i == m - 1)
          p = side.reversed ? A3 : B3;
        else {
          const auto uv = uvAt(Warp(gamma, double(i) / (m - 1)));
          p = support.Point(uv[0], uv[1]);
        }
        const double xyz[3] = {p.x, p.y, p.z};
        points.AddPoint(xyz);
      }
      const QelNurbsCurve* curve = factory.CreateInterpolatingCurve(points);
      side.curve = curve;
      const QelKnotVector* knots = curve->GetKnotVector();
      side.spline.degree = knots->GetDegree();
      side.spline.flat = FlatKnots(*knots);
      for (int i = 1; i <= curve->GetNumberOfControlPoints(); ++i) {
        side.spline.poles.push_back(FromPoint(curve->GetOneControlPoint(i)));
        if (curve->IsRational()) side.spline.weights.push_back(curve->GetOneWeight(i));
      }
      side.arcs = side.spline.Arcs();
      return side;
    }
    case SideForm::kNurbs:
    case SideForm::kPNurbs: {
      // Quadratic sides, C1 only at their knots, come in holes of their own.
      const double pickDegree = random.Uniform(0, 1);
      const int degree = hole.anyDegree                       ? std::min(7, 2 + int(pickDegree * 6))
                         : hole.quadratic && pickDegree < 0.5 ? 2
                         : pickDegree > 0.9                   ? 5
                                                              : 3;
      side.arcs = RandomArcs(random, hole.maxArcs);
      side.rational = random.Chance(0.35);
      Spline& sp = side.spline;
      sp.degree = degree;
      sp.flat = UnevenFlatKnots(degree, side.arcs, random);
      const int count = side.arcs + degree;
      const double t0 = sp.First(), t1 = sp.Last();
      for (int j = 0; j < count; ++j) {
        double greville = 0;
        for (int i = 1; i <= degree; ++i) greville += sp.flat[j + i];
        greville = (greville / degree - t0) / (t1 - t0);
        V3 pole;
        if (j == 0 || j == count - 1) {
          const bool atA = (j == 0) != side.reversed;
          if (side.form == SideForm::kNurbs)
            pole = atA ? A3 : B3;
          else {
            const auto c = atA ? cornerA : cornerB;
            pole = {c[0], c[1], 0};
          }
        } else {
          const auto uv = uvAt(Warp(gamma, greville));
          pole = side.form == SideForm::kNurbs ? support.Point(uv[0], uv[1]) : V3{uv[0], uv[1], 0};
        }
        sp.poles.push_back(pole);
        if (side.rational)
          sp.weights.push_back(std::exp(random.Uniform(std::log(0.5), std::log(2.0))));
      }
      const QelKnotVector knots = QelKnotVector::CreateFromFlatKnots(degree, sp.flat);
      if (side.form == SideForm::kNurbs) {
        std::vector<QelMathPoint> poles;
        for (const V3& p : sp.poles) poles.push_back(ToPoint(p));
        side.curve =
            factory.CreateNurbsCurve(knots, side.rational, std::span<const QelMathPoint>(poles),
                                     side.rational ? sp.weights.data() : nullptr);
      } else {
        std::vector<double> uv;
        for (const V3& p : sp.poles) {
          uv.push_back(p.x);
          uv.push_back(p.y);
        }
        side.curve =
            factory.CreatePNurbs(knots, side.rational, uv.data(),
                                 side.rational ? sp.weights.data() : nullptr, support.surface);
      }
      return side;
    }
  }
  return side;
}

// ---- Tracks: curves on [0, 1] with dense samples, for nearest points ----

struct Track {
  std::vector<V3> samples;  // at s = i / (samples - 1)
  virtual ~Track() = default;
  virtual V3 At(double s) const = 0;
  void Sample(int count) {
    samples.resize(count + 1);
    for (int i = 0; i <= count; ++i) samples[i] = At(double(i) / count);
  }
};

struct SideTrack : Track {
  const Side* side;
  const Support* support;
  SideTrack(const Side* s, const Support* su, int count) : side(s), support(su) { Sample(count); }
  V3 At(double s) const override { return side->At(s, *support); }
};

struct Patch {
  SplineSurface nurbs;
  double u0, u1, v0, v1;
  int adjacent[4];
  int spansU = 1, spansV = 1;
  V3 Normal(double u, double v) const {
    V3 su, sv;
    nurbs.Eval(u, v, &su, &sv);
    return Cross(su, sv);
  }
  // Border b (0: v low, 1: u high, 2: v high, 3: u low), at the ratio s.
  std::array<double, 2> BorderParam(int b, double s) const {
    switch (b) {
      case 0:
        return {u0 + s * (u1 - u0), v0};
      case 1:
        return {u1, v0 + s * (v1 - v0)};
      case 2:
        return {u0 + s * (u1 - u0), v1};
      default:
        return {u0, v0 + s * (v1 - v0)};
    }
  }
};

struct BorderTrack : Track {
  const Patch* patch;
  int border;
  BorderTrack(const Patch* p, int b, int count) : patch(p), border(b) { Sample(count); }
  V3 At(double s) const override {
    const auto uv = patch->BorderParam(border, s);
    return patch->nurbs.Eval(uv[0], uv[1]);
  }
};

struct Foot {
  double distance = 1e300;
  const Track* track = nullptr;
  double s = 0;
};

// The nearest point of a track: the nearest sample (among every eighth first, then about the two
// best of those), then a golden section between its neighbours: 30 steps narrow it to 6e-7 of two
// samples' span (at most 1e-8 of the curve's length, a hundredth of the fill's tolerance at the
// largest size), which can only make a distance longer; the check of the platform's points
// takes 60.
Foot Nearest(const V3& p, const Track& track, int iterations = 30) {
  const int count = int(track.samples.size()) - 1;
  constexpr int kStride = 8;
  auto squared = [&](int i) {
    const V3 d = track.samples[i] - p;
    return Dot(d, d);
  };
  int first = 0, second = 0;
  double firstD = 1e300, secondD = 1e300;
  for (int i = 0; i <= count; i += kStride) {
    const double d2 = squared(i);
    if (d2 < firstD) {
      second = first;
      secondD = firstD;
      first = i;
      firstD = d2;
    } else if (d2 < secondD) {
      second = i;
      secondD = d2;
    }
  }
  int best = first;
  double bestD = firstD;
  for (const int centre : {first, second}) {
    for (int i = std::max(0, centre - kStride); i <= std::min(count, centre + kStride); ++i) {
      const double d2 = squared(i);
      if (d2 < bestD) {
        bestD = d2;
        best = i;
      }
    }
  }
  if (squared(count) < bestD) {
    bestD = squared(count);
    best = count;
  }
  double a = double(std::max(0, best - 1)) / count, b = double(std::min(count, best + 1)) / count;
  const double g = 0.5 * (std::sqrt(5.0) - 1);
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  auto f = [&](double s) {
    const V3 d = track.At(s) - p;
    return Dot(d, d);
  };
  double f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < iterations; ++it) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = f(x2);
    }
  }
  Foot foot;
  foot.track = &track;
  foot.s = f1 < f2 ? x1 : x2;
  foot.distance = std::sqrt(std::min({f1, f2, bestD}));
  if (bestD < std::min(f1, f2)) foot.s = double(best) / count;
  return foot;
}

// The distance to the nearest sample of a track, without refinement: enough to tell which of
// several curves runs beside another.
double NearestSampleDistance(const V3& p, const Track& track) {
  double best = 1e300;
  for (const V3& q : track.samples) best = std::min(best, Dot(q - p, q - p));
  return std::sqrt(best);
}

Foot Nearest(const V3& p, const std::vector<const Track*>& tracks) {
  Foot best;
  for (const Track* t : tracks) {
    const Foot f = Nearest(p, *t);
    if (f.distance < best.distance) best = f;
  }
  return best;
}

// The largest of f over [0, 1]: at the samples and at samples halving their way to each end,
// then climbed on the three highest local peaks.
template <class F>
double LargestOver(F f, int count) {
  std::vector<double> values(count + 1);
  for (int i = 0; i <= count; ++i) values[i] = f(double(i) / count);
  // A peak at an end narrower than the first step is seen too: the fill's normal leaves the
  // support's by 0.98 degrees within 0.07 % of a side of hole 590 beside its corner, where the
  // samples found 0.22.
  double nearEnds = 0;
  for (double step = 0.5 / count; step > 1e-9; step /= 2) {
    nearEnds = std::max({nearEnds, f(step), f(1 - step)});
  }
  std::vector<int> peaks;
  for (int i = 0; i <= count; ++i) {
    if ((i == 0 || values[i] >= values[i - 1]) && (i == count || values[i] >= values[i + 1]))
      peaks.push_back(i);
  }
  std::sort(peaks.begin(), peaks.end(), [&](int a, int b) { return values[a] > values[b]; });
  double best = std::max(nearEnds, *std::max_element(values.begin(), values.end()));
  const double g = 0.5 * (std::sqrt(5.0) - 1);
  for (std::size_t k = 0; k < std::min<std::size_t>(3, peaks.size()); ++k) {
    const int i = peaks[k];
    double a = double(std::max(0, i - 1)) / count, b = double(std::min(count, i + 1)) / count;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = f(x1), f2 = f(x2);
    for (int it = 0; it < 40; ++it) {
      if (f1 > f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = f(x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = f(x2);
      }
    }
    best = std::max({best, f1, f2});
  }
  return best;
}

// ---- One hole ----

struct Outcome {
  std::string status = "filled";  // filled, refused, thrown, setup
  unsigned code = 0;
  std::string parameters, what;
  std::string cause;  // the error's second parameter: "C2", "G0", "G1", "Fold", "Inner G1" ...
  double tol0 = 0, tol1 = 0;
  int patches = 0;
  double sideToFill = 0, fillToSide = 0, tangency = 0, innerGap = 0, innerCrease = 0;
  double worstCosine = 1;  // of the patch normals against the hole's mean, oriented
  int folded = 0, pleated = 0, reversedPatches = 0, flippedInner = 0;
  std::vector<V3> poles;  // of every patch in turn
  int objectsLeft = 0;    // in the factory by the fill's run, its result among them
  int maxArcs = 0;
  bool anyRational = false, anyReversed = false;
  std::string forms;
  double checkMine = 0;  // how far the platform's points of the sides lie from this test's
};

Patch ReadPatch(QelSurface* surface, QelFillSurface& fill) {
  Patch patch;
  const auto* nurbs = dynamic_cast<const QelNurbsSurface*>(surface);
  if (!nurbs) throw std::runtime_error("a result surface that is not a NURBS surface");
  SplineSurface& s = patch.nurbs;
  s.degreeU = nurbs->GetKnotVectorU()->GetDegree();
  s.degreeV = nurbs->GetKnotVectorV()->GetDegree();
  s.flatU = FlatKnots(*nurbs->GetKnotVectorU());
  s.flatV = FlatKnots(*nurbs->GetKnotVectorV());
  s.countU = nurbs->GetNumberOfControlPointsU();
  s.countV = nurbs->GetNumberOfControlPointsV();
  for (int i = 1; i <= s.countU; ++i) {
    for (int j = 1; j <= s.countV; ++j) {
      s.poles.push_back(FromPoint(nurbs->GetOneControlPoint(i, j)));
      if (nurbs->IsRational()) s.weights.push_back(nurbs->GetOneWeight(i, j));
    }
  }
  const QelSurLimits limits = surface->GetLimits();
  patch.u0 = limits.GetULow();
  patch.u1 = limits.GetUHigh();
  patch.v0 = limits.GetVLow();
  patch.v1 = limits.GetVHigh();
  for (int b = 0; b < 4; ++b) patch.adjacent[b] = fill.GetAdjacentSide(surface, b);
  patch.spansU = nurbs->GetKnotVectorU()->GetNumberOfArcs();
  patch.spansV = nurbs->GetKnotVectorV()->GetNumberOfArcs();
  return patch;
}

// For each sample of a grid, the samples nearest an eighth of the range before and after it, or -1
// where that lies outside.
std::vector<std::array<int, 2>> EighthApart(const std::vector<double>& grid) {
  const double eighth = (grid.back() - grid.front()) / 8;
  auto nearest = [&](double x) {
    if (x < grid.front() || x > grid.back()) return -1;
    const auto it = std::lower_bound(grid.begin(), grid.end(), x);
    const int i = int(it - grid.begin());
    return i > 0 && x - grid[i - 1] < grid[i] - x ? i - 1 : i;
  };
  std::vector<std::array<int, 2>> apart(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i)
    apart[i] = {nearest(grid[i] - eighth), nearest(grid[i] + eighth)};
  return apart;
}

// Whether the patch pleats: somewhere off its borders its normal leans from its values an eighth
// of the patch before and after it on an iso line by a right angle more than those lie apart.
bool Pleats(const std::vector<double>& gridU, const std::vector<double>& gridV,
            const std::vector<V3>& normals) {
  const int nu = int(gridU.size()), nv = int(gridV.size());
  const auto alongU = EighthApart(gridU), alongV = EighthApart(gridV);
  auto at = [&](int i, int j) { return normals[std::size_t(i) * nv + j]; };
  auto pleat = [](V3 n, V3 before, V3 after) {
    if (Norm(n) == 0 || Norm(before) == 0 || Norm(after) == 0) return false;
    const double apart = OrientedDegrees(before, after) + 90;
    return OrientedDegrees(n, before) >= apart && OrientedDegrees(n, after) >= apart;
  };
  for (int i = 1; i + 1 < nu; ++i) {
    for (int j = 1; j + 1 < nv; ++j) {
      const auto [u0, u1] = alongU[i];
      const auto [v0, v1] = alongV[j];
      if (u0 >= 0 && u1 >= 0 && pleat(at(i, j), at(u0, j), at(u1, j))) return true;
      if (v0 >= 0 && v1 >= 0 && pleat(at(i, j), at(i, v0), at(i, v1))) return true;
    }
  }
  return false;
}

void Measure(const Hole& hole, const Built& built, const std::vector<Patch>& patches,
             Outcome& out) {
  const int n = hole.n;
  // Border tracks: four samples a span, 128 to 512 in all, between which the peaks are climbed.
  std::vector<std::unique_ptr<BorderTrack>> borders;
  std::vector<std::vector<const Track*>> along(n);
  std::vector<std::vector<const BorderTrack*>> innerOf(patches.size());
  for (std::size_t p = 0; p < patches.size(); ++p) {
    for (int b = 0; b < 4; ++b) {
      const int spans = b % 2 == 0 ? patches[p].spansU : patches[p].spansV;
      borders.push_back(
          std::make_unique<BorderTrack>(&patches[p], b, std::clamp(3 * spans, 80, 320)));
      const int side = patches[p].adjacent[b];
      if (side >= 0 && side < n)
        along[side].push_back(borders.back().get());
      else
        innerOf[p].push_back(borders.back().get());
    }
  }
  // Sides against their borders, both ways, and the normals along sides in tangency.
  for (int k = 0; k < n; ++k) {
    const Side& side = built.sides[k];
    const int count = std::clamp(3 * side.arcs, 80, 320);
    SideTrack track(&side, &built.support, count);
    if (along[k].empty()) {
      out.sideToFill = 1e300;
      continue;
    }
    out.sideToFill = std::max(
        out.sideToFill,
        LargestOver([&](double s) { return Nearest(track.At(s), along[k]).distance; }, count));
    for (const Track* border : along[k]) {
      out.fillToSide =
          std::max(out.fillToSide,
                   LargestOver([&](double s) { return Nearest(border->At(s), track).distance; },
                               int(border->samples.size()) - 1));
    }
    if (hole.tangency) {
      out.tangency =
          std::max(out.tangency,
                   LargestOver(
                       [&](double s) {
                         std::array<double, 2> uv;
                         const V3 p = side.At(s, built.support, &uv);
                         V3 normal;
                         built.support.Point(uv[0], uv[1], &normal);
                         const Foot foot = Nearest(p, along[k]);
                         const auto* border = static_cast<const BorderTrack*>(foot.track);
                         const auto puv = border->patch->BorderParam(border->border, foot.s);
                         return AcuteAngleDegrees(normal, border->patch->Normal(puv[0], puv[1]));
                       },
                       count / 2));
    }
  }
  // Neighbouring patches along their inner curves: each inner border against the inner border of
  // another patch that runs nearest to it on the whole.
  for (std::size_t p = 0; p < patches.size(); ++p) {
    for (const BorderTrack* mine : innerOf[p]) {
      const BorderTrack* mate = nullptr;
      double mateMean = 1e300;
      for (std::size_t q = 0; q < patches.size(); ++q) {
        if (q == p) continue;
        for (const BorderTrack* other : innerOf[q]) {
          double sum = 0;
          for (int i = 0; i <= 4; ++i) sum += NearestSampleDistance(mine->At(i / 4.0), *other);
          if (sum < mateMean) {
            mateMean = sum;
            mate = other;
          }
        }
      }
      if (!mate) continue;
      const int count = int(mine->samples.size()) - 1;
      out.innerGap = std::max(
          out.innerGap,
          LargestOver([&](double s) { return Nearest(mine->At(s), *mate).distance; }, count));
      int flips = 0;
      out.innerCrease = std::max(
          out.innerCrease, LargestOver(
                               [&](double s) {
                                 const auto uv = mine->patch->BorderParam(mine->border, s);
                                 const V3 a = mine->patch->Normal(uv[0], uv[1]);
                                 const Foot foot = Nearest(mine->At(s), *mate);
                                 const auto uv2 = mate->patch->BorderParam(mate->border, foot.s);
                                 const V3 b = mate->patch->Normal(uv2[0], uv2[1]);
                                 if (Dot(a, b) < 0) ++flips;
                                 return AcuteAngleDegrees(a, b);
                               },
                               count / 2));
      out.flippedInner += flips > 0;
    }
  }
  // Folds: the normal on a grid of each patch against the hole's mean normal, oriented by the
  // whole fill, and from one sample to the next. The grid holds 65 even steps in each direction
  // and, on each knot span, degree + 1 steps, up to 400 a direction: a fold narrower than the
  // even steps is seen too.
  auto steps = [](const std::vector<double>& flat, double low, double high, int degree) {
    std::vector<double> values;
    for (int i = 0; i <= 32; ++i) values.push_back(low + (high - low) * i / 32);
    std::vector<double> knots;
    for (double k : flat)
      if (k > low && k < high && (knots.empty() || k > knots.back())) knots.push_back(k);
    knots.insert(knots.begin(), low);
    knots.push_back(high);
    const int per = std::max(2, std::min(degree + 1, 200 / int(knots.size())));
    for (std::size_t i = 0; i + 1 < knots.size(); ++i) {
      for (int j = 1; j < per; ++j)
        values.push_back(knots[i] + (knots[i + 1] - knots[i]) * j / per);
      values.push_back(knots[i]);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
  };
  std::vector<double> meanCos(patches.size(), 0);
  std::vector<std::vector<V3>> normals(patches.size());
  std::vector<std::vector<double>> gridU(patches.size()), gridV(patches.size());
  for (std::size_t p = 0; p < patches.size(); ++p) {
    const Patch& patch = patches[p];
    gridU[p] = steps(patch.nurbs.flatU, patch.u0, patch.u1, patch.nurbs.degreeU);
    gridV[p] = steps(patch.nurbs.flatV, patch.v0, patch.v1, patch.nurbs.degreeV);
    normals[p] = patch.nurbs.GridNormals(gridU[p], gridV[p]);
    for (const V3& normal : normals[p]) meanCos[p] += Dot(normal, built.meanNormal);
  }
  double total = 0;
  for (double c : meanCos) total += c;
  const double sign = total < 0 ? -1 : 1;
  for (std::size_t p = 0; p < patches.size(); ++p) {
    const double patchSign = meanCos[p] * sign < 0 ? -1 : 1;
    if (patchSign < 0) ++out.reversedPatches;
    bool folded = false;
    double patchWorst = 1;
    const int nu = int(gridU[p].size()), nv = int(gridV[p].size());
    for (int i = 0; i < nu; ++i) {
      for (int j = 0; j < nv; ++j) {
        const V3 normal = normals[p][std::size_t(i) * nv + j];
        if (Norm(normal) == 0) continue;
        const double c = sign * patchSign * Dot(normal, built.meanNormal);
        patchWorst = std::min(patchWorst, c);
        if (c <= 0) folded = true;
        if (i + 1 < nu && Dot(normal, normals[p][std::size_t(i + 1) * nv + j]) <= 0) {
          folded = true;
        }
        if (j + 1 < nv && Dot(normal, normals[p][std::size_t(i) * nv + j + 1]) <= 0) {
          folded = true;
        }
      }
    }
    out.worstCosine = std::min(out.worstCosine, patchWorst);
    out.folded += folded;
    out.pleated += Pleats(gridU[p], gridV[p], normals[p]);
  }
}

// Makes the fill of n sides in place of `CreateFillSurface`.
using FillMaker = QelFillSurface* (*)(QelGeoFactory* factory, int n, const QelCurve** curves,
                                      QelCrvLimits* limits);

// Fills a hole at the behaviour level `level`, the newest when it is negative, with the fill that
// `make` makes (the factory's without it).
Outcome RunHole(const Hole& hole, std::uint64_t seed, int level = -1, FillMaker make = nullptr) {
  Outcome out;
  Random random(seed);
  const double scale = hole.size < 0.1 ? hole.size : 1;
  const QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(scale)));
  QelSoftwareConfiguration* configuration =
      GetVyrSoftwareConfiguration(level < 0 ? GetKqfVyrLevel() : static_cast<short>(level));
  Built built;
  try {
    const V3 offset = hole.offset * RandomUnit(random);
    built.support = MakeSupport(hole.supportKind, hole.size, offset, random, *factory);
    const Support& support = built.support;
    std::vector<V3> corners3D;
    for (const auto& c : hole.corners) {
      const auto uv = support.Map(c[0], c[1]);
      corners3D.push_back(support.Point(uv[0], uv[1]));
    }
    for (int k = 0; k < hole.n; ++k)
      built.sides.push_back(MakeSide(hole, support, *factory, k, random, corners3D));
    // The platform's points of the supports and sides against this test's.
    for (int i = 0; i <= 4; ++i) {
      const double x = -0.5 + 0.25 * i, y = 0.3 - 0.15 * i;
      const auto uv = support.Map(x, y);
      const V3 mine = support.Point(uv[0], uv[1]);
      const V3 theirs = FromPoint(support.surface->EvalPoint(QelSurParam(uv[0], uv[1])));
      out.checkMine = std::max(out.checkMine, Norm(mine - theirs));
    }
    for (Side& side : built.sides) {
      const QelCrvLimits limits = side.curve->GetLimits();
      for (int i = 0; i <= 6; ++i) {
        const V3 theirs = FromPoint(side.curve->EvalPoint(QelCrvParam(i / 6.0, limits)));
        if (side.form == SideForm::kPLine || side.form == SideForm::kPCircle) {
          SideTrack track(&side, &support, 200);
          out.checkMine = std::max(out.checkMine, Nearest(theirs, track, 60).distance);
        } else {
          out.checkMine = std::max(out.checkMine, Norm(side.At(i / 6.0, support) - theirs));
        }
      }
      out.maxArcs = std::max(out.maxArcs, side.arcs);
      out.anyRational |= side.rational;
      out.anyReversed |= side.reversed;
      if (!out.forms.empty()) out.forms += ' ';
      out.forms += kFormNames(side.form);
      if (side.form == SideForm::kNurbs || side.form == SideForm::kPNurbs)
        out.forms += std::to_string(side.spline.degree);
      if (side.form != SideForm::kPLine && side.form != SideForm::kPCircle)
        out.forms += "/" + std::to_string(side.spline.Arcs());
    }
    // The hole's mean normal: the area vector of the loop.
    std::vector<V3> loop;
    for (int k = 0; k < hole.n; ++k) {
      const Side& side = built.sides[k];
      for (int i = 0; i < 64; ++i) {
        const double s = i / 64.0;
        loop.push_back(side.At(side.reversed ? 1 - s : s, support));
      }
    }
    V3 centre;
    for (const V3& p : loop) centre = centre + (1.0 / loop.size()) * p;
    V3 area;
    for (std::size_t i = 0; i < loop.size(); ++i)
      area = area + Cross(loop[i] - centre, loop[(i + 1) % loop.size()] - centre);
    built.meanNormal = Unit(area);
  } catch (const QelError& error) {
    out.status = "setup";
    out.code = error.GetId();
    out.what = error.what();
    return out;
  }

  // The loop either way round from its first side; the sides as given, each running its own way.
  const int n = hole.n;
  std::vector<const QelCurve*> curves(n);
  std::vector<QelCrvLimits> limits(n);
  std::vector<int> order(n);
  for (int k = 0; k < n; ++k) {
    const int along = (k + hole.firstSide) % n;
    order[k] = hole.clockwise ? n - 1 - along : along;
  }
  std::vector<Side> ordered(n);
  for (int k = 0; k < n; ++k) {
    ordered[k] = built.sides[order[k]];
    curves[k] = ordered[k].curve;
    limits[k] = curves[k]->GetLimits();
  }
  built.sides = ordered;

  std::unique_ptr<QelFillSurface> fill;
  std::vector<Patch> patches;
  const int objectsBefore = factory->GetNumberOfObjects();
  {
    try {
      fill.reset(make != nullptr ? make(factory.get(), n, curves.data(), limits.data())
                                 : CreateFillSurface(factory.get(), n, curves.data(), limits.data(),
                                                     QelSkillAdvanced));
      fill->SetSoftwareConfiguration(configuration);
      if (hole.tangency)
        for (int k = 1; k <= n; ++k) fill->SetContinuity(k, 1);
      fill->Run();
      fill->GetTolerance(0, out.tol0);
      fill->GetTolerance(1, out.tol1);
      fill->Beginning();
      if (!fill->Next()) throw std::runtime_error("no result after a run");
      QelSurface** surfaces = fill->GetSurface();
      out.patches = fill->GetNumberOfSurfaces();
      for (int i = 0; i < out.patches; ++i) patches.push_back(ReadPatch(surfaces[i], *fill));
      for (const Patch& patch : patches)
        out.poles.insert(out.poles.end(), patch.nurbs.poles.begin(), patch.nurbs.poles.end());
    } catch (const QelError& error) {
      out.status = "refused";
      out.code = error.GetId();
      if (error.GetNbParameters() >= 2) out.cause = error.GetParameter(2);
      for (int i = 1; i <= error.GetNbParameters(); ++i) {
        if (i > 1) out.parameters += " | ";
        out.parameters += error.GetParameter(i);
      }
      out.what = error.what();
    } catch (const std::exception& error) {
      out.status = "thrown";
      out.what = error.what();
    }
  }
  out.objectsLeft = factory->GetNumberOfObjects() - objectsBefore;
  if (out.status == "filled") {
    try {
      Measure(hole, built, patches, out);
    } catch (const std::exception& error) {
      out.status = "thrown";
      out.what = std::string("measure: ") + error.what();
    }
  }
  return out;
}

Hole DrawHole(int index, SupportKind support, int n, bool regular, bool bowed, bool tangency,
              Random& random) {
  Hole hole;
  hole.index = index;
  hole.supportKind = support;
  hole.n = n;
  hole.regular = regular;
  hole.bowed = bowed;
  hole.tangency = tangency;
  hole.clockwise = random.Chance(0.5);
  hole.quadratic = random.Chance(0.2);
  const double sizes[3] = {1, 1e-3, 1e3};
  hole.size = sizes[random.Int(0, 2)];
  const double offsets[3] = {0, 1e4, 1e5};
  hole.offset = offsets[random.Int(0, 2)] * (hole.size < 0.1 ? hole.size : 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (DrawPolygon(hole, random)) return hole;
  }
  hole.n = 0;  // none drawn
  return hole;
}

// ---- The family ----

constexpr std::uint64_t kSeed = 86086;
// The family holds two holes for each support, kind, side count and polygon kind; the test runs
// the first of each, half of them, within the time a test program of the folder has.
constexpr int kPerCell = 2;
constexpr int kRunPerCell = 1;
constexpr SupportKind kSupportKinds[5] = {SupportKind::kPlane, SupportKind::kBump,
                                          SupportKind::kCylinder, SupportKind::kSphere,
                                          SupportKind::kTorus};

// The number of sides of the family's hole at `index`, drawn or not (see DrawnHoleAt).
int DrawnHoleSides(int index) { return index / kPerCell / 4 % 10 + 3; }

// The hole of the family at `index`, and the seed of its run. The index runs over the holes of a
// polygon kind (combo: regular or not, bowed or not), then the side count, the kind of sides
// (tangency) and the support: (((support * 2 + tangency) * 10 + n - 3) * 4 + combo) * kPerCell.
Hole DrawnHoleAt(int index, std::uint64_t& runSeed) {
  const int cell = index / kPerCell;
  const int combo = cell % 4, rest = cell / 4;
  const int n = DrawnHoleSides(index), supportAndKind = rest / 10;
  const std::uint64_t holeSeed = kSeed * 1000003ULL + std::uint64_t(index) * 7919ULL;
  runSeed = holeSeed ^ 0x5bd1e995ULL;
  Random random(holeSeed);
  return DrawHole(index, kSupportKinds[supportAndKind / 2], n, combo % 2 == 0, combo >= 2,
                  supportAndKind % 2 == 1, random);
}

// Whether a refusal names a cause that the fill documents: 0x20017 with "C2", "G0", "G1", "Fold",
// "Inner G0" or "Inner G1", or the tangent extraction's 0x2000a.
bool IsListedCause(const Outcome& o) {
  if (o.code == 0x2000a) return o.cause == "Fitting3D";
  if (o.code != 0x20017) return false;
  for (const char* listed : {"C2", "G0", "G1", "Fold", "Inner G0", "Inner G1"})
    if (o.cause == listed) return true;
  return false;
}

// What a filled hole misses of the fill's own tolerances, by this test's measures; empty when it
// holds them all.
std::string Misses(const Hole& hole, const Outcome& o) {
  std::string misses;
  const auto add = [&](const char* what, double value) {
    misses += std::string(misses.empty() ? "" : ", ") + what + " " + std::to_string(value);
  };
  if (!(o.sideToFill <= o.tol0)) add("side to fill", o.sideToFill);
  if (!(o.fillToSide <= o.tol0)) add("fill to side", o.fillToSide);
  if (hole.tangency && !(o.tangency <= o.tol1)) add("tangency (degrees)", o.tangency);
  if (!(o.innerGap <= o.tol0)) add("inner gap", o.innerGap);
  if (!(o.innerCrease <= o.tol1)) add("inner crease (degrees)", o.innerCrease);
  if (o.folded > 0) add("folded patches, worst cosine", o.worstCosine);
  if (o.pleated > 0) add("pleated patches", o.pleated);
  if (o.reversedPatches > 0) add("patches reversed", o.reversedPatches);
  if (o.flippedInner > 0) add("inner normals turned", o.flippedInner);
  return misses;
}

struct Cell {
  SupportKind support;
  bool tangency;
  int floor;  // holes of the cell's draws that must fill
};

class FillDrawnHolesTest : public ::testing::TestWithParam<Cell> {};

// Every hole either fills within the fill's tolerances by this test's own measures, or is refused
// with an error of the library that names a documented cause: no success out of the tolerances,
// nothing else thrown. The floors are what the fill achieves at the newest level. Two holes fill
// with a dent below the level that refuses dents, and are refused from it: hole 552, twelve sides
// on the sphere in position (patch 2's iso lines 0.92 degrees apart, its normal turning 13.6
// degrees between neighbouring samples), and hole 726, three sides on the torus in tangency
// (patches 1 and 2 by the central point, 6.6 and 26.4, 5.9 and 42.5 degrees). Made again, the
// first folds, and fills from the level that reads its sides of uneven speed at an even one; the
// second creased by 11 degrees along an inner curve, and fills from the level that makes such a
// run again on support combs fitted closer. Hole 692, nine sides on the torus in position, fills
// at both levels. A refused hole must be one of those that the newest level refuses, so that a
// hole that fills cannot be lost behind another that a change makes fill.
TEST_P(FillDrawnHolesTest, FillsWithinItsTolerancesOrRefuses) {
  constexpr int kRefusedAtTheNewestLevel[] = {438};
  const Cell cell = GetParam();
  const int s = int(std::find(std::begin(kSupportKinds), std::end(kSupportKinds), cell.support) -
                    std::begin(kSupportKinds));
  int drawn = 0, filled = 0;
  std::string refusals;
  for (int n = 3; n <= 12; ++n) {
    for (int combo = 0; combo < 4; ++combo) {
      for (int rep = 0; rep < kRunPerCell; ++rep) {
        const int index =
            (((s * 2 + int(cell.tangency)) * 10 + (n - 3)) * 4 + combo) * kPerCell + rep;
        std::uint64_t runSeed = 0;
        const Hole hole = DrawnHoleAt(index, runSeed);
        if (hole.n == 0) continue;  // no admissible polygon in 1000 tries
        ++drawn;
        const Outcome o = RunHole(hole, runSeed);
        SCOPED_TRACE("hole " + std::to_string(index) + ", " + std::to_string(n) + " sides, size " +
                     std::to_string(hole.size) + ", sides " + o.forms);
        ASSERT_TRUE(o.status == "filled" || o.status == "refused") << o.status << ": " << o.what;
        // This test's evaluators agree with the platform's, relative to the hole's place.
        EXPECT_LE(o.checkMine, 1e-12 * (hole.size + std::fabs(hole.offset) + 1));
        if (o.status == "refused") {
          EXPECT_TRUE(IsListedCause(o)) << "a refusal of no documented cause: " << o.what;
          EXPECT_NE(std::find(std::begin(kRefusedAtTheNewestLevel),
                              std::end(kRefusedAtTheNewestLevel), index),
                    std::end(kRefusedAtTheNewestLevel))
              << "a hole that filled is refused: " << o.what;
          refusals += " " + std::to_string(index) + ":" + o.cause;
          if (std::getenv("GALVORN_FILL_FAMILY_TRACE"))
            std::printf("hole %d refused: %s; sides %s\n", index, o.parameters.c_str(),
                        o.forms.c_str());
          continue;
        }
        ++filled;
        EXPECT_EQ(Misses(hole, o), "") << "a success out of the fill's tolerances";
      }
    }
  }
  EXPECT_GE(filled, cell.floor) << filled << " of " << drawn << " filled; refused:" << refusals;
  if (std::getenv("GALVORN_FILL_FAMILY_TRACE"))
    std::printf("%s %s: %d of %d filled; refused:%s\n", kSupportNames(cell.support),
                cell.tangency ? "tangency" : "position", filled, drawn, refusals.c_str());
}
std::string CellName(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(kSupportNames(info.param.support)) +
         (info.param.tangency ? "_PCurvesInTangency" : "_CurvesInPosition");
}

INSTANTIATE_TEST_SUITE_P(
    Family, FillDrawnHolesTest,
    ::testing::Values(Cell{SupportKind::kPlane, false, 34}, Cell{SupportKind::kPlane, true, 37},
                      Cell{SupportKind::kBump, false, 35}, Cell{SupportKind::kBump, true, 35},
                      Cell{SupportKind::kCylinder, false, 35},
                      Cell{SupportKind::kCylinder, true, 33}, Cell{SupportKind::kSphere, false, 34},
                      Cell{SupportKind::kSphere, true, 34}, Cell{SupportKind::kTorus, false, 34},
                      Cell{SupportKind::kTorus, true, 34}),
    CellName);

// Expects a hole filled within the fill's tolerances by this test's measures, or refused for
// `cause` where it is not empty.
void ExpectAnswer(const Hole& hole, const Outcome& outcome, const char* cause) {
  if (*cause != 0) {
    EXPECT_EQ(outcome.status, "refused") << outcome.what;
    EXPECT_EQ(outcome.cause, cause) << outcome.what;
    return;
  }
  ASSERT_EQ(outcome.status, "filled") << outcome.what;
  EXPECT_EQ(Misses(hole, outcome), "");
}

// Hole 352 run below the level that makes a fold again over crowded poles, once for the tests
// that start from it: some seconds of a former level's work.
const Outcome& Hole352BeforeTheRemake() {
  static const Outcome outcome = [] {
    std::uint64_t seed = 0;
    const Hole hole = DrawnHoleAt(352, seed);
    return RunHole(hole, seed, QelVyrVersionLevel_Fill_FoldRemadeOverCrowdedPoles - 1);
  }();
  return outcome;
}

// Two holes on the cylinder beside quadratic sides of many arcs, in position, which the fill
// reads by their quintics C2 at their knots, whose poles crowd around the quadratics' knots and at
// their ends: seven sides (hole 352, five quadratics of 13 to 62 arcs) and twelve (hole 392, seven
// quadratics of 2 to 52 arcs). Below the level at which a fill that folds beside such sides is
// made again over their crowded poles each is refused "Fold"; from it each fills within the fill's
// tolerances by this test's measures. The level that pulls with the corners the narrow end arcs of
// those sides alone gives them the same poles, and the family fills them at the newest level. Hole
// 552 on the sphere, twelve sides in position, folds by patch 2, beside no side read C2: it was
// made again all the same, every border's end arc pulled with its corners, and creased along an
// inner curve by 1.17 degrees; from the level of the narrow end arcs its first run's fold is the
// answer.
TEST(FillDrawnHolesByLevel, HolesBesideCrowdedPolesFillFromTheirLevel) {
  const short remade = QelVyrVersionLevel_Fill_FoldRemadeOverCrowdedPoles;
  const short narrow = QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside;
  const struct {
    int index;
    short level;
    const char* cause;  // of the refusal, empty where the hole fills
  } rows[] = {{352, short(remade - 1), "Fold"},     {352, remade, ""},
              {392, short(remade - 1), "Fold"},     {392, remade, ""},
              {552, short(narrow - 1), "Inner G1"}, {552, narrow, "Fold"}};
  for (const auto& row : rows) {
    std::uint64_t seed = 0;
    const Hole hole = DrawnHoleAt(row.index, seed);
    ASSERT_GT(hole.n, 0);
    SCOPED_TRACE("hole " + std::to_string(row.index) + " at level " + std::to_string(row.level));
    const Outcome outcome = row.index == 352 && row.level == remade - 1
                                ? Hole352BeforeTheRemake()
                                : RunHole(hole, seed, row.level);
    ExpectAnswer(hole, outcome, row.cause);
  }
}

// Hole 174, four sides in position on the bump, 1e-3 across and 10 out: the pair fit of its free
// sides leaves each cross row one factor, fitted to the lengths that the neighbouring sides'
// derivatives ask at both ends, and the comb along v = 1 asks 0.38 of its length at one corner
// and 1.5 times it at the other. The Coons patch keeps its corner blocks from the sides and the
// rows beside them from the combs, so the row beside that border jumps inside its first u arc,
// and the u iso lines there run back within 0.002 of the patch: refused "Fold" below the level
// that brings the free cross rows to the lengths their corners ask, filled within the fill's
// tolerances by this test's measures from it.
TEST(FillDrawnHolesByLevel, AFourSidedHoleOfFreeSidesFillsFromTheLevelThatMeetsItsCornersLengths) {
  const short level = QelVyrVersionLevel_Fill_FreeCrossRowsMeetTheirCorners;
  std::uint64_t seed = 0;
  const Hole hole = DrawnHoleAt(174, seed);
  ASSERT_EQ(hole.n, 4);
  ExpectAnswer(hole, RunHole(hole, seed, level - 1), "Fold");
  ExpectAnswer(hole, RunHole(hole, seed, level), "");
}

// Hole 545, eleven sides in position on the sphere, 1000 across and 1e5 out, beside quadratic sides
// read C2 at their knots: the half strips' vectors at the hole's corners kept the factor that the
// middle of their side asks, 6 to 35 times the neighbour's tangent there, and the corner pull
// brought them down over a sliver of crowded poles only, so that nine of its eleven patches
// turned over. Refused "Fold" below the level that makes such a run again with those vectors
// brought to what their neighbours ask, filled within the fill's tolerances by this test's
// measures from it: the run so made folds beside a side read C2, and the one made again within it
// over the crowded poles, on strips read anew at an even speed with the corner twists over their
// reach, fills. Hole 704 on the torus, of the checked family, is the same case; the scaling itself
// is held by `FillHalfStrips`.
TEST(FillDrawnHolesByLevel, InflatedCornersOfHalfStripsFillFromTheLevelThatMeetsTheirNeighbours) {
  const short level = QelVyrVersionLevel_Fill_HalfSideCornersAsTheirNeighboursAsk;
  std::uint64_t seed = 0;
  const Hole hole = DrawnHoleAt(545, seed);
  ASSERT_EQ(hole.n, 11);
  EXPECT_FALSE(hole.tangency);
  ExpectAnswer(hole, RunHole(hole, seed, level - 1), "Fold");
  ExpectAnswer(hole, RunHole(hole, seed, level), "");
}

// Three holes a thousandth across on the torus, sides in tangency whose support combs are fitted
// within the distance tolerance of a millionth: three sides (hole 726), ten (hole 780) and twelve
// (hole 792). Below the level that makes a run refused so again on combs fitted closer, 726 and
// 780 are refused "Inner G1" (11.1 degrees by the centre, 0.95 by the middle of a side) and 792
// "G1" (0.58 degrees beside a corner, its inner curves creased 1.83 degrees by the centre too);
// from it each fills within the fill's tolerances by this test's measures.
TEST(FillDrawnHolesByLevel, TinyHolesThatCreaseFillFromTheLevelThatFitsTheirCombsCloser) {
  const short level = QelVyrVersionLevel_Fill_CombsFittedCloserWhereTheFillCreases;
  const struct {
    int index;
    const char* cause;  // of the refusal below the level
  } rows[] = {{726, "Inner G1"}, {780, "Inner G1"}, {792, "G1"}};
  for (const auto& row : rows) {
    std::uint64_t seed = 0;
    const Hole hole = DrawnHoleAt(row.index, seed);
    ASSERT_GT(hole.n, 0);
    SCOPED_TRACE("hole " + std::to_string(row.index));
    EXPECT_TRUE(hole.tangency);
    EXPECT_EQ(hole.size, 1e-3);
    ExpectAnswer(hole, RunHole(hole, seed, level - 1), row.cause);
    ExpectAnswer(hole, RunHole(hole, seed, level), "");
  }
}

// A hole of the drawn family, and the cause of its refusal, empty where it fills.
struct TurnedHole {
  int index;
  const char* cause;
};

// Holes 352 and 392, on the cylinder beside quadratic sides read C2 at their knots, fill once made
// again over their crowded poles; holes 690 and 704, nine and eleven sides on the torus, are made
// again and fold still, hole 690 fills once made again with the twists at its corners read over
// the reach of their pulls, and hole 704 once made again with its sides at an even speed, the
// twists over their reach and over its crowded poles; hole 174, four free sides on the bump, fills
// once made again with its free cross rows at the lengths its corners ask; the others fill at once.
// Holes 552 and 726, twelve sides on the sphere and three on the torus, are not among them: they
// fill one way round and are refused the other, from whichever side they start, since the way round
// changes the patches themselves, not whether the run is made again.
constexpr TurnedHole kTurnedHoles[] = {{352, ""}, {392, ""}, {690, ""}, {704, ""},
                                       {102, ""}, {188, ""}, {354, ""}, {174, ""}};

// A fill of a turned hole: one way round, from one side given first.
struct TurnedRun {
  TurnedHole hole;
  bool clockwise;
  int firstSide;  // 0-based
};

// Every side of every turned hole given first, either way round, one fill a test: a fill of hole
// 704 takes some 12 s in release and a minute or more under the sanitisers, a fill of hole 102 a
// tenth of a second, and the test program's workers share out its tests by their count, a few
// neighbours a process, so that a test of several fills of the slow holes held one worker long
// after the others had ended.
std::vector<TurnedRun> TurnedRuns() {
  std::vector<TurnedRun> runs;
  for (const TurnedHole& hole : kTurnedHoles) {
    for (const bool clockwise : {true, false}) {
      for (int first = 0; first < DrawnHoleSides(hole.index); ++first)
        runs.push_back({hole, clockwise, first});
    }
  }
  return runs;
}

class FillDrawnHoleTurnedTest : public ::testing::TestWithParam<TurnedRun> {};

// The fill's answer does not hang on where the numbering of the sides starts nor on which way the
// loop runs: from every side given first, either way round, a hole fills within the fill's
// tolerances by this test's measures, or is refused for the same cause. Each test takes one way
// round and one side given first; together they take every side both ways.
TEST_P(FillDrawnHoleTurnedTest, AnswerHangsOnNeitherTheFirstSideNorTheWayRound) {
  const TurnedRun run = GetParam();
  std::uint64_t seed = 0;
  Hole hole = DrawnHoleAt(run.hole.index, seed);
  ASSERT_EQ(hole.n, DrawnHoleSides(run.hole.index));  // drawn, with the sides the runs cover
  hole.clockwise = run.clockwise;
  hole.firstSide = run.firstSide;
  ExpectAnswer(hole, RunHole(hole, seed), run.hole.cause);
}

std::string TurnedRunName(const ::testing::TestParamInfo<TurnedRun>& info) {
  const TurnedRun& run = info.param;
  return "Hole" + std::to_string(run.hole.index) +
         (run.clockwise ? "Clockwise" : "CounterClockwise") + "FromSide" +
         std::to_string(run.firstSide);
}

INSTANTIATE_TEST_SUITE_P(Holes, FillDrawnHoleTurnedTest, ::testing::ValuesIn(TurnedRuns()),
                         TurnedRunName);

// The fill from curves whose side combs come back only once, as a fill whose combs fail would
// answer: its run made again over crowded poles raises through the fill's own null report.
class FillWhoseCombsComeOnce : public QelFillSurfaceG1Cx2 {
 public:
  FillWhoseCombsComeOnce(QelGeoFactory* factory, int n, const QelCurve** curves,
                         QelCrvLimits* limits)
      : QelFillSurfaceG1Cx2(factory, n, curves, limits) {
    asked = 0;
  }
  QelFrFNurbsMultiForm** ComputeCombs() override {
    if (asked++ == 0) return QelFillSurfaceG1Cx2::ComputeCombs();
    QelVyrnull();
    return nullptr;
  }

  // How many times the last fill made was asked its combs.
  static inline int asked = 0;
};

// A run made again that raises: hole 352 folds beside sides read C2 at their knots and is made
// again over their crowded poles, whose combs cannot be computed a second time. Up to the level of
// the narrow end arcs the error of the run made again goes out in place of the fold; from it the
// first run's fold is the answer, word for word the fold of the level before any run was made
// again, whose first run is the same.
TEST(FillDrawnHolesByLevel, RunMadeAgainThatRaisesLeavesTheFirstRunsFold) {
  std::uint64_t seed = 0;
  const Hole hole = DrawnHoleAt(352, seed);
  ASSERT_GT(hole.n, 0);
  const Outcome& first = Hole352BeforeTheRemake();
  ASSERT_EQ(first.cause, "Fold") << first.what;
  const FillMaker once = [](QelGeoFactory* factory, int n, const QelCurve** curves,
                            QelCrvLimits* limits) -> QelFillSurface* {
    return new FillWhoseCombsComeOnce(factory, n, curves, limits);
  };
  const Outcome former =
      RunHole(hole, seed, QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside - 1, once);
  EXPECT_EQ(former.status, "refused");
  EXPECT_NE(former.what.find("QelVyrNullError"), std::string::npos) << former.what;
  const Outcome newest = RunHole(hole, seed, -1, once);
  // Once for the first run, once for the run made again over the crowded poles, once for that
  // run within the run made again with the corner twists read over their reach, which folds, once
  // for the run made again with the sides of uneven speed read at an even one, and once for the
  // run made again with the half strips brought to the lengths their neighbours ask, which reads
  // them so too.
  EXPECT_EQ(FillWhoseCombsComeOnce::asked, 5);
  EXPECT_EQ(newest.status, "refused");
  EXPECT_EQ(newest.what, first.what);
}

// Three rational cubic sides of a square hole 2e4 across and 1e4 out whose fourth side is missing
// (a factory fuzzer's input, in a factory of scale 1000): the corner of side 3 and side 1 lies
// 2.84e4 open.
struct SquareMissingASide {
  SquareMissingASide()
      : factory(VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1000))) {
    const std::vector<std::vector<QelMathPoint>> poles = {
        {{20000, 20000, 8000},
         {10920.190005209066, 17820.130483767356, 11353.461447890244},
         {2179.8695162326439, 9079.8099947909359, 10309.046303219569},
         {0, 2.4492935982947066e-12, 10000}},
        {{0, 2.4492935982947066e-12, 10000},
         {2179.8695162326403, -9079.809994790925, 9777.3277337940835},
         {10920.190005209062, -17820.130483767356, 8560.1645150961049},
         {19999.999999999996, -20000, 12000}},
        {{19999.999999999996, -20000, 12000},
         {29079.809994790936, -17820.13048376736, 11988.669240803123},
         {37820.130483767352, -9079.8099947909377, 6348.8230080870662},
         {40000, -4.8985871965894132e-12, 9999.9999999999982}}};
    const std::vector<std::vector<double>> weights = {
        {1, 0.74800861569627952, 0.87159315751518551, 1},
        {1, 0.91623744540606444, 0.90934240494584717, 1},
        {1, 1.2795504908034481, 0.84678519017886922, 1}};
    const double ends[3] = {1.2757147774595756, 0.6598772714035237, 0.93835881129142917};
    for (int k = 0; k < 3; ++k) {
      sides.emplace_back(factory->CreateNurbsCurve(
          QelKnotVector::CreateClamped(3, std::vector<double>{0, ends[k]}, 1), true, poles[k],
          weights[k].data()));
      curves.push_back(sides.back().Get());
      limits.push_back(curves.back()->GetLimits());
    }
  }

  // The fill's refusal at `level` (tolerance 1, tension 2), of a fill that `make` builds.
  std::string Refusal(short level, double* seconds = nullptr, FillMaker make = nullptr) {
    const std::clock_t start = std::clock();
    const std::unique_ptr<QelFillSurface> fill(
        make != nullptr
            ? make(factory.get(), 3, curves.data(), limits.data())
            : CreateFillSurface(factory.get(), 3, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
    fill->SetTolerance(0, 1.0);
    fill->SetTension(1, 2.0);
    std::string what;
    try {
      fill->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_STREQ(error.GetParameter(2), "G0");
      EXPECT_STREQ(error.GetParameter(3), "1");
      what = error.what();
    }
    if (seconds != nullptr) *seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    return what;
  }

  QelGeoFactoryPtr factory;
  std::vector<QelTemporary<QelCurve>> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

// The first run of the square above folds beside its sides in position, and side 1 lies 4.66e3
// from it. The runs made again for the fold leave the borders where the first run put them, and
// below the level that makes them only where the first run meets its sides they were made, the one
// that brings the half strips to their corners reading the sides again, and refused as the first:
// from it the fill is refused with the same words without them.
TEST(FillDrawnHolesByLevel, AFoldedRunThatMissesASideIsRefusedWithoutRunsMadeAgain) {
  SquareMissingASide square;
  const short level = QelVyrVersionLevel_Fill_RemadeForItsFoldOnlyWhereItMeetsItsSides;
  double before = 0, from = 0;
  const std::string former = square.Refusal(level - 1, &before);
  EXPECT_NE(former.find("Side 1 lies 4.66e+03 from the fill"), std::string::npos) << former;
  EXPECT_EQ(square.Refusal(level, &from), former);
  EXPECT_LT(from, 0.6 * before);
}

// A fill of three or four sides that counts the times it is asked its combs.
inline int combsAsked = 0;
template <class Fill>
class FillCountingItsCombs : public Fill {
 public:
  using Fill::Fill;
  QelFrFNurbsMultiForm** ComputeCombs() override {
    ++combsAsked;
    return Fill::ComputeCombs();
  }
};

QelFillSurface* MakeFillCountingItsCombs(QelGeoFactory* factory, int n, const QelCurve** curves,
                                         QelCrvLimits* limits) {
  if (n == 4) return new FillCountingItsCombs<QelFillSurfaceG1S4Cx2>(factory, n, curves, limits);
  return new FillCountingItsCombs<QelFillSurfaceG1Cx2>(factory, n, curves, limits);
}

// From the level that refuses a loop that does not close at once, the square is refused by its
// open corner before a comb is made, where before it the run built and measured its patches.
TEST(FillDrawnHolesByLevel, ALoopThatDoesNotCloseIsRefusedBeforeAnyCombIsMade) {
  SquareMissingASide square;
  const short level = QelVyrVersionLevel_Fill_LoopThatDoesNotCloseRefusedAtOnce;
  combsAsked = 0;
  const std::string former = square.Refusal(level - 1, nullptr, MakeFillCountingItsCombs);
  EXPECT_NE(former.find("Side 1 lies 4.66e+03 from the fill"), std::string::npos) << former;
  EXPECT_GE(combsAsked, 1);
  combsAsked = 0;
  const std::string refusal = square.Refusal(level, nullptr, MakeFillCountingItsCombs);
  EXPECT_NE(refusal.find("Side 1 starts 2.84e+04 from where side 3 ends (tolerance 1.00e+00): "
                         "the loop does not close"),
            std::string::npos)
      << refusal;
  EXPECT_EQ(combsAsked, 0);
}

// A loop of n bowed cubic sides about 20 across, side 2 given reversed, whose first side ends
// `share` times the tolerance off its corner with side 2, along side 2 or across it.
struct OpenCorner {
  int n;
  double share;
  bool along;
  bool refused;  // at once, from the level that refuses a loop that does not close
};

// The sides of such a loop.
struct OpenCornerLoop {
  OpenCornerLoop(QelGeoFactory* factory, int n, double tolerance, double share, bool along) {
    std::vector<QelMathPoint> corners;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * kPi * k / n + 0.3;
      corners.emplace_back(10 * std::cos(a), 10 * std::sin(a), 0.5 * std::sin(3 * a));
    }
    for (int k = 0; k < n; ++k) {
      const QelMathPoint a = corners[k], b = corners[(k + 1) % n];
      const QelMathVector third = (b - a) * (1.0 / 3), bow(0, 0, k % 2 ? 0.3 : -0.3);
      std::vector<QelMathPoint> poles = {a, a + third + bow, b - third + bow, b};
      if (k == 0) {
        const QelMathVector next = corners[2 % n] - b;
        const QelMathVector way = along ? next : QelMathVector(0, 0, 1).Cross(next);
        poles[3] = b + way * (share * tolerance / way.Norm());
      }
      if (k == 1) std::reverse(poles.begin(), poles.end());
      sides.emplace_back(factory->CreateNurbsCurve(
          QelKnotVector::CreateClamped(3, std::vector<double>{0, 1.0 + k}, 1), false, poles,
          nullptr));
      curves.push_back(sides.back().Get());
      limits.push_back(curves.back()->GetLimits());
    }
  }
  std::vector<QelTemporary<QelCurve>> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
};

// The poles of every surface of a fill that has run.
std::vector<QelMathPoint> PolesOfTheFill(QelFillSurface& fill) {
  std::vector<QelMathPoint> poles;
  fill.Beginning();
  EXPECT_TRUE(fill.Next());
  for (int i = 0; i < fill.GetNumberOfSurfaces(); ++i) {
    const auto* surface = dynamic_cast<const QelNurbsSurface*>(fill.GetSurface()[i]);
    EXPECT_NE(surface, nullptr);
    if (surface == nullptr) continue;
    for (int iU = 1; iU <= surface->GetNumberOfControlPointsU(); ++iU) {
      for (int iV = 1; iV <= surface->GetNumberOfControlPointsV(); ++iV) {
        poles.push_back(surface->GetOneControlPoint(iU, iV));
      }
    }
  }
  return poles;
}

// A row's loop, in a factory of model scale 1, open at its corner by its share of a thousandth.
class OpenCornerLoopTest : public ::testing::TestWithParam<OpenCorner> {
 protected:
  static constexpr double kTolerance = 1e-3;
  const OpenCorner corner = GetParam();
  const int n = corner.n;
  const QelGeoFactoryPtr factory{
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(1))};
  OpenCornerLoop loop{factory.get(), n, kTolerance, corner.share, corner.along};
};

class FillOpenCornerTest : public OpenCornerLoopTest {};

// Runs `fill` at `level` and answers the text of its "G0" refusal, or nothing with its poles.
std::string RunRefusedOnlyG0(QelFillSurface& fill, short level, double tolerance,
                             std::vector<QelMathPoint>& poles) {
  fill.SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
  fill.SetTolerance(0, tolerance);
  try {
    fill.Run();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_STREQ(error.GetParameter(2), "G0");
    return std::string(error.GetParameter(1));
  }
  poles = PolesOfTheFill(fill);
  return std::string();
}

TEST_P(FillOpenCornerTest, RefusedAtOnceOnlyWhereNoCornerMeetsBothSides) {
  std::vector<const QelCurve*>& curves = loop.curves;
  std::vector<QelCrvLimits>& limits = loop.limits;
  const auto run = [&](short level, std::vector<QelMathPoint>& poles) {
    const std::unique_ptr<QelFillSurface> fill(
        MakeFillCountingItsCombs(factory.get(), n, curves.data(), limits.data()));
    return RunRefusedOnlyG0(*fill, level, kTolerance, poles);
  };
  const short level = QelVyrVersionLevel_Fill_LoopThatDoesNotCloseRefusedAtOnce;
  std::vector<QelMathPoint> before, from;
  const std::string former = run(level - 1, before);
  combsAsked = 0;
  const std::string refusal = run(level, from);
  if (corner.refused) {
    EXPECT_NE(refusal.find("Side 2 starts"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("from where side 1 ends"), std::string::npos) << refusal;
    EXPECT_EQ(combsAsked, 0);
  } else {
    EXPECT_EQ(former, "");
    EXPECT_EQ(refusal, "");
    EXPECT_TRUE(before == from) << "the fill changed below the open corner's bound";
    EXPECT_GE(combsAsked, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, FillOpenCornerTest,
    ::testing::Values(OpenCorner{3, 0.9, true, false}, OpenCorner{3, 1.9, false, false},
                      OpenCorner{3, 2.1, true, true}, OpenCorner{4, 0.5, false, false},
                      OpenCorner{4, 1.9, true, false}, OpenCorner{4, 40, false, true},
                      OpenCorner{5, 1.5, false, false}, OpenCorner{5, 2.1, false, true}));

// The fills from multiforms, given the combs that the fill from curves makes of such a loop, are
// refused at once as it is from their level, and fill as before where the loop closes within
// twice the tolerance.
class FillGivenOpenCornerTest : public OpenCornerLoopTest {};

TEST_P(FillGivenOpenCornerTest, RefusedAtOnceOnlyWhereNoCornerMeetsBothSides) {
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> combs;
  {
    const std::unique_ptr<QelFillSurface> fromCurves(CreateFillSurface(
        factory.get(), n, loop.curves.data(), loop.limits.data(), QelSkillAdvanced));
    QelFrFNurbsMultiForm** made = fromCurves->ComputeCombs();
    for (int k = 0; k < n; ++k) combs.emplace_back(made[k]);
    delete[] made;
  }
  std::vector<const QelFrFNurbsMultiForm*> forms;
  for (const auto& comb : combs) forms.push_back(comb.get());
  std::vector<int> continuities(n, 0);
  const auto run = [&](short level, std::vector<QelMathPoint>& poles) {
    const std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory.get(), n, loop.curves.data(), loop.limits.data(), n, forms.data(),
                          continuities.data(), QelSkillAdvanced));
    return RunRefusedOnlyG0(*fill, level, kTolerance, poles);
  };
  const short level = QelVyrVersionLevel_Fill_GivenFormsLoopThatDoesNotCloseRefusedAtOnce;
  std::vector<QelMathPoint> before, from;
  const std::string former = run(level - 1, before);
  const std::string refusal = run(level, from);
  if (corner.refused) {
    EXPECT_EQ(former.find("the loop does not close"), std::string::npos) << former;
    EXPECT_NE(refusal.find("Side 2 starts"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("from where side 1 ends (tolerance 1.00e-03): the loop does not close"),
              std::string::npos)
        << refusal;
  } else {
    EXPECT_EQ(refusal, former);
    EXPECT_TRUE(before == from) << "the fill changed below the open corner's bound";
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, FillGivenOpenCornerTest,
                         ::testing::Values(OpenCorner{4, 1.5, false, false},
                                           OpenCorner{4, 40, true, true},
                                           OpenCorner{5, 1.9, true, false},
                                           OpenCorner{5, 40, false, true}));

// ---- Four-sided holes asked tangency ----

// The sides' count and kind of a hole.
struct HoleKind {
  int n = 4;
  bool tangency = true;
};

// A hole on the plane, the saddle, the cylinder and the sphere in turn, whose sides' count and
// kind `kind` draws first, each side a p-line, a p-circle or a p-NURBS in tangency or a NURBS in
// position, of degree 2 to 7 and 1 to 40 arcs (uneven knots, rational, warped, reversed as above),
// at sizes 1e-3 to 1e3, at the origin or 1e4 to 1e6 from it (1e2 to 1e4 sizes for the holes under
// 0.1).
Hole HoleOnFourSupports(std::uint64_t familySeed, int index, std::uint64_t& runSeed,
                        HoleKind (*kind)(Random&)) {
  const std::uint64_t holeSeed = familySeed * 1000003ULL + std::uint64_t(index) * 7919ULL;
  runSeed = holeSeed ^ 0x5bd1e995ULL;
  Random random(holeSeed);
  constexpr SupportKind kSupports[4] = {SupportKind::kPlane, SupportKind::kSaddle,
                                        SupportKind::kCylinder, SupportKind::kSphere};
  const HoleKind drawn = kind(random);
  const bool regular = random.Chance(0.5), bowed = random.Chance(0.5);
  Hole hole =
      DrawHole(index, kSupports[index % 4], drawn.n, regular, bowed, drawn.tangency, random);
  constexpr double kSizes[7] = {1e-3, 1e-2, 0.1, 1, 10, 100, 1e3};
  constexpr double kOffsets[4] = {0, 1e4, 1e5, 1e6};
  hole.size = kSizes[random.Int(0, 6)];
  hole.offset = kOffsets[random.Int(0, 3)] * (hole.size < 0.1 ? 10 * hole.size : 1);
  hole.anyDegree = true;
  hole.maxArcs = 40;
  return hole;
}

constexpr std::uint64_t kFourSidedSeed = 0xF1115;

// A four-sided hole, each side a p-curve of its support asked tangency.
Hole FourSidedHoleAt(int index, std::uint64_t& runSeed) {
  return HoleOnFourSupports(kFourSidedSeed, index, runSeed, [](Random&) { return HoleKind{}; });
}

// Four-sided holes whose one patch was refused "G1" before the level that makes it again, 0.51 to
// 2.44 degrees from a side's support (on cylinders, spheres and a saddle, 1e-3 to 1e3 wide, up to
// 1e6 from the origin, beside p-NURBS of one to 40 arcs), fill within the fill's tolerances by
// this test's measures from it, and leave nothing else in the factory. Hole 106, on a cylinder, is
// made again and turns from side 4 still: its first patch's refusal stands, word for word.
TEST(FillFourSidedHolesInTangency, RefusedHolesFillFromTheirLevel) {
  const short former = QelVyrVersionLevel_Fill_FourSidedEndArcsNarrowed - 1;
  for (const int index : {2, 10, 23, 27, 34, 43, 53, 54, 62, 86, 102, 103, 106}) {
    std::uint64_t seed = 0;
    const Hole hole = FourSidedHoleAt(index, seed);
    ASSERT_EQ(hole.n, 4);
    SCOPED_TRACE("four-sided hole " + std::to_string(index) + " on the " +
                 kSupportNames(hole.supportKind));
    const Outcome before = RunHole(hole, seed, former);
    ExpectAnswer(hole, before, "G1");
    const Outcome now = RunHole(hole, seed);
    if (index == 106) {
      EXPECT_EQ(now.what, before.what);
    } else {
      ExpectAnswer(hole, now, "");
    }
    // The patches made again and their strips leave the factory: only the answer stays.
    EXPECT_EQ(before.objectsLeft, 0);
    EXPECT_EQ(now.objectsLeft, now.status == "filled" ? now.patches : 0);
  }
}

// A comb C1 at the middle of its range: the knot there raised to the degree less one, and the
// cross vector of the pole whose abscissa lies nearest lengthened by 0.1 %, which leaves its
// direction, and the side, as they were.
void KinkAtTheMiddle(QelFrFNurbsMultiForm& comb) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const double middle = (knots.GetFirstKnot() + knots.GetLastKnot()) / 2;
  comb.KnotInsertion(middle, knots.GetDegree() - 1);
  const std::vector<double> shares = QelFillSurfaceCx2::ParameterSharesAtPoles(comb);
  std::size_t nearest = 0;
  for (std::size_t j = 1; j < shares.size(); ++j)
    if (std::fabs(shares[j] - 0.5) < std::fabs(shares[nearest] - 0.5)) nearest = j;
  const int pole = static_cast<int>(nearest) + 1;
  const QelMathPoint& side = comb.GetOneControlPoint(pole, 1);
  const QelMathPoint& crossed = comb.GetOneControlPoint(pole, 2);
  comb.SetOneControlPoint(pole, 2, side + (crossed - side) * 1.001);
}

// The four-sided fill from curves whose side combs, asked a second time (for the pairs fitted
// closer to the sides), come back as `second` says: none, as a fill whose combs fail would answer
// (the closer fit then raises through the fill's own null report), or C1 at their middles.
class FourSidedFillWithCloserCombs : public QelFillSurfaceG1S4Cx2 {
 public:
  enum class Second { kNone, kKinked };
  FourSidedFillWithCloserCombs(QelGeoFactory* factory, int n, const QelCurve** curves,
                               QelCrvLimits* limits)
      : QelFillSurfaceG1S4Cx2(factory, n, curves, limits) {
    asked = 0;
  }
  QelFrFNurbsMultiForm** ComputeCombs() override {
    if (asked++ == 0) return QelFillSurfaceG1S4Cx2::ComputeCombs();
    if (second == Second::kNone) return nullptr;
    QelFrFNurbsMultiForm** combs = QelFillSurfaceG1S4Cx2::ComputeCombs();
    for (int k = 0; k < 4; ++k) KinkAtTheMiddle(*combs[k]);
    return combs;
  }

  // How many times the last fill made was asked its combs.
  static inline int asked = 0;
  static inline Second second = Second::kNone;
};

// Holes 27 on a sphere and 46 and 58 on cylinders fill only by the patch made again on pairs
// fitted closer to the sides. Where that fit raises, the first patch's refusal stands, word for
// word the refusal of the level before any patch was made again. Where its patch meets every side
// but is only C1 across an inner iso line, from the level that takes a remade patch only as one C2
// surface it is not taken and the first patch's refusal stands too; below that level it is taken,
// and the fill is refused "C2" instead. Nothing is left in the factory.
TEST(FillFourSidedHolesInTangency, ACloserFitThatRaisesOrIsBelowC2LeavesTheFirstPatchsRefusal) {
  using Second = FourSidedFillWithCloserCombs::Second;
  const FillMaker closer = [](QelGeoFactory* factory, int n, const QelCurve** curves,
                              QelCrvLimits* limits) -> QelFillSurface* {
    return new FourSidedFillWithCloserCombs(factory, n, curves, limits);
  };
  const short oneC2 = QelVyrVersionLevel_Fill_RemadePatchIsOneC2Surface;
  for (const int index : {27, 46, 58}) {
    std::uint64_t seed = 0;
    const Hole hole = FourSidedHoleAt(index, seed);
    ASSERT_EQ(hole.n, 4);
    SCOPED_TRACE("four-sided hole " + std::to_string(index));
    const Outcome former =
        RunHole(hole, seed, QelVyrVersionLevel_Fill_FourSidedEndArcsNarrowed - 1);
    ASSERT_EQ(former.cause, "G1") << former.what;
    ExpectAnswer(hole, RunHole(hole, seed), "");
    FourSidedFillWithCloserCombs::second = Second::kNone;
    const Outcome raised = RunHole(hole, seed, -1, closer);
    EXPECT_EQ(FourSidedFillWithCloserCombs::asked, 2);
    EXPECT_EQ(raised.what, former.what);
    EXPECT_EQ(raised.objectsLeft, 0);
    FourSidedFillWithCloserCombs::second = Second::kKinked;
    const Outcome kinked = RunHole(hole, seed, -1, closer);
    EXPECT_EQ(FourSidedFillWithCloserCombs::asked, 2);
    EXPECT_EQ(kinked.what, former.what);
    EXPECT_EQ(kinked.objectsLeft, 0);
    const Outcome taken = RunHole(hole, seed, oneC2 - 1, closer);
    EXPECT_EQ(taken.cause, "C2") << taken.what;
    EXPECT_EQ(taken.objectsLeft, 0);
  }
}

// Of the first 80 holes of the family, at the newest level each fills within the fill's tolerances
// by this test's measures or is refused for a documented cause, and every hole that filled before
// the level fills with the same patch, to the bit.
TEST(FillFourSidedHolesInTangency, FillWithinTolerancesAndKeepWhatFilledBefore) {
  const short former = QelVyrVersionLevel_Fill_FourSidedEndArcsNarrowed - 1;
  int filledBefore = 0, filled = 0;
  for (int index = 0; index < 80; ++index) {
    std::uint64_t seed = 0;
    const Hole hole = FourSidedHoleAt(index, seed);
    if (hole.n == 0) continue;
    SCOPED_TRACE("four-sided hole " + std::to_string(index) + ", sides " +
                 kSupportNames(hole.supportKind));
    const Outcome before = RunHole(hole, seed, former);
    const Outcome now = RunHole(hole, seed);
    ASSERT_TRUE(now.status == "filled" || now.status == "refused") << now.what;
    if (now.status == "refused") {
      EXPECT_TRUE(IsListedCause(now)) << now.what;
    } else {
      ++filled;
      EXPECT_EQ(Misses(hole, now), "");
    }
    if (before.status != "filled") continue;
    ++filledBefore;
    ASSERT_EQ(now.status, "filled") << now.what;
    ASSERT_EQ(now.poles.size(), before.poles.size());
    for (std::size_t k = 0; k < now.poles.size(); ++k) {
      EXPECT_TRUE(now.poles[k].x == before.poles[k].x && now.poles[k].y == before.poles[k].y &&
                  now.poles[k].z == before.poles[k].z)
          << "pole " << k;
    }
  }
  // 65 of the 80 filled before the level, all 80 from it.
  EXPECT_EQ(filledBefore, 65);
  EXPECT_EQ(filled, 80);
}

// ---- Holes of 3 to 8 sides ----

constexpr std::uint64_t kMixedSeed = 0x3A1D16;

// A hole of 3 to 8 sides, p-curves in tangency or curves of space in position.
Hole MixedHoleAt(int index, std::uint64_t& runSeed) {
  return HoleOnFourSupports(kMixedSeed, index, runSeed, [](Random& random) {
    const int n = random.Int(3, 8);
    return HoleKind{n, random.Chance(0.5)};
  });
}

// Holes 0.1 across at model scale 1, of five to seven sides in position on cylinders and spheres,
// were refused "Inner G1" (0.53 to 1.76 degrees) before the level at which the corner compatibility
// keeps its combs' end tangents: the knots it removes within 0.0005 model units, half a hundredth
// of such a hole, turned each half of a side at the middle of the side its own way, and the
// patches creased along the inner curve that leaves it. From that level each fills within the
// fill's tolerances by this test's measures.
TEST(FillMixedHoles, SmallHolesInPositionFillFromTheLevelThatKeepsTheCombsEndTangents) {
  const short former = QelVyrVersionLevel_Fill_CompatibleCombsKeepTheirEndTangents - 1;
  for (const int index : {6, 167, 323, 406, 531, 535, 575}) {
    std::uint64_t seed = 0;
    const Hole hole = MixedHoleAt(index, seed);
    ASSERT_GT(hole.n, 0);
    SCOPED_TRACE("hole " + std::to_string(index) + " on the " + kSupportNames(hole.supportKind));
    EXPECT_EQ(hole.size, 0.1);
    ExpectAnswer(hole, RunHole(hole, seed, former), "Inner G1");
    ExpectAnswer(hole, RunHole(hole, seed), "");
  }
}

// Holes 0.01 and 0.001 across, three sides on a cylinder and five on a sphere, were refused "G1"
// (0.71 and 0.53 degrees) before the level at which a run that turns from a side's support is made
// again on support combs fitted closer: the comb of a p-NURBS side of 16 arcs fitted within the
// distance tolerance turned its boundary's tangent out of the cylinder by 0.69 degrees while its
// cross vectors stayed in it. From that level each fills within the fill's tolerances by this
// test's measures (0.04 and 0.09 degrees).
TEST(FillMixedHoles, TinyHolesThatTurnFromASupportFillFromTheLevelThatFitsTheirCombsCloser) {
  const short former = QelVyrVersionLevel_Fill_SupportCombsFittedCloserWhereSidesTurn - 1;
  for (const int index : {186, 231}) {
    std::uint64_t seed = 0;
    const Hole hole = MixedHoleAt(index, seed);
    ASSERT_GT(hole.n, 0);
    SCOPED_TRACE("hole " + std::to_string(index) + " on the " + kSupportNames(hole.supportKind));
    EXPECT_TRUE(hole.tangency);
    ExpectAnswer(hole, RunHole(hole, seed, former), "G1");
    ExpectAnswer(hole, RunHole(hole, seed), "");
  }
}

}  // namespace
}  // namespace galvorn
