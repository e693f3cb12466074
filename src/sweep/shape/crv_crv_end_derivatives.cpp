// The derivatives by w of the abstract poles of the first and the last profile, from their
// tangent and curvature conditions, by finite differences through the segment frames.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "crv_crv_abstract_work.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"

namespace galvorn {

namespace {

const QelTolerance& ToleranceOf(const QelFrFObject& object) {
  return object.GetTolerance() ? *object.GetTolerance() : QelGetDefaultTolerance();
}

}  // namespace

// Projects the guide points at w back onto the spine and returns the parameter they indicate, or w
// itself when an input is missing or no guide departs from it by more than epsilon.
double QelFrFSweepCrvCrvCx2::InitiateAbstractProfile_ComputeBorderParam(double w) {
  double border = w;
  QelGeoFactory* factory = GetFactory(1);
  if (!_Coupling || !_Frame || !_Guides || !factory) return border;
  const QelTolerance& tolerance = ToleranceOf(*this);
  const double epsilon = tolerance.GetNoiseRatio();
  const double resolution = factory->GetResolution();
  QelFrFCCvParam spine;
  _Frame->GetCcvParam(w, spine);
  _Coupling->GetCcvParamsOnAllGuides(w, _GuideParams.data());

  // The guide whose plane parameter lies farthest from w, beyond epsilon, wins.
  double best = epsilon;
  for (int g = 0; g < _NbGuides; ++g) {
    QelFrFCompositeCurve* guide = _Guides->GetSecondGuide(g);
    if (!guide) continue;
    const QelMathPoint point = guide->EvalPoint(_GuideParams[g]);
    int count = 0;
    double* found = nullptr;
    _Frame->ProjectPointMultiWithTolerance(factory, point, count, found, spine.GetCurveIndex(),
                                           tolerance.GetNoiseLength());
    // Takes ownership of the array that the projection returned, so it is freed on each turn of
    // the loop.
    const std::unique_ptr<double[]> owned(found);
    // A projection counts only within 0.5 of w, and -1 means none was found. For w = 0, solutions
    // at 0.02 and 0.98 leave 0.02, so a point near the other end of the spine is not picked.
    double nearest = -1.0, distance = 0.5;
    for (int k = 0; k < count && found; ++k) {
      const double candidate = std::clamp(found[k], 0.0, 1.0);
      if (std::abs(candidate - w) < distance) {
        distance = std::abs(candidate - w);
        nearest = candidate;
      }
    }
    // With w = 0 and guides at 0.01 and 0.03, the border becomes 0.03.
    if (nearest >= 0.0 && distance > best) {
      border = nearest;
      best = distance;
    }
  }
  // The parameter may change, but the spine point may not move by more than the resolution;
  // otherwise the border is dropped and w is returned.
  if (std::abs(w - border) >= epsilon &&
      _Frame->GetSpinePoint(w).DistanceTo(_Frame->GetSpinePoint(border)) > resolution) {
    QelVyrOutput::GetOut()
        << "QelFrFSweepCrvCrvCx2::InitiateAbstractProfile_ComputeBorderParam :: Error " << '\n';
    border = w;
  }
  return border;
}

// a and b hold the end points of the tangent and curvature vectors drawn from p, so their
// differences with p are the derivatives. For p = 1, a = 3, b = 5 and t = 0.1, the result is 1 +
// 0.2 + 0.02 = 1.22. A null b leaves out the second-order term.
void QelFrFSweepCrvCrvCx2::TaylorStepPoles(double t, const double* p, const double* a,
                                           const double* b, double* out) const {
  if (std::abs(t) <= ToleranceOf(*this).GetNoiseRatio()) t = 0.0;
  const int n = 3 * _NbSectionPoints;
  for (int i = 0; i < n; ++i) {
    out[i] = p[i] + t * (a[i] - p[i]);
    if (b) out[i] += 0.5 * t * t * (b[i] - p[i]);
  }
}

// D1 = (M1 Q1 - M0 Q0) / h and D2 = (M2 Q2 + M0 Q0 - 2 M1 Q1') / h^2, pole by pole, each
// transformation being that of the pole's segment at wb, wb + h and wb + 2h.
void QelFrFSweepCrvCrvCx2::ComputeEndDerivatives(QelFrFSweepCrvCrvEndWork& end, double step,
                                                 double& borderParam) {
  // Moves the poles a small step along their end conditions, maps them to abstract coordinates
  // with the frames of that step, and takes differences. borderParam is also an output: it
  // receives the corrected parameter.
  SetCurrentDomain(end.domain);
  const int closed = _BaseCurves ? _BaseCurves->IsClosed() : 0;
  const double border = InitiateAbstractProfile_ComputeBorderParam(borderParam);
  borderParam = border;
  // Steps backwards when a forward step would reach 1: a border of 1 with a step of 0.01 gives h =
  // -0.01. The sign stays in h, so both difference formulas hold in either direction.
  const double h = border + step < 1.0 ? step : -step;
  const int n = _NbSectionPoints;
  // At least one entry, so that the tables have valid storage even without segments.
  const std::size_t tables = static_cast<std::size_t>(std::max(1, _NbSegments));
  std::vector<QelMathTransformation> m0(tables), m1(tables), m2(tables);
  std::vector<double> q1(3 * static_cast<std::size_t>(n)), q2(q1.size());
  ComputeGuideFrames(border, m0.data(), nullptr, nullptr);
  ComputeGuideFrames(border + h, m1.data(), nullptr, nullptr);
  // The first n entries are the first derivatives and the next n the second ones, which stay at
  // zero when the continuity is below 2.
  end.derivatives.assign(2 * static_cast<std::size_t>(n), QelMathVector());

  const double* p = end.poles.data();
  // The first derivative uses the tangent step alone; q1 is computed again with the curvature for
  // the second one.
  TaylorStepPoles(h, p, end.tangentEnds.data(), nullptr, q1.data());
  for (int k = 0; k < n; ++k) {
    const int s = SegmentIndex(k);
    const QelMathPoint q0(p + 3 * k);
    end.derivatives[k] = (m1[s] * QelMathPoint(q1.data() + 3 * k) - m0[s] * q0) / h;
  }
  if (end.continuity < 2) return;

  ComputeGuideFrames(border + 2 * h, m2.data(), nullptr, nullptr);
  // Overwrites q1, which is possible because the first derivatives are already stored.
  TaylorStepPoles(h, p, end.tangentEnds.data(), end.curvatureEnds.data(), q1.data());
  TaylorStepPoles(2 * h, p, end.tangentEnds.data(), end.curvatureEnds.data(), q2.data());
  for (int k = 0; k < n; ++k) {
    const int s = SegmentIndex(k);
    const QelMathVector q0(m0[s] * QelMathPoint(p + 3 * k) - QelMathPoint());
    const QelMathVector at1(m1[s] * QelMathPoint(q1.data() + 3 * k) - QelMathPoint());
    const QelMathVector at2(m2[s] * QelMathPoint(q2.data() + 3 * k) - QelMathPoint());
    // The usual second difference. For values 0, 0.01 and 0.04 with h = 0.1 it gives (0.04 + 0 -
    // 0.02) / 0.01 = 2.
    end.derivatives[n + k] = (at2 + q0 - 2.0 * at1) / (h * h);
  }
  if (closed && n > 1 && GetVyrLevel() >= QelVyrVersionLevel_Loft_ProfileG2V1) {
    // The first and the last pole of a closed profile are one point.
    const QelMathVector mean = 0.5 * (end.derivatives[n] + end.derivatives[2 * n - 1]);
    // Entries n and 2n - 1 are the second derivatives of the first and last pole; giving both the
    // mean keeps the profile closed to second order.
    end.derivatives[n] = end.derivatives[2 * n - 1] = mean;
  }
}

}  // namespace galvorn
