#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/small_array.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"

namespace galvorn {

class QelFrFConstraintGrid;
class QelFrFNurbsMultiForm;
class QelSoftwareConfiguration;
class QelTolerance;

/// The least-squares fit of one multiform (one form per component of a grid) to the grid's points
/// at given parameters, on fixed knots, with conditions at both ends. An end order is 0 (free),
/// 1 (end point), 2 (and tangent) or 3 (and curvature).
///
/// Coordinates are numbered 3D components first (three each), then 2D ones (two each); so are
/// the columns of the pole matrix P (npoles x ncoord) and of the data matrix Q (records x
/// ncoord), the forms of the result and the columns of the deviation matrix. Rows and poles count
/// from 0. Two distinct knots (or none) without multiplicities make one Bezier arc, evaluated on
/// [0, 1]; otherwise the basis is the B-spline of the knots at the raw parameters.
class QelFrFLeastSquareFitting {
 public:
  /// Raises the knot vector's error when the knots are not valid.
  QelFrFLeastSquareFitting(const QelTolerance* tolerance, QelSoftwareConfiguration* configuration,
                           const QelFrFConstraintGrid& grid, const QelFrFDoubleArray& knots,
                           const QelFrFIntArray& multiplicities, int startOrder, int endOrder,
                           int poleCount);
  ~QelFrFLeastSquareFitting();
  QelFrFLeastSquareFitting(const QelFrFLeastSquareFitting&) = delete;
  QelFrFLeastSquareFitting& operator=(const QelFrFLeastSquareFitting&) = delete;

  /// Places the poles that the end conditions fix (tangents scaled by the magnitudes), then fits
  /// the others. Ends without a tangent go to `SolveWithEndPoints`.
  void SolveWithEndConditions(const QelFrFDoubleArray& parameters, double startMagnitude,
                              double endMagnitude);
  /// The fit with free or point-fixed ends (orders 0 and 1 only).
  void SolveWithEndPoints(const QelFrFDoubleArray& parameters);
  /// Keeps what the last `SolveWithEndConditions` left, when it succeeded on interior knots: a
  /// later one of the same parameters and magnitudes, to the bit, takes it back in place of
  /// solving again. A line search ends on the best point it measured, which the minimiser then
  /// measures again with its gradient.
  void KeepLastSolve();
  /// Whether the last solve succeeded; its poles are meaningless otherwise.
  bool IsSolved() const { return _Solved; }

  /// Fills the basis N, its derivative N' and the first columns at the parameters. With interior
  /// knots N' is made when it is first read: most solves are measured without a gradient.
  void EvaluateBasis(const QelFrFDoubleArray& parameters);
  /// The Bernstein basis of degree npoles - 1 and its derivative, one row per parameter.
  static void EvaluateBernsteinBasis(int poleCount, const QelFrFDoubleArray& parameters,
                                     QelMathMxNMatrix& basis, QelMathMxNMatrix& derivatives);

  /// The tangents (order 2) and curvatures (order 3) of a record, 3D components first. The order
  /// drops to what the record carries.
  void ExtractEndDerivatives(const QelFrFConstraintGrid& grid, int record, int& order,
                             std::vector<double>& tangent, std::vector<double>& curvature) const;

  /// The result rebuilt from the solved poles; unchanged after a failed solve.
  QelFrFNurbsMultiForm* UpdateResultMultiForm();
  /// The same for one arc; null with interior knots.
  QelFrFNurbsMultiForm* GetResultMultiForm();

  /// The sum of squared distances over the fitted rows and the largest distances of the 3D and
  /// 2D components. The squares go to the deviation matrix.
  void ComputeDeviations(double& energy, double& max3D, double& max2D);
  /// The same with the derivative of the energy in each point's parameter, poles fixed.
  void ComputeDeviationsAndGradient(QelFrFDoubleArray& gradient, double& energy, double& max3D,
                                    double& max2D);
  /// Distances per record and component (3D components first), after the first call.
  QelMathMxNMatrix* GetDeviationMatrix();
  const QelMathMxNMatrix* GetBasisMatrix() const { return &_Basis; }
  const QelMathMxNMatrix* GetBasisDerivativeMatrix() const;
  /// The first pole whose basis function is not zero, per record.
  const QelFrFIntArray* GetFirstColumns() const { return &_FirstColumns; }
  const QelMathMxNMatrix& GetPoles() const { return _Poles; }
  int GetDegree() const { return _Degree; }
  int GetNumberOfPoles() const { return _PoleCount; }

  /// The profile index of the free poles: the position of each row's diagonal in the packed
  /// lower triangle. The array has one entry per free pole.
  void ComputeProfileIndex(QelFrFIntArray& index) const;
  /// The normal matrix of the free poles, packed, and its right-hand sides (rows 0 to the last
  /// free pole, one column per coordinate, zero on entry).
  void AssembleNormalEquations(QelFrFDoubleArray& packed, QelMathMxNMatrix& rightHandSide) const;

  /// L D L^T in place of a packed symmetric matrix. Answers 1 for a pivot within the tolerance.
  static int ProfileFactorize(QelFrFDoubleArray& packed, const QelFrFIntArray& index,
                              double tolerance);
  /// Solves with that factorisation, in place. Answers 1 for a pivot within the tolerance.
  static int ProfileSolve(const QelFrFDoubleArray& packed, QelFrFDoubleArray& rightHandSide,
                          const QelFrFIntArray& index, double tolerance);

 private:
  /// A matrix whose rows the fit writes in place.
  class RowMatrix : public QelMathMxNMatrix {
   public:
    using QelMathMxNMatrix::QelMathMxNMatrix;
    double* Row(int row) { return Data() + std::size_t(row) * GetNumberOfColumns(); }
  };

  void InitKnotsAndEndData(const QelFrFConstraintGrid& grid);
  /// The solve of `SolveWithEndConditions`.
  void SolveAnew(const QelFrFDoubleArray& parameters, double startMagnitude, double endMagnitude);
  bool IsKeptSolve(const QelFrFDoubleArray& parameters, double startMagnitude,
                   double endMagnitude) const;
  void TakeKeptSolve();
  void EvaluateBSplineBasis(const QelFrFDoubleArray& parameters);
  /// N' at the spans and offsets of the last B-spline basis, when it has not been made yet.
  void EvaluateBSplineDerivatives() const;
  /// Fits the free poles to D through the profile normal equations.
  bool SolveFreePoles();
  /// Degree 1 with both end points fixed: no free pole, yet the segment is the fit.
  bool IsSegmentThroughEndPoints() const;
  bool IsSingleArc() const { return _Knots.Size() <= 2; }
  /// The first column of pole p's row in the profile.
  std::vector<int> ProfileRowStarts() const;
  /// Column of coordinate 0 of form f (3D forms first).
  int FirstColumnOfForm(int form) const {
    return form < _Count3D ? 3 * form : 3 * _Count3D + 2 * (form - _Count3D);
  }
  int FormDimension(int form) const { return form < _Count3D ? 3 : 2; }
  /// The deviations, and the gradient when it is given.
  void Measure(QelFrFDoubleArray* gradient, double& energy, double& max3D, double& max2D);

  const QelTolerance* _Tolerance;
  QelSoftwareConfiguration* _Configuration;
  int _StartOrder;
  int _EndOrder;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  QelFrFDoubleArray _Knots;
  QelFrFIntArray _Multiplicities;
  QelMathMxNMatrix _Poles;
  RowMatrix _Basis;
  mutable RowMatrix _BasisDerivatives;
  QelMathMxNMatrix _RightHandSide;
  QelMathMxNMatrix _Data;
  std::vector<double> _FlatKnots;
  std::vector<double> _StartTangent, _StartCurvature, _EndTangent, _EndCurvature;
  QelMathMxNMatrix _Deviations;
  QelFrFIntArray _FirstColumns;
  /// Per record, of the last B-spline basis: its span (the index of its first flat knot) and its
  /// parameter from that knot; and the first column of N' as it was last written.
  std::vector<int> _Spans;
  std::vector<double> _Offsets;
  mutable std::vector<int> _DerivativeFirstColumns;
  mutable bool _DerivativesPending = false;
  /// The parameters and magnitudes of a solve, and what it left.
  struct SolveState {
    std::vector<double> parameters;
    double startMagnitude = 0;
    double endMagnitude = 0;
    std::vector<double> basis;
    std::vector<int> firstColumns;
    std::vector<int> spans;
    std::vector<double> offsets;
    QelMathMxNMatrix poles;
    bool complete = false;
  };
  /// The last solve, while nothing else was solved after it (its parameters and magnitudes
  /// only), and the one kept.
  SolveState _LastSolve;
  SolveState _Kept;
  double _StartMagnitude = 1.0;
  double _EndMagnitude = 1.0;
  int _FirstFittedRow;
  int _LastFittedRow;
  int _FirstDataPoint = 0;
  int _LastDataPoint;
  int _FirstFreePole = 0;
  int _LastFreePole = 0;
  int _Count2D = 0;
  int _Count3D = 0;
  int _Components;
  int _Coordinates;
  int _PoleCount;
  int _Degree = 0;
  bool _Solved = false;
  bool _DeviationsConverted = false;
  bool _WellPosed = true;
  bool _KnotsChecked = false;
};

}  // namespace galvorn
