#pragma once

#include <vector>

#include "galvorn/platform/math/point.h"

// The canonical surfaces that the recognition fits, as distance functions with a few parameters.

namespace galvorn::analysis {

enum class CanonicKind { kPlane = 0, kCylinder = 1, kCone = 2, kTorus = 3 };

/// A plane, or a surface of revolution about an axis whose meridian is a line or a circle.
///
/// With z the height along the axis from `origin` and rho the distance from it, the meridian is:
/// the plane's normal `axis` through `origin`; rho = radius for a cylinder;
/// cos(slope) rho + sin(slope) z = offset for a cone; a circle of centre (radius, 0) and radius
/// `minor` for a torus.
struct CanonicModel {
  CanonicKind kind = CanonicKind::kPlane;
  QelMathPoint origin;
  QelMathVector axis{0, 0, 1};
  double radius = 0;
  double minor = 0;
  double slope = 0;
  double offset = 0;

  /// The number of free parameters: 3 for a plane, 5, 6 and 7 for the others.
  int CountParameters() const;
  /// The signed distance of a point, positive away from the axis (along the normal for a plane).
  double SignedDistance(const QelMathPoint& point) const;
  /// The model moved by small parameters: tilts and shifts across the axis first, then the shape.
  CanonicModel Moved(const double* delta) const;
  /// Brings the origin to the foot of a point on the axis, for good conditioning.
  void CenterOn(const QelMathPoint& point);

  /// Height along the axis and distance from it.
  void Cylindrical(const QelMathPoint& point, double& rho, double& z) const;
};

/// A sample of the input: its position, and its unit normal when it has one.
struct CanonicSample {
  QelMathPoint point;
  QelMathVector normal;
  bool hasNormal = false;
};

/// The largest distance of the points to the model.
double LargestDistance(const CanonicModel& model, const std::vector<CanonicSample>& samples);

/// Gauss-Newton (damped) on the weighted distances, from the model given; a bounded number of
/// steps. Answers the polished model.
CanonicModel Polish(const CanonicModel& start, const std::vector<CanonicSample>& samples,
                    const std::vector<double>& weights, double scale);

/// Least squares, then reweighting towards the least maximum while the largest distance exceeds
/// the tolerance. Answers the model with the least maximum met.
CanonicModel FitWithin(const CanonicModel& start, const std::vector<CanonicSample>& samples,
                       double tolerance, double scale);

}  // namespace galvorn::analysis
