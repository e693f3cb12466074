#pragma once

#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/spline/multiform.h"

// Chains for tests. The configuration may be null.

namespace galvorn::sample_chains {

/// The chain of these curves, with deduced orientations.
inline QelChainRef Of(const std::vector<QelCurve*>& curves, QelSoftwareConfiguration* config) {
  QelChainRef chain =
      QelChainRef::Adopt(CreateCompositeCurve(static_cast<int>(curves.size()), curves.data()));
  chain->SetSoftwareConfiguration(config);
  return chain;
}

/// The segments between the points; a closed one also returns to the first.
inline QelChainRef Polyline(const QelGeoFactory* factory, QelSoftwareConfiguration* config,
                            const std::vector<QelMathPoint>& points, bool closed = false) {
  std::vector<QelCurve*> segments;
  for (std::size_t i = 0; i + (closed ? 0 : 1) < points.size(); ++i) {
    segments.push_back(factory->CreateLine(points[i], points[(i + 1) % points.size()]));
  }
  QelChainRef chain = QelMakeForwardChain(segments, config);
  chain->SetClosed(closed);
  return chain;
}

/// The segment (0, 0, 0) to (10, 0, 0); the quarter circle of radius 5 about (10, 5, 0), stored
/// against the chain; and the segment (15, 5, 0) to (15, 15, 0). Orientations 1, -1, 1.
inline QelChainRef Bend(const QelGeoFactory* factory, QelSoftwareConfiguration* config) {
  const QelMathPlane clockwise(QelMathPoint(10, 5, 0), QelMathI, -QelMathJ);
  return Of({factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0)),
             factory->CreateCircle(5, clockwise, 0, QelPIBY2),
             factory->CreateLine(QelMathPoint(15, 5, 0), QelMathPoint(15, 15, 0))},
            config);
}

/// The Bezier arc of `poles` (degree: their count minus 1) on [t0, t1], refined by the simple
/// knots given, as a chain of one NURBS curve that the caller removes.
inline QelFrFCompositeCurve* RefinedBezier(const QelGeoFactory* factory,
                                           QelSoftwareConfiguration* config,
                                           const std::vector<QelMathPoint>& poles, double t0,
                                           double t1, const std::vector<double>& knots = {}) {
  const int count = static_cast<int>(poles.size());
  const double ends[] = {t0, t1};
  const int multiplicities[] = {count, count};
  const QelKnotVector bezier(count - 1, 0, 2, ends, multiplicities);
  QelMathSetOfPoints points(count);
  for (int i = 0; i < count; ++i) points[i] = poles[i];
  QelMathNurbsMultiForm form(config, points, 0, bezier, 3, 1);
  for (const double knot : knots) form.KnotInsertion(knot, 1);
  QelMathSetOfPoints refined(form.GetNumberOfCPsByForm());
  for (int i = 0; i < refined.GetNumberOfElements(); ++i)
    refined[i] = form.GetOneControlPoint(i + 1, 1);
  return CreateCompositeCurve(factory->CreateNurbsCurve(*form.GetKnotVector(), false, refined));
}

inline constexpr double kBendLength = 20 + 2.5 * QelPI;

/// The point of `Bend` at an arc length from its start.
inline QelMathPoint BendPoint(double length) {
  if (length <= 10) return {length, 0, 0};
  if (length >= kBendLength - 10) return {15, 15 - (kBendLength - length), 0};
  const double angle = (length - 10) / 5;
  return {10 + 5 * std::sin(angle), 5 - 5 * std::cos(angle), 0};
}

}  // namespace galvorn::sample_chains
