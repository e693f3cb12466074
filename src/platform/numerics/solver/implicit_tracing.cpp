// Pseudo-arclength continuation: a step along the tangent, then Newton's method across it.

#include <utility>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/numerics/function/attributes.h"
#include "platform/numerics/solver/implicit_curve.h"

namespace galvorn {
namespace {

using numerics::Distance;
using numerics::Dot;
using numerics::Moved;
using numerics::Row;

constexpr double kGreatestTurn = 0.1;  // radians
constexpr double kGreatestShareOfSide = 1.0 / 16.0;
constexpr int kMostIterations = 6;
constexpr std::size_t kMostPoints = 100000;
// Within this step, in scaled units, a turn is a corner of the curve. It spans the stretch over
// which a Jacobian by differences blurs one.
constexpr double kCornerStep = 4.0 * QelMathh1;
// Below this step a failure is final.
constexpr double kLeastStep = 1e-7;
// A curve that breaks off this near to the border has met it at a tangent.
constexpr double kBorderNearness = 1e-6;

/// A solution with the unit tangent in the sense of travel.
struct Station {
  Row x;
  Row tangent;
};

enum class Ending { kBorder, kClosed, kBrokenOff };

/// Follows a curve one way.
class Tracer {
 public:
  /// The sense is 1 when the start's tangent is the system's own, and -1 when it is the opposite.
  Tracer(const ImplicitCurve& curve, Station start, double sense)
      : _Curve(curve), _Sense(sense), _Stations{std::move(start)} {}

  Ending Run() {
    double step = HUGE_VAL;
    while (_Stations.size() < kMostPoints) {
      const Station& last = _Stations.back();
      int bounded = 0;
      const double room = _Curve.GetRoom(last.x, last.tangent, &bounded);
      if (room <= ImplicitCurve::kPrecision) return Ending::kBorder;
      step = std::min(step, GetGreatestStep(last));
      if (ClosesWithin(step)) {
        _Stations.push_back(_Stations.front());
        return Ending::kClosed;
      }

      // The last two steps before the border are evened out.
      const double length = room <= step ? room : std::min(step, 0.5 * room);
      std::optional<Station> next = room <= step ? Land(room, bounded) : Advance(length);
      if (next) {
        const bool wasEasy = Distance(next->tangent, last.tangent) < 0.45 * kGreatestTurn;
        if (wasEasy) step = std::max(step, 2.0 * length);
        _Stations.push_back(std::move(*next));
      } else if (length > kLeastStep) {
        step = 0.5 * length;
      } else {
        return IsNearBorder(last.x) ? Ending::kBorder : Ending::kBrokenOff;
      }
    }
    return Ending::kBrokenOff;
  }

  const std::vector<Station>& GetStations() const { return _Stations; }

 private:
  double GetGreatestStep(const Station& from) const {
    double step = HUGE_VAL;
    for (int i = 0; i < _Curve.GetSize(); ++i) {
      const double side = _Curve.GetSide(i).GetLength();
      if (side > 0.0)
        step = std::min(step, kGreatestShareOfSide * side / std::abs(from.tangent[i]));
    }
    return step;
  }

  bool IsNearBorder(const Row& x) const {
    for (int i = 0; i < _Curve.GetSize(); ++i) {
      const QelMathInterval side = _Curve.GetSide(i);
      if (std::min(x[i] - side.GetStart(), side.GetEnd() - x[i]) <= kBorderNearness) return true;
    }
    return false;
  }

  /// Whether the start lies ahead within a step, on this very turn of the curve.
  bool ClosesWithin(double step) const {
    const Station& last = _Stations.back();
    const Station& first = _Stations.front();
    const double ahead = Dot(Moved(first.x, -1.0, last.x), last.tangent);
    if (!(ahead > 0.0 && ahead <= step + kLeastStep) || Distance(first.x, last.x) > 2.0 * ahead) {
      return false;
    }
    const std::optional<Station> reached = Advance(ahead);
    return reached && Distance(reached->x, first.x) <= kLeastStep;
  }

  std::optional<Station> Advance(double length) const {
    const Station& last = _Stations.back();
    return Settle(Moved(last.x, length, last.tangent), last.tangent, length);
  }

  /// Steps onto the side of the box on which that unknown is at its bound.
  std::optional<Station> Land(double length, int unknown) const {
    const Station& last = _Stations.back();
    Row guess = Moved(last.x, length, last.tangent);
    guess[unknown] = _Curve.GetSide(unknown).Data()[last.tangent[unknown] > 0.0 ? 1 : 0];
    Row normal(guess.size());
    normal[unknown] = 1.0;
    return Settle(guess, normal, length);
  }

  /// The station that a guess leads to, unless the step was too long to be sure of it. The system's
  /// tangent reverses beyond a singular point or on a neighbouring branch, which refuses the step.
  std::optional<Station> Settle(const Row& guess, const Row& normal, double length) const {
    const Station& last = _Stations.back();
    std::optional<ImplicitCurve::Solution> solution = _Curve.Correct(guess, normal);
    if (!solution || !(Dot(Moved(solution->x, -1.0, last.x), last.tangent) > 0.0)) {
      return std::nullopt;
    }
    const std::optional<Row> tangent = _Curve.EvalTangent(solution->x);
    if (!tangent) return std::nullopt;
    Station next{std::move(solution->x), numerics::Scaled(*tangent, _Sense)};

    const Row chord = numerics::Normalized(Moved(next.x, -1.0, last.x));
    const bool isSmooth = solution->iterations <= kMostIterations &&
                          Distance(next.tangent, last.tangent) <= kGreatestTurn &&
                          Distance(chord, last.tangent) <= kGreatestTurn;
    const bool isCorner = length <= kCornerStep && Dot(next.tangent, last.tangent) > 0.0;
    return isSmooth || isCorner ? std::optional(std::move(next)) : std::nullopt;
  }

  const ImplicitCurve& _Curve;
  double _Sense;
  std::vector<Station> _Stations;
};

std::optional<Station> FindStart(const ImplicitCurve& curve, const double* start) {
  QelMathRequire(start, "start point", "null, where a point is needed");
  const std::optional<Row> x = curve.Project(curve.Scale(start));
  const std::optional<Row> tangent = x ? curve.EvalTangent(*x) : std::nullopt;
  return tangent ? std::optional(Station{*x, *tangent}) : std::nullopt;
}

Tracer MakeTracer(const ImplicitCurve& curve, const Station& start, double sense) {
  return {curve, {start.x, numerics::Scaled(start.tangent, sense)}, sense};
}

/// The true values of a scaled solution, exact where it lies on the border.
Row ToTruePoint(const ImplicitCurve& curve, const QelMathIntervalND& box, const Row& x) {
  Row point = curve.UnScale(x);
  for (int i = 0; i < curve.GetSize(); ++i) {
    for (int end = 0; end < 2; ++end) {
      if (x[i] == curve.GetSide(i).Data()[end]) point[i] = box.GetInterval(i).Data()[end];
    }
  }
  return point;
}

void AppendStations(const ImplicitCurve& curve, const QelMathIntervalND& box,
                    const std::vector<Station>& stations, QelMathSetOfPointsND& points) {
  auto* withVectors = dynamic_cast<QelMathSetOfPointsNDWithVectors*>(&points);
  for (const Station& station : stations) {
    points.AddPoint(ToTruePoint(curve, box, station.x).data());
    if (!withVectors) continue;
    withVectors->SetVector(numerics::Normalized(curve.UnScale(station.tangent)).data(),
                           points.GetNumberOfPoints() - 1);
  }
}

}  // namespace

QelMathDiagnostic QelMathImplicitSystem::CleverSolve(const QelMathIntervalND& box,
                                                     const double* start,
                                                     const QelMathAttrList* /*attributes*/,
                                                     QelMathBranches& branches) const {
  branches.clear();
  const ImplicitCurve curve(*this, box);
  const std::optional<Station> first = FindStart(curve, start);
  if (!first) return QelMathKO;

  Tracer forward = MakeTracer(curve, *first, 1.0);
  const Ending ending = forward.Run();
  if (ending == Ending::kBrokenOff) return QelMathKO;

  auto branch = std::make_unique<QelMathSetOfPointsNDWithVectors>(GetNumberOfUnknowns());
  if (ending == Ending::kBorder) {
    Tracer backward = MakeTracer(curve, *first, -1.0);
    if (backward.Run() != Ending::kBorder) return QelMathKO;
    AppendStations(curve, box, backward.GetStations(), *branch);
    branch->RemovePoint(0);  // the start comes with the other way
    branch->Invert();
  }
  AppendStations(curve, box, forward.GetStations(), *branch);
  branch->SetPeriodic(ending == Ending::kClosed);
  branches.push_back(std::move(branch));
  return QelMathOK;
}

QelMathDiagnostic QelMathImplicitSystem::Solve(const QelMathIntervalND& box, const double* start,
                                               const double* direction,
                                               QelMathSetOfPointsND& points,
                                               const QelMathAttrList* attributes) const {
  const int n = GetNumberOfUnknowns();
  QelMathRequire(direction != nullptr, "direction", "null, where a direction is needed");
  QelRequireEqual(points.GetDimension(), n, "dimension", "the number of unknowns");
  points.RemoveAll();
  const ImplicitCurve curve(*this, box);
  const std::optional<Station> first = FindStart(curve, start);
  if (!first) return QelMathKO;

  const bool agrees = Dot(curve.UnScale(first->tangent), Row(direction, direction + n)) >= 0.0;
  Tracer tracer = MakeTracer(curve, *first, agrees ? 1.0 : -1.0);
  const Ending ending = tracer.Run();
  AppendStations(curve, box, tracer.GetStations(), points);
  const bool acceptsPart = attributes && attributes->Find("QelMathAcceptNonCompleteSet");
  return ending != Ending::kBrokenOff || acceptsPart ? QelMathOK : QelMathKO;
}

}  // namespace galvorn
