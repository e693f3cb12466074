/*
 * Carries a point from the section plane of one G-point to that of the next, then uses the same
 * carrying to make the G-points agree. NextTarget picks the plane to go to, SettleMeetingOfPlanes
 * decides whether the two planes count as parallel, and ComputeNextPoint slides or turns the point
 * accordingly. CorrectGPointsByTransport chains these steps from anchor to anchor, averages the
 * results and leaves the remaining G-points to ProjectOthersOnAnchorSpline. The averages are
 * written back after the last chain has run, so the chains all start from the same G-points.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/extrapolation.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"
#include "sweep/spine/implicit_spine_base.h"

// Moving points from one section plane to the next, and making the G-points agree by it.

namespace galvorn {

namespace {

// Both values make an anchor, but without an initial point only a 2 starts a chain in
// CorrectGPointsByTransport; a -1 just receives points and becomes 2 afterwards.
bool IsAnchor(int diagnosis) { return diagnosis == 2 || diagnosis == -1; }

}  // namespace

// From version 10 the two end G-points qualify whatever their flags, so a walk that starts between
// them always finds a target.
int QelFrFImplicitSpineBase::NextTarget(int from, int step) const {
  const int last = static_cast<int>(_GPointsPrivate.size()) - 1;
  int j = from + step;
  for (; j >= 0 && j <= last; j += step) {
    if (_Version < 10
            ? IsAnchor(_GDiagnosis[j])
            : (j < static_cast<int>(_GValideTgt.size()) && _GValideTgt[j]) || j == 0 || j == last)
      return j;
  }
  // With G-points 0 to 4, from = 4 and step = 1, j is 5 at once and the result is 4: a caller at
  // the end gets its own index back.
  return std::clamp(j - step, 0, last);  // no qualifying G-point: the last one looked at
}

// How the section planes of G-points i and j meet, as the spine sees it: planes whose tangents
// ti and tj turn by less than the resolution across the larger section count as parallel, and
// from version 10 so do planes whose G-points lie side by side across both tangents. `t` and `r`
// are the scaled resolution and the root of the scale factor of `ComputeNextPoint`.
int QelFrFImplicitSpineBase::SettleMeetingOfPlanes(int meeting, int i, int j,
                                                   const QelMathVector& ti, const QelMathVector& tj,
                                                   double t, double r) {
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  const QelMathPoint& gi = _GPointsPrivate[i];
  const QelMathPoint& gj = _GPointsPrivate[j];
  const bool sized = static_cast<int>(_SectionSizes.size()) > std::max(i, j);
  if (meeting == QelMathPlane::kOneLine && _Version < 10 && sized) {
    const double size = std::max(_SectionSizes[i], _SectionSizes[j]);
    // With a resolution of 0.001 and a size of 100, planes turned by less than 0.00002 radians are
    // parallel. A size of zero skips the test, which also avoids the division.
    if (size > 0 && ti.GetAngleTo(tj) < 2 * tolerance.GetResolution() / size)
      meeting = QelMathPlane::kParallel;
  } else if (_Version >= 10) {
    if (meeting == QelMathPlane::kOneLine && sized) {
      const double size = std::max(_SectionSizes[i], _SectionSizes[j]);
      // A small d widens the angle below, so a section whose root size is under t uses r instead.
      const double d =
          size > tolerance.GetResolution() && std::sqrt(size) >= t ? std::sqrt(size) : r;
      double a = 2 * GetFactory()->GetResolution(1) / d;
      if (level >= QelVyrVersionLevel_Sweep_XScaleStep1)
        a *= level >= QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV2
                 ? std::sqrt(tolerance.GetScale())
                 : std::sqrt(std::sqrt(tolerance.GetScale()));
      // The absolute value lets opposite tangents count as parallel too; ComputeNextPoint tells
      // them apart again by the sign of the product.
      if (std::abs(ti.Normalized().Dot(tj.Normalized())) > std::cos(a))
        meeting = QelMathPlane::kParallel;
    }
    if (meeting == QelMathPlane::kParallel || meeting == QelMathPlane::kOneLine) {
      const QelMathVector chord = (gj - gi).Normalized();
      const double e = _Switches.isotropicScale1 ? 0.01 : 10 * tolerance.GetResolution();
      // Two small products mean that the chord lies almost in both planes. With e = 0.01 it may
      // lean out of each by about 0.57 degrees.
      if (std::abs(chord.Dot(ti.Normalized())) < e && std::abs(chord.Dot(tj.Normalized())) < e)
        meeting = QelMathPlane::kParallel;
    }
  }
  return meeting;
}

// `point` is expected to lie in the section plane of G-point `*index`: only then does the turn
// about the common line keep its distance to that line.
void QelFrFImplicitSpineBase::ComputeNextPoint(const QelMathPoint& point, const int* index,
                                               int step, QelMathPoint& out) {
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  double s1 = 1.0, t = tolerance.GetResolution();
  if (level >= QelVyrVersionLevel_Sweep_XScaleStep5) {
    s1 = level >= QelVyrVersionLevel_Sweep_ImplicitSpine_XScaleNonIsoV2
             ? tolerance.GetScale()
             : std::sqrt(tolerance.GetScale());
    t = tolerance.GetResolution() / std::sqrt(tolerance.GetScale());
  }
  const double r = std::sqrt(s1);
  const int i = *index;
  const int j = NextTarget(i, step);
  QelMathVector ti = _GFstDers[i], tj = _GFstDers[j];
  // A zero tangent defines no plane, so the target G-point itself is the answer. This exit leaves
  // `_PointsExact` as it was.
  if (ti.SquareNorm() == 0 || tj.SquareNorm() == 0) {
    QelVyrOutput::GetOut() << "QelFrFImplicitSpineBase::ComputeNextPoint PbIJ:  I = " << ti
                           << " J = " << tj << "\n";
    qelvyrerror();
    out = _GPointsPrivate[j];
    return;
  }
  if (_Switches.nonIsotropicScale1) {
    ti.Normalize();
    tj.Normalize();
  }
  const QelMathPoint& gi = _GPointsPrivate[i];
  const QelMathPoint& gj = _GPointsPrivate[j];
  const QelMathPlane planeI(gi, ti), planeJ(gj, tj);
  QelMathLine line;
  int meeting = planeI.Intersect(planeJ, line, tolerance);

  meeting = SettleMeetingOfPlanes(meeting, i, j, ti, tj, t, r);

  QelMathPoint image;
  if (meeting == QelMathPlane::kParallel) {
    // Between parallel planes the point moves along ui until it is level with gj: from (0,0,0),
    // with ui = (0,0,1) and gj = (3,4,10), it lands on (0,0,10). Opposite tangents give gj instead
    // from version 10.
    const QelMathVector ui = ti.Normalized();
    if (_Version >= 10 && std::abs(ui.Dot(tj.Normalized()) + 1) < tolerance.GetFineRatio())
      image = gj;
    else
      image = point + ui * (gj - point).Dot(ui);
  } else if (meeting == QelMathPlane::kSamePlane) {
    image = gj;
  } else {
    const double norms = ti.Norm() * tj.Norm();
    if (norms == 0) qelvyrerror();
    const double c = norms > 0 ? ti.Dot(tj) / norms : 1.0;
    // Rounding can push c slightly past 1, so the argument of the root is checked first. s is
    // never negative, which leaves the sense of the turn to `step` alone.
    const double s = 1 - c * c > 0 ? std::sqrt(1 - c * c) : 0.0;
    if (c < tolerance.GetFineRatio()) qelvyrerror();
    const QelMathPoint q = line.Project(point);
    const double distance = point.DistanceTo(q);
    const QelMathVector u = (point - q).Normalized(), v = ti.Normalized();
    // Turns the point about the common line by the angle between the tangents. At distance 5 with
    // c = 0.6 and s = 0.8, a forward step gives q + 3u + 4v, again 5 from the line.
    image = q + (u * c + v * (step * s)) * distance;
    if (level >= QelVyrVersionLevel_Sweep_ImplicitSpine_StabilizePointsV3) {
      const QelMathPoint other = q + (u * c - v * (step * s)) * distance;
      // The opposite turn is taken only when the first image falls across the line from gj and the
      // other one falls on the side of gj.
      if ((image - q).Dot(gj - q) < 0 && (gj - q).Dot(other - q) > 0) {
        QelVyrOutput::GetOut() << " ComputeNextPoint change " << image << " " << other << "\n";
        image = other;
      }
    }
  }
  // The result must lie in the target plane. If the projection moves it by the resolution or more,
  // `_PointsExact` is cleared, and nothing here sets it again.
  out = planeJ.Project(image);
  if (_PointsExact &&
      out.SquareDistanceTo(image) >= tolerance.GetResolution() * tolerance.GetResolution())
    _PointsExact = 0;
}

/// Every trusted G-point in turn is carried along the section planes to all others; each anchor
/// takes the mean of what it receives, and the other G-points come onto a spline through them.
int QelFrFImplicitSpineBase::CorrectGPointsByTransport() {
  // Holds G-point indices in increasing order. `from`, `a` and `_InitSection` are positions in
  // this list, not G-point indices.
  std::vector<int> anchors;
  for (int g = 0; g < static_cast<int>(_GPointsPrivate.size()); ++g)
    if (IsAnchor(_GDiagnosis[g])) anchors.push_back(g);
  const int nA = static_cast<int>(anchors.size());
  if (nA == 0) return 0;

  std::vector<QelMathPoint> sums(nA);
  int rows = 0;
  const auto march = [&](int from, const QelMathPoint& start) {
    std::vector<QelMathPoint> row(nA);
    row[from] = start;
    // Each point is computed from its neighbour nearer the start, so the walk has to run outwards
    // on both sides.
    for (int a = from - 1; a >= 0; --a) ComputeNextPoint(row[a + 1], &anchors[a + 1], -1, row[a]);
    for (int a = from + 1; a < nA; ++a) ComputeNextPoint(row[a - 1], &anchors[a - 1], 1, row[a]);
    for (int a = 0; a < nA; ++a) sums[a] += row[a];
    ++rows;
  };
  // An initial point allows a single chain, so the mean below is that chain itself.
  if (_InitPoint) {
    if (_InitSection >= 0 && _InitSection < nA) {
      QelMathPoint projected = _GPointsPrivate[anchors[_InitSection]];
      GetInitPointProjected(projected);
      march(_InitSection, projected);
    }
  } else {
    for (int a = 0; a < nA; ++a)
      if (_GDiagnosis[anchors[a]] == 2) march(a, _GPointsPrivate[anchors[a]]);
  }
  // No chain has run, for instance when the anchors are all -1 and there is no initial point; the
  // G-points then stay where they are.
  if (rows == 0) return nA;
  for (int a = 0; a < nA; ++a) {
    SetGPoint(anchors[a], sums[a] / rows);
    _GDiagnosis[anchors[a]] = 2;
  }
  // Has to follow the marking above, because the projection recognises the anchors by their
  // diagnosis of 2.
  if (nA < static_cast<int>(_GPointsPrivate.size())) ProjectOthersOnAnchorSpline(anchors);
  return nA;
}

void QelFrFImplicitSpineBase::ProjectOthersOnAnchorSpline(const std::vector<int>& anchors) {
  QelGeoFactory* factory = GetFactory();
  if (!factory || anchors.size() < 2) return QelVyrnull();
  QelMathSetOfPointsND points(3);
  for (int a : anchors) points.AddPoint(_GPointsPrivate[a]);
  QelTemporary<QelNurbsCurve> spline(factory->CreateInterpolatingCurve(points, 0, 1, 2));
  if (!spline) return QelVyrnull();
  const int last = static_cast<int>(_GPointsPrivate.size()) - 1;
  // The spline ends at the outer anchors, and G-points beyond them would crowd onto its end. It is
  // therefore lengthened by the straight distance from the outer anchor to the outer G-point.
  if (anchors.front() != 0) {
    std::unique_ptr<QelExtrapolation> extension(
        CreateExtrapolation(factory, spline.Get(), -1,
                            _GPointsPrivate[0].DistanceTo(_GPointsPrivate[anchors.front()])));
  }
  if (anchors.back() != last) {
    std::unique_ptr<QelExtrapolation> extension(
        CreateExtrapolation(factory, spline.Get(), 1,
                            _GPointsPrivate[last].DistanceTo(_GPointsPrivate[anchors.back()])));
  }
  for (int g = 0; g <= last; ++g) {
    if (_GDiagnosis[g] == 2) continue;
    std::unique_ptr<QelDistanceMinPtCrv> projection(QelCreateDistanceMin(
        factory, GetSoftwareConfiguration(), _GPointsPrivate[g], spline.Get()));
    // The diagnosis is left alone, so a projected G-point does not turn into an anchor.
    SetGPoint(g, spline->EvalPoint(projection->GetCrvParam()));
  }
}

}  // namespace galvorn
