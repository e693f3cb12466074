/*
 * Fits one or more rows of points, which share their parameters, with splines that come out as the
 * forms of one multiform. The setters mostly store what they get, and Run has Problem check it as
 * a whole and turn it into a RowFitProblem for FitRows. Two setters depend on earlier calls:
 * SetTangents needs the points of row 1, and SetParameters needs to know how many values to read.
 * What the caller leaves unset, such as the dimension, the number of rows or the parameters, is
 * derived from the rows at each Run.
 */
#include "galvorn/platform/analysis/point_fitting.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "platform/analysis/fit/adaptive_fit.h"
#include "platform/analysis/fit/fit_geometry.h"
#include "platform/analysis/fit/least_squares_spline.h"
#include "platform/analysis/fit/row_fit.h"
#include "platform/analysis/search/operator_support.h"

namespace galvorn {
namespace {

using namespace analysis;

using GivenRow = QelMathSetOfPointsNDTwoTangents;

/// A point that repeats the one before gets this share of the mean chord, so parameters rise.
constexpr double kLeastChord = 1e-6;

GivenRow CopyWithTangents(const QelMathSetOfPointsND& points) {
  GivenRow row(points.GetDimension(), points.GetNumberOfPoints());
  for (int i = 0; i < points.GetNumberOfPoints(); ++i) row.AddPoint(points.GetPoint(i));
  // Tangents are carried over only when the set really is of the type that has them; a plain set
  // keeps those a new row starts with.
  if (const auto* withTangents = dynamic_cast<const GivenRow*>(&points)) {
    row.SetFirstTangent(withTangents->GetFirstTangent());
    row.SetLastTangent(withTangents->GetLastTangent());
  }
  return row;
}

/// Empty for a tangent that is not set or null.
std::vector<double> ReadTangent(const double* tangent, int dimension) {
  // A null vector has no direction to impose, so (0, 0, 0) leaves the end as free as a null
  // pointer does. A NaN is not equal to zero and so reaches the check below.
  if (!tangent || std::all_of(tangent, tangent + dimension, [](double x) { return x == 0; })) {
    return {};
  }
  for (int c = 0; c < dimension; ++c) RequireFinite(tangent[c], "tangent");
  return {tangent, tangent + dimension};
}

PointRow ReadRow(const GivenRow& given, int pointCount, int dimension) {
  // The rows share one list of parameters, so their points must match one to one.
  QelMathRequire(given.GetNumberOfPoints() == pointCount, "size of a row", [&] {
    return QelDescribeValue("%d points are not %d, as in the first row", given.GetNumberOfPoints(),
                            pointCount);
  });
  // A row may have more coordinates than the fit, and the surplus is ignored; with fewer, the
  // reads below would run past the point.
  QelRequireAtLeast(given.GetDimension(), dimension, "dimension of a row",
                    QelInputErrorClass::kMath);
  PointRow row;
  for (int i = 0; i < pointCount; ++i) {
    for (int c = 0; c < dimension; ++c) {
      // Packed point after point: point i starts at i * dimension, which ChordParameters relies
      // on.
      row.coordinates.push_back(RequireFinite(given.GetPoint(i)[c], "point"));
    }
  }
  row.firstTangent = ReadTangent(given.GetFirstTangent(), dimension);
  row.lastTangent = ReadTangent(given.GetLastTangent(), dimension);
  return row;
}

/// The chord lengths, summed over the rows and scaled to [0, end].
std::vector<double> ChordParameters(const RowFitProblem& problem, int pointCount, double end) {
  const FitElement measure{problem.dimension};
  std::vector<double> parameters(pointCount);
  double total = 0;
  // In this loop parameters[i] holds the chord from point i - 1 to point i, not yet a parameter.
  // Two rows with chords 3 and 5 there give 8.
  for (int i = 1; i < pointCount; ++i) {
    for (const PointRow& row : problem.rows) {
      const double* point = row.coordinates.data() + i * problem.dimension;
      parameters[i] += measure.Distance(point - problem.dimension, point);
    }
    total += parameters[i];
  }
  // For four points with chords 1, 0 and 1 the least step is 1e-6 * 2 / 4 = 5e-7, and the sums
  // become 0, 1, 1.0000005 and 2.0000005. When all points coincide the steps are 1 each, which
  // spaces the parameters evenly.
  const double least = total > 0 ? kLeastChord * total / pointCount : 1;
  for (int i = 1; i < pointCount; ++i) {
    // Sums in place: the entry before is already a parameter, while this one is still a chord
    // until it is overwritten.
    parameters[i] = parameters[i - 1] + std::max(parameters[i], least);
  }
  // Positive for two points or more, thanks to the least step. Dividing first makes the last
  // parameter exactly end, as length / length is 1.
  const double length = parameters.back();
  for (double& t : parameters) t = t / length * end;
  return parameters;
}

class PointFitting final : public QelFitting {
 public:
  PointFitting(const QelGeoFactory* factory, const QelMathSetOfPointsND* points, double tolerance)
      : _ModelTolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
        _Tolerance(tolerance) {
    // Without points here, row 1 must come from SetPoints before Run.
    if (points) SetPoints(1, *points);
  }

  void SetDimension(int dimension) override {
    QelMathRequire(dimension == 2 || dimension == 3, "dimension",
                   [&] { return QelDescribeValue("%d is not 2 or 3", dimension); });
    _Dimension = dimension;
  }

  void SetSizes(int rowCount, int pointsPerRow) override {
    QelRequireAtLeast(rowCount, 1, "number of rows", QelInputErrorClass::kMath);
    _PointCount = QelMathCheckedSize(pointsPerRow);
    _RowCount = rowCount;
  }

  void SetPoints(int row, const QelMathSetOfPointsND& points) override {
    QelRequireAtLeast(row, 1, "row", QelInputErrorClass::kMath);
    // Keeps a copy, and replaces the whole row: a new row 1 also loses the tangents that
    // SetTangents gave the former one.
    _Rows.insert_or_assign(row, CopyWithTangents(points));
  }

  void SetTangents(const double* first, const double* last) override {
    QelMathRequire(_Rows.contains(1), "row", [] {
      return std::string("1, which the end tangents belong to, has no points yet");
    });
    _Rows.at(1).SetFirstTangent(first);
    _Rows.at(1).SetLastTangent(last);
  }

  void SetParameters(const double* parameters) override {
    _Parameters.reset();
    // The pointer carries no length, so as many values are read as there are points known at this
    // moment. If none are known yet the list stays empty, and the next Run rejects it. A null
    // pointer returns to chord lengths.
    if (parameters) _Parameters.emplace(parameters, parameters + PointCount());
  }

  void SetDegree(int degree) override { _Degree = RequireFitDegree(degree); }
  void SetMaxNbArcs(int count) override { _MaxArcs = RequireArcLimit(count); }
  void SetTwinOption() override { _IsTwin = true; }
  void FreezeKnots() override { _AreKnotsFrozen = true; }

  void SetImposedKnots(int count, const int* sampleRanks, const int* continuities) override {
    // Each call replaces the former knots, and a count of 0 just clears them without looking at
    // the arrays. If a rank is repeated, its last continuity holds. Ranks count from 1 and are
    // checked in Problem.
    _Continuities.clear();
    for (int i = 0; i < count; ++i) {
      _Continuities[RequireInput(sampleRanks, "ranks")[i]] =
          RequireInput(continuities, "continuities")[i];
    }
  }

  int Run() override {
    // Cleared before the fit, so that GetMultiForm returns null after a run that throws.
    _Splines.clear();
    RowFitResult result = FitRows(Problem());
    // Stored before the check below, so that GetMaxDeviation tells how close the fit came even
    // when the tolerance was missed.
    _Deviation = result.deviation;
    // Missing the tolerance is an error only when the fit was free to add arcs; with frozen knots
    // or a limit on the arcs the result is accepted as it is.
    QelMathRequire(result.meetsTolerance || _AreKnotsFrozen || _MaxArcs, "tolerance out of reach",
                   [&] {
                     return QelDescribeValue("%s is below %s, the deviation the fit reached",
                                             QelNumberText(_Tolerance).c_str(),
                                             QelNumberText(result.deviation).c_str());
                   });
    _Splines = std::move(result.splines);
    return 0;
  }

  QelFrFNurbsMultiForm* GetMultiForm() const override {
    if (_Splines.empty()) return nullptr;
    const QelSpline& first = _Splines.front();
    const std::size_t formCount = _Splines.size();
    std::vector<QelMathPoint> poles(formCount * first.knots.GetNumberOfControlPoints());
    for (std::size_t form = 0; form < formCount; ++form) {
      const std::vector<QelMathPoint> row = PolesOf(_Splines[form], 0, first.width);
      // The poles of the same index lie together, one for each form: with two forms, pole 3 of
      // form 1 goes to 3 * 2 + 1 = 7. The array is sized by the first spline, so the others must
      // have as many poles.
      for (std::size_t i = 0; i < row.size(); ++i) poles[i * formCount + form] = row[i];
    }
    return new QelFrFNurbsMultiForm(nullptr, poles.data(), 0, first.knots, first.width,
                                    static_cast<int>(formCount), nullptr, _ModelTolerance);
  }

  double GetMaxDeviation() const override { return _Deviation; }

 private:
  int PointCount() const {
    return _PointCount.value_or(_Rows.contains(1) ? _Rows.at(1).GetNumberOfPoints() : 0);
  }

  RowFitProblem Problem() const {
    const int pointCount = PointCount();
    // The second condition is needed as well, because SetSizes can announce points that no row has
    // brought.
    QelMathRequire(pointCount >= 2 && _Rows.contains(1), "number of points", [&] {
      return QelDescribeValue("%d is not at least 2, in a first row", pointCount);
    });

    RowFitProblem problem;
    // Unless set, the dimension follows row 1 within 2 and 3: a row of dimension 5 is fitted in
    // its first three coordinates, and one of dimension 1 asks for 2 and is then refused by
    // ReadRow.
    problem.dimension = _Dimension.value_or(std::clamp(_Rows.at(1).GetDimension(), 2, 3));
    // Without SetSizes the highest row given is the last, so rows 1 and 3 alone report row 2 as
    // missing. Rows beyond a set count are ignored.
    for (int row = 1; row <= _RowCount.value_or(_Rows.rbegin()->first); ++row) {
      QelMathRequire(_Rows.contains(row), "missing row", [&] {
        return QelDescribeValue("%d of %d has no points", row,
                                _RowCount.value_or(_Rows.rbegin()->first));
      });
      problem.rows.push_back(ReadRow(_Rows.at(row), pointCount, problem.dimension));
    }
    // Parameters that the caller gave are kept as they are; only those made from chords may be
    // corrected.
    problem.correctsParameters = !_Parameters;
    // Comes after the loop because ChordParameters measures the rows and the dimension already
    // stored in the problem.
    problem.parameters = _Parameters
                             ? RisingParameters(pointCount)
                             : ChordParameters(problem, pointCount, _ModelTolerance->GetScale());
    problem.tolerance = RequireFitTolerance(_Tolerance);
    problem.isTwin = _IsTwin;
    problem.degree = _Degree;
    // Frozen knots mean a single arc, whatever limit was set.
    problem.maxArcs = _AreKnotsFrozen ? 1 : _MaxArcs.value_or(std::numeric_limits<int>::max());
    for (const auto& [rank, continuity] : _Continuities) {
      QelMathCheckIndex(rank - 1, pointCount);
      // Converted only now, with the degree in force at Run, so SetDegree may follow
      // SetImposedKnots. At degree 5 a continuity of 2 takes a knot of multiplicity 3.
      problem.imposedKnots[rank - 1] = MultiplicityFor(_Degree, continuity);
    }
    return problem;
  }

  const std::vector<double>& RisingParameters(int pointCount) const {
    // The size was fixed when the parameters were set, so points changed since then show up here.
    QelMathRequire(static_cast<int>(_Parameters->size()) == pointCount, "number of parameters",
                   [&] {
                     return QelDescribeValue("%d is not %d, the number of points",
                                             int(_Parameters->size()), pointCount);
                   });
    for (int i = 1; i < pointCount; ++i) {
      const double step = (*_Parameters)[i] - (*_Parameters)[i - 1];
      // The test for a finite step also rejects NaN and infinite parameters; equal neighbours fail
      // as well.
      QelMathRequire(std::isfinite(step) && step > 0, "parameters", [&] {
        return QelDescribeValue("parameter %d (from 0), %s, is not above the one before, %s", i,
                                QelNumberText((*_Parameters)[i]).c_str(),
                                QelNumberText((*_Parameters)[i - 1]).c_str());
      });
    }
    return *_Parameters;
  }

  const QelTolerance* _ModelTolerance;
  double _Tolerance;
  std::map<int, GivenRow> _Rows;
  std::optional<int> _Dimension;
  std::optional<int> _RowCount;
  std::optional<int> _PointCount;
  std::optional<std::vector<double>> _Parameters;

  int _Degree = 5;
  std::optional<int> _MaxArcs;
  bool _IsTwin = false;
  bool _AreKnotsFrozen = false;
  std::map<int, int> _Continuities;  ///< of the imposed knots, by sample rank

  std::vector<QelSpline> _Splines;
  double _Deviation = 0;
};

}  // namespace

QelFitting* QelCreateFitting(const QelGeoFactory* factory, const QelSoftwareConfiguration*,
                             const QelMathSetOfPointsND* points, double tolerance,
                             QelSkillValue skill) {
  return CreateOperator<PointFitting>(skill, factory, points, tolerance);
}

}  // namespace galvorn
