#pragma once

#include <span>
#include <vector>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/polynomial.h"

namespace galvorn {

/// Interpolates one set of points, and spreads any number of arcs over it so that each carries an
/// equal share of the integral of the curvature, and neighbours have comparable lengths.
class QelLissForArcRepartition {
 public:
  QelLissForArcRepartition(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           int dimension);

  /// Interpolates the points at that degree. The parameters are read when imposed, and otherwise
  /// written. `endSpeeds` receives the speeds at the two ends.
  void ComputeCurvatureIntegral(std::span<const QelMathPoint> points, double* params,
                                double* endSpeeds, int degree, bool paramsImposed);

  /// The points, by rank from 1, that must be bounds of arcs.
  void SetBreakPoints(std::span<const int> ranks, const double* params);
  void SetNumberOfArcs(int count) { _NbArcs = count; }

  /// Moves the working form onto the knots of that many arcs, or more if the breaks need them.
  void DistributeArcs();

  const QelFrFNurbsMultiForm& GetWorkingForm() const { return _WorkingForm; }
  const QelFrFNurbsMultiForm& GetInterpolation() const { return _Interpolation; }

 private:
  /// The integral of the curvature from the first point, over two intervals between points.
  struct Segment {
    double start;
    double end;
    QelMathPolynomX integral;
  };

  void Interpolate(std::span<const QelMathPoint> points, const double* imposedParams, int degree);
  /// Lowers the interpolation's degree with its poles counted from `centre`.
  void LowerDegreeAbout(const QelMathPoint& centre, int degree);
  void IntegrateCurvature(const double* params, const std::vector<double>& curvatures);
  void AddSegment(const double* params, const double* curvatures);

  std::vector<double> ComputeArcBounds() const;
  double FindBound(double target, double previous, double fallback) const;
  std::vector<double> BalanceBetweenBreaks(std::vector<double> bounds) const;
  void Balance(std::vector<double>& bounds) const;
  QelKnotVector MakeKnotVector(const std::vector<double>& bounds) const;

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _Dimension;
  int _NbArcs = 1;

  QelFrFNurbsMultiForm _Interpolation;
  QelFrFNurbsMultiForm _WorkingForm;
  bool _IsFlat = false;  // the curvature is constant somewhere: arcs are then even
  std::vector<Segment> _Segments;
  std::vector<double> _Breaks;  // rising, and strictly inside the range
};

}  // namespace galvorn
