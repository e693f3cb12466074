/*
 * Builds and edits a spline's knot vector: a degree, distinct knots in rising order, their
 * multiplicities and the tables derived from them. Constructors and factories lead to SetStructure
 * or Set, which check their input before changing a member and then call RebuildTables. That step
 * derives the control point count, the first control point index of each arc and the padded flat
 * knots, so code that writes _Knots directly must refresh them before it returns. Knot ranks and
 * arc numbers passed in start at 1, while the tables count from 0.
 */
#include "galvorn/platform/spline/knot_vector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <utility>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/spline/knot_list.h"

namespace galvorn {
namespace {

constexpr double kKnotEpsilonRatio = 1e-12;

/// Finite and strictly increasing distinct values; a refusal names the first knot (rank from 1)
/// that breaks the rule, with its value and that of the knot before it.
void CheckKnotValues(const std::vector<double>& knots) {
  QelRequireAtLeast(knots.size(), 2, "number of knots", QelInputErrorClass::kMath);
  // Finiteness is tested first because a comparison with NaN is false: the search for a fall below
  // would pass over a NaN.
  const auto notFinite =
      std::find_if(knots.begin(), knots.end(), [](double t) { return !std::isfinite(t); });
  QelMathRequire(notFinite == knots.end(), "knot values", [&] {
    return QelDescribeValue("knot %d is %s, not finite", int(notFinite - knots.begin()) + 1,
                            QelNumberText(*notFinite).c_str());
  });
  const auto fall = std::adjacent_find(knots.begin(), knots.end(), std::greater_equal<>());
  QelMathRequire(fall == knots.end(), "knot values", [&] {
    const int rank = int(fall - knots.begin()) + 2;
    return QelDescribeValue("knot %d is %s, not above knot %d, %s", rank,
                            QelNumberText(fall[1]).c_str(), rank - 1,
                            QelNumberText(fall[0]).c_str());
  });
}

// The list must not be empty, as both ends are read. SetStructure has required two knots by then,
// and its callers pass as many multiplicities as knots.
void CheckMultiplicities(int degree, bool periodic, const std::vector<int>& multiplicities) {
  for (const int multiplicity : multiplicities) {
    QelRequireBetween(multiplicity, 1, degree + 1, "multiplicity", QelInputErrorClass::kMath);
  }
  const int first = multiplicities.front(), last = multiplicities.back();
  QelMathRequire(first == last && (periodic || first == degree + 1), "end multiplicities", [&] {
    return periodic ? QelDescribeValue(
                          "%d at the start and %d at the end are not equal, as a "
                          "periodic vector needs",
                          first, last)
                    : QelDescribeValue(
                          "%d at the start and %d at the end are not both %d, the "
                          "degree plus one",
                          first, last, degree + 1);
  });
}

}  // namespace

QelKnotVector::QelKnotVector() : QelKnotVector(1) {}

QelKnotVector::QelKnotVector(int degree) : QelKnotVector(nullptr, degree) {}

QelKnotVector::QelKnotVector(const QelTolerance* tolerance, int degree) : _Tolerance(tolerance) {
  SetStructure(degree, false, {0.0, 1.0}, {degree + 1, degree + 1});
}

QelKnotVector::QelKnotVector(int degree, int periodic, int knotCount, const double* knots,
                             const int* multiplicities, const QelTolerance* tolerance)
    : _Tolerance(tolerance) {
  SetNonUniformKnotVector(degree, periodic, knotCount, knots, multiplicities);
}

// Hands a refusal back through error, which is null after success. Exceptions other than QelError
// still leave the constructor.
QelKnotVector::QelKnotVector(const QelTolerance* tolerance, std::unique_ptr<QelError>& error,
                             int degree, int periodic, int knotCount, const double* knots,
                             const int* multiplicities, int indexOffset)
    : _Tolerance(tolerance) {
  error.reset();
  try {
    SetNonUniformKnotVector(degree, periodic, knotCount, knots, multiplicities, indexOffset);
  } catch (const QelError& refusal) {
    // A refusal leaves everything as it was: the vector of one arc of degree 1 on [0, 1].
    SetStructure(1, false, {0.0, 1.0}, {2, 2});
    error = refusal.Clone();
  }
}

QelKnotVector::QelKnotVector(const QelKnotVector& source, double factor, double offset,
                             const QelTolerance* tolerance) {
  Set(source, factor, offset, tolerance);
}

QelKnotVector QelKnotVector::CreateOneArc(int degree, double start, double end,
                                          const QelTolerance* tolerance) {
  const double knots[] = {start, end};
  return CreateClamped(degree, knots, 1, tolerance);
}

// Simple inner knots give continuity degree - 1, so the wanted continuity fixes the degree:
// continuity 2 needs degree 3.
QelKnotVector QelKnotVector::CreateWithContinuity(int knotCount, const double* knots,
                                                  int continuity, const QelTolerance* tolerance) {
  QelMathRequire(knots && knotCount >= 2, "number of knots", [&] {
    return knots ? QelDescribeValue("%d is below 2", knotCount) : std::string("no knots are given");
  });
  return CreateClamped(continuity + 1, {knots, knots + knotCount}, 1, tolerance);
}

QelKnotVector QelKnotVector::CreateClamped(int degree, std::span<const double> knots,
                                           int innerMultiplicity, const QelTolerance* tolerance) {
  QelRequireAtLeast(knots.size(), 2, "number of knots", QelInputErrorClass::kMath);
  std::vector<int> multiplicities(knots.size(), innerMultiplicity);
  multiplicities.front() = multiplicities.back() = degree + 1;
  return {degree,   0, static_cast<int>(knots.size()), knots.data(), multiplicities.data(),
          tolerance};
}

QelKnotVector QelKnotVector::CreateFromFlatKnots(int degree, std::span<const double> flatKnots,
                                                 const QelTolerance* tolerance) {
  QelKnotList list;
  for (const double t : flatKnots) {
    // Runs of exactly equal values become one knot: 0 0 0 1 2 2 2 gives 0, 1, 2 with
    // multiplicities 3, 1, 3. A value that falls also starts an entry, and the constructor then
    // refuses the list.
    if (list.values.empty() || t != list.values.back()) list.Append(t, 0);
    ++list.multiplicities.back();
  }
  return {degree, 0, list.Size(), list.values.data(), list.multiplicities.data(), tolerance};
}

void QelKnotVector::SetNonUniformKnotVector(int degree, int periodic, int knotCount,
                                            const double* knots, const int* multiplicities,
                                            int indexOffset) {
  QelMathRequire(knots && multiplicities && knotCount >= 2, "number of knots", [&] {
    return knots && multiplicities ? QelDescribeValue("%d is below 2", knotCount)
                                   : std::string("no knots or no multiplicities are given");
  });
  SetStructure(degree, periodic != 0, {knots, knots + knotCount},
               {multiplicities, multiplicities + knotCount});
  _IndexOffset = indexOffset;
}

void QelKnotVector::Set(const QelKnotVector& source, double factor, double offset,
                        const QelTolerance* tolerance) {
  QelRequireAbove(factor, 0.0, "factor of the knots", QelInputErrorClass::kMath);
  // Scaling a local list leaves this vector untouched on a refusal and lets source be this very
  // object. The check afterwards catches knots that overflowed to infinity.
  std::vector<double> knots = source._Knots;
  for (double& t : knots) t = factor * t + offset;
  QelKeepKnotsApart(knots);
  CheckKnotValues(knots);

  *this = source;
  _Knots = knots;
  if (tolerance) _Tolerance = tolerance;
  RebuildTables();
}

// All checks come before the first member is written, so a refused call changes nothing. The lists
// are taken by value, which lets callers pass _Knots itself.
void QelKnotVector::SetStructure(int degree, bool periodic, std::vector<double> knots,
                                 std::vector<int> multiplicities) {
  QelRequireAtLeast(degree, 0, "degree", QelInputErrorClass::kMath);
  CheckKnotValues(knots);
  CheckMultiplicities(degree, periodic, multiplicities);

  _Degree = degree;
  // The flag passed in just decides which end multiplicities are accepted. A periodic request with
  // ends of degree + 1 is stored as not periodic, which covers degree 0 too.
  _Periodic = multiplicities.front() <= degree;
  _Knots = std::move(knots);
  _Multiplicities = std::move(multiplicities);
  SetExtrapolationMarks(0, 0, 0);
  RebuildTables();
}

void QelKnotVector::RebuildTables() {
  _Polynomials.reset();
  UpdateSpansPerUnit();
  // The last knot is left out of the sum: degree 3 with multiplicities 4, 1, 4 has 5 control
  // points, and periodic 1, 1, 1 has 2.
  _ControlPointCount = std::accumulate(_Multiplicities.begin(), _Multiplicities.end() - 1, 0);

  // Entry k sums the inner multiplicities up to the start of arc k, counted from 0: 4, 1, 2, 4
  // gives 0, 1, 3. The arc uses the control points from that index to degree further on.
  _FirstIndexOfArc.assign(_Knots.size() - 1, 0);
  std::partial_sum(_Multiplicities.begin() + 1, _Multiplicities.end() - 1,
                   _FirstIndexOfArc.begin() + 1);

  // Zero for a clamped vector. A periodic one of degree 3 with simple ends gets 3 more knots on
  // each side, so that supports across the seam are complete.
  const int padding = _Degree + 1 - _Multiplicities.front();
  const int flatCount = _ControlPointCount + _Multiplicities.back();
  _ExtendedKnots.resize(flatCount + 2 * padding);
  double* flat = _ExtendedKnots.data() + padding;
  for (int i = 0, next = 0; i < GetNumberOfKnots(); next += _Multiplicities[i++]) {
    std::fill_n(flat + next, _Multiplicities[i], _Knots[i]);
  }
  const double period = GetLastKnot() - GetFirstKnot();
  // Must run outwards, as padding longer than a period reads values written just before. Simple
  // knots 0, 1, 2 of degree 3 give -1, -2, then -3 from that -1, and likewise 3, 4, 5 above.
  for (int i = 0; i < padding; ++i) {
    flat[-1 - i] = flat[_ControlPointCount - 1 - i] - period;
    flat[flatCount + i] = flat[flatCount + i - _ControlPointCount] + period;
  }
}

// Exact comparison that ignores tolerance, index offset and extrapolation marks. Periodicity needs
// no test, as it follows from degree and end multiplicities.
bool QelKnotVector::operator==(const QelKnotVector& other) const {
  return _Degree == other._Degree && _Knots == other._Knots &&
         _Multiplicities == other._Multiplicities;
}

void QelKnotVector::RaiseBadArc(int arc) const {
  QelRaiseInvalidValue(QelInputErrorClass::kMath, "arc",
                       QelDescribeValue("%d is not between 1 and %d", arc, GetNumberOfArcs()));
}

void QelKnotVector::CheckRank(int rank) const {
  QelRequireBetween(rank, 1, GetNumberOfKnots(), "knot rank", QelInputErrorClass::kMath);
}

double QelKnotVector::GetKnotValue(int rank) const {
  CheckRank(rank);
  return _Knots[rank - 1];
}

int QelKnotVector::GetKnotMultiplicity(int rank) const {
  CheckRank(rank);
  return _Multiplicities[rank - 1];
}

void QelKnotVector::GetMaxExtremities(double& first, double& last) const {
  first = GetFirstKnot();
  last = GetLastKnot();
}

bool QelKnotVector::IsUniform() const {
  const double span = (GetLastKnot() - GetFirstKnot()) / GetNumberOfArcs();
  const double epsilon = GetKnotEpsilon();
  // Each span is held against the average: for 0, 1, 3 that is 1.5, and the first pair is already
  // off by 0.5.
  const auto differs = [&](double a, double b) { return std::abs(b - a - span) > epsilon; };
  return std::adjacent_find(_Knots.begin(), _Knots.end(), differs) == _Knots.end();
}

double QelKnotVector::GetKnotEpsilon() const {
  return kKnotEpsilonRatio * std::max(std::abs(GetFirstKnot()), std::abs(GetLastKnot()));
}

int QelKnotVector::FindKnot(double value, double tolerance) const {
  int nearest = QelSearchSpan(_Knots.data(), GetNumberOfKnots(), value);
  // A tie stays with the lower knot. With knots 0, 1, 2, value 0.9 and tolerance 0.2, the upper
  // end is nearer and rank 2 is returned; 0 means no knot is close enough.
  if (_Knots[nearest + 1] - value < value - _Knots[nearest]) ++nearest;
  const bool found = std::abs(value - _Knots[nearest]) <= std::max(GetKnotEpsilon(), tolerance);
  return found ? nearest + 1 : 0;
}

const QelTolerance* QelKnotVector::GetTolerance() const {
  return _Tolerance ? _Tolerance : &QelGetDefaultTolerance();
}

// Cuts the periodic padding off again. The result points into _ExtendedKnots, so it must not be
// used after the tables are rebuilt.
std::span<const double> QelKnotVector::GetFlatKnots() const {
  const int padding = _Degree + 1 - _Multiplicities.front();
  return {_ExtendedKnots.begin() + padding, _ExtendedKnots.end() - padding};
}

// Gives the knot, counted from 0, that a flat index is a copy of. With multiplicities 4, 1, 2, 4,
// index 5 becomes 5 - 3 = 2, and the first entry of 0, 1, 3 not below 2 is at place 2. Copies of
// the last knot give the number of arcs.
int QelKnotVector::MoveInExtendedKnotVector(int flatIndex) const {
  QelMathCheckIndex(flatIndex, static_cast<int>(GetFlatKnots().size()));
  // The last copy of knot k stands at _FirstIndexOfArc[k] + (first multiplicity - 1).
  const auto knot = std::lower_bound(_FirstIndexOfArc.begin(), _FirstIndexOfArc.end(),
                                     flatIndex - (_Multiplicities.front() - 1));
  return static_cast<int>(knot - _FirstIndexOfArc.begin());
}

void QelKnotVector::SetKnotValue(int rank, double value, const QelTolerance* /*tolerance*/) {
  CheckRank(rank);
  QelMathRequire(std::isfinite(value), "knot values", [&] {
    return QelDescribeValue("knot %d is %s, not finite", rank, QelNumberText(value).c_str());
  });
  _Knots[rank - 1] = value;
  // The padding depends on the period and on inner knots, so a periodic vector is rebuilt whole.
  if (_Periodic) return RebuildTables();

  const int multiplicity = _Multiplicities[rank - 1];
  // Without padding just this knot's copies change. For degree 3 and multiplicities 4, 1, 4, those
  // of rank 2 end before 1 + 3 + 1 = 5, so place 4 is filled. No arc starts at the last knot,
  // hence its own case.
  const int end = rank == GetNumberOfKnots() ? static_cast<int>(_ExtendedKnots.size())
                                             : _FirstIndexOfArc[rank - 1] + _Degree + 1;
  std::fill_n(_ExtendedKnots.begin() + (end - multiplicity), multiplicity, value);
  _Polynomials.reset();
  UpdateSpansPerUnit();
}

void QelKnotVector::UpdateSpansPerUnit() {
  _SpansPerUnit = GetNumberOfArcs() / (GetLastKnot() - GetFirstKnot());
}

void QelKnotVector::SetKnotMultiplicity(int rank, int multiplicity) {
  if (GetKnotMultiplicity(rank) == multiplicity) return;
  std::vector<int> multiplicities = _Multiplicities;
  multiplicities[rank - 1] = multiplicity;
  // The ends have to stay equal, so changing one changes both. Degree + 1 turns a periodic vector
  // into a clamped one; on a clamped vector any other end value is refused.
  if (rank == 1 || rank == GetNumberOfKnots()) {
    multiplicities.front() = multiplicities.back() = multiplicity;
  }
  SetStructure(_Degree, _Periodic, _Knots, std::move(multiplicities));
}

void QelKnotVector::SetDegree(int degree) {
  if (degree == _Degree) return;
  std::vector<int> multiplicities = _Multiplicities;
  // Shifting by the change in degree keeps degree minus multiplicity, the continuity at the knot:
  // from degree 3 to 5 a simple knot becomes triple and stays at 2. Where the floor of 1 applies,
  // continuity drops.
  for (int& multiplicity : multiplicities)
    multiplicity = std::max(1, multiplicity + degree - _Degree);
  // The seam of a periodic vector is one more inner knot: its continuity is kept like theirs, so
  // the vector stays periodic with as many control points per arc as before. Degree 0 has no
  // periodic form.
  const bool periodic = _Periodic && degree > 0;
  if (!periodic) multiplicities.front() = multiplicities.back() = degree + 1;
  SetStructure(degree, periodic, _Knots, std::move(multiplicities));
}

void QelKnotVector::RemovePeriodicity() {
  if (!_Periodic) return;
  std::vector<int> multiplicities = _Multiplicities;
  // This raises the control point count, so poles of the periodic form no longer fit: two arcs of
  // degree 3 with simple knots go from 2 to 5.
  multiplicities.front() = multiplicities.back() = _Degree + 1;
  SetStructure(_Degree, false, _Knots, std::move(multiplicities));
}

void QelKnotVector::ChangeParametricSpace(double start, double end) {
  QelMathRequire(std::isfinite(start) && std::isfinite(end) && start < end, "parameter range", [&] {
    return QelDescribeValue("[%s, %s] is not a finite range from a lower to a higher value",
                            QelNumberText(start).c_str(), QelNumberText(end).c_str());
  });
  const double first = GetFirstKnot();
  if (start == first && end == GetLastKnot()) return;
  const double factor = (end - start) / (GetLastKnot() - first);
  for (double& t : _Knots) t = start + (t - first) * factor;
  // Set outright, as rounding in the line above could miss end. Knots 0, 1, 4 moved to [10, 12]
  // become 10, 10.5, 12.
  _Knots.back() = end;
  QelKeepKnotsApart(_Knots);
  RebuildTables();
}

void QelKnotVector::Invert() {
  const double first = GetFirstKnot();
  const double last = GetLastKnot();
  std::reverse(_Knots.begin(), _Knots.end());
  // Mirrors within the same range; the reversal before it keeps the order rising, so 0, 1, 4
  // becomes 0, 3, 4.
  for (double& t : _Knots) t = first + (last - t);
  _Knots.back() = last;
  QelKeepKnotsApart(_Knots);
  std::reverse(_Multiplicities.begin(), _Multiplicities.end());
  std::swap(_LowExtrapolatedArcs, _HighExtrapolatedArcs);
  RebuildTables();
}

void QelKnotVector::GetExtrapolationMarks(int& lowArcs, int& highArcs, int& formerDegree) const {
  lowArcs = _LowExtrapolatedArcs;
  highArcs = _HighExtrapolatedArcs;
  formerDegree = _FormerDegree;
}

void QelKnotVector::SetExtrapolationMarks(int lowArcs, int highArcs, int formerDegree) {
  _LowExtrapolatedArcs = lowArcs;
  _HighExtrapolatedArcs = highArcs;
  _FormerDegree = formerDegree;
}

double QelKnotVector::WrapPeriodic(double t) const {
  const double first = GetFirstKnot();
  const double last = GetLastKnot();
  if (t >= first && t <= last) return t;
  const double period = last - first;
  // Moves by whole periods: on [0, 4], 9 becomes 1 and -1 becomes 3. The clamp absorbs rounding
  // that would land just outside.
  return std::clamp(t - std::floor((t - first) / period) * period, first, last);
}

void QelKnotVector::GetInternalExtremities(int arc, double& low, double& high) const {
  CheckArc(arc);
  low = 0.0;
  high = _Knots[arc] - _Knots[arc - 1];
}

int QelKnotVector::GetRealArcIndex(int index) const {
  if (!_Periodic) return index;
  const int remainder = index % GetNumberOfArcs();
  // The C++ remainder takes the sign of the index: -1 with 3 arcs leaves -1, lifted to 2.
  return remainder < 0 ? remainder + GetNumberOfArcs() : remainder;
}

// Greville abscissa, the mean of the degree knots inside the control point's support. For degree 3
// and flat knots 0 0 0 0 1 2 2 2 2, rank 2 averages 0, 0, 1 to 1/3. Periodic padding is read too,
// so the result can lie before the first knot.
double QelKnotVector::ParameterAssociatedToVertexRank(int rank) const {
  QelMathCheckIndex(rank - 1, _ControlPointCount);
  const double* knots = _ExtendedKnots.data() + rank;
  if (_Degree == 0) return 0.5 * (knots[-1] + knots[0]);
  double offsets = 0.0;
  for (int i = 1; i < _Degree; ++i) offsets += knots[i] - knots[0];
  return knots[0] + offsets / _Degree;
}

void QelKnotVector::ArcsDependingOnOneVertex(int rank, int& firstArc, int& lastArc) const {
  QelMathCheckIndex(rank - 1, _ControlPointCount);
  // Of the periodic copies of the control point, take the one whose support starts in the range.
  int index = rank - 1;
  // A clamped vector skips this loop. Periodic degree 3 with two arcs and simple knots has 2
  // control points and a limit of 1 + 3, so index 0 moves to 4.
  while (index + _ControlPointCount <= _FirstIndexOfArc.back() + _Degree) {
    index += _ControlPointCount;
  }
  const auto first =
      std::lower_bound(_FirstIndexOfArc.begin(), _FirstIndexOfArc.end(), index - _Degree);
  firstArc = static_cast<int>(first - _FirstIndexOfArc.begin()) + 1;

  const int arcs = GetNumberOfArcs();
  // Counted from 1, lastArc is also the place from 0 of the next arc, which the loop tests. It may
  // pass the number of arcs in a periodic vector: index 4 in the example above gives arcs 2 to 5.
  lastArc = firstArc;
  while (_FirstIndexOfArc[lastArc % arcs] + lastArc / arcs * _ControlPointCount <= index) ++lastArc;
}

bool QelKnotVector::IsContinuousOnDomain(int order, int firstArc, int lastArc) const {
  CheckArc(firstArc);
  if (!_Periodic) CheckArc(lastArc);
  // The joint after an arc has continuity degree minus multiplicity, so a double knot of degree 3
  // fails order 2. A periodic range may cross the seam, where the index wraps to the first knot.
  // One arc alone has no joint and passes.
  for (int arc = firstArc; arc < lastArc; ++arc) {
    if (_Degree - _Multiplicities[GetRealArcIndex(arc)] < order) return false;
  }
  return true;
}

}  // namespace galvorn
