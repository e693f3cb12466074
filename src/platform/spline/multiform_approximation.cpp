// Multiforms: the changes that may move the shape.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/numerics/matrix/band_symmetric_matrix.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/band_least_squares.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/spline/flat_spline.h"
#include "platform/spline/span_quadrature.h"

namespace galvorn {
namespace {

/// What a fit approaches: a homogeneous spline as it is, or the Cartesian curves it stands for.
class FitSource {
 public:
  // Holds a reference, so the spline must outlive the source and its copies; `FitForms` keeps it
  // as a local across both fits.
  FitSource(const QelSpline& spline, bool cartesian) : _Spline(spline), _Cartesian(cartesian) {}

  const QelKnotVector& GetKnots() const { return _Spline.knots; }
  int GetWidth() const { return _Cartesian ? _Spline.width / 4 * 3 : _Spline.width; }

  /// Exact for polynomials. Quotients are not, and get twice as many.
  int GetNodeCount(int targetDegree) const {
    return (std::max(GetKnots().GetDegree(), targetDegree) + 1) * (_Cartesian ? 2 : 1);
  }

  /// order + 1 rows of the width, valid until the next call.
  const double* Eval(int arc, double local, int order) {
    _Rows.resize((order + 1) * _Spline.width);
    QelEvalSpline(_Spline, arc, local, order, _Rows.data());
    if (!_Cartesian) return _Rows.data();

    // Each form is divided on its own: the derivatives of its (wP, w) are gathered in `_Form`,
    // turned in place into those of P, and the weight column dropped.
    _Form.resize(4 * (order + 1));
    _Quotients.resize((order + 1) * GetWidth());
    for (int form = 0; form < _Spline.width / 4; ++form) {
      for (int k = 0; k <= order; ++k)
        std::copy_n(&_Rows[k * _Spline.width + 4 * form], 4, &_Form[4 * k]);
      QelMathRequire(QelRationalDerivatives(order, 3, _Form.data()), "null weight",
                     "the weights sum to 0 at the point, where a rational needs a denominator");
      for (int k = 0; k <= order; ++k)
        std::copy_n(&_Form[4 * k], 3, &_Quotients[k * GetWidth() + 3 * form]);
    }
    return _Quotients.data();
  }

 private:
  const QelSpline& _Spline;
  bool _Cartesian;
  std::vector<double> _Rows;
  std::vector<double> _Form;
  std::vector<double> _Quotients;
};

/// How many poles each end holds: its order + 1, as far as the poles suffice.
struct HeldPoles {
  HeldPoles(const QelKnotVector& knots, int startOrder, int endOrder)
      : atStart(std::clamp(startOrder, -1, knots.GetDegree()) + 1),
        atEnd(std::clamp(endOrder, -1, knots.GetDegree()) + 1) {
    // The end that holds more gives up a pole first, and the last end does so on a tie. With 5
    // poles and order 2 asked at both ends, 3 + 3 becomes 3 + 2; with 4 poles it goes on to 2 + 2.
    while (atStart + atEnd > knots.GetNumberOfControlPoints())
      --(atStart > atEnd ? atStart : atEnd);
  }

  int atStart;
  int atEnd;
};

/// Gives the `count` poles at one end the values that reproduce the source's derivatives there:
/// the blossoms of its Taylor polynomial.
void SetEndPoles(FitSource& source, bool atStart, int count, QelSpline& result) {
  if (count == 0) return;
  const QelKnotVector& knots = source.GetKnots();
  const int arc = atStart ? 1 : knots.GetNumberOfArcs();
  const double end = atStart ? knots.GetFirstKnot() : knots.GetLastKnot();
  const double* derivatives = source.Eval(arc, end - knots.GetKnotValue(arc), count - 1);

  const int degree = result.knots.GetDegree();
  std::vector<double> arguments(degree);
  std::vector<double> factors(degree + 1);
  for (int j = 0; j < count; ++j) {
    const int pole = atStart ? j : result.knots.GetNumberOfControlPoints() - 1 - j;
    // The knots that follow a pole, measured from the end, are its blossom arguments. On a clamped
    // vector the pole j places from the end has at most j of them away from 0, so terms above
    // order j vanish and j + 1 derivatives determine it.
    for (int k = 0; k < degree; ++k) arguments[k] = result.knots.GetFlatKnots()[pole + 1 + k] - end;
    QelPowerBlossomFactors(degree, arguments.data(), factors.data());
    // Dividing by k! turns derivatives into Taylor coefficients. The second pole of a cubic whose
    // first span has length h thus gets the value plus h / 3 of the first derivative.
    double factorial = 1.0;
    for (int k = 1; k <= j; ++k) factors[k] /= (factorial *= k);
    QelCombineRows(j + 1, factors.data(), derivatives, result.width, result.Pole(pole));
  }
}

/// The weight of an equation through the source's point at a knot, over the least-squares ones:
/// this much heavier it holds to rounding, and Givens rotations bear it.
constexpr double kThroughKnots = 1e8;
/// The same where the least-squares residuals may be a million times the points' spread: a
/// quadratic through points 1e4 apart, one of whose spans is 1e-6 of the others, swings far from
/// the cubic it approaches, and at `kThroughKnots` it missed a point by 0.02.
constexpr double kThroughKnotsOfLowDegrees = 1e12;

/// A weight on each of the even cells of a range.
class CellWeights {
 public:
  // The weights are viewed, not copied: the array must outlive this object, and `At` needs it to
  // hold a cell.
  CellWeights(double start, double end, std::span<const double> weights)
      : _Start(start), _End(end), _Weights(weights) {}

  int GetCount() const { return static_cast<int>(_Weights.size()); }
  /// The lower bound of a cell, from 0; that of `GetCount()` is the range's end.
  double Bound(int cell) const {
    return cell >= GetCount() ? _End : _Start + (_End - _Start) * cell / GetCount();
  }
  double At(double t) const {
    // On a range of 0 to 2 with 4 cells, t = 1.2 gives 2.4 and so cell 2. The clamp puts t = 2,
    // whose share is 4, in the last cell.
    const double share = (t - _Start) / (_End - _Start) * GetCount();
    return _Weights[std::clamp(static_cast<int>(std::floor(share)), 0, GetCount() - 1)];
  }

 private:
  double _Start;
  double _End;
  std::span<const double> _Weights;
};

/// Continuous least squares on a clamped vector of the source's range; with a positive
/// `knotWeight`, also through the source's points at the inner knots, which the vector shares.
/// With `cells`, each node weighs as its cell does; the source must then have a knot at every
/// bound of a cell, so that no span of the quadrature straddles two.
QelSpline FitSpline(FitSource source, const QelKnotVector& knots, const HeldPoles& held,
                    double knotWeight, const CellWeights* cells = nullptr) {
  const int count = knots.GetNumberOfControlPoints();
  QelSpline result{knots, source.GetWidth(),
                   std::vector<double>(static_cast<std::size_t>(count) * source.GetWidth())};
  // The held poles are written before the solver takes the same array, with their number at each
  // end, and solves for those between.
  SetEndPoles(source, true, held.atStart, result);
  SetEndPoles(source, false, held.atEnd, result);

  std::vector<double> basis(knots.GetDegree() + 1);
  QelBandLeastSquares equations(result.poles.data(), count, result.width, knots.GetDegree() + 1,
                                held.atStart, held.atEnd);
  const auto approach = [&](const QelSharedNode& node, double scale) {
    knots.EvalBasis(node.newArc, node.newLocal, 0, basis.data());
    equations.AddEquation(knots.GetFirstControlPointOfArc(node.newArc) - 1, basis.data(),
                          source.Eval(node.oldArc, node.oldLocal, 0), scale);
  };

  // Dividing by the range makes the node weights sum to 1, so that `knotWeight` has the same force
  // on a range of any length.
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  int arcsBegun = 1;
  QelForEachSharedNode(
      source.GetKnots(), knots, source.GetNodeCount(knots.GetDegree()),
      [&](const QelSharedNode& node) {
        // The first node met in each later arc also brings the equation at the knot where that arc
        // begins; going back by `newLocal` finds this knot in the source's arc. It relies on the
        // nodes coming in ascending order.
        if (knotWeight > 0.0 && node.newArc > arcsBegun) {
          arcsBegun = node.newArc;
          approach({node.oldArc, node.oldLocal - node.newLocal, node.newArc, 0.0, 0.0}, knotWeight);
        }
        // Least squares squares the residuals, so the scale is the root of the weight wanted: a
        // node of weight 0.04 on a range of 4 gets 0.1.
        if (cells == nullptr) return approach(node, std::sqrt(node.weight / range));
        const double t = source.GetKnots().GetKnotValue(node.oldArc) + node.oldLocal;
        approach(node, std::sqrt(node.weight * cells->At(t) / range));
      });
  equations.Solve();
  return result;
}

/// Fits the forms on `knots` by `FitSpline`; a rational fit whose weights would change sign fits
/// the Cartesian curves instead.
void FitForms(QelMathNurbsMultiForm& form, const QelKnotVector& knots, int startOrder, int endOrder,
              double knotWeight, const CellWeights* cells = nullptr) {
  // Taken before the form is overwritten: it feeds both fits, and its first pole gives the signs
  // that the fitted weights must keep.
  const QelSpline source = form.GetHomogeneousSpline();
  const HeldPoles held(knots, startOrder, endOrder);
  QelSpline result = FitSpline({source, false}, knots, held, knotWeight, cells);
  // A weight passing through 0 would send the curve to infinity within the range. The second fit
  // has 3 values a form, and so no weights.
  if (form.IsRational() && !QelWeightsKeepSign(result.poles, result.width, source.Pole(0))) {
    result = FitSpline({source, true}, knots, held, knotWeight, cells);
  }
  form.SetHomogeneousSpline(result);
}

/// The present vector at a lower degree, clamped: `QelKnotVector::SetDegree`.
QelKnotVector LoweredKnots(const QelKnotVector& knots, int degree) {
  QelKnotVector lowered = knots;
  lowered.RemovePeriodicity();
  lowered.SetDegree(degree);
  return lowered;
}

/// A fit's target and source: `knots` clamped at the form's index offset, and the form clamped
/// and mapped onto their range.
struct ChangeOfKnots {
  QelKnotVector target;
  QelMathNurbsMultiForm result;
};

ChangeOfKnots PrepareChangeOfKnots(const QelMathNurbsMultiForm& form, const QelKnotVector& knots) {
  ChangeOfKnots change{knots, form};
  change.target.RemovePeriodicity();
  change.target.SetIndexOffset(form.GetIndexOffset());
  change.result.RemovePeriodicity();
  // The range is read once the target is clamped; both refinement and quadrature compare knots by
  // value, so the two vectors must cover the same range.
  change.result.ChangeParametricSpace(change.target.GetFirstKnot(), change.target.GetLastKnot());
  return change;
}

// The entries 1 to arcs - 1 are the inner knots, so the ends do not count, and a single quintic
// arc, having none, passes.
bool IsQuinticWithTripleKnots(const QelKnotVector& knots) {
  const int* multiplicities = knots.GetMultiplicities();
  return knots.GetDegree() == 5 &&
         std::all_of(multiplicities + 1, multiplicities + knots.GetNumberOfArcs(),
                     [](int multiplicity) { return multiplicity == 3; });
}

}  // namespace

bool QelMathNurbsMultiForm::RefineIfHeldBy(const QelKnotVector& knots) {
  // Raising the degree by `increment` while keeping the continuity adds as much to each inner
  // multiplicity, and the target must have room for it. A cubic with a simple knot at 0.5 is held
  // by a quintic vector only if 0.5 is at least triple there.
  const int increment = knots.GetDegree() - GetDegree();
  if (increment < 0) return false;
  QelKnotVector snapped = _Knots;
  for (int rank = 2, previous = 1; rank < _Knots.GetNumberOfKnots(); ++rank) {
    const int match = knots.FindKnot(_Knots.GetKnotValue(rank));
    // Matches must rise strictly and stay off the ends; otherwise two close knots could fall on
    // one knot of the target and the arc between them would vanish.
    if (match <= previous || match == knots.GetNumberOfKnots() ||
        knots.GetKnotMultiplicity(match) < _Knots.GetKnotMultiplicity(rank) + increment) {
      return false;
    }
    snapped.SetKnotValue(rank, knots.GetKnotValue(match));
    previous = match;
  }
  // Nothing in the form changes until each inner knot has its match, so a false return leaves it
  // intact for `Fit`.
  _Knots = snapped;
  IncreaseDegree(increment);
  Refine(knots);
  return true;
}

void QelMathNurbsMultiForm::Fit(const QelKnotVector& knots, int startOrder, int endOrder,
                                bool throughKnots) {
  FitForms(*this, knots, startOrder, endOrder, throughKnots ? kThroughKnots : 0.0);
}

void QelMathNurbsMultiForm::ChangeKnotVector(const QelKnotVector& knots, int startOrder,
                                             int endOrder) {
  RequireForms();
  // An equal vector leaves the form as it is, periodicity included.
  if (knots == _Knots) return;
  auto [target, result] = PrepareChangeOfKnots(*this, knots);
  // Refinement keeps the shape, so the end orders matter only where the target cannot hold it and
  // a fit is needed.
  if (!result.RefineIfHeldBy(target)) result.Fit(target, startOrder, endOrder, false);
  *this = result;
}

void QelMathNurbsMultiForm::ChangeKnotVectorWeighted(const QelKnotVector& knots,
                                                     std::span<const double> cellWeights,
                                                     int startOrder, int endOrder) {
  RequireForms();
  QelMathRequire(!cellWeights.empty(), "cell weights", "none, where a fit needs a cell");
  for (std::size_t cell = 0; cell < cellWeights.size(); ++cell) {
    QelMathRequire(
        cellWeights[cell] > 0.0 && std::isfinite(cellWeights[cell]), "cell weights", [&] {
          return "cell " + std::to_string(cell + 1) + " weighs " +
                 QelNumberText(cellWeights[cell]) + ", where a weight is above 0 and finite";
        });
  }
  // There is no shortcut as in `ChangeKnotVector`: the fit runs even when the target could hold
  // the form or equals its vector.
  auto [target, result] = PrepareChangeOfKnots(*this, knots);
  // The source cut at the bounds of the cells, exactly, so that each cell is a sum of spans.
  const CellWeights cells(target.GetFirstKnot(), target.GetLastKnot(), cellWeights);
  std::vector<double> bounds;
  // The bounds come from the object that later weighs the nodes, so cuts and cells agree. A single
  // cell gives no cut.
  for (int cell = 1; cell < cells.GetCount(); ++cell) bounds.push_back(cells.Bound(cell));
  const std::vector<int> once(bounds.size(), 1);
  result.MultipleKnotInsertion(bounds.data(), once.data(), static_cast<int>(bounds.size()));
  FitForms(result, target, startOrder, endOrder, 0.0, &cells);
  *this = result;
}

double QelChangeKnotVectorTowardsMinimax(QelMathNurbsMultiForm& form, const QelKnotVector& knots,
                                         int startOrder, int endOrder, const QelFitErrors& errors,
                                         const QelMinimaxFitRounds& rounds) {
  QelMathRequire(rounds.cells >= 1 && rounds.samplesPerCell >= 2 && rounds.rounds >= 1,
                 "minimax rounds",
                 "a fit toward the least largest error needs a cell, two "
                 "samples a cell and a round");
  // A cell never weighs less than this share of the heaviest, so that every pole stays bound.
  constexpr double kLightestShare = 1e-12;
  // Rounds in a row that bring the largest error no lower before the iteration stops.
  constexpr int kRoundsWithoutGain = 2;

  const double start = knots.GetFirstKnot();
  const double end = knots.GetLastKnot();
  // Neighbouring cells share the sample on their bound: 4 cells of 5 samples make 4 * 4 + 1 = 17
  // parameters, and the second cell reads entries 4 to 8.
  const int steps = rounds.samplesPerCell - 1;
  std::vector<double> parameters(static_cast<std::size_t>(rounds.cells) * steps + 1);
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    parameters[j] = j + 1 == parameters.size()
                        ? end
                        : start + (end - start) * static_cast<double>(j) /
                                      static_cast<double>(parameters.size() - 1);
  }
  std::vector<double> read(parameters.size());
  std::vector<double> weights(rounds.cells, 1.0);
  std::optional<QelMathNurbsMultiForm> best;
  double bestLargest = QelMathInfinite;
  for (int round = 0, withoutGain = 0; round < rounds.rounds; ++round) {
    // Each round starts from the given form, not from the last fit, so the losses do not add up.
    QelMathNurbsMultiForm fit = form;
    fit.ChangeKnotVectorWeighted(knots, weights, startOrder, endOrder);
    // Cleared so that a sample which `errors` leaves alone counts as 0 and not as the reading of
    // the round before.
    std::fill(read.begin(), read.end(), 0.0);
    errors(fit, parameters, read);
    double largest = 0.0;
    // `std::max` would pass over a NaN; as an infinite error it keeps this round from displacing a
    // better one.
    for (const double e : read) largest = std::isnan(e) ? QelMathInfinite : std::max(largest, e);
    // The first round is kept whatever its error, so `best` has a value after the loop. Later
    // rounds may be worse, since reweighting need not lower the largest error.
    if (!best || largest < bestLargest) {
      best = std::move(fit);
      bestLargest = largest;
      withoutGain = 0;
    } else if (++withoutGain >= kRoundsWithoutGain) {
      break;
    }
    if (!(largest > 0.0) || largest >= QelMathInfinite) break;
    double heaviest = 0.0;
    for (int cell = 0; cell < rounds.cells; ++cell) {
      double worst = 0.0;
      for (int k = 0; k <= steps; ++k) worst = std::max(worst, read[cell * steps + k]);
      // As in Lawson's algorithm, a weight is multiplied by its cell's share of the largest error.
      // Two cells of weight 1 with errors 0.02 and 0.01 go to 1 and 0.5, which draws the next fit
      // toward the first. The cell with the largest error keeps its weight, so `heaviest` stays
      // above 0.
      weights[cell] *= worst / largest;
      heaviest = std::max(heaviest, weights[cell]);
    }
    // Rescaling to a heaviest of 1 stops repeated products from dwindling. The floor also lifts a
    // cell without error off 0, a weight that `ChangeKnotVectorWeighted` refuses.
    for (double& w : weights) w = std::max(w / heaviest, kLightestShare);
  }
  form = std::move(*best);
  return bestLargest;
}

double QelChangeFormsKnotVectorTowardsMinimax(QelMathNurbsMultiForm& form,
                                              const QelKnotVector& knots, int startOrder,
                                              int endOrder, std::span<const int> forms,
                                              const QelFormFitErrors& errors,
                                              const QelMinimaxFitRounds& rounds) {
  // The plain change is applied to the whole first, and the listed forms are then replaced in
  // turn. An empty list keeps it and returns 0.
  QelMathNurbsMultiForm whole = form;
  whole.ChangeKnotVector(knots, startOrder, endOrder);
  const QelKnotVector& source = *form.GetKnotVector();
  const int sourceCount = form.GetNumberOfCPsByForm();
  double largest = 0.0;
  for (const int index : forms) {
    QelMathRequire(index >= 1 && index <= form.GetNumberOfForms(), "form", [&] {
      return std::to_string(index) + " is not within 1 and " +
             std::to_string(form.GetNumberOfForms()) + ", the number of forms";
    });
    std::vector<QelMathPoint> poles(sourceCount);
    std::vector<double> weights(sourceCount, 1.0);
    for (int pole = 1; pole <= sourceCount; ++pole) {
      poles[pole - 1] = form.GetOneControlPoint(pole, index);
      weights[pole - 1] = form.GetOneWeight(pole, index);
    }
    QelMathNurbsMultiForm alone(form.GetSoftwareConfiguration(), poles.data(),
                                form.IsRational() ? 1 : 0, source, form.GetDimension(), 1,
                                weights.data(), form.GetTolerance());
    const auto onTrial = [&](const QelMathNurbsMultiForm& fit, std::span<const double> parameters,
                             std::span<double> read) {
      // Errors are read on a copy of the whole with this form swapped in, so they may depend on
      // its neighbours. Forms fitted earlier are already in `whole`, so the order of `forms` can
      // affect the result.
      QelMathNurbsMultiForm trial = whole;
      for (int pole = 1; pole <= trial.GetNumberOfCPsByForm(); ++pole) {
        trial.SetOneControlPoint(pole, index, fit.GetOneControlPoint(pole));
        if (trial.IsRational()) trial.SetOneWeight(pole, index, fit.GetOneWeight(pole));
      }
      errors(trial, index, parameters, read);
    };
    const auto rationalAlike = [&](const QelMathNurbsMultiForm& fit) {
      return fit.IsRational() == whole.IsRational() &&
             fit.GetNumberOfCPsByForm() == whole.GetNumberOfCPsByForm();
    };
    QelMathNurbsMultiForm fitted = alone;
    const double fittedLargest =
        QelChangeKnotVectorTowardsMinimax(fitted, knots, startOrder, endOrder, onTrial, rounds);
    // A form whose fit differs from the whole in having weights, or in its number of poles, keeps
    // the plain change, and its error does not enter the result.
    if (!rationalAlike(fitted)) continue;
    for (int pole = 1; pole <= whole.GetNumberOfCPsByForm(); ++pole) {
      whole.SetOneControlPoint(pole, index, fitted.GetOneControlPoint(pole));
      if (whole.IsRational()) whole.SetOneWeight(pole, index, fitted.GetOneWeight(pole));
    }
    largest = std::max(largest, fittedLargest);
  }
  form = std::move(whole);
  return largest;
}

void QelMathNurbsMultiForm::GetChangeKnotVectorMatrices(const QelKnotVector& knots,
                                                        QelMathNxNBandSymMatrix*& gram,
                                                        QelMathMxNFullMatrix*& mixedGram) const {
  // With X the new poles and P the old ones, gram * X = mixedGram * P are the normal equations of
  // the unweighted fit with no pole held.
  RequireForms();
  QelKnotVector target = knots;
  target.RemovePeriodicity();
  QelKnotVector source = _Knots;
  source.ChangeParametricSpace(target.GetFirstKnot(), target.GetLastKnot());

  const int count = target.GetNumberOfControlPoints();
  auto square = std::make_unique<QelMathNxNBandSymMatrix>(count, target.GetDegree() + 1);
  L2NormForCrv(target, square.get(), nullptr, nullptr, nullptr);

  auto mixed = std::make_unique<QelMathMxNFullMatrix>(count, source.GetNumberOfControlPoints());
  std::vector<double> newBasis(target.GetDegree() + 1);
  std::vector<double> oldBasis(source.GetDegree() + 1);
  const int nodeCount = std::max(target.GetDegree(), source.GetDegree()) + 1;
  QelForEachSharedNode(source, target, nodeCount, [&](const QelSharedNode& node) {
    target.EvalBasis(node.newArc, node.newLocal, 0, newBasis.data());
    source.EvalBasis(node.oldArc, node.oldLocal, 0, oldBasis.data());
    const int firstRow = target.GetFirstControlPointOfArc(node.newArc) - 1;
    const int firstColumn = source.GetFirstControlPointOfArc(node.oldArc) - 1;
    for (int i = 0; i <= target.GetDegree(); ++i) {
      for (int j = 0; j <= source.GetDegree(); ++j) {
        // Columns past the last pole of a periodic source fold back onto its first ones, and
        // several nodes reach one entry, hence adding rather than setting.
        mixed->AddToCoef(firstRow + i, source.WrapControlPointIndex(firstColumn + j),
                         node.weight * newBasis[i] * oldBasis[j]);
      }
    }
  });
  // The caller owns both matrices. Releasing them only here means that an exception on the way
  // frees them and leaves the arguments untouched.
  gram = square.release();
  mixedGram = mixed.release();
}

void QelMathNurbsMultiForm::SetDegree(int degree, int startOrder, int endOrder) {
  RequireForms();
  // Raising the degree needs no fit, so the end orders go unused; an equal degree is a raise by 0.
  if (degree >= GetDegree()) return IncreaseDegree(degree - GetDegree());
  const QelKnotVector lowered = LoweredKnots(_Knots, degree);
  const bool throughKnots =
      IsQuinticWithTripleKnots(_Knots) && degree >= 3 && startOrder == 0 && endOrder == 0;
  RemovePeriodicity();
  Fit(lowered, startOrder, endOrder, throughKnots);
}

void QelMathNurbsMultiForm::DecreaseDegree(int amount, int startOrder, int endOrder) {
  if (amount > 0 && GetDegree() > 1)
    SetDegree(std::max(1, GetDegree() - amount), startOrder, endOrder);
}

void QelMathNurbsMultiForm::NaturalKnotRemoval(double value, int count) {
  RequireForms();
  const int rank = _Knots.FindKnot(value);
  if (count < 1 || rank <= 1 || rank == _Knots.GetNumberOfKnots()) return;
  RemovePeriodicity();

  const QelSpline source = GetHomogeneousSpline();
  QelFlatSpline flat(source);
  // At most the knot's multiplicity is removed: a count of 5 on a double knot takes 2. `_Knots`
  // stays unchanged during the loop.
  for (int i = 0; i < std::min(count, _Knots.GetKnotMultiplicity(rank)); ++i) {
    flat.RemoveKnotOnce(_Knots.GetKnotValue(rank));
  }
  const QelSpline result = flat.ToSpline(_Knots);
  if (IsRational() && !QelWeightsKeepSign(result.poles, result.width, source.Pole(0))) {
    // The form still holds the source here, so the fit approaches the shape from before the
    // removal, on the reduced vector.
    return Fit(result.knots, 0, 0, false);
  }
  SetHomogeneousSpline(result);
}

void QelMathNurbsMultiForm::OptimiseContinuities(double tolerance, int order, int /*unused1*/,
                                                 int /*unused2*/, int /*unused3*/) {
  RequireForms();
  QelKnotReduction reduction;
  reduction.tolerance = tolerance;
  if (order > 0) {
    reduction.continuity = order;
    // The reparametrisation may move the range, so it is noted before and restored after, ahead of
    // the knot reduction.
    const Range range{_Knots.GetFirstKnot(), _Knots.GetLastKnot()};
    NormalReparametrisationForC1();
    ChangeParametricSpace(range.start, range.end);
  }
  QelReduceKnots(*this, reduction);
}

void QelLowerDegreeThroughKnots(QelMathNurbsMultiForm& form, int degree) {
  if (degree >= form.GetDegree()) return form.SetDegree(degree, 0, 0);
  const QelKnotVector lowered = LoweredKnots(*form.GetKnotVector(), degree);
  form.RemovePeriodicity();
  // `SetDegree` asks for the points at the knots in one case only; here a lowering always does,
  // under the heavier weight.
  FitForms(form, lowered, 0, 0, kThroughKnotsOfLowDegrees);
}

}  // namespace galvorn
