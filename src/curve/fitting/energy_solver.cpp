#include "galvorn/curve/fitting/energy_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/solver/quadrature.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/scratch.h"

namespace galvorn {
namespace {

constexpr double kLargestDomain = 1e13;
constexpr int kAreaScaledMode = 1;
// A step of refinement that moves a pole by more than this share of the stored poles' extent
// shows that rounding decides them. On generated matchings with end spans down to 1e-9 of their
// range, every smoothing whose poles agreed within the resolution with those of the same smoothing
// of the curve reversed stepped less than 4e-4 of the extent.
constexpr double kRoundingStep = 1e-2;

/// The reason in the solver's words, then the length by arc length that passed the bound.
[[noreturn]] void RefuseDomain(const char* reason, double length, double largest) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, reason,
                            "a parameter range " + QelNumberText(length) +
                                " long by arc length, above " + QelNumberText(largest));
}

/// The refusal of rows held at both ends of a direction that leave no pole of it free: the reason
/// in the solver's words, then the rows held and the poles that there are.
[[noreturn]] void RefuseHeldRows(const char* reason, const char* direction, int low, int high,
                                 int poles) {
  const std::string d(direction);
  throw QelFrFOpeInputError(
      QelFrFOpeInputError::InvalidInputValue, reason,
      std::to_string(low) + " rows held at " + d + " min and " + std::to_string(high) + " at " + d +
          " max, of " + std::to_string(poles) + " poles along " + d,
      "one pole row must stay free between them: " + std::to_string(low + high + 1) +
          " poles needed");
}

double RangeLength(const QelKnotVector* knots) {
  if (!knots) QelVyrRaiseNull();
  return knots->GetLastKnot() - knots->GetFirstKnot();
}

/// Lists, after their count, the inner knots that open the support of a pole with too few points.
void ListUnsupportedKnots(const QelKnotVector& knots, const std::vector<int>& pointsPerPole,
                          int* vertices) {
  int& count = vertices[0];
  count = 0;
  if (std::ssize(pointsPerPole) <= knots.GetDegree() + 1) return;

  for (int pole = 0; pole < std::ssize(pointsPerPole); ++pole) {
    if (pointsPerPole[pole] >= knots.GetDegree()) continue;
    int firstArc = 0, lastArc = 0;
    knots.ArcsDependingOnOneVertex(pole + 1, firstArc, lastArc);
    const int rank = std::max(firstArc, 2);
    if (count == 0 || vertices[count] != rank) vertices[++count] = rank;
  }
}

/// The shortest span between distinct knots, and the knots' range.
std::pair<double, double> ShortestSpan(const QelKnotVector& knots) {
  double shortest = RangeLength(&knots);
  for (int k = 1; k < knots.GetNumberOfKnots(); ++k) {
    shortest = std::min(shortest, knots.GetKnotValue(k + 1) - knots.GetKnotValue(k));
  }
  return {shortest, RangeLength(&knots)};
}

/// Compares the determinant with what the smallest diagonal entry would give.
bool IsIllConditioned(const QelMathNxNBandSymMatrix& normal,
                      const QelMathNxNBandSymMatrix& energy) {
  constexpr double kLargestDiagonal = 0.99;
  constexpr double kMargin = 100;

  double smallest = kLargestDiagonal;
  for (int i = 1; i < normal.GetSize(); ++i) {
    smallest = std::min(smallest, std::abs(normal.GetCoef(i, i) + energy.GetCoef(i, i)));
  }
  const double expected = std::pow(smallest, normal.GetSize());
  return expected == 0 || expected / kMargin > std::abs(normal.Determinant());
}

}  // namespace

QelFrFSolveur::QelFrFSolveur(const QelTolerance& tolerance, QelSoftwareConfiguration* configuration,
                             QelFrFNurbsBipar& patch, const int* fixedRows,
                             const QelSkillValue& skill)
    : _Tolerance(&tolerance),
      _Bipar(&patch),
      _NbCPU(patch.GetNumberOfCPsU()),
      _NbCPV(patch.GetNumberOfCPsV()) {
  if (!fixedRows || patch.IsEmpty()) QelVyrRaiseNull();
  Init(configuration, skill);
  _InitialCPs.assign(patch.GetControlPoints(), patch.GetControlPoints() + CountPoles());

  QelFrFNurbsBipar byLength(patch);
  byLength.NormalReparametrisationForC1(1, 1);
  _DomainU = RangeLength(byLength.GetKnotVectorU());
  _DomainV = RangeLength(byLength.GetKnotVectorV());
  if (_DomainU > _MaxDomain || _DomainV > _MaxDomain) {
    RefuseDomain("Bipar's not valid", std::max(_DomainU, _DomainV), _MaxDomain);
  }

  std::copy_n(fixedRows, _NbFixed.size(), _NbFixed.begin());
  if (_NbFixed[kLowU] + _NbFixed[kHighU] >= _NbCPU) {
    RefuseHeldRows("Bipar's Degree is not high enough", "u", _NbFixed[kLowU], _NbFixed[kHighU],
                   _NbCPU);
  }
  if (_NbFixed[kLowV] + _NbFixed[kHighV] >= _NbCPV) {
    RefuseHeldRows("Bipar's Degree is not high enough", "v", _NbFixed[kLowV], _NbFixed[kHighV],
                   _NbCPV);
  }
  ComputeMatrix();
}

QelFrFSolveur::QelFrFSolveur(const QelTolerance& tolerance, QelSoftwareConfiguration* configuration,
                             QelFrFNurbsMultiForm& curves, const int* fixedRows,
                             const QelSkillValue& skill)
    : _Tolerance(&tolerance),
      _MultiForm(&curves),
      _NbCPU(curves.GetNumberOfCPsByForm()),
      _NbForms(curves.GetNumberOfForms()) {
  if (!fixedRows || curves.IsEmpty()) QelVyrRaiseNull();
  Init(configuration, skill);
  for (int form = 1; form <= _NbForms; ++form) {
    for (int pole = 1; pole <= _NbCPU; ++pole) {
      _InitialCPs.push_back(curves.GetOneControlPoint(pole, form));
    }
  }

  QelFrFNurbsMultiForm byLength(curves);
  byLength.NormalReparametrisationForC1(1);
  _DomainU = RangeLength(byLength.GetKnotVector());
  if (_DomainU > _MaxDomain) RefuseDomain("MultiForm's not valid", _DomainU, _MaxDomain);

  _NbFixed = {0, fixedRows[0], 0, fixedRows[1]};
  if (_NbFixed[kLowU] + _NbFixed[kHighU] > _NbCPU) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue,
                              "MultiForm's Degree is not high enough",
                              std::to_string(_NbFixed[kLowU]) + " poles held at the start and " +
                                  std::to_string(_NbFixed[kHighU]) + " at the end, more than the " +
                                  std::to_string(_NbCPU) + " there are");
  }
  ComputeMatrix();
}

void QelFrFSolveur::Init(QelSoftwareConfiguration* configuration, QelSkillValue skill) {
  _SoftwareConfiguration.SetSoftwareConfiguration(configuration);
  _XScale = GetVyrLevel(configuration, "") >= QelVyrVersionLevel_Sweep_XScaleStep20;
  const double scale = _XScale ? _Tolerance->GetScale() : 1.0;
  _DomainU = _DomainV = scale;
  _MaxDomain = kLargestDomain * scale;
  _Deferred = skill == QelSkillAdvanced;
}

void QelFrFSolveur::ComputeMatrix() {
  _OtherMatrix = _EnergyMatrix = QelMathNxNBandSymMatrix(CountPoles(), 1);
  _OtherRhs.assign(3 * CountPoles(), 0.0);

  if (_Bipar) {
    QelMathNxNFullSymMatrix l2, d1, d2;
    L2NormForSur(*_Bipar->GetKnotVectorU(), *_Bipar->GetKnotVectorV(), &l2, &d1, &d2);
    _L2Matrix = QelMathNxNBandSymMatrix(l2);
    _D1Matrix = QelMathNxNBandSymMatrix(d1);
    _D2Matrix = QelMathNxNBandSymMatrix(d2);
  } else {
    const QelKnotVector* knots = _MultiForm->GetKnotVector();
    if (!knots) QelVyrRaiseNull();
    _GramKnots = *knots;
  }
  if (!_Deferred) ComputeEnergy(1.0, 1.0, 0);
}

void QelFrFSolveur::ComputeGramMatrices() const {
  if (!_GramKnots) return;
  L2NormForCrv(*_GramKnots, &_L2Matrix, &_D1Matrix, &_D2Matrix, nullptr);
  _GramKnots.reset();
  if (_XScale && QelTolerance_IsScaleNeeded(*_Tolerance)) {
    const double scale = _Tolerance->GetScale();
    _L2Matrix *= scale;
    _D1Matrix *= 1 / scale;
    _D2Matrix *= 1 / (scale * scale * scale);
  }
  if (!_L2Term) _L2Matrix.Reset();
}

void QelFrFSolveur::ComputeEnergy(double tension, double bending, int mode) {
  std::tie(tension, bending) = WeighEnergy(tension, bending, mode);
  _Tension = tension;
  _Bending = bending;
  ComputeGramMatrices();
  _EnergyMatrix = QelMathNxNBandSymMatrix(
      CountPoles(), std::max(_D1Matrix.GetBandWidth(), _D2Matrix.GetBandWidth()));
  _EnergyMatrix.AddScaled(_D1Matrix, tension);
  _EnergyMatrix.AddScaled(_D2Matrix, bending);
  if (!_Deferred) Run();
}

QelFrFSolveur::DiagonalSums QelFrFSolveur::SumDiagonals(int mode) const {
  const auto [tension, bending] = WeighEnergy(1.0, 1.0, mode);
  ComputeGramMatrices();
  DiagonalSums sums;
  for (int i = 0; i < CountPoles(); ++i) {
    sums.other += _OtherMatrix.GetCoef(i, i);
    sums.energy += tension * _D1Matrix.GetCoef(i, i) + bending * _D2Matrix.GetCoef(i, i);
  }
  return sums;
}

std::pair<double, double> QelFrFSolveur::WeighEnergy(double tension, double bending,
                                                     int mode) const {
  const double a = _DomainU;
  const double b = _DomainV;
  const double area = a * b;
  const double scale = _XScale ? _Tolerance->GetScale() : 1.0;
  if (mode == kAreaScaledMode) {
    tension *= area * SquaredScale();
    bending *= area * area * area * SquaredScale();
  } else {
    // k1 s^3 and k2 s^3 are s^2 times the factors of the domains a/s and b/s.
    const bool modelUnits = _PatchEnergyInModelUnits && _Bipar;
    // A curve's domain factors fall as 1 / s (its length and s itself) and its Gram matrices are
    // rescaled by 1 / s and 1 / s^3: s^4 and s^6 weigh its energy by s^2, as the caller's term.
    const bool curveUnits = _CurveEnergyInModelUnits && _MultiForm;
    const int tensionPower = modelUnits ? 3 : curveUnits ? 4 : 5;
    const int bendingPower = modelUnits ? 3 : curveUnits ? 6 : 9;
    tension *= (a + b) / area * std::pow(scale, tensionPower);
    bending *= (a * a + b * b) / ((a + b) * area) * std::pow(scale, bendingPower);
  }
  return {tension, bending};
}

void QelFrFSolveur::Run() {
  const QelRunLevel runLevel(_SoftwareConfiguration.GetSoftwareConfiguration());
  const std::vector<int> mask = FreePoleMask();
  if (std::count(mask.begin(), mask.end(), 1) == 0) return;

  // Every form is solved before any is written, so that a refusal leaves the support as it was.
  if (_LeastSquares && CanSolveByLeastSquares()) {
    std::vector<std::vector<QelMathPoint>> solved;
    for (int form = 1; form <= _NbForms; ++form) solved.push_back(SolveFormByLeastSquares(form));
    for (int form = 1; form <= _NbForms; ++form) {
      for (int i = 0; i < CountPoles(); ++i) {
        _MultiForm->SetOneControlPoint(i + 1, form, solved[form - 1][i]);
      }
    }
    return;
  }

  const QelMathNxNBandSymMatrix matrix = AssembleMatrix();
  QelMathNxNBandSymMatrix factor;
  if (matrix.Cholesky(factor, mask.data()) != QelMathOK) {
    throw QelMathInputError(QelFrFOpeInputError::InvalidGetUse, "QelFrFSolveur", "erreur interne ");
  }

  const int n = CountPoles();
  std::vector<double> rhs;
  std::vector<std::vector<double>> solutions;
  for (int form = 1; form <= _NbForms; ++form) {
    std::vector<double>& x = solutions.emplace_back(3 * n, 0.0);
    if (_L2Term) CalculGrad(x.data(), form);
    SystemReduction(mask, x.data(), form);
    if (_RefuseRounding) rhs = x;
    for (int c = 0; c < 3; ++c) matrix.SolveCholesky(&x[c * n], mask.data(), &factor);
    if (_RefuseRounding) RequireSolutionAboveRounding(matrix, factor, mask, rhs, x, form);
  }
  for (int form = 1; form <= _NbForms; ++form) ReplaceCP(solutions[form - 1].data(), form);
}

bool QelFrFSolveur::CanSolveByLeastSquares() const {
  const QelKnotVector* knots = _MultiForm ? _MultiForm->GetKnotVector() : nullptr;
  return knots && !knots->IsPeriodic() && !_OtherTerm && knots->GetDegree() < kMaxGaussNodes;
}

namespace {

/// The weighed equations of a least squares in the moves of poles, each binding `band` poles from
/// its first, in the order of their first poles.
struct EnergyEquations {
  int band = 0;
  std::vector<int> firsts;
  std::vector<double> scales, factors, targets;  // factors: `band` an equation; targets: 3
};

/// The moves of the poles, pole after pole, that solve the equations, with the poles held at either
/// end unmoved. Taken from the end, the poles are numbered backwards and the equations fed last
/// first: the same least squares, factored in another order, rounded otherwise.
std::vector<double> SolveEnergyEquations(const EnergyEquations& equations, int poleCount,
                                         int heldAtStart, int heldAtEnd, bool fromTheEnd) {
  const int band = equations.band;
  std::vector<double> moves(3 * poleCount, 0.0);
  QelBandLeastSquares squares(moves.data(), poleCount, 3, band,
                              fromTheEnd ? heldAtEnd : heldAtStart,
                              fromTheEnd ? heldAtStart : heldAtEnd);
  const int count = static_cast<int>(equations.firsts.size());
  std::vector<double> reversed(band);
  for (int k = 0; k < count; ++k) {
    const int e = fromTheEnd ? count - 1 - k : k;
    const double* factors = &equations.factors[e * band];
    const double* target = &equations.targets[3 * e];
    if (!fromTheEnd) {
      squares.AddEquation(equations.firsts[e], factors, target, equations.scales[e]);
      continue;
    }
    std::reverse_copy(factors, factors + band, reversed.begin());
    squares.AddEquation(poleCount - band - equations.firsts[e], reversed.data(), target,
                        equations.scales[e]);
  }
  squares.Solve();
  if (fromTheEnd) {
    for (int i = 0; i < poleCount / 2; ++i) {
      std::swap_ranges(&moves[3 * i], &moves[3 * i + 3], &moves[3 * (poleCount - 1 - i)]);
    }
  }
  return moves;
}

}  // namespace

/// The energy of a form is the sum over its knot spans of the integrals of w0 |C - S|^2,
/// w1 |C'|^2 and w2 |C''|^2, S the curve of the stored poles: at the degree + 1 Gauss nodes of a
/// span, which are exact for these products, each is a weighed equation in the moves d = P - S of
/// the poles, sum_j N_j^(k) d_j = -sum_j N_j^(k) (S_j - S_first), the stored poles taken from the
/// span's first one since the derivatives' factors sum to 0. Held poles do not move. The weights
/// are those of the Gram matrices, which the normal matrix would sum.
///
/// A span far shorter than its neighbours still leaves the factorisation to rounding where its
/// terms, which weigh some 1/h^3, differ from one another by less than the rounding of their size
/// (on a span of 1e-17 of its neighbour, poles 200 out where 60 is the answer): the same least
/// squares are factored from both ends, and a form whose two answers differ by more than the
/// resolution is refused. Answers the poles of the form; the caller writes them.
std::vector<QelMathPoint> QelFrFSolveur::SolveFormByLeastSquares(int form) const {
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  const int count = knots.GetDegree() + 1;
  const int highest = std::min(2, knots.GetDegree());
  const bool scaled = _XScale && QelTolerance_IsScaleNeeded(*_Tolerance);
  const double s = scaled ? _Tolerance->GetScale() : 1.0;
  const double weights[3] = {_L2Term ? s : 0.0, _Tension / s, _Bending / (s * s * s)};
  const int n = CountPoles();
  EnergyEquations equations;
  equations.band = count;
  std::vector<double> basis((highest + 1) * count);
  const QelGaussRule& rule = GetGaussLegendreRule(count);
  for (int arc = 1; arc <= knots.GetNumberOfArcs(); ++arc) {
    const double length = knots.GetKnots()[arc] - knots.GetKnots()[arc - 1];
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    const QelMathVector origin(StoredPoleAt(first, form));
    for (int node = 0; node < rule.count; ++node) {
      knots.EvalBasis(arc, rule.NodeOn(node, 0.0, length), highest, basis.data());
      const double weight = rule.WeightOn(node, 0.0, length);
      for (int order = 0; order <= highest; ++order) {
        if (weights[order] == 0.0) continue;
        const double* factors = &basis[order * count];
        double target[3] = {0, 0, 0};
        for (int j = 0; order > 0 && j < count; ++j) {
          const QelMathVector leg = QelMathVector(StoredPoleAt(first + j, form)) - origin;
          for (int c = 0; c < 3; ++c) target[c] -= factors[j] * leg[c];
        }
        equations.firsts.push_back(first);
        equations.scales.push_back(std::sqrt(weight * weights[order]));
        equations.factors.insert(equations.factors.end(), factors, factors + count);
        equations.targets.insert(equations.targets.end(), target, target + 3);
      }
    }
  }
  const int low = _NbFixed[kLowU], high = _NbFixed[kHighU];
  const std::vector<double> moves = SolveEnergyEquations(equations, n, low, high, false);
  const std::vector<double> backwards = SolveEnergyEquations(equations, n, low, high, true);
  // Poles or knots that are no numbers, or poles so far out that their squares leave the doubles,
  // give moves that are none. On any refusal the support is left as it was.
  std::vector<QelMathPoint> solved;
  double apart = 0;
  for (int i = 0; i < n; ++i) {
    solved.push_back(StoredPoleAt(i, form) + QelMathVector(&moves[3 * i]));
    QelRequireFinite(solved.back(), "poles", QelInputErrorClass::kOperator);
    apart =
        std::max(apart, (QelMathVector(&moves[3 * i]) - QelMathVector(&backwards[3 * i])).Norm());
  }
  if (!(apart <= _Tolerance->GetResolution())) {
    RefuseRounding("its least squares factored from either end give poles", apart,
                   "apart, above the resolution", _Tolerance->GetResolution());
  }
  return solved;
}

/// Refuses the solution of a form when one step of iterative refinement, the solve of its
/// residual rhs - M x, would move a free pole by more than `kRoundingStep` of the diagonal of the
/// box of the form's stored poles and by more than the resolution: that step is what rounding left
/// undecided. Short knot spans
/// beside long ones do it even where the factor's pivots stay well above their rounding: a
/// curve's bending on a span h weighs some 1/h^3.
void QelFrFSolveur::RequireSolutionAboveRounding(const QelMathNxNBandSymMatrix& matrix,
                                                 const QelMathNxNBandSymMatrix& factor,
                                                 const std::vector<int>& mask,
                                                 const std::vector<double>& rhs,
                                                 const std::vector<double>& solution,
                                                 int form) const {
  const int n = CountPoles();
  std::vector<double> step(3 * n);
  for (int c = 0; c < 3; ++c) {
    double* coordinate = &step[c * n];
    matrix.Multiply(&solution[c * n], coordinate);
    for (int i = 0; i < n; ++i) {
      coordinate[i] = mask[i] ? rhs[c * n + i] - coordinate[i] : 0.0;  // a held pole stays
    }
    matrix.SolveCholesky(coordinate, mask.data(), &factor);
  }
  QelMathVector low = QelMathVector(StoredPoleAt(0, form)), high = low;
  double largest = 0;
  for (int i = 0; i < n; ++i) {
    const QelMathVector pole(StoredPoleAt(i, form));
    for (int c = 0; c < 3; ++c) {
      low[c] = std::min(low[c], pole[c]);
      high[c] = std::max(high[c], pole[c]);
    }
    largest = std::max(largest, std::hypot(step[i], step[n + i], step[2 * n + i]));
  }
  // A step within the resolution leaves the poles within the tolerance, however small the extent.
  const double bound = std::max(kRoundingStep * (high - low).Norm(), _Tolerance->GetResolution());
  if (!(largest <= bound)) {
    RefuseRounding("a step of refinement of the poles of", largest, "above", bound);
  }
}

/// 0x20008 on the shortest knot span, with the measure of the solve that broke its bound.
void QelFrFSolveur::RefuseRounding(const char* measure, double value, const char* relation,
                                   double bound) const {
  const QelKnotVector& knots = _Bipar ? *_Bipar->GetKnotVectorU() : *_MultiForm->GetKnotVector();
  auto [shortest, range] = ShortestSpan(knots);
  if (_Bipar) {
    const auto [shortestV, rangeV] = ShortestSpan(*_Bipar->GetKnotVectorV());
    if (shortestV < shortest) std::tie(shortest, range) = std::pair(shortestV, rangeV);
  }
  QelRaiseInvalidValue(
      QelInputErrorClass::kOperator, "knot span",
      QelDescribeValue("%s long, the shortest of a range %s long, leaves the energy's solve to "
                       "rounding: %s %s, %s %s",
                       QelNumberText(shortest).c_str(), QelNumberText(range).c_str(), measure,
                       QelNumberText(value).c_str(), relation, QelNumberText(bound).c_str()));
}

QelMathNxNBandSymMatrix QelFrFSolveur::AssembleMatrix() const {
  if (_L2Term) ComputeGramMatrices();
  QelMathNxNBandSymMatrix sum(CountPoles(),
                              std::max({_L2Matrix.GetBandWidth(), _OtherMatrix.GetBandWidth(),
                                        _EnergyMatrix.GetBandWidth()}));
  sum.AddScaled(_L2Matrix, 1.0);
  sum.AddScaled(_OtherMatrix, 1.0);
  sum.AddScaled(_EnergyMatrix, 1.0);
  return sum;
}

/// The right-hand side of the attraction.
void QelFrFSolveur::CalculGrad(double* rhs, int form) const {
  ComputeGramMatrices();
  const int n = CountPoles();
  std::vector<double> coordinates(n);
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < n; ++i) coordinates[i] = StoredPoleAt(i, form)[c];
    _L2Matrix.Multiply(coordinates.data(), rhs + c * n);
  }
}

/// Completes the right-hand side for a masked solve, where a held row carries its pole. The
/// caller's part is scaled as its matrix was.
void QelFrFSolveur::SystemReduction(const std::vector<int>& mask, double* rhs, int form) const {
  const int n = CountPoles();
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < n; ++i) {
      double& value = rhs[c * n + i];
      if (form == 1) value += SquaredScale() * _OtherRhs[c * n + i];
      if (!mask[i]) value = StoredPoleAt(i, form)[c];
    }
  }
}

void QelFrFSolveur::ReplaceCP(const double* solution, int form) {
  const int n = CountPoles();
  for (int i = 0; i < n; ++i) {
    const QelMathPoint pole(solution[i], solution[n + i], solution[2 * n + i]);
    if (_Bipar) {
      _Bipar->SetOneControlPoint(i % _NbCPU + 1, i / _NbCPU + 1, pole);
    } else {
      _MultiForm->SetOneControlPoint(i + 1, form, pole);
    }
  }
}

std::vector<int> QelFrFSolveur::FreePoleMask() const {
  std::vector<int> mask(CountPoles());
  for (int i = 0; i < CountPoles(); ++i) {
    const int iU = i % _NbCPU;
    const int iV = i / _NbCPU;
    mask[i] = iU >= _NbFixed[kLowU] && iU < _NbCPU - _NbFixed[kHighU] && iV >= _NbFixed[kLowV] &&
              iV < _NbCPV - _NbFixed[kHighV];
  }
  return mask;
}

QelMathPoint& QelFrFSolveur::StoredPole(int iU, int iV) { return _InitialCPs[iU * _NbCPV + iV]; }

const QelMathPoint& QelFrFSolveur::StoredPoleAt(int matrixIndex, int form) const {
  const int iU = matrixIndex % _NbCPU;
  const int iV = matrixIndex / _NbCPU;
  return _InitialCPs[(form - 1) * CountPoles() + iU * _NbCPV + iV];
}

void QelFrFSolveur::SetOtherMatrix(const QelMathNxNFullSymMatrix& matrix, const double* rhs) {
  SetOtherMatrix(QelMathNxNBandSymMatrix(matrix), rhs);
}

void QelFrFSolveur::SetOtherMatrix(const QelMathNxNBandSymMatrix& matrix, const double* rhs) {
  if (!rhs) QelVyrRaiseNull();
  if (matrix.GetSize() != CountPoles()) {
    QelRaiseInvalidValue(
        QelInputErrorClass::kMath, "size of the matrix",
        QelDescribeValue("%d rows, not the %d poles", matrix.GetSize(), CountPoles()));
  }
  _OtherMatrix = matrix;
  _OtherTerm = true;
  if (_XScale) _OtherMatrix *= SquaredScale();
  _OtherRhs.assign(rhs, rhs + 3 * CountPoles());
}

void QelFrFSolveur::SetTargetBoundary(int side, const QelFrFNurbsMultiForm& target, int) {
  if (side < kLowV || side > kHighU) return;
  const bool runsAlongU = side == kLowV || side == kHighV;
  const int count = runsAlongU ? _NbCPU : _NbCPV;
  if (target.GetNumberOfCPs() < count) {
    QelRaiseInvalidValue(QelInputErrorClass::kMath, "poles of the target",
                         QelDescribeValue("%d poles, fewer than the %d of the side",
                                          target.GetNumberOfCPs(), count));
  }

  const int row = side == kHighV ? _NbCPV - 1 : side == kHighU ? _NbCPU - 1 : 0;
  for (int i = 0; i < count; ++i) {
    (runsAlongU ? StoredPole(i, row) : StoredPole(row, i)) = target.GetControlPoints()[i];
  }
  _NbFixed[side] = 1;
}

// Before the Gram matrices are computed, the attraction is the null matrix that they would leave.
void QelFrFSolveur::UnSetL2Term() {
  _L2Term = false;
  if (_GramKnots) {
    _L2Matrix = QelMathNxNBandSymMatrix(_GramKnots->GetNumberOfControlPoints(),
                                        L2NormBandWidth(*_GramKnots));
  } else {
    _L2Matrix.Reset();
  }
}

int QelFrFSolveur::CheckDeterminant() const {
  return UnScaledDeterminant(AssembleMatrix(), _XScale ? 2 : 0) == 0.0;
}

double QelFrFSolveur::UnScaledDeterminant(const QelMathNxNBandSymMatrix& matrix, int power) const {
  if (power == 0 || !QelTolerance_IsScaleNeeded(*_Tolerance)) return matrix.Determinant();
  QelMathNxNBandSymMatrix unscaled = matrix;
  unscaled *= std::pow(_Tolerance->GetScale(), -power);
  return unscaled.Determinant();
}

void QelFrFSolveur::EcartMatrixForLiss(const double* points, const double* params, int nbPoints,
                                       double* rhs, QelMathNxNBandSymMatrix* normal, int& lacking,
                                       int& singular, int* vertices) const {
  lacking = singular = 0;
  if (!_MultiForm || !normal || !points || !params || !rhs || !vertices) QelVyrRaiseNull();
  const QelKnotVector& knots = *_MultiForm->GetKnotVector();
  const int order = knots.GetDegree() + 1;
  const int n = CountPoles();

  // A periodic curve couples its last poles with its first ones.
  *normal = QelMathNxNBandSymMatrix(n, knots.IsPeriodic() ? n : order);
  std::fill_n(rhs, 3 * n, 0.0);
  std::vector<int> pointsPerPole(n, 0);
  QelBasisScratch<1> basis(order);
  std::vector<double> products(order * order);  // of one point, row by row
  for (int p = 0; p < nbPoints; ++p) {
    int arc = 0;
    double local = 0;
    knots.ConvertGlobalToLocalParameter(params[p], local, arc);
    const double* values = basis.Data();
    knots.EvalBasis(arc, local, 0, basis.Data());
    const int first = knots.GetFirstControlPointOfArc(arc) - 1;
    for (int i = 0; i < order; ++i) {
      const int pole = knots.WrapControlPointIndex(first + i);
      pointsPerPole[pole] += values[i] != 0.0;
      for (int c = 0; c < 3; ++c) rhs[c * n + pole] += values[i] * points[3 * p + c];
      for (int j = 0; j <= i; ++j) products[i * order + j] = values[i] * values[j];
    }
    if (first + order <= n) {
      normal->AddBlock(first, order, products.data());
      continue;
    }
    for (int i = 0; i < order; ++i) {  // the poles wrap around a periodic curve
      for (int j = 0; j <= i; ++j) {
        normal->AddToCoef(knots.WrapControlPointIndex(first + i),
                          knots.WrapControlPointIndex(first + j), products[i * order + j]);
      }
    }
  }

  ListUnsupportedKnots(knots, pointsPerPole, vertices);
  lacking = vertices[0] > 0;
  singular = IsIllConditioned(*normal, _EnergyMatrix);
}

}  // namespace galvorn
