/*
 * Searches for the smoothing weight that moves the curve by nearly the whole tolerance but not
 * beyond it. ComputeSmoothingFactors builds the matrices, balances their factors and sets the
 * targets _Td, _LowTarget and _Aimed; it must succeed before SearchWeight runs. Each search step
 * calls SmoothOnce, which derives _CurrentPoles from _ReferencePoles, then ComputeMaxDeviation,
 * which copies them into the result and measures it at the samples. ComputeSamples must also have
 * run before the search, since with no samples the deviation is 0 and the first step ends it.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "curve/approximation/smoothing/smooth_curve_cx2.h"
#include "galvorn/curve/composite/compensated.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/stream/levels.h"

// The numerical core of the smoothing: the derivative energies, the weighting factors and their
// conditioning, the search of the weight, one smoothing step, the samples and the deviation.

namespace galvorn {

namespace {

// A step costs a smoothing and a pass over the samples, so the search is bounded even when it has
// not reached its target band.
constexpr int kMaxSearchSteps = 15;
constexpr double kMaxWeight = 1e6;
constexpr double kLowDiagonal = 1e-7;
constexpr double kHighDiagonal = 1e7;

/// Whether the switch that limits the deformation below its level is set; read once.
bool IsDeformationLimitSwitchSet() {
  // Only the presence of the variable counts, not its value.
  static const bool set = QelGetEnv("DorrakGI01") != nullptr;
  return set;
}

}  // namespace

double QelSmoothCurveCx2::ComputeEnergy(const QelMathNxNBandSymMatrix& matrix) const {
  if (!_ScaledKnots) {
    QelVyrnull();
    return 1.0;
  }
  // sum over the coordinates c of x_c . (M x_c)
  std::vector<double> product(_PoleCount);
  std::vector<double> terms;
  terms.reserve(_ReferencePoles.size() * _PoleCount);
  for (const std::vector<double>& coordinate : _ReferencePoles) {
    matrix.Multiply(coordinate.data(), product.data());
    for (int i = 0; i < _PoleCount; ++i) terms.push_back(coordinate[i] * product[i]);
  }
  double energy = 0.0;
  // The products can have either sign and nearly cancel, which is where a compensated sum keeps
  // digits that plain addition loses.
  if (QelVyrVersionLevel_CleanCurve_DataReductionStability1 != 0) {
    energy =
        QelCurvesImprovementUtilities::CompensatedSum(terms.data(), static_cast<int>(terms.size()));
  } else {
    for (const double term : terms) energy += term;
  }
  // Below this level the energy is a mean over the knot span: 6 on knots from 0 to 2 gives 3. The
  // quotients that make the factors do not change, since the span cancels; the test for a curve
  // already smooth enough does.
  if (_Level < QelVyrVersionLevel_CleanCurve_DataReductionStability1) {
    energy /= _ScaledKnots->GetLastKnot() - _ScaledKnots->GetFirstKnot();
  }
  return energy;
}

// The reduction is at most 2 percent. With a resolution of 0.001, a tolerance of 1 gives 0.98,
// while a tolerance of 10 loses only 100 resolutions and gives 9.9.
double QelSmoothCurveCx2::LimitedDeformationTolerance(double tolerance) const {
  const bool limited =
      _Level >= QelVyrVersionLevel_SmoothCurveLimitDeformation || IsDeformationLimitSwitchSet();
  if (!limited) return tolerance;
  const double resolution = GetFactory() ? GetFactory()->GetResolution(0) : _Tol->GetResolution();
  return tolerance - std::min(100 * resolution, 0.02 * tolerance);
}

int QelSmoothCurveCx2::ComputeSmoothingFactors() {
  const bool firstOrder = _InternalContinuity == 1;
  _UtiVertexSmooth = std::make_unique<FrFUtiVertexSmoothing>(
      *_Tol, GetSoftwareConfiguration(), _ScaledKnots.get(), _OutputDimension == 2 ? 2 : 3, -1,
      firstOrder ? 3 : 6);
  const QelMathNxNBandSymMatrix *m0 = nullptr, *m1 = nullptr, *m2 = nullptr, *m3 = nullptr;
  _UtiVertexSmooth->GetSmoothMatrix(m0, m1, m2, m3);
  // Second order smooths by the second and third derivatives, first order by the first and second.
  const QelMathNxNBandSymMatrix* const a = m0;
  const QelMathNxNBandSymMatrix* const c = firstOrder ? m1 : m2;
  const QelMathNxNBandSymMatrix* const d = firstOrder ? m2 : m3;
  // If coordinates and parameters both grow by s, the integral of a squared derivative of order k
  // has matrix entries growing as s^(1-2k), which is p, and an energy growing as s^(3-2k), which
  // is q. Order 3 gives -5 and -3, order 2 gives -3 and -1.
  const int p = firstOrder ? -3 : -5;
  const int q = firstOrder ? -1 : -3;
  if (!a || !c || !d) return kFailed;
  // The matrices are as large as the scaled knots have poles. Periodic knots do not come back from
  // the raise and lowering of their degree with as many as the curve has: nothing is smoothed.
  if (a->GetSize() != _PoleCount) return kFailed;

  const double energyD = ComputeEnergy(*d);
  _Td = LimitedDeformationTolerance(_Tolerance);

  const double s = ModelScale();
  const double e = _Tol->GetZeroRatio();
  const double smoothEnough = UsesModelScale() ? e * std::pow(s, q) : e * _Tol->GetScale();
  // Leaving here also avoids dividing by a vanishing energyD below. _Td is already set at this
  // point, but the other targets and the factors are not.
  if (energyD < smoothEnough) return kNothingSmoothed;

  // Deviations from 0.9 to 1 times _Td are accepted, and the search aims at the middle of that
  // band.
  _LowTarget = 0.9 * _Td;
  _Aimed = 0.95 * _Td;

  const double energyC = ComputeEnergy(*c);
  const double energyA = ComputeEnergy(*a);
  // The highest derivative is weighted to match the energy of a, and the lower one to a hundredth
  // of it. Energies of 50 for a, 10 for c and 2 for d give _Factor3 = 25 and _Factor2 = 0.05.
  _Factor3 = energyA / energyD;
  _Factor2 = 0.01 * energyA / energyC;

  double f1 = 1.0;
  ConditionFactors(*a, *d, p, q, f1);
  // The factor of a derivative of order k grows as the scale to the power 2k; DumpOutput uses
  // these exponents to print figures free of the scale.
  if (firstOrder) {
    _UtiVertexSmooth->SetFactorForSmoothMatrix(f1, _Factor2, _Factor3, 0.0);
    _Factor2Exponent = 2;
    _Factor3Exponent = 4;
  } else {
    _UtiVertexSmooth->SetFactorForSmoothMatrix(f1, 0.0, _Factor2, _Factor3);
    _Factor2Exponent = 4;
    _Factor3Exponent = 6;
  }
  return kSmoothed;
}

/// Scales the factors so that the weighted diagonals lie between 1e-7 and 1e7 where they can.
void QelSmoothCurveCx2::ConditionFactors(const QelMathNxNBandSymMatrix& a,
                                         const QelMathNxNBandSymMatrix& d, double exponentP,
                                         double exponentQ, double& f1) {
  const bool scaled = UsesModelScale();
  const double s = ModelScale();
  double minA, maxA, minD, maxD;
  if (scaled) {
    minA = maxA = std::abs(a.GetCoef(0, 0));
    minD = maxD = std::abs(d.GetCoef(0, 0));
  } else {
    const double size = (GetFactory() ? GetFactory()->GetModelSize() : _Tol->GetModelSize()) / s;
    minA = minD = size;
    maxA = maxD = 0.0;
  }
  for (int i = 0; i < _PoleCount; ++i) {
    const double entryA = std::abs(a.GetCoef(i, i));
    const double entryD = std::abs(d.GetCoef(i, i));
    minA = std::min(minA, entryA);
    maxA = std::max(maxA, entryA);
    minD = std::min(minD, entryD);
    maxD = std::max(maxD, entryD);
  }
  // These powers bring the diagonals and _Factor3 back to unit scale, so that the fixed bounds
  // mean the same for any model scale.
  const double dScale = scaled ? std::pow(s, -exponentP) : 1.0;
  const double aScale = scaled ? 1.0 / s : 1.0;
  const double g = scaled ? std::pow(s, exponentQ - 3) : 1.0;
  minD *= dScale;
  maxD *= dScale;
  minA *= aScale;
  maxA *= aScale;

  const double lo = _Factor3 * g * minD;
  const double hi = _Factor3 * g * maxD;
  // This factor makes the product of the smallest and largest weighted entries 1, putting them
  // equally far from 1 when the spread is too wide for both bounds. Entries of 1e-10 and 1e8 get a
  // factor of 10 and become 1e-9 and 1e9.
  const double squareRootRule = 1.0 / std::sqrt(minD * maxD);
  double f3 = _Factor3;
  bool changed = true;
  if (lo >= kLowDiagonal && hi <= kHighDiagonal) {
    changed = false;
  } else if (hi > kHighDiagonal && lo < kLowDiagonal) {
    f3 = squareRootRule;
  } else if (hi > kHighDiagonal) {
    // Only the upper bound is broken, so the largest entry is put right on it. With entries from
    // 1e-3 to 1e9 the factor is 0.01, and the smallest becomes 1e-5, still above the lower bound.
    f3 = kHighDiagonal / maxD;
    if (f3 * minD < kLowDiagonal) f3 = squareRootRule;
  } else {
    f3 = kLowDiagonal / minD;
    if (f3 * maxD > kHighDiagonal) f3 = squareRootRule;
  }
  // A new f3 was found at unit scale and must return to the model's. An unchanged one never left
  // it, and the power would spoil it.
  if (changed && scaled) f3 *= std::pow(s, 3 - exponentQ);

  // All three factors move by the same ratio to keep their balance. Only f1 may then depart from
  // it, to keep the diagonal of a within the bounds: a ratio of 1e-6 with minA = 0.01 would give
  // 1e-8, so f1 becomes 1e-5.
  const double ratio = f3 / _Factor3;
  _Factor2 *= ratio;
  _Factor3 = f3;
  const double e = _Tol->GetZeroRatio();
  f1 = ratio;
  if (ratio < 1 - e && ratio * minA < kLowDiagonal) {
    f1 = kLowDiagonal / minA;
  } else if (ratio > 1 + e && ratio * maxA > kHighDiagonal) {
    f1 = kHighDiagonal / maxA;
  }
}

int QelSmoothCurveCx2::SearchWeight() {
  // Weight 0 with deviation 0 stands for the reference poles and is the first low end of the
  // interpolation.
  double w = 1.0, lowWeight = 0.0, lowDeviation = 0.0, highWeight = 0.0, highDeviation = 0.0;
  bool hasHigh = false, clamped = false;
  double damping = 1.0;
  std::optional<double> deviation;
  int code = kSmoothed;
  for (int step = 0; step < kMaxSearchSteps; ++step) {
    if (SmoothOnce(w) != kSmoothed) {
      code = kFailed;
      break;
    }
    // The damping builds up over the steps, to 0.4096 after step 8 and half of that at step 9. It
    // applies only after too large a deviation, pulling the next weight below the interpolated one
    // so that a slow search falls back within the tolerance.
    if (step >= 9) {
      damping *= 0.5;
    } else if (step >= 5) {
      damping *= 0.8;
    }
    const double dev = ComputeMaxDeviation();
    deviation = dev;
    // A deviation that did not grow gives the interpolation no usable slope. It is also within the
    // tolerance, so the search ends as a success.
    if (dev <= lowDeviation) break;
    double next;
    if (dev <= _LowTarget) {  // too little deformation: go towards the aim
      // With _Td = 1, weight 1 and deviation 0.5, the line from the origin reaches 0.95 at weight
      // 1.9. If 1.9 then deviates by 1.2, the branch for excess interpolates between the two
      // weights and tries about 1.58.
      next = hasHigh ? w + (_Aimed - dev) / (highDeviation - dev) * (highWeight - w)
                     : w + (_Aimed - dev) / (lowDeviation - dev) * (lowWeight - w);
      lowWeight = w;
      lowDeviation = dev;
    } else if (dev <= _Td) {
      break;  // accepted
    } else {
      next = damping * (w + (_Aimed - dev) / (lowDeviation - dev) * (lowWeight - w));
      highWeight = w;
      highDeviation = dev;
      hasHigh = true;
    }
    if (next > kMaxWeight) {
      // The largest weight is tried once; a second attempt to go beyond it accepts the small
      // deformation reached.
      if (clamped) break;
      next = kMaxWeight;
      clamped = true;
    }
    w = next;
  }
  // The value -1 means that the first smoothing failed and nothing was measured.
  _MaxDeviation = deviation.value_or(-1.0);

  // A search that ends above the tolerance keeps the last weight that stayed within it.
  if (code == kSmoothed && deviation && *deviation > _Td) {
    if (lowWeight == 0.0) {
      RestoreReferencePoles();
    } else if (SmoothOnce(lowWeight) != kSmoothed) {
      return kFailed;
    }
    // Measuring again also writes the poles to the result, which still holds those of the last
    // weight tried.
    _MaxDeviation = ComputeMaxDeviation();
  }
  return code;
}

int QelSmoothCurveCx2::SmoothOnce(double weight) {
  if (!_UtiVertexSmooth) {
    QelVyrnull();
    return kFailed;
  }
  // Each call starts from the reference poles, not from the previous outcome, so the steps do not
  // accumulate and a weight can be tried again.
  QelMathSetOfPoints points(_PoleCount);
  for (int i = 0; i < _PoleCount; ++i) {
    const double z = _ReferencePoles.size() > 2 ? _ReferencePoles[2][i] : 0.0;
    points.SetPoint(QelMathPoint(_ReferencePoles[0][i], _ReferencePoles[1][i], z), i);
  }
  try {
    _UtiVertexSmooth->Smooth(weight, points, _FreeFlags.data(), 0);
  } catch (const QelError&) {
    // The poles are copied back only after this block, so a failure leaves _CurrentPoles as they
    // were.
    TraceError("* Sortie en erreur dans QelSmoothCurveCx2::SmoothOnce(_UtiVertexSmooth->Smooth) *");
    return kFailed;
  }
  for (int i = 0; i < _PoleCount; ++i) {
    if (!_FreeFlags[i]) continue;
    for (std::size_t c = 0; c < _CurrentPoles.size(); ++c) {
      _CurrentPoles[c][i] = points.GetPoint(i)[static_cast<int>(c)];
    }
  }
  return kSmoothed;
}

void QelSmoothCurveCx2::UpdateResultPoles() {
  // Moving a pole makes the kept measure both ways out of date.
  _MeasureIsCurrent = false;
  for (int i = 0; i < _PoleCount; ++i) {
    if (!_FreeFlags[i]) continue;  // held poles keep their very coordinates
    // The arrays count from 0 and hold offsets from the centre, whereas the control points of the
    // curve count from 1 and are absolute.
    if (_OutputDimension == 2) {
      _Result2D->SetOneControlPoint(i + 1, QelSurParam(_CurrentPoles[0][i] + _Centre.GetX(),
                                                       _CurrentPoles[1][i] + _Centre.GetY()));
    } else {
      _Result3D->SetOneControlPoint(
          i + 1,
          _Centre + QelMathVector(_CurrentPoles[0][i], _CurrentPoles[1][i], _CurrentPoles[2][i]));
    }
  }
}

void QelSmoothCurveCx2::ComputeSamples() {
  // The samples are kept for as long as the list is filled; they depend on the result's knots and
  // the input, so a change of either calls for emptying it first.
  if (!_SampleParams.empty()) return;
  int perArc = 10;
  if (_OutputDimension == 2) {
    const bool onPlane = _Level >= QelVyrVersionLevel_Sweep_CombCleaner3 && _Result2D &&
                         QelCast<QelPlane>(_Result2D->GetSupport()) != nullptr;
    if (!onPlane) perArc = 20;
  }
  if (_Angular) perArc = 20;

  std::vector<double> rising;
  for (int arc = 1; arc < _DistinctKnots; ++arc) {
    const double low = _ResultKnots->GetKnotValue(arc);
    const double high = _ResultKnots->GetKnotValue(arc + 1);
    // An inner knot is sampled once, as the start of its right-hand arc, and the two ends of the
    // curve are left out. Knots 0, 1, 2 with 10 per arc give 19 samples from 0.1 to 1.9. At least
    // two distinct knots are needed for the list to have a middle.
    for (int j = arc == 1 ? 1 : 0; j < perArc; ++j) {
      rising.push_back(low + (static_cast<double>(j) / perArc) * (high - low));
    }
  }
  // From the middle outwards, so that a large deviation is met early and the rest is cheap.
  const int count = static_cast<int>(rising.size());
  // Five rising values are taken in the order 2, 3, 1, 4, 0.
  const int middle = count / 2;
  _SampleParams.push_back(rising[middle]);
  for (int k = 1; middle + k < count || middle - k >= 0; ++k) {
    if (middle + k < count) _SampleParams.push_back(rising[middle + k]);
    if (middle - k >= 0) _SampleParams.push_back(rising[middle - k]);
  }
  _SamplePoints.reserve(_SampleParams.size());
  for (const double t : _SampleParams) {
    _SamplePoints.push_back(_Input->EvalPoint(_Input->CreateParam(t)));
  }
}

// Looks for the foot of the point on the result by Newton steps from the sample's own parameter,
// in at most six evaluations. The value returned belongs to an actual point of the result, so it
// can overstate the distance to the curve but not understate it beyond round-off.
double QelSmoothCurveCx2::ProjectedSquaredDistance(const QelCurve& result,
                                                   const QelMathPoint& point, double t,
                                                   double runningMaximum, double aimed) const {
  const double low = result.GetMaxLimits().GetLowValue();
  const double high = result.GetMaxLimits().GetHighValue();
  double accepted = t, acceptedSquare = 0.0, squared = 0.0;
  for (int evaluation = 1; evaluation <= 6; ++evaluation) {
    QelMathPoint c;
    QelMathVector d1, d2;
    result.Eval(result.CreateParam(t), QelCrvEvalCommand::EvalUpToSecondDerivative, &c, &d1, &d2);
    const QelMathVector gap = c - point;
    squared = gap.SquareNorm();
    const double slope = gap.Dot(d1);
    // A distance already below the running maximum cannot raise it, and a small slope means the
    // gap is nearly square to the curve; neither needs another step.
    if (squared < runningMaximum || std::abs(slope) < 0.001 * aimed || evaluation == 6) break;
    if (evaluation == 1 || squared <= acceptedSquare + 0.001 * aimed * aimed) {
      accepted = t;
      acceptedSquare = squared;
      const double curvature = gap.Dot(d2) + d1.SquareNorm();
      if (std::abs(curvature) <= _Tol->GetSquaredZeroLength()) break;
      // Slope and curvature are half the first and second derivatives of the squared distance, so
      // their quotient is the Newton step. The clamp keeps it on the curve.
      t = std::clamp(t - slope / curvature, low, high);
    } else {
      // The step made the distance grow, so it goes halfway back to the last accepted parameter:
      // 0.6 tried from 0.4 becomes 0.5.
      t = (t + accepted) / 2;
    }
  }
  return squared;
}

double QelSmoothCurveCx2::ComputeMaxDeviation() {
  UpdateResultPoles();
  const QelCurve* const result = Result();
  if (!result) {
    QelVyrnull();
    return 0.0;
  }
  double maximum = 0.0;
  for (std::size_t k = 0; k < _SampleParams.size(); ++k) {
    const double t = _SampleParams[k];
    double value;
    if (_Angular) {
      const QelMathPoint point = result->EvalPoint(result->CreateParam(t));
      // The angle between the two directions, taken at the same parameter without projection, is
      // multiplied by the model scale to compare with a length: 0.01 radian at a scale of 1000
      // counts as 10.
      value = (point - QelMathPoint()).GetAngleTo(_SamplePoints[k] - QelMathPoint()) * ModelScale();
    } else {
      value = ProjectedSquaredDistance(*result, _SamplePoints[k], t, maximum, _Aimed);
    }
    maximum = std::max(maximum, value);
  }
  // Distances stay squared through the loop, as the early exit compares squares, and the root is
  // taken once here. Angular values were never squared.
  return _Angular ? maximum : std::sqrt(maximum);
}

}  // namespace galvorn
