/*
 * Turns an edge, or a whole wire, into a spline or its sample points by chaining the shared steps
 * of edge_splines. Status codes are 0 for success and 1 for failure, and a conversion resets its
 * outputs before its first check, so a failure never leaves old results in them. A wire is
 * converted edge by edge through the single-edge service, then oriented, joined and sampled; the
 * variant with a minimum step runs that conversion and thins its points. The last two services
 * evaluate an existing multiform and build nothing.
 */
#include <memory>
#include <vector>

#include "curve/approximation/edges/edge_spline.h"
#include "galvorn/curve/approximation/splines_of_edges.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/top_data.h"

// The static services that turn edges and wires into splines.

namespace galvorn {

using edge_splines::Settings;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// Null data gives a null configuration here instead of a crash; the wire conversion tests for it,
// the edge services pass it on to the fit.
QelSoftwareConfiguration* ConfigurationOf(const QelTopData* data) {
  return data ? data->GetSoftwareConfiguration() : nullptr;
}

}  // namespace

// On success the caller owns `spline`. End continuity is not imposed on this route, since the
// settings leave that flag at false; FittingEdge is the one that sets it.
int QelFrFUtilitiesForConversion::ConvertEdgeCurveToSpline(QelGeoFactory* factory, QelTopData* data,
                                                           QelEdge* edge, int maxArcs,
                                                           int maxDegree, double tolerance,
                                                           QelFrFNurbsMultiForm*& spline,
                                                           QelListValQelMathPoint& points) {
  spline = nullptr;
  points.RemoveAll();
  std::unique_ptr<QelFrFNurbsMultiForm> fitted = edge_splines::FitEdge(
      factory, ConfigurationOf(data), edge, Settings{maxArcs, maxDegree, tolerance});
  if (!fitted) return kFailure;
  // Sampled while the smart pointer still owns the multiform, so an error raised here does not
  // leak it; ownership goes to the caller only afterwards.
  points = edge_splines::SamplePoles(*fitted);
  spline = fitted.release();
  return kSuccess;
}

// Goes from fit to NURBS curve to a new edge on that curve. `continuity` reaches both stages of
// the fit, and `maxDeviation` is set as soon as the fit succeeds, so it can be nonzero even when a
// later step fails and `newEdge` stays null.
int QelFrFUtilitiesForConversion::FittingEdge(QelGeoFactory* factory, QelTopData* data,
                                              QelEdge* edge, int maxArcs, int maxDegree,
                                              double tolerance, QelEdge*& newEdge,
                                              double& maxDeviation, int continuity) {
  newEdge = nullptr;
  maxDeviation = 0.0;
  double deviation = 0.0;
  std::unique_ptr<QelFrFNurbsMultiForm> fitted =
      edge_splines::FitEdge(factory, ConfigurationOf(data), edge,
                            Settings{maxArcs, maxDegree, tolerance, true, continuity}, &deviation);
  if (!fitted) return kFailure;
  maxDeviation = deviation;
  QelTemporary<QelNurbsCurve> curve(fitted->ConvertToNurbsCurve(factory));
  fitted.reset();
  if (!curve) return kFailure;
  // The recreated curve takes the place of the converted one; if none could be made, the converted
  // curve itself carries the edge.
  if (QelNurbsCurve* const recreated = edge_splines::Recreate(factory, *curve)) {
    curve.Reset(recreated);
  }
  newEdge = CreateEdgeFromCurve(factory, curve.Get(), 0);
  // An edge that could not be made is a failure, not a success without result.
  if (!newEdge) return kFailure;
  // The edge now lies on this curve, so the temporary must let go of it; on the failure return
  // above it still holds the curve.
  curve.Release();
  return kSuccess;
}

int QelFrFUtilitiesForConversion::ConvertWireToSpline(QelGeoFactory* factory, QelTopData* data,
                                                      QelBody* wire, int maxArcs, int maxDegree,
                                                      double tolerance, double joinFlag,
                                                      QelListValQelMathPoint& points) {
  points.RemoveAll();
  QelSoftwareConfiguration* const configuration = ConfigurationOf(data);
  if (!factory || !data || !wire || !configuration) return kFailure;
  const QelWire* const domain = wire->GetWire();
  // A body without a wire is a success with no points here, but a failure in the variant with a
  // minimum step, which needs at least two points.
  if (!domain) return kSuccess;

  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> pieces;
  for (int rank = 1; rank <= domain->GetNbEdges(); ++rank) {
    QelEdge* const edge = domain->GetEdge(rank);
    if (!edge) return kFailure;
    QelFrFNurbsMultiForm* piece = nullptr;
    QelListValQelMathPoint discarded;
    // A piece that fails cannot be joined: the whole wire fails.
    if (ConvertEdgeCurveToSpline(factory, data, edge, maxArcs, maxDegree, tolerance, piece,
                                 discarded) != kSuccess) {
      return kFailure;
    }
    // The vector takes ownership at once, so a later edge that fails frees the pieces already
    // converted.
    pieces.emplace_back(piece);
  }
  // One length serves twice: as the tie threshold when choosing end pairs and as the gap tolerance
  // of the join. Orientation must come first, because the join moves the first pole of each piece
  // onto the end of the one before.
  const double resolution = factory->GetResolution(0);
  edge_splines::OrientPieces(pieces, resolution, edge_splines::TieRule::kKeepFirst);
  std::unique_ptr<QelFrFNurbsMultiForm> joined =
      edge_splines::SnapAndJoin(configuration, pieces, resolution);
  // Only the sign of `joinFlag` counts: any positive value asks for C2 joins, while 0 or less
  // keeps the joins as they are. Smoothing precedes the sampling so that the points come from the
  // final shape.
  if (joinFlag > 0) edge_splines::MakeC2(*joined, factory->GetTolerance());
  points = edge_splines::SamplePoles(*joined);
  return kSuccess;
}

int QelFrFUtilitiesForConversion::ConvertWireToSpline(QelGeoFactory* factory, QelTopData* data,
                                                      QelBody* wire, int maxArcs, int maxDegree,
                                                      double tolerance, double joinFlag,
                                                      double minStep,
                                                      QelListValQelMathPoint& points) {
  points.RemoveAll();
  if (!factory || !data || !wire) return kFailure;
  QelListValQelMathPoint all;
  if (ConvertWireToSpline(factory, data, wire, maxArcs, maxDegree, tolerance, joinFlag, all) !=
          kSuccess ||
      all.Size() < 2) {
    return kFailure;
  }
  // With a step of 1 and points at 0, 0.4, 1.2 and 1.5 on a line, 0 and 1.2 are kept, then 1.5
  // replaces 1.2 because it is too near: the result is 0 and 1.5.
  points = edge_splines::Thin(all, minStep);
  return kSuccess;
}

QelEdge* QelFrFUtilitiesForConversion::CreateEdgeFromCurve(QelGeoFactory* factory, QelCurve* curve,
                                                           short /*unused*/) {
  return edge_splines::CreateEdgeOnCurve(factory, curve);
}

int QelFrFUtilitiesForConversion::Eval_multiform(const QelFrFNurbsMultiForm* multiform, double u,
                                                 double margin, QelMathPoint& point) {
  if (!multiform || !multiform->GetKnotVector()) return 1;
  const QelKnotVector& knots = *multiform->GetKnotVector();
  // `margin` widens the knot range at both ends: with knots from 0 to 1 and a margin of 0.01,
  // 1.005 is evaluated and 1.02 is refused. A refusal leaves `point` untouched.
  if (u < knots.GetFirstKnot() - margin || u > knots.GetLastKnot() + margin) return 1;
  point = multiform->EvalPoint(u);
  return 0;
}

int QelFrFUtilitiesForConversion::Eval_multiform_ends(const QelFrFNurbsMultiForm* multiform,
                                                      QelMathPoint& start, QelMathPoint& end) {
  if (!multiform || !multiform->GetKnotVector()) return 1;
  const QelKnotVector& knots = *multiform->GetKnotVector();
  start = multiform->EvalPoint(knots.GetFirstKnot());
  end = multiform->EvalPoint(knots.GetLastKnot());
  return 0;
}

}  // namespace galvorn
