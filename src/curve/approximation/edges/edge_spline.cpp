#include "curve/approximation/edges/edge_spline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"

namespace galvorn::edge_splines {

namespace {

/// The arc-length approximation of the coordinates of the curve between the limits, as a NURBS
/// curve of the factory; null on failure.
QelNurbsCurve* ApproximateByArcLength(QelGeoFactory* factory,
                                      QelSoftwareConfiguration* configuration, QelCurve* curve,
                                      const QelCrvLimits& limits, int orientation,
                                      const Settings& settings) {
  QelCurve* curves[1] = {curve};
  const int orientations[1] = {orientation == 1 ? 1 : -1};
  QelChainRef chain = QelChainRef::Adopt(
      CreateCompositeCurve(1, curves, &limits, orientations, static_cast<const int*>(nullptr)));
  chain->SetSoftwareConfiguration(configuration);
  QelG2IntoC2CommonEngine engine(chain.Get());
  const QelTolerance& tolerance = *factory->GetTolerance();
  const QelFunctionG2IntoC2 x(&engine, 1, tolerance), y(&engine, 2, tolerance),
      z(&engine, 3, tolerance);
  const std::unique_ptr<QelFrFApproxCurve> approximation(QelCreateFrFApproxCurve(
      factory, configuration, &x, &y, &z, QelMathInterval(0.0, engine.GetTotalCCVLength()),
      settings.tolerance, QelSkillAdvanced));
  if (!approximation) return nullptr;
  if (settings.maxDegree > 0) approximation->SetMaxDegree(settings.maxDegree, 1);
  if (settings.maxArcs > 0) approximation->SetMaxNbArcs(settings.maxArcs);
  // Only the fit of an edge imposes its end continuity; the other conversions keep the
  // approximation's own ends.
  if (settings.imposeContinuity) {
    approximation->SetSideContinuity(
        settings.continuity == 1 || settings.continuity == 2 ? settings.continuity : 0);
  }
  approximation->Run();
  QelTemporary<QelCurve> approximated(approximation->GetCurve());
  if (!approximated) return nullptr;
  const QelFrFNurbsMultiForm multiform(configuration, approximated.Get(), nullptr);
  return multiform.ConvertToNurbsCurve(factory);
}

/// Whether the rounding of the parameter at both limits, with that of the point's coordinates,
/// moves the point less than the resolution. Beyond, as on a circle some 1e20 radians from its
/// origin or 1e39 away from that of the model, the points are rounding: no fit of them comes
/// within a tolerance, and the speed of a fit is rounding too, which no length measure resolves.
bool IsResolvedAtLimits(const QelCurve& curve, const QelCrvLimits& limits, double resolution) {
  for (const double t : {limits.GetLowValue(), limits.GetHighValue()}) {
    const QelCrvParam param = curve.CreateParam(t);
    const double speed = curve.EvalFirstDeriv(param).Norm();
    const QelMathPoint point = curve.EvalPoint(param);
    const double size =
        std::max({std::abs(point.GetX()), std::abs(point.GetY()), std::abs(point.GetZ())});
    if (!(std::numeric_limits<double>::epsilon() * (std::abs(t) * speed + size) <= resolution)) {
      return false;
    }
  }
  return true;
}

/// Whether the limits go round a periodic curve at most once, or stay within the maximal limits
/// of a curve that is not periodic. Beyond, as on an edge that winds 78000 times round a circle,
/// the edge overlaps itself, and its fit within a tolerance would take arcs by the million; past
/// the ends of a curve that is not periodic, it would fit what the curve's equations give where
/// the curve has no points.
bool IsWithinTheCurve(const QelCurve& curve, const QelCrvLimits& limits) {
  const double noise = curve.GetTolerance()->GetNoiseRatio();
  if (curve.IsPeriodic()) return std::abs(limits.GetLength()) <= curve.GetPeriod() * (1 + noise);
  const QelCrvLimits maximal = curve.GetMaxLimits();
  const double slack = noise * std::abs(maximal.GetLength());
  return std::min(limits.GetLowValue(), limits.GetHighValue()) >= maximal.GetLowValue() - slack &&
         std::max(limits.GetLowValue(), limits.GetHighValue()) <= maximal.GetHighValue() + slack;
}

/// The rounding of the edge's points within its limits, read ascending.
double RoundingOfPoints(const QelCurve& curve, const QelCrvLimits& limits) {
  const QelCrvLimits ascending(std::min(limits.GetLowValue(), limits.GetHighValue()),
                               std::max(limits.GetLowValue(), limits.GetHighValue()),
                               curve.GetParamReference());
  return QelCurveValuesRounding(curve, ascending);
}

/// A deviation below the rounding of the points can be neither met nor seen: the approximation
/// works down to the rounding, toward the arcs that the caller allows, and the fit of its curve
/// misses the deviation anyway.
void RequireDeviationAboveRounding(const QelSoftwareConfiguration* configuration,
                                   const QelCurve& curve, const QelCrvLimits& limits,
                                   double deviation) {
  if (GetVyrLevel(configuration) < QelVyrVersionLevel_EdgeSplines_DeviationAboveRounding) return;
  const double rounding = RoundingOfPoints(curve, limits);
  if (!(deviation >= rounding)) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "deviation",
        QelDescribeValue("%g is below %g, the rounding of the edge's points", deviation, rounding));
  }
}

/// The largest distance between the spline and the edge's curve within its limits, both ways.
/// The fit of the second stage sees only the first stage's curve, which it mostly converts
/// exactly: it told 0 while a spline bounded in arcs lay up to 75 times its tolerance from the
/// edge.
double MeasureFromEdge(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       const QelCurve& curve, const QelCrvLimits& limits,
                       const QelFrFNurbsMultiForm& spline) {
  const QelTemporary<QelNurbsCurve> made(spline.ConvertToNurbsCurve(factory));
  if (!made) QelVyrRaiseNull();
  const QelCrvLimits ascending(std::min(limits.GetLowValue(), limits.GetHighValue()),
                               std::max(limits.GetLowValue(), limits.GetHighValue()),
                               curve.GetParamReference());
  return std::max(
      QelLargestDistance(factory, configuration, curve, ascending, *made.Get()),
      QelLargestDistance(factory, configuration, *made.Get(), made->GetLimits(), curve));
}

}  // namespace

std::unique_ptr<QelFrFNurbsMultiForm> FitEdge(QelGeoFactory* factory,
                                              QelSoftwareConfiguration* configuration,
                                              const QelEdge* edge, const Settings& settings,
                                              double* deviation) {
  if (!factory || !configuration || !edge) return nullptr;
  short orientation = 1;
  const QelEdgeCurve* const edgeCurve = edge->GetCurve(&orientation);
  if (!edgeCurve) return nullptr;
  QelCurve* const curve = edgeCurve->GetRefCurve();
  if (!curve) return nullptr;
  const QelCrvLimits onEdge = edge->GetLimits();
  const QelCrvLimits limits(onEdge.GetLowValue(), onEdge.GetHighValue(),
                            curve->GetParamReference());

  const double resolution = factory->GetResolution(0);
  if (!IsResolvedAtLimits(*curve, limits, resolution) || !IsWithinTheCurve(*curve, limits)) {
    return nullptr;
  }
  RequireDeviationAboveRounding(configuration, *curve, limits, settings.tolerance);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double length = QelMassProperties1D(configuration, curve).GetLength();
  if (length < resolution) {
    out << " Courbe plus petite que la resolution Lg = " << length << "\n";
    return nullptr;
  }

  QelTemporary<QelNurbsCurve> approximated(
      ApproximateByArcLength(factory, configuration, curve, limits, orientation, settings));
  if (!approximated) return nullptr;

  const std::unique_ptr<QelCrvLengths> lengths(
      QelPGMCreateCrvLengths(configuration, approximated.Get()));
  const double fittedLength = lengths->GetCurveLength();
  if (fittedLength < resolution) {
    out << " courbe plus petite que la resolution -----> "
        << "\n";
    return nullptr;
  }
  double tolerance = settings.tolerance;
  if (fittedLength < tolerance) {
    const double local = 0.1 * fittedLength;
    out << " Warning : tolerance plus grande que la courbe On change la tolerance en local "
           "deviation :"
        << tolerance << "    lg de la courbe = " << fittedLength << "   deviation de calcul "
        << local << "\n";
    tolerance = local;
  }

  const std::unique_ptr<QelCrvFittingToNurbsCrv> fitting(
      QelCreateCrvFittingToNurbsCrv(factory, configuration, approximated.Get(),
                                    approximated->GetLimits(), tolerance, 0, QelSkillAdvanced));
  if (!fitting) return nullptr;
  fitting->Set3DOutput();
  fitting->SetToleranceIn3D();
  if (settings.maxArcs > 0) fitting->SetMaxArcs(settings.maxArcs);
  if (settings.maxDegree > 0) fitting->SetMaxDegree(settings.maxDegree);
  if (settings.imposeContinuity) fitting->SetSideContinuity(settings.continuity);
  fitting->Run();
  std::unique_ptr<QelFrFNurbsMultiForm> result(fitting->GetLimitedMultiForm());
  if (deviation && result) {
    *deviation = std::max(fitting->GetMaxDeviation(),
                          MeasureFromEdge(factory, configuration, *curve, limits, *result));
  }
  return result;
}

QelListValQelMathPoint SamplePoles(const QelFrFNurbsMultiForm& multiform) {
  QelListValQelMathPoint points;
  const QelKnotVector* const knots = multiform.GetKnotVector();
  if (!knots) return points;
  const int count = multiform.GetNumberOfCPsByForm();
  for (int rank = 1; rank <= count; ++rank) {
    double t = knots->ParameterAssociatedToVertexRank(rank);
    if (rank == 1) t = knots->GetFirstKnot();
    if (rank == count) t = knots->GetLastKnot();
    double local = 0.0;
    int arc = 1;
    knots->ConvertGlobalToLocalParameter(t, local, arc);
    QelMathPoint point;
    multiform.Eval(arc, local, QelCrvEvalCommand::EvalPoint, &point);
    points.Append(point);
  }
  return points;
}

QelNurbsCurve* Recreate(QelGeoFactory* factory, const QelNurbsCurve& curve) {
  return factory->CreateNurbsCurve(*curve.GetKnotVector(), curve.IsRational(),
                                   curve.GetControlPoints(), curve.GetWeights(), 1);
}

QelEdge* CreateEdgeOnCurve(QelGeoFactory* factory, QelCurve* curve) {
  if (!factory || !curve) return nullptr;
  QelTemporary<QelBody> body(QelCreateBody(factory));
  QelGeoFactoryProtected* const protectedFactory = GetFactoryProtectedInterface(factory);
  const QelHold<QelSimCurve> edgeCurve = QelHoldAsOperand(protectedFactory->CreateSimCurve(curve));
  const QelCrvLimits limits = curve->GetLimits();
  const auto pointAt = [&](const QelCrvParam& param) {
    return QelHoldAsOperand(factory->CreatePointOnEdgeCurve(
        curve, QelCrvParam(param.GetParam(), curve->GetParamReference()), edgeCurve.Get()));
  };
  QelVertex* const start = body->CreateVertex();
  QelVertex* const end = body->CreateVertex();
  QelEdge* const edge = body->CreateEdge(edgeCurve.Get(), 1);
  edge->AddBoundingVertex(start, QelSideStart, pointAt(limits.GetLow()).Get());
  edge->AddBoundingVertex(end, QelSideEnd, pointAt(limits.GetHigh()).Get());
  body.Release();
  return edge;
}

namespace {

void Ends(const QelFrFNurbsMultiForm& piece, QelMathPoint& start, QelMathPoint& end) {
  const QelKnotVector& knots = *piece.GetKnotVector();
  start = piece.EvalPoint(knots.GetFirstKnot());
  end = piece.EvalPoint(knots.GetLastKnot());
}

}  // namespace

void OrientPieces(std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& pieces, double tie,
                  TieRule rule) {
  if (pieces.size() < 2) return;
  QelMathPoint s0, e0, s1, e1;
  Ends(*pieces[0], s0, e0);
  Ends(*pieces[1], s1, e1);
  // The end of the first against the start of the second, for each way of reading the two.
  struct Pair {
    double distance;
    bool reverseFirst;
    bool reverseSecond;
  };
  const std::array<Pair, 4> pairs = {
      Pair{e0.DistanceTo(s1), false, false}, Pair{s0.DistanceTo(s1), true, false},
      Pair{e0.DistanceTo(e1), false, true}, Pair{s0.DistanceTo(e1), true, true}};
  double nearest = pairs[0].distance;
  for (const Pair& pair : pairs) nearest = std::min(nearest, pair.distance);
  const auto cost = [rule](const Pair& pair) {
    const int reversals = int(pair.reverseFirst) + int(pair.reverseSecond);
    return rule == TieRule::kKeepFirst ? 4 * int(pair.reverseFirst) + reversals : reversals;
  };
  const Pair* chosen = nullptr;
  for (const Pair& pair : pairs) {
    if (pair.distance > nearest + tie) continue;
    if (!chosen || cost(pair) < cost(*chosen)) chosen = &pair;
  }
  if (chosen->reverseFirst) pieces[0]->Invert();
  if (chosen->reverseSecond) pieces[1]->Invert();

  QelMathPoint start, end, running;
  Ends(*pieces[1], start, running);
  for (std::size_t i = 2; i < pieces.size(); ++i) {
    Ends(*pieces[i], start, end);
    if (start.SquareDistanceTo(running) > end.SquareDistanceTo(running)) {
      pieces[i]->Invert();
      std::swap(start, end);
    }
    running = end;
  }
}

std::unique_ptr<QelFrFNurbsMultiForm> SnapAndJoin(
    QelSoftwareConfiguration* configuration,
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>& pieces, double gapTolerance) {
  std::vector<QelMathPoint> ends;
  for (const auto& piece : pieces) {
    QelMathPoint start, end;
    Ends(*piece, start, end);
    ends.push_back(end);
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i]->GetKnotVector()) pieces[i]->SetOneControlPoint(1, 1, ends[i - 1]);
  }
  std::vector<const QelFrFNurbsMultiForm*> parts;
  for (const auto& piece : pieces) parts.push_back(piece.get());
  auto joined = std::make_unique<QelFrFNurbsMultiForm>(
      configuration, parts.data(), static_cast<int>(parts.size()), gapTolerance);
  pieces.clear();
  return joined;
}

void MakeC2(QelFrFNurbsMultiForm& multiform, const QelTolerance* tolerance) {
  const QelKnotVector& present = *multiform.GetKnotVector();
  const int degree = present.GetDegree();
  const int count = present.GetNumberOfKnots();
  std::vector<int> multiplicities(count, std::max(1, degree - 2));
  multiplicities.front() = multiplicities.back() = degree + 1;
  std::unique_ptr<QelError> error;
  const QelKnotVector knots(tolerance, error, degree, 0, count, present.GetKnots(),
                            multiplicities.data());
  if (error) {
    QelVyrOutput::GetOut() << " Error In QelKnotVector "
                           << "\n";
    error->Throw();
  }
  multiform.ChangeKnotVector(knots, 0, 0);
}

QelListValQelMathPoint Thin(const QelListValQelMathPoint& points, double minStep) {
  QelListValQelMathPoint kept;
  if (points.IsEmpty()) return kept;
  const double squaredStep = minStep * minStep;
  kept.Append(points[1]);
  for (int i = 2; i <= points.Size(); ++i) {
    const bool last = i == points.Size();
    const bool far = points[i].SquareDistanceTo(kept[kept.Size()]) >= squaredStep;
    if (far) {
      kept.Append(points[i]);
    } else if (last) {
      // The true end stays; it takes the place of a near point, but never of the start.
      if (kept.Size() > 1) {
        kept[kept.Size()] = points[i];
      } else {
        kept.Append(points[i]);
      }
    }
  }
  return kept;
}

}  // namespace galvorn::edge_splines
