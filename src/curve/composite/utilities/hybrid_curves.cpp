/*
 * Ties a space curve and a p-curve into a merged curve, reverses such a pair or takes the p-curve
 * out of it, and converts a tolerance in space into one in a surface's parameter plane.
 * BuildMergedCurve samples the distance between the curves, keeps the largest as the gap and picks
 * the parameter map by it. InvertHybridCurve reverses each component through InvertCurve and feeds
 * the results to BuildMergedCurve. The tolerance functions all rest on
 * Compute2DToleranceFromSamples, which divides by the largest stretching of the surface found
 * along the p-curve.
 */
#include "galvorn/curve/composite/hybrid_curves.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/parameter_map.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector_2d.h"
#include "galvorn/platform/spline/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

// Merged curves: a curve of space and a p-curve of the same geometry, tied by a parameter map.

namespace galvorn {

namespace QelCurvesImprovementUtilities {

namespace {

constexpr int kGapSamples = 25;

/// Whether the gaps of the merge keep their true size, for debugging; read once.
bool TrueGaps() {
  static const bool on =
      QelVyrDebugAvailable() && (QelMathDebug::_stringGetEnv("Wzk_Yth_CRVIMPRV") ||
                                 QelMathDebug::_stringGetEnv("Wzk_Yth_FIXES"));
  return on;
}

// Null when the merged curve has no second component or that component is not a p-curve.
const QelPCurve* SecondComponentPCurve(const QelEdgeCurve& merged) {
  const QelCurve* first = merged.GetNextCurve(nullptr);
  return first ? dynamic_cast<const QelPCurve*>(merged.GetNextCurve(first)) : nullptr;
}

}  // namespace

// Code 1 means a missing input, 2 limits given for one curve only, 3 a p-curve interval too short
// to divide by or a factory that made nothing, 4 a ratio of intervals too close to zero. The gap
// is sampled from first to last, which need not be the limits that the map spans.
int BuildMergedCurve(const QelSoftwareConfiguration* /*configuration*/,
                     const QelGeoFactory* factory, const QelCurve* curve,
                     const QelCrvLimits* curveLimits, const QelPCurve* pcurve,
                     const QelCrvLimits* pcurveLimits, double first, double last, double startGap,
                     double addedTolerance, QelMergedCurve*& merged, double largestLinearGap) {
  if (!factory || !curve || !pcurve) {
    QelVyrnull();
    return 1;
  }
  if ((curveLimits == nullptr) != (pcurveLimits == nullptr)) return 2;
  // t on the p-curve is (t3 - b) / a.
  double a = 1, b = 0;
  if (curveLimits) {
    const double span = pcurveLimits->GetHighValue() - pcurveLimits->GetLowValue();
    const double epsilon = factory->GetTolerance()->GetZeroLength();
    if (!(epsilon < std::abs(span))) return 3;
    // With curve limits 0 to 10 and p-curve limits 2 to 4, a = 5 and b = -10, so 5 on the curve
    // falls on (5 + 10) / 5 = 3, the middle of both. Without limits, equal parameters are tied.
    a = (curveLimits->GetHighValue() - curveLimits->GetLowValue()) / span;
    b = curveLimits->GetLowValue() - pcurveLimits->GetLowValue() * a;
    if (!(epsilon < std::abs(a))) return 4;
  }

  // Starting from startGap squared keeps the gap from coming out below startGap.
  double largest = startGap * startGap;
  for (int i = 0; i < kGapSamples; ++i) {
    const double t = first + i * (last - first) / (kGapSamples - 1);
    const QelMathPoint onCurve = curve->EvalPoint(curve->CreateParam(t));
    const QelMathPoint onPCurve = pcurve->EvalPoint(pcurve->CreateParam((t - b) / a));
    double square = onCurve.SquareDistanceTo(onPCurve);
    // The tolerance joins the distance as a root of squares: 0.003 and 0.004 give 0.005. TrueGaps
    // leaves the measured distance as it is.
    if (!TrueGaps()) square += addedTolerance * addedTolerance;
    largest = std::max(largest, square);
  }
  const double gap = std::sqrt(largest);

  const QelCrvLimits limits3D = curveLimits ? *curveLimits : curve->GetLimits();
  const QelCrvLimits limits2D = pcurveLimits ? *pcurveLimits : pcurve->GetLimits();
  std::unique_ptr<QelMapX> map;
  // A gap of exactly largestLinearGap still gets the linear map. Above it the map is given 25
  // pairs, spread evenly over both limits with the ends included.
  if (!(largestLinearGap < gap)) {
    map = std::make_unique<QelLinearMapX>(curve, limits3D, pcurve, limits2D, gap, 1);
  } else {
    std::vector<QelParamPair> pairs(kGapSamples);
    for (int i = 0; i < kGapSamples; ++i) {
      pairs[i] = {limits3D.GetLowValue() + i * limits3D.GetLength() / (kGapSamples - 1),
                  limits2D.GetLowValue() + i * limits2D.GetLength() / (kGapSamples - 1)};
    }
    map = std::make_unique<QelSetOfPointsMapX>(curve, limits3D, pcurve, limits2D, gap, 1, pairs);
  }
  const QelMapX* maps[1] = {map.get()};
  merged = factory->CreateMergedCurve(maps, gap);
  if (!merged) {
    QelVyrnull();
    return 3;
  }
  return 0;
}

// A curve that is not merged also returns 0, with pcurve untouched, so the caller must set pcurve
// to null first and test it afterwards. The pointer handed out is the component itself, not a
// copy.
int ExtractPCurveFromMergedCurve(const QelCurve* curve, QelPCurve*& pcurve) {
  const auto* merged = dynamic_cast<const QelMergedCurve*>(curve);
  if (!merged) return 0;
  const QelCurve* first = merged->GetNextCurve(nullptr);
  if (!first) return 1;
  auto* second = dynamic_cast<QelPCurve*>(merged->GetNextCurve(first));
  if (!second) return 2;
  pcurve = second;
  return 0;
}

// With a surface, the poles are points of its parameter plane: x and y become u and v, two numbers
// per pole, and z is dropped. Without one, they are points of space.
QelCurve* NurbsFromMultiForm(const QelMathNurbsMultiForm& multiForm,
                             const QelSoftwareConfiguration* /*configuration*/,
                             const QelGeoFactory* factory, const QelSurface* surface) {
  const QelKnotVector* knots = multiForm.GetKnotVector();
  if (!knots || !factory) return nullptr;
  const int count = knots->GetNumberOfControlPoints();
  const QelMathPoint* poles = multiForm.GetControlPoints();
  if (!surface) {
    return factory->CreateNurbsCurve(*knots, multiForm.IsRational(),
                                     std::span<const QelMathPoint>(poles, count),
                                     multiForm.GetWeights(), 0);
  }
  if (count == 0) return nullptr;
  std::vector<double> uv(2 * count);
  for (int i = 0; i < count; ++i) {
    uv[2 * i] = poles[i].GetX();
    uv[2 * i + 1] = poles[i].GetY();
  }
  return factory->CreatePNurbs(*knots, multiForm.IsRational(), uv.data(), multiForm.GetWeights(),
                               surface, 0);
}

// The reversal is done on a multi-form of the curve. A p-curve comes back only if isPCurve is set
// and curve really is a p-curve with a support; otherwise the result is a space curve. The level
// decides only which conversion is used.
QelCurve* InvertCurve(QelSoftwareConfiguration* configuration, const QelGeoFactory* factory,
                      const QelCurve* curve, bool isPCurve) {
  if (!curve) {
    QelVyrnull();
    return nullptr;
  }
  const QelTolerance* tolerance = factory ? factory->GetTolerance() : &QelGetDefaultTolerance();
  QelMathNurbsMultiForm multiForm(configuration, curve, nullptr, tolerance);
  multiForm.Invert();
  const auto* pcurve = isPCurve ? dynamic_cast<const QelPCurve*>(curve) : nullptr;
  QelSurface* support = pcurve ? pcurve->GetSupport() : nullptr;
  if (GetVyrLevel(configuration, "InvertCurve") <
      QelVyrVersionLevel_CleanCurve_GlobalOptimisation2) {
    if (support) return multiForm.ConvertToPNurbs(factory, support);
    return multiForm.ConvertToNurbsCurve(factory);
  }
  return NurbsFromMultiForm(multiForm, configuration, factory, support);
}

// On failure the result is null and invertedLimits is not written. The values of limits are
// carried over unchanged, put in rising order, as parameters of the new merged curve.
QelMergedCurve* InvertHybridCurve(QelSoftwareConfiguration* configuration,
                                  const QelGeoFactory* factory, const QelCurve* hybrid,
                                  const QelCrvLimits& limits, QelCrvLimits& invertedLimits) {
  const auto* merged = dynamic_cast<const QelMergedCurve*>(hybrid);
  if (!merged) return nullptr;
  const QelPCurve* pcurve = SecondComponentPCurve(*merged);
  const QelCurve* curve = merged->GetNextCurve(nullptr);
  if (!pcurve || !curve) return nullptr;
  const double gap = merged->GetGap();

  // The reversed curves leave the factory again unless they make the merged curve.
  QelTemporary<QelCurve> reversed(InvertCurve(configuration, factory, curve, false));
  QelTemporary<QelCurve> reversedPCurve(InvertCurve(configuration, factory, pcurve, true));
  const auto* reversedP = dynamic_cast<const QelPCurve*>(reversedPCurve.Get());
  if (!reversed || !reversedP) return nullptr;

  QelMergedCurve* result = nullptr;
  // With no limits passed, the reversed curves are tied at equal parameters. The old gap is the
  // starting value and 1.1 times it goes into each sample, so an old gap of 0.01 gives at least
  // 0.011 unless TrueGaps holds.
  const int code = BuildMergedCurve(configuration, factory, reversed.Get(), nullptr, reversedP,
                                    nullptr, limits.GetLowValue(), limits.GetHighValue(), gap,
                                    1.1 * gap, result, QelMathInfinite);
  if (code != 0) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementUtilities::InvertHybridCurve : "
                           << "erreur en sortie de BuildMergedCurve\n";
    return nullptr;
  }
  if (!result) {
    QelVyrnull();
    return nullptr;
  }
  reversed.Release();
  reversedPCurve.Release();
  const double low = std::min(limits.GetLowValue(), limits.GetHighValue());
  const double high = std::max(limits.GetLowValue(), limits.GetHighValue());
  invertedLimits = QelCrvLimits(result->CreateParam(low), result->CreateParam(high));
  return result;
}

// Existing p-curves are taken as they stand, and a merged curve is replaced by its p-curve. A null
// curve ends the run with 10, a curve of another kind with 1, and pcurveChain is set only on
// success. A null chain is handled as one without curves.
int ExtractPCurveCCV(const QelFrFCompositeCurve* chain, QelFrFCompositeCurve*& pcurveChain,
                     QelSoftwareConfiguration* configuration) {
  const int n = chain ? chain->GetNumberOfCurves() : 0;
  std::vector<QelCurve*> curves(n);
  std::vector<QelCrvLimits> limits(n);
  std::vector<int> orientations(n), sides(n, 0);
  for (int i = 0; i < n; ++i) {
    QelCurve* curve = chain->GetCurve(i);
    if (!curve) {
      QelVyrnull();
      return 10;
    }
    orientations[i] = chain->GetOrientation(i);
    if (auto* pcurve = dynamic_cast<QelPCurve*>(curve)) {
      curves[i] = pcurve;
      limits[i] = chain->GetCurveLimits(i);
      continue;
    }
    auto* merged = dynamic_cast<QelMergedCurve*>(curve);
    QelPCurve* pcurve = nullptr;
    if (!merged || ExtractPCurveFromMergedCurve(merged, pcurve) != 0 || !pcurve) return 1;
    const QelCrvLimits own = chain->GetCurveLimits(i);
    curves[i] = pcurve;
    // The chain's limits are parameters of the merged curve and have to be converted before they
    // can bound the p-curve.
    limits[i] = QelCrvLimits(merged->ConvertParam(own.GetLow(), merged, pcurve),
                             merged->ConvertParam(own.GetHigh(), merged, pcurve));
  }
  QelFrFCompositeCurve* made = QelInternalCreateCompositeCurve(n, curves.data(), limits.data(),
                                                               orientations.data(), sides.data());
  made->SetSoftwareConfiguration(configuration);
  pcurveChain = made;
  return 0;
}

}  // namespace QelCurvesImprovementUtilities

// ---- Tolerances on a support ----

double Compute2DToleranceFromSamples(const QelPCurve* pcurve, int count, const double* params,
                                     double tolerance) {
  // The results 0 and -1 are marks of failure, not tolerances: 0 for no p-curve, -1 for no support
  // or factory.
  if (!pcurve) {
    QelVyrnull();
    return 0.0;
  }
  const QelSurface* support = pcurve->GetSupport();
  const QelGeoFactory* factory = pcurve->GetFactory();
  if (!support || !factory) {
    QelVyrnull();
    return -1.0;
  }
  const double nullNorm = factory->GetTolerance()->GetZeroRatio();
  double largest = 0;
  for (int k = 0; k < count; ++k) {
    const QelSurParam uv = pcurve->EvalSurParam(pcurve->CreateParam(params[k]));
    QelMathVector su, sv;
    support->EvalFirstDeriv(uv, su, sv);
    // A unit step (x, y) in the parameter plane has the squared length a x^2 + 2 b x y + c y^2 in
    // space. The sign of the mixed term only mirrors the direction of largest stretching, so with
    // its absolute value x and y can stay non-negative.
    const double a = su.SquareNorm(), c = sv.SquareNorm(), b = std::abs(su.Dot(sv));
    // The directions of the extreme stretching of the first fundamental form.
    double directions[2][2] = {{1, 0}, {0, 1}};
    // With almost no mixed term the axes serve as the extreme directions, and r would divide by
    // nearly zero.
    if (b > nullNorm) {
      const double r = (c - a) / b;
      const double s = std::sqrt(r * r + 4);
      const double p = std::max(0.0, 0.5 - 1 / s);
      const double q = 0.5 + 1 / s;
      const double c1 = std::sqrt(std::sqrt(p) * std::sqrt(q) + 0.5);
      const double c2 = std::sqrt(std::max(0.0, 0.5 - std::sqrt(std::max(0.0, p * q))));
      // The sign of c - a decides which candidate stretches most, so both are tried. For a = 4, b
      // = 2, c = 1: r = -1.5, s = 2.5, c1^2 = 0.8, and the first gives 3.2 + 1.6 + 0.2 = 5, a
      // stretching of about 2.24.
      directions[0][0] = c1;
      directions[0][1] = std::sqrt(std::max(0.0, 1 - c1 * c1));
      directions[1][0] = c2;
      directions[1][1] = std::sqrt(std::max(0.0, 1 - c2 * c2));
    }
    for (const auto& direction : directions) {
      const double x = direction[0], y = direction[1];
      largest = std::max(largest, std::sqrt(std::max(0.0, y * y * c + x * x * a + 2 * b * x * y)));
    }
  }
  // The floor of 0.1 caps the result at ten times the tolerance. A stretching of 4 turns 0.01 into
  // 0.0025; one of 0.02 counts as 0.1 and gives 0.1.
  return tolerance / std::max(0.1, largest);
}

namespace {

constexpr int kToleranceSamples = 20;

// Both ends are included, so the 20 samples lie 1/19 of the length apart.
std::vector<double> EvenParams(const QelCrvLimits& limits) {
  std::vector<double> params(kToleranceSamples);
  for (int i = 0; i < kToleranceSamples; ++i) {
    params[i] = limits.GetLowValue() + i * limits.GetLength() / (kToleranceSamples - 1);
  }
  return params;
}

}  // namespace

double Compute2DToleranceFrom3D(const QelPCurve* pcurve, const QelCrvLimits& limits,
                                double tolerance) {
  const std::vector<double> params = EvenParams(limits);
  return Compute2DToleranceFromSamples(pcurve, kToleranceSamples, params.data(), tolerance);
}

// The caller frees the array with delete[]. One curve that is not a p-curve makes the whole result
// null; that loop runs before the allocation and is what permits the static_cast later.
double* Compute2DTolerancesOfPCurveCCV(const QelFrFCompositeCurve* chain, double tolerance) {
  if (!chain) return nullptr;
  const int n = chain->GetNumberOfCurves();
  for (int i = 0; i < n; ++i) {
    if (!dynamic_cast<const QelPCurve*>(chain->GetCurve(i))) return nullptr;
  }
  auto* tolerances = new double[n];
  for (int i = 0; i < n; ++i) {
    const std::vector<double> params = EvenParams(chain->GetCurveLimits(i));
    tolerances[i] = Compute2DToleranceFromSamples(static_cast<const QelPCurve*>(chain->GetCurve(i)),
                                                  kToleranceSamples, params.data(), tolerance);
  }
  return tolerances;
}

// 0 means that no tolerances could be computed. A -1 from a single curve wins the minimum and
// reaches the caller. The start value 9999 caps the result and is what a chain without curves
// returns.
double MinimalPCurveCCV2DTolerance(const QelFrFCompositeCurve* chain, double tolerance) {
  const std::unique_ptr<double[]> tolerances(Compute2DTolerancesOfPCurveCCV(chain, tolerance));
  if (!tolerances) return 0.0;
  double least = 9999.0;
  for (int i = 0; i < chain->GetNumberOfCurves(); ++i) least = std::min(least, tolerances[i]);
  return least;
}

}  // namespace galvorn
