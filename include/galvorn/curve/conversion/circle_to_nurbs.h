#pragma once

#include <vector>

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathCircleArc2D;
class QelMathPlane;
class QelMathPoint;
class QelSoftwareConfiguration;
class QelTolerance;

/// Writes arcs of circles and segments as exact multiforms of one Bezier arc. Each result is new
/// and the caller's; it is not written when an error is raised.
class QelConvertCircleToNurbs {
 public:
  /// Both are borrowed, and may be null.
  QelConvertCircleToNurbs(QelSoftwareConfiguration* configuration, const QelTolerance* tolerance)
      : _Configuration(configuration), _Tolerance(tolerance) {}

  /// The arc about (center[0], center[1]) between two angles, in either order: in the frame of the
  /// plane, or in dimension 2 without one. The degree is 2, 4 or 5, and at least `GetDegreeMin`.
  /// The knots run from 0 to the length of the arc, but the parameter is not its length. Another
  /// degree raises `QelFrFOpeInputError` 0x20005.
  void ConvertFromDataToMultiform(const double* center, double radius, double startAngle,
                                  double endAngle, int degree, const QelMathPlane* plane,
                                  QelFrFNurbsMultiForm*& result) const;

  /// The poles and weights of that arc, as the multiform of `ConvertFromDataToMultiform` holds
  /// them, without its knots: for callers that read nothing else. Answers the degree.
  int ComputeArcPoles(const double* center, double radius, double startAngle, double endAngle,
                      int degree, const QelMathPlane* plane, std::vector<QelMathPoint>& poles,
                      std::vector<double>& weights) const;

  /// The same from an arc. A null one is reported.
  void ConvertFromArc2DToMultiform(const QelMathCircleArc2D* arc, int degree,
                                   QelFrFNurbsMultiForm*& result, const QelMathPlane* plane) const;

  /// The segment, of degree 1 on [t0, t1]. Unless `mode` is 3 it is rational, with weights of 1.
  void ConvertFromLineToMultiform(const QelMathPoint& start, const QelMathPoint& end, double t0,
                                  double t1, int mode, QelFrFNurbsMultiForm*& result) const;

  /// The least degree for an arc: 2 below 120 degrees, 4 below 315, else 5.
  static int GetDegreeMin(double startAngle, double endAngle);

 private:
  QelSoftwareConfiguration* _Configuration;
  const QelTolerance* _Tolerance;
};

}  // namespace galvorn
