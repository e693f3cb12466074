#pragma once

#include <memory>

#include "galvorn/platform/analysis/analysis_operator.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/point_2d.h"

namespace galvorn {

class QelFrFNurbsMultiForm;

/// A conic arc, defined in the (x, y) coordinates of a plane, as one rational Bezier arc in 3D.
///
/// - Each definition reduces to a rational quadratic from the first point to the last, with end
///   weights 1 and a homogeneous middle pole (w A, w) on the meeting point A of the end tangents.
///   Parallel tangents meet at infinity, where the middle pole is (w d, 0): they are regular.
/// - Only the lines of the tangents matter, not their sense or length. The passing point (the
///   middle one of five) picks the arc among the two that the conic offers between the ends.
/// - rho is the ratio of the way from the chord's middle to the apex at which the arc crosses:
///   the middle weight is rho / (1 - rho), so 0.5 is a parabola, less an ellipse.
/// - The arc is then raised to the degree asked for. A middle weight at or below -2/3 would give
///   a weight that is not positive at degree 5: such points allow no arc.
/// - Every 2D input may come with its derivative by some parameter, and the plane with the
///   derivatives of its origin and directions. The same computation runs on first-order dual
///   numbers and gives the derivatives of the homogeneous poles.
/// - `Run` never raises: it answers a `QelConicStatus`.
class QelConicsAsNurbsComputation : public QelAnalysisOperator {
 public:
  /// What a run answers.
  enum QelConicStatus {
    kConicBuilt = 0,
    kConicEqualPoints = 1,
    kConicTangentAlongChord = 2,
    kConicNullTangent = 3,
    kConicTangentsAllowNoArc = 4,
    kConicPointsAllowNoArc = 5,
    kConicRhoOutside = 6,
  };

  /// Copies the plane. The factory gives the tolerance; it may be null.
  QelConicsAsNurbsComputation(const QelGeoFactory* factory,
                              const QelSoftwareConfiguration* configuration,
                              const QelMathPlane& plane);
  ~QelConicsAsNurbsComputation() override;

  // The five definitions. A derivative that is null counts as zero. Arrays are read at once.

  /// Through five points, from the first to the last.
  void SetPConicsDefinition(const QelMathPoint2D* points,
                            const QelMathVector2D* pointDerivatives = nullptr);
  /// Through four points, from the first to the last, tangent at point 0 or point 3.
  void SetPConicsDefinition(const QelMathPoint2D* points, const QelMathVector2D& tangent,
                            int pointIndex, const QelMathVector2D* pointDerivatives = nullptr,
                            const QelMathVector2D* tangentDerivative = nullptr);
  /// From the start to the end, tangent to the lines through the apex, through a point.
  /// `triangle` holds the start, the apex and the end.
  void SetPConicsDefinition(const QelMathPoint2D* triangle, const QelMathPoint2D& passingPoint,
                            const QelMathVector2D* triangleDerivatives = nullptr,
                            const QelMathVector2D* passingDerivative = nullptr);
  /// From the start to the end with their tangents, through a point. Two of each.
  void SetPConicsDefinition(const QelMathPoint2D* ends, const QelMathVector2D* tangents,
                            const QelMathPoint2D& passingPoint,
                            const QelMathVector2D* endDerivatives = nullptr,
                            const QelMathVector2D* tangentDerivatives = nullptr,
                            const QelMathVector2D* passingDerivative = nullptr);
  /// From the start to the end, tangent to the lines through the apex, with rho.
  void SetPConicsDefinition(const QelMathPoint2D* triangle, double rho,
                            const QelMathVector2D* triangleDerivatives = nullptr,
                            double rhoDerivative = 0);

  /// The degree of the result, from 2 (the default) to 25. Another value raises 0x20008.
  void SetDegree(int degree);
  /// The derivatives of the plane's origin, first and second direction: nine doubles.
  void SetDerivativePlane(const double* derivatives);

  /// Builds the arc and answers a `QelConicStatus`. Without a definition it answers 5.
  int Run() override;

  /// A new multiform of one rational form with degree + 1 poles in 3D on [0, 1], which is the
  /// caller's; null unless the last run succeeded.
  QelFrFNurbsMultiForm* GetMultiForm() const;
  /// Writes, per pole, the derivatives of (x w, y w, z w, w): 4 (degree + 1) doubles. Raises
  /// 0x20001 unless the last run succeeded.
  void GetHFirstDeriv(double* out) const;

  struct Definition;
  struct Result;

 private:
  const QelGeoFactory* _Factory;
  QelMathPlane _Plane;
  double _PlaneDerivatives[9] = {};
  int _Degree = 2;
  std::unique_ptr<Definition> _Definition;
  std::unique_ptr<Result> _Result;
};

/// Creates the computation on a copy of the plane, which must not be null.
QelConicsAsNurbsComputation* QelCreateConicsAsNurbsComputation(
    const QelGeoFactory* factory, const QelSoftwareConfiguration* configuration,
    const QelMathPlane* plane);

}  // namespace galvorn
