/*
 * Evaluates, edits and converts a spline held as knots, poles and optional weights. `Set` checks
 * its input and then replaces the whole state; `Eval` finds the arc, fetches or builds the arc's
 * power-form coefficients and runs Horner's scheme on them. Rational arcs and those of high degree
 * branch off to `EvalInOtherWays`. The coefficients are a cache that const calls fill, marked per
 * arc with the form they were built in, so a change of pole or of the thread's rational mode leads
 * to a rebuild at the next use.
 */
#include "platform/geometry/curves/nurbs_shape.h"

#include <algorithm>
#include <cmath>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/former_rational_arcs.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/scratch.h"
#include "galvorn/platform/stream/levels.h"
#include "platform/geometry/curves/arcs.h"
#include "platform/geometry/curves/horner.h"

namespace galvorn {
namespace {

using geometry_checks::Require;
using geometry_checks::RequireFinite;

/// Above it, the power form loses too many digits.
constexpr int kHighestHornerDegree = 9;
constexpr int kRationalWidth = 4;

using ArcRows = QelBasisScratch<kRationalWidth>;

/// Whether the rational arcs on this thread are evaluated as their former builds did
/// (`QelFormerRationalArcs`).
constinit thread_local bool formerRationalArcs = false;

/// Writes the derivatives of P from rows of `width` doubles: those of P, or of (wP, w).
void StoreDerivatives(double* rows, int width, int order, QelCrvDerivatives& values) {
  // Beyond the knots w may vanish; the numerators then stand for a point at infinity.
  if (width == kRationalWidth) QelRationalDerivatives(order, 3, rows);
  // The stride is the width, but three doubles are read, so the weight column of a rational row is
  // skipped.
  for (int k = 0; k <= order; ++k) values[k].SetCoord(rows + k * width);
}

}  // namespace

// Keeps the mode found on entry, so that scopes can nest; they have to end in reverse order on the
// thread that opened them.
QelFormerRationalArcs::QelFormerRationalArcs(int level) : _Before(formerRationalArcs) {
  formerRationalArcs = level < QelVyrVersionLevel_Spline_RationalArcsAboutTheirFirstPole;
}

QelFormerRationalArcs::~QelFormerRationalArcs() { formerRationalArcs = _Before; }

bool QelFormerRationalArcs::IsInForce() { return formerRationalArcs; }

const double* curves::WeightsIfRational(bool rational, const double* weights) {
  return rational ? geometry_checks::RequireOperand(weights, "weights") : nullptr;
}

// Every check runs on the arguments or on a local copy before the first member is written, which
// is what lets a refusal leave the shape as it was.
void QelNurbsShape::Set(const QelKnotVector& knots, std::span<const QelMathPoint> poles,
                        const double* weights, const QelTolerance* tolerance) {
  const int count = knots.GetNumberOfControlPoints();
  const std::span<const double> values(knots.GetKnots(),
                                       static_cast<std::size_t>(knots.GetNumberOfKnots()));
  geometry_checks::RequireIncreasing(values, "knots");
  geometry_checks::RequireKnotsWithin(
      values, (tolerance ? *tolerance : QelGetDefaultTolerance()).GetInfiniteLength(), "knots");
  // Surplus poles are accepted and ignored: from here on just the first `count` are read.
  if (std::ssize(poles) < count) {
    geometry_checks::RaiseBadValueWithDetail(
        "number of poles",
        "%d poles are fewer than the %d that the knots call for (degree %d, %d arcs)",
        int(std::ssize(poles)), count, knots.GetDegree(), knots.GetNumberOfArcs());
  }
  // The largest absolute coordinate is gathered along the way, for the check of the arcs below.
  double largest = 0;
  for (const QelMathPoint& pole : poles.first(count)) {
    const double* coordinates = pole.Data();
    if (!(std::isfinite(coordinates[0]) && std::isfinite(coordinates[1]) &&
          std::isfinite(coordinates[2]))) {
      geometry_checks::RaiseBadValueWithDetail(
          "pole", "pole %d is (%s, %s, %s), not finite", int(&pole - poles.data()) + 1,
          QelNumberText(coordinates[0]).c_str(), QelNumberText(coordinates[1]).c_str(),
          QelNumberText(coordinates[2]).c_str());
    }
    largest = std::max(
        {largest, std::fabs(coordinates[0]), std::fabs(coordinates[1]), std::fabs(coordinates[2])});
  }
  geometry_checks::RequireEvaluableArcs(values, knots.GetDegree(), largest, "knots");
  // The weights are copied before `_Weights` is replaced, since the pointer may lead into that
  // very vector. For a polynomial shape the copy stays empty, and emptiness is what `IsRational`
  // tests.
  std::vector<double> newWeights;
  if (weights != nullptr) newWeights.assign(weights, weights + count);
  geometry_checks::RequireWeights(newWeights, "weight");
  for (std::size_t i = 0; i < newWeights.size(); ++i)
    geometry_checks::RequireWeighted({poles[i].Data(), 3}, newWeights[i], knots.GetDegree() + 1,
                                     "weight");

  // Nothing after this point reads `poles` or `weights`, which may refer to the members being
  // replaced.
  _Poles = QelMathSetOfPoints(poles.data(), count);
  _Weights = std::move(newWeights);
  SetKnots(knots, tolerance);
  // Both caches go together: the marks say that no arc is built, and the first build allocates the
  // coefficients again for the new degree and width.
  _Coefficients.clear();
  _IsBuilt.assign(GetKnots().GetNumberOfArcs(), ArcForm::kNone);
}

int QelNurbsShape::IndexOfRank(int rank) const {
  QelRequireBetween(rank, 1, _Poles.GetNumberOfElements(), "rank of pole",
                    QelInputErrorClass::kGeometry);
  return rank - 1;
}

double QelNurbsShape::GetWeight(int rank) const {
  const int index = IndexOfRank(rank);
  return IsRational() ? _Weights[index] : 1;
}

void QelNurbsShape::SetPole(int rank, const QelMathPoint& point) {
  RequireFinite({point.Data(), 3}, "pole");
  _Poles[IndexOfRank(rank)] = point;

  // A pole influences just the arcs whose basis functions involve it, so the others keep their
  // coefficients. The marks are indexed from 0 while arcs count from 1, hence `arc - 1`.
  int firstArc = 0;
  int lastArc = 0;
  GetKnots().ArcsDependingOnOneVertex(rank, firstArc, lastArc);
  for (int arc = firstArc; arc <= lastArc; ++arc) {
    _IsBuilt[GetKnots().GetRealArcIndex(arc - 1)] = ArcForm::kNone;
  }
}

// This is the point O of `ArcForm::kAboutFirstPole`. `GatherPoles` subtracts it and
// `EvalInOtherWays` adds it back, so both have to take it from here.
const QelMathPoint& QelNurbsShape::GetFirstPoleOfArc(int arc) const {
  const QelKnotVector& knots = GetKnots();
  return _Poles[knots.WrapControlPointIndex(knots.GetFirstControlPointOfArc(arc) - 1)];
}

// The thread's mode matters to rational shapes alone; polynomial arcs have one form, and their
// cache survives a change of mode.
QelNurbsShape::ArcForm QelNurbsShape::GetFormInForce() const {
  return IsRational() && !formerRationalArcs ? ArcForm::kAboutFirstPole : ArcForm::kAsTheyStand;
}

// Fills degree + 1 rows of `GetWidth()` doubles. With O = (4, 0, 0), a pole (5, 0, 0) of weight 2
// gives (2, 0, 0, 2) about the first pole and (10, 0, 0, 2) as it stands.
void QelNurbsShape::GatherPoles(int arc, double* rows, ArcForm form) const {
  const QelKnotVector& knots = GetKnots();
  const int first = knots.GetFirstControlPointOfArc(arc) - 1;
  const QelMathPoint origin = GetFirstPoleOfArc(arc);
  for (int j = 0; j <= knots.GetDegree(); ++j, rows += GetWidth()) {
    const int index = knots.WrapControlPointIndex(first + j);
    if (!IsRational()) {
      _Poles[index].GetCoord(rows);
    } else if (form == ArcForm::kAboutFirstPole) {
      ((_Poles[index] - origin) * _Weights[index]).GetCoord(rows);
      rows[3] = _Weights[index];
    } else {
      (_Poles[index] * _Weights[index]).GetCoord(rows);
      rows[3] = _Weights[index];
    }
  }
}

void QelNurbsShape::BuildCoefficients(int arc, ArcForm form) const {
  const int degree = GetKnots().GetDegree();
  const int arcSize = (degree + 1) * GetWidth();
  // Room for all arcs is made at once, and later builds find the size unchanged. A polynomial
  // cubic takes 4 * 3 = 12 doubles per arc, so arc 2 starts at index 12.
  _Coefficients.resize(_IsBuilt.size() * arcSize);

  ArcRows poles(arcSize);
  GatherPoles(arc, poles.Data(), form);
  const double* knots = GetKnots().GetKnotsAroundArc(arc);
  // Expanding about the middle keeps the variable within half the arc's length on either side,
  // which holds the high powers down. `GetOffsetFromMiddle` must measure from the same point.
  QelArcPowerForm(degree, knots, poles.Data(), GetWidth(), (knots[1] - knots[0]) / 2,
                  &_Coefficients[static_cast<std::size_t>(arc - 1) * arcSize]);
  _IsBuilt[arc - 1] = form;
}

// Works from the poles at each call and leaves the cache alone. `local` is measured from the start
// of the arc, not from its middle as in the power form.
void QelNurbsShape::EvalByRecurrence(int arc, double local, int order, ArcForm form,
                                     double* rows) const {
  const int degree = GetKnots().GetDegree();
  ArcRows poles((degree + 1) * GetWidth());
  GatherPoles(arc, poles.Data(), form);
  QelEvalArc(degree, GetKnots().GetKnotsAroundArc(arc), poles.Data(), GetWidth(), local, order,
             rows);
}

// An arc holds one form at a time, so asking for the other overwrites it. The pointer should be
// used before the next build or `Set`.
const double* QelNurbsShape::GetArcCoefficients(int arc, ArcForm form) const {
  if (_IsBuilt[arc - 1] != form) [[unlikely]]
    BuildCoefficients(arc, form);
  return &_Coefficients[static_cast<std::size_t>(arc - 1) * (GetKnots().GetDegree() + 1) *
                        GetWidth()];
}

// With knots 10 and 14, t = 11 gives 1 - 2 = -1. Subtracting the start first makes the offset
// there exactly minus half the length.
double QelNurbsShape::GetOffsetFromMiddle(int arc, double t) const {
  const double* knots = GetKnots().GetKnots() + (arc - 1);
  return (t - knots[0]) - (knots[1] - knots[0]) / 2;
}

void QelNurbsShape::Eval(const QelCrvParam& param, int order, QelCrvDerivatives& values) const {
  const auto [arc, t] = curves::Locate(GetKnots(), param);
  const int degree = GetKnots().GetDegree();
  if (IsRational() || degree > kHighestHornerDegree) return EvalInOtherWays(arc, t, order, values);
  // An array of vectors is a flat xyz array.
  curves::EvalByHorner<3>(order, degree, GetArcCoefficients(arc, ArcForm::kAsTheyStand),
                          GetOffsetFromMiddle(arc, t), reinterpret_cast<double*>(values.data()));
}

void QelNurbsShape::EvalInOtherWays(int arc, double t, int order, QelCrvDerivatives& values) const {
  // Room for the value and three derivatives, so `order` may not exceed 3.
  double rows[4 * kRationalWidth];
  const ArcForm form = GetFormInForce();
  if (GetKnots().GetDegree() > kHighestHornerDegree) {
    EvalByRecurrence(arc, t - GetKnots().GetKnots()[arc - 1], order, form, rows);
  } else {
    // A degree this low gets here from `Eval` just for rational shapes, so the fixed width of 4
    // matches the rows.
    curves::EvalByHorner<kRationalWidth>(order, GetKnots().GetDegree(),
                                         GetArcCoefficients(arc, form), GetOffsetFromMiddle(arc, t),
                                         rows);
  }
  StoreDerivatives(rows, GetWidth(), order, values);
  // Comes after the division by w, when the quotient is P - O: the row (2, 0, 0, 2) has become (1,
  // 0, 0), and O = (4, 0, 0) restores (5, 0, 0). A shift does not alter derivatives, so the value
  // alone is corrected.
  if (form == ArcForm::kAboutFirstPole) values[0] += GetFirstPoleOfArc(arc) - QelMathPoint();
}

QelSplineShape::ArcPolynomials QelNurbsShape::GetArcPolynomials(int arc) const {
  const int degree = GetKnots().GetDegree();
  const int width = GetWidth();
  ArcRows poles((degree + 1) * width);
  ArcRows powers((degree + 1) * width);
  // The poles are taken as they stand whatever the thread's mode, because the polynomials are
  // handed out without any origin to add back.
  GatherPoles(arc, poles.Data(), ArcForm::kAsTheyStand);
  // The offset 0 expands about the start of the arc, unlike the cached coefficients, which are
  // about its middle.
  QelArcPowerForm(degree, GetKnots().GetKnotsAroundArc(arc), poles.Data(), width, 0, powers.Data());

  const auto polynomialOf = [&](int component) {
    QelBasisScratch<1> coefficients(degree + 1);
    // Powers are stored row by row, so one coordinate is a column: for a cubic of width 4,
    // component 1 sits at 1, 5, 9 and 13.
    for (int k = 0; k <= degree; ++k) coefficients[k] = powers[k * width + component];
    return QelMathPolynomX(degree, coefficients.Data());
  };
  ArcPolynomials polynomials{{polynomialOf(0), polynomialOf(1), polynomialOf(2)}, std::nullopt};
  if (IsRational()) polynomials.denominator = polynomialOf(3);
  return polynomials;
}

bool QelNurbsShape::AppendBezierPoles(int arc, double start, double end,
                                      std::vector<QelMathPoint>& poles) const {
  const int degree = GetKnots().GetDegree();
  const int width = GetWidth();
  ArcRows arcPoles((degree + 1) * width);
  ArcRows bezier((degree + 1) * width);
  GatherPoles(arc, arcPoles.Data(), ArcForm::kAsTheyStand);
  QelArcBezierForm(degree, GetKnots().GetKnotsAroundArc(arc), arcPoles.Data(), width, start, end,
                   bezier.Data());
  for (int j = 0; j <= degree; ++j) {
    const double weight = IsRational() ? bezier[j * width + 3] : 1;
    // Written as a negation so that NaN is refused too. Poles appended for earlier j stay in the
    // vector when this returns false.
    if (!(weight > 0)) return false;
    // The rows hold wP, so dividing by w gives the Cartesian pole; the weight itself is not passed
    // on.
    poles.push_back(QelMathPoint(&bezier[j * width]) / weight);
  }
  return true;
}

}  // namespace galvorn
