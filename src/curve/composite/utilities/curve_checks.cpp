/*
 * Tests a curve for coinciding ends, short arcs between knots, matching limits and curvature jumps
 * at knots, moves a parameter onto or away from a nearby knot, and prepares a length operator. The
 * functions keep no state; tolerances that are not passed in come from the chain, a factory or the
 * library default. Several pick an older or a newer rule by version level, so one curve can get
 * different answers at different levels.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/curve_utilities.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

// The checks, the snapping and the length operator that the cleaners ask of one curve.

namespace galvorn::QelCurvesImprovementUtilities {

namespace {

const QelTolerance& ToleranceOf(const QelCurve* curve) {
  const QelGeoFactory* factory = curve ? curve->GetFactory() : nullptr;
  return factory ? *factory->GetTolerance() : QelGetDefaultTolerance();
}

/// The curvature vector (D1 x D2) x D1 / |D1|^4, as the former tests compute it.
QelMathVector PlainCurvature(const QelMathVector& first, const QelMathVector& second) {
  const double square = first.SquareNorm();
  return first.Cross(second).Cross(first) * (1 / (square * square));
}

}  // namespace

// caught is cleared first, so after false the caller can tell an error (caught set) from positions
// that differ (caught empty). A null chain also leaves it empty. Only QelError is held back; other
// exceptions pass through.
bool IsEqualWithTolerance(const QelFrFCompositeCurve* chain, const QelFrFCCvParam& a,
                          const QelFrFCCvParam& b, double tolerance,
                          std::unique_ptr<QelError>& caught) {
  caught.reset();
  if (!chain) return false;
  try {
    return chain->IsEqual(a, b, tolerance) != 0;
  } catch (const QelError& error) {
    caught = error.Clone();
    return false;
  }
}

// length starts as minus the chain's scale and becomes a measured length only if the two
// extremities compare equal, so that start value remains for distinct ends and for a caught error
// alike. A null chain leaves length as it was.
bool IsCurveDegenerated(const QelFrFCompositeCurve* chain, int curve, double tolerance,
                        double& length) {
  if (!chain) {
    QelVyrnull();
    return false;
  }
  length = -chain->GetTolerance().GetScale();
  const QelFrFCCvParam start =
      chain->GetCurveExtremityPosition(curve, QelFrFCompositeCurve::kStart);
  const QelFrFCCvParam end = chain->GetCurveExtremityPosition(curve, QelFrFCompositeCurve::kEnd);
  std::unique_ptr<QelError> caught;
  const bool equal = IsEqualWithTolerance(chain, start, end, tolerance, caught);
  if (caught) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "** IsEqualWithTolerance dans IsCurveDegenerated Throw Caught for Crv Index " << curve
        << "\n** Limits used were " << start.GetCrvParam() << " to : " << end.GetCrvParam() << "\n";
    if (const QelCurve* held = chain->GetCurve(curve)) {
      out << "** Curve Tag " << held->GetPersistentTag()
          << " CurveParam Ref =" << static_cast<const void*>(held->GetParamReference())
          << "-> Limits used paramref "
          << static_cast<const void*>(start.GetCrvParam().GetReference())
          << " and : " << static_cast<const void*>(end.GetCrvParam().GetReference()) << "\n";
    }
    return false;
  }
  if (equal) length = chain->GetCurveLength(curve);
  return equal;
}

// Compares straight chords between neighbouring knots, not arc lengths, with ten times the
// resolution of the curve's own factory. Once the limits are known not to be empty, a curve with
// no knot vector or with two knots passes and one with more than 12 knots fails, without
// measuring.
bool IsCurveWithoutSmallArcs(const QelSoftwareConfiguration* /*configuration*/,
                             const QelGeoFactory* /*factory*/, const QelCurve* curve,
                             const QelCrvLimits& limits) {
  if (!curve) {
    QelVyrnull();
    return false;
  }
  if (limits.IsEmpty()) return false;  // unbounded limits
  const QelKnotVector* knots = curve->GetKnotVector();
  if (!knots) return true;
  const int count = knots->GetNumberOfKnots();
  if (count > 12) return false;
  if (count == 2) return true;
  const double* values = knots->GetKnots();
  if (!values) {
    QelVyrnull();
    return false;
  }
  const double low = std::max(limits.GetLowValue(), values[0]);
  const double high = std::min(limits.GetHighValue(), values[count - 1]);
  // first stops at the first knot above low and last at the last knot below high; one step outward
  // gives the knots that enclose the limits. With knots 0, 1, 2, 3 and limits 1.5 to 2.5, both are
  // 2, so from = 1, to = 3 and the two arcs are measured whole.
  int first = 0;
  while (first < count - 1 && !(values[first] > low)) ++first;
  int last = count - 1;
  while (last > 0 && !(values[last] < high)) --last;
  const QelGeoFactory* factory = curve->GetFactory();
  if (!factory) {
    QelVyrnull();
    return false;
  }
  const double resolution = factory->GetResolution(0);
  const double threshold = (10 * resolution) * (10 * resolution);
  const int from = std::max(first - 1, 0);
  const int to = std::min(last + 1, count - 1);
  auto pointAt = [&](int k) { return curve->EvalPoint(curve->CreateParam(values[k])); };
  // Both sides are squared lengths. Outer knots within ten resolutions of each other give true
  // before single arcs are looked at.
  if (!(pointAt(from).SquareDistanceTo(pointAt(to)) > threshold)) return true;
  QelMathPoint previous = pointAt(from);
  for (int k = from + 1; k <= to; ++k) {
    const QelMathPoint next = pointAt(k);
    if (!(previous.SquareDistanceTo(next) > threshold)) return false;
    previous = next;
  }
  return true;
}

// A null curve or empty limits also give 1, so the answer 1 does not prove that anything was
// compared.
int IsSameLimitsAsCurve(const QelSoftwareConfiguration* /*configuration*/,
                        const QelGeoFactory* /*factory*/, const QelCurve* curve,
                        const QelCrvLimits& limits) {
  if (!curve || limits.IsEmpty()) return 1;
  const QelCrvLimits own = curve->GetLimits();
  return IsEqualForCrvParam(own.GetLow(), limits.GetLow(), curve) &&
                 IsEqualForCrvParam(own.GetHigh(), limits.GetHigh(), curve)
             ? 1
             : 0;
}

// Compares curvature vectors on the two sides of each inner knot that lies strictly within the
// limits, and stops at the first mismatch. Without inner knots there is nothing to compare and the
// answer is true.
bool IsCurveSmoothAtNodes(const QelSoftwareConfiguration* configuration,
                          const QelGeoFactory* factory, const QelCurve* curve,
                          const QelCrvLimits& limits) {
  if (!curve || !factory) {
    QelVyrnull();
    return false;
  }
  const QelKnotVector* knots = curve->GetKnotVector();
  if (!knots || knots->GetNumberOfKnots() == 2) return true;
  const double* values = knots->GetKnots();
  if (!values) {
    QelVyrnull();
    return false;
  }
  const QelTolerance& tolerance = *factory->GetTolerance();
  const bool newest = GetVyrLevel(configuration, "IsCurveSmoothAtNodes") >=
                      QelVyrVersionLevel_CleanCurve_OnOffsetAndC1Stability3;
  const double scale = tolerance.GetScale();
  const double parametric = tolerance.GetZeroLength();
  const double nullNorm = tolerance.GetZeroRatio();

  for (int k = 1; k < knots->GetNumberOfKnots() - 1; ++k) {
    const double knot = values[k];
    if (!(knot > limits.GetLowValue() && knot < limits.GetHighValue())) continue;
    // Derivatives may jump at the knot itself, so they are taken a step to either side. In the
    // newer rule the step grows once |knot| exceeds 50 times the scale, since a fixed one would be
    // lost in the rounding of a large knot value.
    const double step =
        newest ? std::max(50 * parametric, std::abs(knot) / scale * parametric) : scale * 1e-8;
    QelMathVector firstLeft, secondLeft, firstRight, secondRight;
    curve->Eval(curve->CreateParam(knot - step), QelCrvEvalCommand::EvalUpToSecondDerivative,
                nullptr, &firstLeft, &secondLeft);
    curve->Eval(curve->CreateParam(knot + step), QelCrvEvalCommand::EvalUpToSecondDerivative,
                nullptr, &firstRight, &secondRight);
    if (!(firstLeft.Norm() > nullNorm) || !(firstRight.Norm() > nullNorm)) return false;

    bool smooth = false;
    if (newest) {
      QelMathVector left, right;
      GetCurvatureVector(firstLeft, secondLeft, left);
      GetCurvatureVector(firstRight, secondRight, right);
      const double sl = CompensatedSquareNorm(left);
      const double sr = CompensatedSquareNorm(right);
      const double d = CompensatedSquareNorm(left - right);
      // sl, sr and d are squared, and so is this floor: a curvature difference of up to 1e-6 /
      // scale passes, whatever its relative size.
      const double floor = 1e-12 / tolerance.GetSquaredScale();
      if (d <= floor) {
        smooth = true;
      } else if (sl <= floor || sr <= floor) {
        smooth = false;
      } else {
        // The bound 0.98 allows a relative difference of 1/49, as in the older rule. Parallel
        // curvatures 1 and 1.02 differ by 0.0196 and pass; 1 and 1.03 differ by 0.0291 and fail.
        // Since vectors are subtracted, equal bends in opposite directions fail too.
        smooth = 1 / (1 + std::sqrt(d / std::max(sl, sr))) >= 0.98;
      }
    } else {
      const QelMathVector left = PlainCurvature(firstLeft, secondLeft);
      const QelMathVector right = PlainCurvature(firstRight, secondRight);
      const double modelSize = 0.01 * factory->GetModelSize();
      // 8 h / L^2 is the curvature of a shallow arc of sagitta h over chord L. A bend that strays
      // less than the resolution over a hundredth of the model size thus counts as straight, and
      // is accepted before the division by largest.
      const double floor = 8 * factory->GetResolution(0) / (modelSize * modelSize);
      const double largest = std::max(left.Norm(), right.Norm());
      smooth = largest < floor || (left - right).Norm() / largest <= 1.0 / 49;
    }
    if (!smooth) return false;
  }
  return true;
}

namespace {

/// The knots for snapping: those of the knot vector, or the limits of a curve without one.
bool SnapKnots(int level, const QelCurve* curve, std::vector<double>& knots) {
  if (const QelKnotVector* vector = curve->GetKnotVector()) {
    if (!vector->GetKnots()) return false;
    knots.assign(vector->GetKnots(), vector->GetKnots() + vector->GetNumberOfKnots());
    return true;
  }
  // The limits stand in for knots only from this level on; below it SnapNode reports the failure
  // and returns 0.
  if (level < QelVyrVersionLevel_TopCleanCurve_SnapNodeCanonics) return false;
  knots = {curve->GetLimits().GetLowValue(), curve->GetLimits().GetHighValue()};
  return true;
}

}  // namespace

// Inner knots attract param in every mode. At the first and last knot mode decides: kSnapToEnds
// lands on them, kAvoidEnds moves off them, and another mode leaves param alone. The result is 1
// only if the value changed, so a param already on its knot gives 0.
int SnapNode(const QelGeoFactory* factory, int level, const QelCurve* curve, double& param,
             int mode) {
  std::vector<double> knots;
  if (!curve || !factory || !SnapKnots(level, curve, knots)) {
    QelVyrnull();
    return 0;
  }
  const double input = param;
  // Resolution over speed turns a length into a parameter distance: 0.001 at speed 10 gives sigma
  // = 0.0001. The lower clamp bounds sigma where the derivative vanishes.
  const double speed = std::clamp(curve->EvalFirstDeriv(curve->CreateParam(param)).Norm(),
                                  factory->GetTolerance()->GetZeroRatio(), 1e6);
  const double sigma = factory->GetResolution(0) / speed;

  // knots[low] <= t < knots[low + 1], by halving; the ends take the first and the last arc.
  const int count = static_cast<int>(knots.size());
  int low = 0, high = count - 1;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    (knots[middle] <= param ? low : high) = middle;
  }
  const bool lowNearer = std::abs(param - knots[low]) < std::abs(knots[high] - param);
  const int nearest = lowNearer ? low : high;
  if (std::abs(param - knots[nearest]) > sigma) return 0;

  const bool atEnd = nearest == 0 || nearest == count - 1;
  if (!atEnd || mode == kSnapToEnds) {
    param = knots[nearest];
  } else if (mode == kAvoidEnds) {
    const double arc = knots[high] - knots[low];
    const int inward = nearest == 0 ? 1 : -1;
    // Two sigma inward is beyond snapping distance, and an arc of more than four sigma keeps that
    // point in the nearer half: with knots 0 and 1 and sigma 0.001, param 0.0005 becomes 0.002. On
    // a shorter arc param goes to the other knot, except on a single-arc curve from the SmallArcs2
    // level on, where it stays.
    if (arc > 4 * sigma) {
      param = knots[nearest] + inward * 2 * sigma;
    } else if (!(count == 2 && level >= QelVyrVersionLevel_CleanCurve_SmallArcs2)) {
      param = knots[nearest == low ? high : low];
    }
  }
  return param != input ? 1 : 0;
}

int SnapNode(const QelGeoFactory* factory, int level, const QelCurve* curve, QelCrvParam& param,
             int mode) {
  double value = param.GetParam();
  const int moved = SnapNode(factory, level, curve, value, mode);
  // An unmoved param keeps its own reference. A null curve gives moved = 0, so curve is not used
  // here in that case.
  if (moved) param = curve->CreateParam(value);
  return moved;
}

// The operator comes back already run, and the caller owns it. Tolerance and interval must be set
// before Run.
QelCrvLengths* CreateCrvLengthsOperator(const QelSoftwareConfiguration* configuration,
                                        const QelCurve* curve, const QelCrvLimits& limits) {
  if (!configuration || !curve) {
    QelVyrnull();
    return nullptr;
  }
  const QelTolerance& tolerance = ToleranceOf(curve);
  const short level = GetVyrLevel(configuration, "QelCurvesImprovementUtilities");
  const double lengthTolerance = level >= QelVyrVersionLevel_CleanCurve_NewLengths
                                     ? 50 * tolerance.GetNoiseLength()
                                     : tolerance.GetScale() * 1e-8;
  const QelSoftwareConfiguration* given =
      level >= QelVyrVersionLevel_CleanCurve_XScaleStability01 ? configuration : nullptr;
  // Held until it is handed over, so that a run that raises frees it.
  std::unique_ptr<QelCrvLengths> lengths(QelCreateQelCrvLengths(given, curve, QelSkillAdvanced));
  lengths->SetTolerance(lengthTolerance);
  lengths->SetCurveInterval(limits.GetLowValue(), limits.GetHighValue());
  lengths->Run();
  return lengths.release();
}

}  // namespace galvorn::QelCurvesImprovementUtilities
