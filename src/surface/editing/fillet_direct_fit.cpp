#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "surface/editing/surface_fitting_cx2.h"

// A fillet of circular sections is exactly a rational surface of degree 2 across them: each
// section becomes a rational quadratic arc, and the arcs are joined along the spine by quintic
// Hermite interpolation of their homogeneous poles.

namespace galvorn {
namespace {

constexpr int kHomogeneous = 4;      // x w, y w, z w, w
constexpr int kPolesPerSection = 3;  // P1, w C, P2
constexpr double kCrossExtension = 0.1;

// The middle pole C of the arc of a section and its weight w, with their first two derivatives
// along the spine. x is half the opening angle a:
//   C = O + (P1 + P2 - 2 O) k,  k = 1 / (2 cos^2 x),  w = cos x.
struct MiddlePole {
  QelMathPoint c;
  QelMathVector dc, ddc;
  double w, dw, ddw;
};

MiddlePole MiddlePoleOf(const double* p, const double* d, const double* e) {
  const auto at = [](const double* r, int k) {
    return QelMathVector(r[3 * k], r[3 * k + 1], r[3 * k + 2]);
  };
  const QelMathVector o = at(p, 2), s = at(p, 0) + at(p, 1) - 2 * o;
  const QelMathVector ds = at(d, 0) + at(d, 1) - 2 * at(d, 2);
  const QelMathVector dds = at(e, 0) + at(e, 1) - 2 * at(e, 2);
  const double x = p[9] / 2, dx = d[9] / 2, ddx = e[9] / 2;
  const double cx = std::cos(x), sx = std::sin(x);
  const double k = 0.5 / (cx * cx);
  const double dk = dx * sx / (cx * cx * cx);
  const double ddk =
      3 * dx * dx * sx * sx / (cx * cx * cx * cx) + (dx * dx * cx + ddx * sx) / (cx * cx * cx);
  MiddlePole pole;
  pole.c = QelMathPoint(0, 0, 0) + o + s * k;
  pole.dc = at(d, 2) + ds * k + s * dk;
  pole.ddc = at(e, 2) + dds * k + 2 * ds * dk + s * ddk;
  pole.w = cx;
  pole.dw = -dx * sx;
  pole.ddw = -ddx * sx - dx * dx * cx;
  return pole;
}

void Put(double* out, const QelMathVector& v, double w) {
  out[0] = v.GetX(), out[1] = v.GetY(), out[2] = v.GetZ(), out[3] = w;
}

}  // namespace

void QelSurFittingToNurbsSurCx2::FitFilletExactly(const QelFilletSurface& fillet) {
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  fillet.GetSectionData(parameters, positions, first, second);
  const int n = parameters.GetNumberOfPoints();
  if (n < 2) return;
  const double length = fillet.GetSectionRange();

  // Pole-major storage: pole 1 of every section, then pole 2, then pole 3.
  std::vector<QelMathPoint> poles(std::size_t(kPolesPerSection) * n);
  std::vector<double> weights(poles.size(), 1.0);
  QelMathSetOfPointsND firstRecords(kPolesPerSection * kHomogeneous),
      secondRecords(kPolesPerSection * kHomogeneous);
  for (int i = 0; i < n; ++i) {
    const double* p = positions.GetPoint(i);
    const double* d = first.GetPoint(i);
    const double* e = second.GetPoint(i);
    const MiddlePole m = MiddlePoleOf(p, d, e);
    const QelMathVector c = m.c - QelMathPoint(0, 0, 0);
    poles[i] = QelMathPoint(p[0], p[1], p[2]);
    poles[n + i] = QelMathPoint(0, 0, 0) + c * m.w;
    poles[2 * n + i] = QelMathPoint(p[3], p[4], p[5]);
    weights[n + i] = m.w;
    double one[12], two[12];
    Put(one, QelMathVector(d[0], d[1], d[2]), 0);
    Put(one + 4, m.dc * m.w + c * m.dw, m.dw);
    Put(one + 8, QelMathVector(d[3], d[4], d[5]), 0);
    Put(two, QelMathVector(e[0], e[1], e[2]), 0);
    Put(two + 4, m.ddc * m.w + 2 * m.dw * m.dc + c * m.ddw, m.ddw);
    Put(two + 8, QelMathVector(e[3], e[4], e[5]), 0);
    firstRecords.AddPoint(one);
    secondRecords.AddPoint(two);
  }
  const QelKnotVector across = QelKnotVector::CreateOneArc(2, 0, length);
  const QelFrFNurbsMultiForm sections(GetSoftwareConfiguration(), poles.data(), 1, across, 3, n,
                                      weights.data());
  const std::unique_ptr<QelFrFNurbsBipar> bipar(NurbsUtil_QuinticInterpolToBipar(
      &sections, &parameters, &firstRecords, &secondRecords, 4, 1));
  if (!bipar) return;

  // Extended a little across, raised to degree 5 with C2 knots at the section ends, then cut to
  // the limits to fit.
  auto extendAcross = [&](double low, double high) {
    QelMathNurbsMultiForm rows = bipar->CopyRows(kAlongV);
    rows.ParametricExtend(1, low);
    rows.ParametricExtend(rows.GetKnotVector()->GetNumberOfKnots(), high);
    bipar->SetGlobal(rows, kAlongV);
  };
  extendAcross(-kCrossExtension, length + kCrossExtension);
  bipar->IncreaseDegreeV(5 - 2);
  bipar->KnotInsertionV(0, 3);
  bipar->KnotInsertionV(length, 3);
  extendAcross(_LimitsToFit->GetVLow(), _LimitsToFit->GetVHigh());

  int count = 0;
  QelNurbsSurface** pieces = bipar->ConvertToC2NurbsSurfaces(GetFactory(), count);
  const std::unique_ptr<QelNurbsSurface*[]> owned(pieces);
  if (count == 1) {
    SetResult(pieces[0], true);
    _AchievedDeviation = 0;
    return;
  }
  // Several pieces are no single result: none stays.
  for (int i = 0; i < count; ++i) QelRemoveGeometry(pieces[i]);
}

}  // namespace galvorn
