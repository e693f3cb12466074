#pragma once

#include "galvorn/platform/analysis/analysis_operator.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelMathSetOfPointsND;

/// Fits rows of points with polynomial splines on one knot vector, by least squares.
///
/// Each form passes through the end points of its row. An end tangent that is set and not null is
/// the derivative there; without given parameters only its direction binds. Tangents are dropped
/// when the poles are too few. Knots stand at samples, and are added until every point is within
/// the tolerance. Rows and sample ranks count from 1.
///
/// `Run` raises `QelMathInputError` 0x20008 for fewer than two points, rows of the wrong size and
/// parameters that do not rise. It also does when the tolerance is missed although the knots were
/// free and the arcs unlimited. The operator stays usable.
class QelFitting : public QelAnalysisOperator {
 public:
  /// 2 or 3: the leading coordinates that are read. By default, what the first row has.
  virtual void SetDimension(int dimension) = 0;
  /// By default, the rows that were given and the size of the first.
  virtual void SetSizes(int rowCount, int pointsPerRow) = 0;
  /// Copies the set, with its end tangents when it has some.
  virtual void SetPoints(int row, const QelMathSetOfPointsND& points) = 0;
  /// Replaces the end tangents of row 1, which is given first. Null clears one.
  virtual void SetTangents(const double* first, const double* last) = 0;
  /// One value per point of a row, so the sizes or row 1 are given first; they become the
  /// parameter of the result. Without them, or with null, it is the chord length scaled to
  /// [0, model scale] and improved by Hoschek's correction.
  virtual void SetParameters(const double* parameters) = 0;

  /// 5 by default.
  virtual void SetDegree(int degree) = 0;
  /// No limit by default. Imposed knots are made whatever it is.
  virtual void SetMaxNbArcs(int count) = 0;
  /// The difference of rows 1 and 2 must meet the tolerance too.
  virtual void SetTwinOption() = 0;
  /// Knots at those samples, each of multiplicity degree - continuity. The ends are skipped.
  virtual void SetImposedKnots(int count, const int* sampleRanks, const int* continuities) = 0;
  /// No knot is added to the imposed ones; without any, the result is one arc.
  virtual void FreezeKnots() = 0;

  /// A new multiform with one form per row, which the caller deletes. Null before a run and after
  /// one that raised.
  virtual QelFrFNurbsMultiForm* GetMultiForm() const = 0;
  /// The largest distance at the points in the last fit, also when that missed the tolerance.
  virtual double GetMaxDeviation() const = 0;
};

/// Creates a fit whose row 1 is a copy of the set, which may be null or empty. Without a factory
/// the model scale is 1.
QelFitting* QelCreateFitting(const QelGeoFactory* factory,
                             const QelSoftwareConfiguration* configuration,
                             const QelMathSetOfPointsND* points, double tolerance,
                             QelSkillValue skill = QelSkillBasic);

/// The same without a configuration.
inline QelFitting* CreateFitting(const QelMathSetOfPointsND* points, double tolerance,
                                 QelSkillValue skill = QelSkillBasic,
                                 const QelGeoFactory* factory = nullptr) {
  return QelCreateFitting(factory, nullptr, points, tolerance, skill);
}

}  // namespace galvorn
