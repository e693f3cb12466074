#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/small_array.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

class QelFrFConstraintGrid;
class QelFrFNurbsMultiForm;

/// The second derivatives of the Bernstein basis of degree (entries - 1) at t.
void BernsteinSecondDerivatives(double t, QelFrFDoubleArray& values);

/// Moves the poles of a fitted multiform the least (in the Euclidean norm of all pole
/// coordinates) so that the conditions imposed inside a grid hold: positions, tangent directions
/// and curvatures, C x = d with x = x0 - C^T (C C^T)^-1 (C x0 - d). Without an imposed position
/// nothing moves.
///
/// Column k npoles + c of C is coordinate k (3D forms first) of pole c. Rows: positions,
/// coordinate by coordinate; then tangents, form by form; then curvatures, form by form.
class QelFrFConstraintCorrection {
 public:
  /// Corrects `multiform` in place when it succeeds. N and N' are the basis and its derivative at
  /// the parameters, one row per record; `first` and `last` are the records of the fit's ends.
  QelFrFConstraintCorrection(const QelFrFConstraintGrid& grid, QelFrFNurbsMultiForm& multiform,
                             const QelFrFDoubleArray& parameters, int first, int last,
                             const QelMathMxNMatrix& basis, const QelMathMxNMatrix& derivatives,
                             double tolerance);

  bool IsSuccessful() const { return _Success; }
  QelMathMxNMatrix& GetConstraintMatrix() { return _Constraints; }
  /// (C C^T)^-1, transposed: its upper triangle is meaningful.
  QelMathMxNMatrix& GetInverseGramMatrix() { return _InverseGram; }
  QelFrFDoubleArray& GetMultipliers() { return _Multipliers; }
  /// The derivative of C in the parameters of the constrained records: the position rows from
  /// N', the tangent rows from N''. Curvature rows stay zero.
  QelMathMxNMatrix& ComputeParameterDerivative(const QelFrFConstraintGrid& grid,
                                               const QelFrFDoubleArray& parameters, int degree,
                                               const QelMathMxNMatrix& derivatives);

 private:
  // The steps of the construction.
  /// The records of imposed positions, tangents and curvatures, and what the ends impose (0 to 3).
  void ClassifyRecords(const QelFrFConstraintGrid& grid, int first, int last, int& firstKind,
                       int& lastKind);
  /// The position and tangent rows of C, d, and the poles x0; the next free row.
  int WritePositionAndTangentRows(const QelFrFConstraintGrid& grid,
                                  const QelFrFNurbsMultiForm& multiform,
                                  const QelMathMxNMatrix& basis,
                                  const QelMathMxNMatrix& derivatives, QelFrFDoubleArray& x0);
  /// The curvature rows of C from `row` on.
  void WriteCurvatureRows(const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& parameters,
                          const QelMathMxNMatrix& derivatives, int row);
  /// Rows of the tangent directions of one record for one form into `target`, from the basis
  /// derivative row `slopes`.
  int WriteTangentRows(QelMathMxNMatrix& target, int row, int form, const QelMathVector& tangent,
                       const std::vector<double>& slopes) const;
  /// The second derivatives of the fit's basis at t, one per pole.
  std::vector<double> SecondDerivatives(double t) const;
  QelMathVector FormVector(const QelFrFConstraintGrid& grid, int record, int form,
                           bool curvature) const;
  int FormColumn(int form) const;

  bool _Success = false;
  QelMathMxNMatrix _Constraints;
  QelMathMxNMatrix _Derivative;
  QelFrFDoubleArray _RightHandSide;
  QelMathMxNMatrix _InverseGram;
  QelFrFDoubleArray _Multipliers;
  std::vector<int> _PositionRecords;  // from 1
  std::vector<int> _TangentRecords;
  std::vector<int> _CurvatureRecords;
  QelKnotVector _Knots;
  bool _SingleArc = true;
  int _PoleCount = 0;
  int _Count3D = 0;
  int _Count2D = 0;
};

}  // namespace galvorn
