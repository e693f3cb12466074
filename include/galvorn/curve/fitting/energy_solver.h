#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "galvorn/platform/base/skill.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;

/// Moves the free poles of a patch or of a multiform, in place, to the minimum of a quadratic
/// energy: tension and bending, an attraction to the initial poles, and one term of the caller's.
///
/// Matrices and right-hand sides index pole (iU, iV), from 0, by iU + nU * iV, which is NOT the
/// order in which a patch stores it. A right-hand side is all x, then all y, then all z. The
/// matrices are kept in the narrowest band that holds them: degree + 1 diagonals for a curve, or
/// all of them when it is periodic; a caller's term widens it as far as it couples poles.
///
/// With skill 1 only `Run` changes the support. With any other, the constructor solves with the
/// weights (1, 1), and so does each `ComputeEnergy` with its own. The support must outlive the
/// solver. Bad data raise `QelFrFOpeInputError` 0x20008.
class QelFrFSolveur : public QelVyrVirtual {
 public:
  /// `fixedRows` counts the rows held on four sides: low v, low u, high v, high u. At least one
  /// pole must stay free.
  QelFrFSolveur(const QelTolerance& tolerance, QelSoftwareConfiguration* configuration,
                QelFrFNurbsBipar& patch, const int* fixedRows, const QelSkillValue& skill);
  /// `fixedRows` counts the poles held at the start and at the end of each form.
  QelFrFSolveur(const QelTolerance& tolerance, QelSoftwareConfiguration* configuration,
                QelFrFNurbsMultiForm& curves, const int* fixedRows, const QelSkillValue& skill);

  /// Sets the weights of the first and second derivatives. The mode, 1 or any other value, chooses
  /// how they are scaled by the size of the domain.
  void ComputeEnergy(double tension, double bending, int mode);

  /// From this call on, a patch's energy in the mode other than 1 is weighed as the caller's term
  /// is, by s^2, with its domains measured in model scales s: its Gram matrices are on the
  /// patch's own knots, which do not grow with the model, so the former powers s^5 and s^9 make
  /// its energy outweigh the caller's term by s^2 and s^6, and a model scaled by s no longer
  /// gives the same surface scaled. Multiforms are not affected.
  void WeighPatchEnergyInModelUnits() { _PatchEnergyInModelUnits = true; }
  /// The same for a multiform whose caller's term does not grow with the model (points against
  /// their basis values): its energy is weighed by s^4 and s^6, which the domain factors and the
  /// rescaled Gram matrices bring to the s^2 of the caller's term, so that a model scaled by s
  /// gives the same curves scaled.
  void WeighCurveEnergyInModelUnits() { _CurveEnergyInModelUnits = true; }

  /// The sums of the diagonal of the caller's term and of that of the energy of weights (1, 1),
  /// as `ComputeEnergy` would weigh it in `mode`: what a caller needs to weigh the one against the
  /// other. Held poles count too, so that the sums depend on the support and the term alone.
  struct DiagonalSums {
    double other = 0, energy = 0;
  };
  DiagonalSums SumDiagonals(int mode) const;

  /// Solves and writes the poles. Raises `QelMathInputError` 0x20001 when there is no single
  /// minimum. Every form is solved before any is written: a refusal leaves the support as it was.
  void Run();

  /// From this call on, `Run` refuses a solve of the normal matrix that rounding decides, rather
  /// than writing its poles: one whose poles one step of iterative refinement would move by more
  /// than a hundredth of the extent of the stored poles and by more than the resolution. It raises
  /// `QelFrFOpeInputError` 0x20008 naming the shortest knot span and the bound broken: short spans
  /// beside long ones do it.
  void RefuseSolvesDecidedByRounding() { _RefuseRounding = true; }

  /// From this call on, `Run` finds the poles of a multiform without a caller's term as the least
  /// squares of its energy's integrands at Gauss nodes, by orthogonal factorisation, in their moves
  /// from the stored poles: the normal matrix, whose terms on a knot span h weigh some 1/h^3, is
  /// never formed, so that a span far shorter than its neighbours no longer leaves the poles to
  /// the rounding of those terms, and poles far from the origin cancel nothing. The minimum is the
  /// same. Where a span is so short that its terms differ by less than their rounding, the same
  /// least squares factored from the other end give other poles: when they differ by more than the
  /// resolution, `Run` raises `QelFrFOpeInputError` 0x20008 naming the shortest knot span, that
  /// difference and the resolution, and the support is left as it was. A periodic multiform, one
  /// given a caller's term, or one of degree 32 or more is solved from the normal matrix as before.
  void SolveByLeastSquares() { _LeastSquares = true; }

  /// Replaces the caller's term by x^T M x - 2 rhs . x. Only the first form gets `rhs`.
  void SetOtherMatrix(const QelMathNxNFullSymMatrix& matrix, const double* rhs);
  void SetOtherMatrix(const QelMathNxNBandSymMatrix& matrix, const double* rhs);

  /// Holds exactly one row on that side (0 to 3, as for `fixedRows`), at the poles of the target.
  void SetTargetBoundary(int side, const QelFrFNurbsMultiForm& target, int ignored = 0);

  /// Removes the attraction to the initial poles, for good.
  void UnSetL2Term();

  /// 1 when the determinant of the whole matrix, held rows included, is exactly 0.
  int CheckDeterminant() const;

  /// The least-squares term of points (x, y, z each) on a multiform, for `SetOtherMatrix`.
  ///
  /// `lacking` says that too few points bear on some poles; `vertices` then holds a count followed
  /// by the ranks of knots near them, and needs room for one entry per knot. `singular` says that
  /// the normal matrix is ill conditioned.
  void EcartMatrixForLiss(const double* points, const double* params, int nbPoints, double* rhs,
                          QelMathNxNBandSymMatrix* normal, int& lacking, int& singular,
                          int* vertices) const;

 private:
  enum Side { kLowV, kLowU, kHighV, kHighU };

  void Init(QelSoftwareConfiguration* configuration, QelSkillValue skill);
  /// The weights of the first and second derivatives times the factors of the domain and scale.
  std::pair<double, double> WeighEnergy(double tension, double bending, int mode) const;
  void ComputeMatrix();
  void ComputeGramMatrices() const;
  QelMathNxNBandSymMatrix AssembleMatrix() const;
  void CalculGrad(double* rhs, int form) const;
  void SystemReduction(const std::vector<int>& mask, double* rhs, int form) const;
  void ReplaceCP(const double* solution, int form);
  bool CanSolveByLeastSquares() const;
  std::vector<QelMathPoint> SolveFormByLeastSquares(int form) const;
  double UnScaledDeterminant(const QelMathNxNBandSymMatrix& matrix, int power) const;
  void RequireSolutionAboveRounding(const QelMathNxNBandSymMatrix& matrix,
                                    const QelMathNxNBandSymMatrix& factor,
                                    const std::vector<int>& mask, const std::vector<double>& rhs,
                                    const std::vector<double>& solution, int form) const;
  [[noreturn]] void RefuseRounding(const char* measure, double value, const char* relation,
                                   double bound) const;

  std::vector<int> FreePoleMask() const;
  int CountPoles() const { return _NbCPU * _NbCPV; }
  QelMathPoint& StoredPole(int iU, int iV);
  const QelMathPoint& StoredPoleAt(int matrixIndex, int form) const;
  double SquaredScale() const { return _XScale ? _Tolerance->GetSquaredScale() : 1.0; }

  QelFrFConfiguration _SoftwareConfiguration;
  const QelTolerance* _Tolerance;
  bool _Deferred = false;
  bool _XScale = false;
  bool _PatchEnergyInModelUnits = false;
  bool _CurveEnergyInModelUnits = false;
  bool _RefuseRounding = false;
  bool _LeastSquares = false;
  bool _OtherTerm = false;             // `SetOtherMatrix` was called
  QelFrFNurbsBipar* _Bipar = nullptr;  // one of these two is the support
  QelFrFNurbsMultiForm* _MultiForm = nullptr;
  int _NbCPU = 0;
  int _NbCPV = 1;
  int _NbForms = 1;
  double _DomainU = 1;
  double _DomainV = 1;
  double _MaxDomain = 0;

  bool _L2Term = true;
  // The Gram matrices of a multiform are computed on first need, from its knots at construction: a
  // caller with a term of its own and no energy, as the smoothing mostly is, never needs them.
  mutable std::optional<QelKnotVector> _GramKnots;
  mutable QelMathNxNBandSymMatrix _L2Matrix;
  mutable QelMathNxNBandSymMatrix _D1Matrix;
  mutable QelMathNxNBandSymMatrix _D2Matrix;
  QelMathNxNBandSymMatrix _OtherMatrix;
  QelMathNxNBandSymMatrix _EnergyMatrix;
  double _Tension = 0, _Bending = 0;  // of `_EnergyMatrix`, weighed
  std::vector<double> _OtherRhs;      // of the first form

  std::array<int, 4> _NbFixed{};
  std::vector<QelMathPoint> _InitialCPs;  // form after form, each as a patch stores it
};

}  // namespace galvorn
