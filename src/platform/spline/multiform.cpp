// Multiforms: storage and access.

#include "galvorn/platform/spline/multiform.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/homogenize.h"

namespace galvorn {
namespace {

/// Lengthens each row of a row-major table, in place, by a row of `extra` or else by `filler`.
template <class Value>
void AppendColumns(std::vector<Value>& table, int rows, int columns, const Value* extra,
                   int extraColumns, const Value& filler) {
  const int width = columns + extraColumns;
  table.resize(static_cast<std::size_t>(rows) * width, filler);
  // Goes from the last row down, since the widened place of a row overlaps the old places of later
  // rows, which must have moved by then. Rows a b and c d with one extra column become a b x and c
  // d y. extra must not point into table, as the resize may move it.
  for (int row = rows - 1; row >= 0; --row) {
    Value* source = table.data() + row * columns;
    Value* target = table.data() + row * width;
    // The new place can overlap the end of the old one, so the row is copied from its back; row 0
    // is already in place.
    if (row > 0) std::copy_backward(source, source + columns, target + columns);
    for (int i = 0; i < extraColumns; ++i) {
      target[columns + i] = extra ? extra[row * extraColumns + i] : filler;
    }
  }
}

// Row a b c with first 1 and count 2 gives b c. An empty table gives an empty copy, so a multiform
// without weights stays without them.
template <class Value>
std::vector<Value> CopyColumns(const std::vector<Value>& table, int columns, int first, int count) {
  std::vector<Value> copy;
  copy.reserve(table.size() / columns * count);
  for (auto row = table.begin(); row != table.end(); row += columns) {
    copy.insert(copy.end(), row + first, row + first + count);
  }
  return copy;
}

template <class Value>
void ReverseColumns(std::vector<Value>& table, int columns) {
  for (auto row = table.begin(); row != table.end(); row += columns)
    std::reverse(row, row + columns);
}

}  // namespace

QelMathNurbsMultiForm::QelMathNurbsMultiForm() = default;
QelMathNurbsMultiForm::QelMathNurbsMultiForm(const QelMathNurbsMultiForm& other) = default;
QelMathNurbsMultiForm& QelMathNurbsMultiForm::operator=(const QelMathNurbsMultiForm& other) =
    default;
QelMathNurbsMultiForm::~QelMathNurbsMultiForm() = default;

// Reads the poles pole by pole: the points of all forms for pole 1, then those for pole 2. points
// must hold the control point count times formCount entries, and weights, where given, as many in
// the same order. A rational call without weights fills in ones; one that is not rational leaves
// the weight table empty.
void QelMathNurbsMultiForm::Set(const QelMathPoint* points, int rational,
                                const QelKnotVector& knots, int dimension, int formCount,
                                const double* weights, const QelTolerance* tolerance) {
  QelMathRequire(points && formCount >= 1, "poles", [&] {
    return points ? QelDescribeValue("%d forms is below 1", formCount)
                  : std::string("no poles are given");
  });
  QelRequireBetween(dimension, 2, 4, "dimension", QelInputErrorClass::kMath);
  const std::size_t count = static_cast<std::size_t>(knots.GetNumberOfControlPoints()) * formCount;

  // Both are copied before anything changes, as they may be our own.
  std::vector<QelMathPoint> newPoints(points, points + count);
  std::vector<double> newWeights(rational ? count : 0, 1.0);
  if (rational && weights) std::copy_n(weights, count, newWeights.begin());
  if (dimension == 2) {
    for (QelMathPoint& point : newPoints) point.SetZ(0.0);
  }

  if (_Points.size() == count) {
    _Points = newPoints;  // the array keeps its address
  } else {
    _Points.swap(newPoints);
  }
  _Weights = newWeights;
  _Knots = knots;
  // Dimension 4 is accepted but stored as 3.
  _Dimension = std::min(dimension, 3);
  _FormCount = formCount;
  _Limits.reset();
  // A null tolerance keeps the one in use; SetTolerance with null goes back to the default.
  if (tolerance) _Tolerance = tolerance;
}

void QelMathNurbsMultiForm::Set(const QelMathSetOfPoints& points, int rational,
                                const QelKnotVector& knots, int dimension, int formCount,
                                const double* weights, const QelTolerance* tolerance) {
  // The overload called below gets a bare pointer and cannot tell its length, so the count is
  // checked here.
  QelMathRequire(points.GetNumberOfElements() == knots.GetNumberOfControlPoints() * formCount,
                 "number of poles", [&] {
                   return QelDescribeValue("%d is not the %d of the knots' %d a form by %d forms",
                                           points.GetNumberOfElements(),
                                           knots.GetNumberOfControlPoints() * formCount,
                                           knots.GetNumberOfControlPoints(), formCount);
                 });
  Set(points.GetElements().data(), rational, knots, dimension, formCount, weights, tolerance);
}

// Takes one set of points per form and lays them out pole by pole. The weights come form by form
// here, unlike in the other overloads: with 2 forms of 3 poles, the first weight of form 2 is read
// at place 3 and stored at place 1.
void QelMathNurbsMultiForm::Set(const QelMathSetOfPoints* const* forms, int rational,
                                const QelKnotVector& knots, int dimension, int formCount,
                                const double* weights, const QelTolerance* tolerance) {
  QelMathRequire(forms && formCount >= 1, "poles", [&] {
    return forms ? QelDescribeValue("%d forms is below 1", formCount)
                 : std::string("no forms are given");
  });
  const int count = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> points(static_cast<std::size_t>(count) * formCount);
  std::vector<double> weightsByPole(points.size(), 1.0);
  for (int form = 0; form < formCount; ++form) {
    QelMathRequire(
        forms[form] && forms[form]->GetNumberOfElements() == count, "number of poles", [&] {
          return forms[form] ? QelDescribeValue("%d in form %d is not the %d of the knots",
                                                forms[form]->GetNumberOfElements(), form + 1, count)
                             : QelDescribeValue("form %d is not given", form + 1);
        });
    for (int pole = 0; pole < count; ++pole) {
      points[pole * formCount + form] = forms[form]->GetPoint(pole);
      if (rational && weights)
        weightsByPole[pole * formCount + form] = weights[form * count + pole];
    }
  }
  Set(points.data(), rational, knots, dimension, formCount, weightsByPole.data(), tolerance);
}

const QelTolerance* QelMathNurbsMultiForm::GetTolerance() const {
  return _Tolerance ? _Tolerance : &QelGetDefaultTolerance();
}

void QelMathNurbsMultiForm::SetTolerance(const QelTolerance* tolerance) { _Tolerance = tolerance; }

QelSoftwareConfiguration* QelMathNurbsMultiForm::GetSoftwareConfiguration() const {
  return _Configuration.GetSoftwareConfiguration();
}

void QelMathNurbsMultiForm::SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) {
  _Configuration.SetSoftwareConfiguration(configuration);
}

void QelMathNurbsMultiForm::RequireForms() const {
  QelMathRequire(!IsEmpty(), "empty multiform", "empty, where poles are needed");
  // A caller may have changed the structure of the live knot vector.
  QelMathRequire(
      _Knots.GetNumberOfControlPoints() * _FormCount == GetNumberOfCPs(), "number of poles", [&] {
        return QelDescribeValue("%d is not %d, %d forms of the %d of the knot vector",
                                GetNumberOfCPs(), _Knots.GetNumberOfControlPoints() * _FormCount,
                                _FormCount, _Knots.GetNumberOfControlPoints());
      });
}

// Turns ranks from 1 into a place in the tables, where the forms of one pole are neighbours: with
// 3 forms, pole 2 of form 1 is at place 3.
int QelMathNurbsMultiForm::IndexOf(int pole, int form) const {
  QelMathCheckIndex(form - 1, _FormCount);
  QelMathCheckIndex(pole - 1, GetNumberOfCPsByForm());
  return (pole - 1) * _FormCount + form - 1;
}

// Leaves out knots, poles and weights but copies the form count, so a caller has to fill in
// matching tables or set another count, as CopyForms does.
QelMathNurbsMultiForm QelMathNurbsMultiForm::CopySettings() const {
  QelMathNurbsMultiForm copy;
  copy._Configuration = _Configuration;
  copy._Tolerance = _Tolerance;
  copy._Dimension = _Dimension;
  copy._FormCount = _FormCount;
  copy._Limits = _Limits;
  return copy;
}

void QelMathNurbsMultiForm::SetWeights(const double* weights) {
  QelMathRequire(weights && !IsEmpty(), "weights",
                 weights ? "given to an empty multiform, where poles are needed"
                         : "null, where a weight a pole is needed");
  // A vector must not be assigned from its own elements, so our own table passed back is left as
  // it is. Otherwise one weight per stored pole is read, in the order of the poles.
  if (weights != _Weights.data()) _Weights.assign(weights, weights + _Points.size());
}

// Poles are stored without their weight multiplied in, so dropping the weights leaves the points
// as they are.
void QelMathNurbsMultiForm::RemoveWeights(int /*unused*/) { _Weights.clear(); }

const QelMathPoint& QelMathNurbsMultiForm::GetOneControlPoint(int pole, int form) const {
  return _Points[IndexOf(pole, form)];
}

void QelMathNurbsMultiForm::SetOneControlPoint(int pole, int form, const QelMathPoint& point) {
  _Points[IndexOf(pole, form)] = {point.GetX(), point.GetY(), _Dimension == 2 ? 0.0 : point.GetZ()};
}

double QelMathNurbsMultiForm::GetOneWeight(int pole, int form) const {
  const int index = IndexOf(pole, form);
  return IsRational() ? _Weights[index] : 1.0;
}

void QelMathNurbsMultiForm::SetOneWeight(int pole, int form, double weight) {
  // Setting the weight already in force, such as 1 where there are no weights, does not make the
  // multiform rational. The lookup also checks the ranks before the table grows.
  if (weight == GetOneWeight(pole, form)) return;
  _Weights.resize(_Points.size(), 1.0);
  _Weights[IndexOf(pole, form)] = weight;
}

void QelMathNurbsMultiForm::SetKnotValue(int rank, double value, const QelTolerance* tolerance) {
  RequireForms();
  _Knots.SetKnotValue(rank, value, tolerance);
}

void QelMathNurbsMultiForm::SetKnotVector(const QelKnotVector& knots) {
  // With the same degree and pole count the stored points still fit, so just the limits need care
  // after the change.
  QelRequireEqual(knots.GetDegree(), GetDegree(), "knot vector", "the degree of the forms");
  QelRequireEqual(knots.GetNumberOfControlPoints(), GetNumberOfCPsByForm(), "knot vector",
                  "the number of poles of a form");
  _Knots = knots;
  ClipLimits();
}

void QelMathNurbsMultiForm::SetLimits(double start, double end) {
  QelMathRequire(std::isfinite(start) && std::isfinite(end), "limits", [&] {
    return QelDescribeValue("%s to %s is not a finite range", QelNumberText(start).c_str(),
                            QelNumberText(end).c_str());
  });
  // Either order is accepted: 5 and 2 are stored as 2 to 5. Nothing here holds them against the
  // knot range.
  _Limits = Range{std::min(start, end), std::max(start, end)};
}

void QelMathNurbsMultiForm::GetLimits(double& start, double& end) const {
  start = _Limits ? _Limits->start : _Knots.GetFirstKnot();
  end = _Limits ? _Limits->end : _Knots.GetLastKnot();
}

void QelMathNurbsMultiForm::ClipLimits() {
  if (!_Limits || _Knots.IsPeriodic()) return;
  _Limits->start = std::max(_Limits->start, _Knots.GetFirstKnot());
  _Limits->end = std::min(_Limits->end, _Knots.GetLastKnot());
  // Limits that miss the knots are dropped, and GetLimits then gives the full range. On [0, 1],
  // 0.5 to 2 becomes 0.5 to 1, while 2 to 3 would turn into 2 to 1 and is removed.
  if (_Limits->start >= _Limits->end) _Limits.reset();
}

void QelMathNurbsMultiForm::MapLimits(Range from, Range to) {
  if (!_Limits || (from.start == to.start && from.end == to.end)) return;
  const auto map = [&](double t) {
    // From [0, 2] to [10, 20], 0.5 becomes 12.5; a limit outside the first range lands outside the
    // second. The ends of from must differ, as their distance divides.
    return std::lerp(to.start, to.end, (t - from.start) / (from.end - from.start));
  };
  SetLimits(map(_Limits->start), map(_Limits->end));
}

// Weights play no part, and for periodic knots the segment from the last pole back to the first is
// not counted. A single pole gives 0.
double QelMathNurbsMultiForm::GetPolygonLength(int form) const {
  double length = 0.0;
  for (int pole = 2; pole <= GetNumberOfCPsByForm(); ++pole) {
    length += GetOneControlPoint(pole, form).DistanceTo(GetOneControlPoint(pole - 1, form));
  }
  return length;
}

void QelMathNurbsMultiForm::ApplyTransformation(const QelMathTransformation& transformation) {
  double height = 0.0;
  for (QelMathPoint& point : _Points) {
    point = transformation * point;
    height = std::max(height, std::abs(point.GetZ()));
  }
  if (_Dimension != 2) return;
  // Decided once the largest height over all poles is known. A flat multiform lifted beyond the
  // noise length becomes one of dimension 3; a smaller height is set back to 0.
  if (height > GetTolerance()->GetNoiseLength()) {
    _Dimension = 3;
    return;
  }
  for (QelMathPoint& point : _Points) point.SetZ(0.0);
}

QelMathNurbsMultiForm QelMathNurbsMultiForm::CopyForms(int firstFormIndex, int count) const {
  // The index counts from 0, unlike the form ranks of IndexOf. Comparing count with what is left
  // avoids a sum that could overflow.
  QelMathRequire(firstFormIndex >= 0 && count >= 1 && count <= _FormCount - firstFormIndex, "forms",
                 [&] {
                   return QelDescribeValue("%d from index %d are not among the %d forms", count,
                                           firstFormIndex, _FormCount);
                 });
  QelMathNurbsMultiForm copy = CopySettings();
  copy._Knots = _Knots;
  copy._FormCount = count;
  copy._Points = CopyColumns(_Points, _FormCount, firstFormIndex, count);
  copy._Weights = CopyColumns(_Weights, _FormCount, firstFormIndex, count);
  return copy;
}

// Reverses the order of the forms at each pole; the poles along a form keep theirs.
void QelMathNurbsMultiForm::InvertForms() {
  ReverseColumns(_Points, _FormCount);
  ReverseColumns(_Weights, _FormCount);
}

void QelMathNurbsMultiForm::AddForms(const QelMathNurbsMultiForm& other) {
  if (other.IsEmpty()) return;
  if (IsEmpty()) {
    *this = other;
    return;
  }
  // Appending needs equal knots and a source apart from our own tables, which grow on the way. The
  // work therefore goes on with a copy, brought to common knots with this multiform, and the
  // second call takes the direct path below.
  if (&other == this || other._Knots != _Knots) {
    QelMathNurbsMultiForm addition = other;
    QelMathNurbsMultiForm* const both[] = {this, &addition};
    QelHomogenizeMultiForms(both, *this);
    return AddForms(addition);
  }

  RequireForms();
  const int poles = GetNumberOfCPsByForm();
  // Once either side is rational all poles need a weight, so ours start as ones if there were
  // none.
  if (IsRational() || other.IsRational()) {
    _Weights.resize(_Points.size(), 1.0);
    AppendColumns(_Weights, poles, _FormCount, other.GetWeights(), other._FormCount, 1.0);
  }
  AppendColumns(_Points, poles, _FormCount, other.GetControlPoints(), other._FormCount, QelMathO);
  // Raised after both tables are widened, as the calls above need the former row width.
  _FormCount += other._FormCount;
  _Dimension = std::max(_Dimension, other._Dimension);
}

// All forms become one spline with wide poles, 3 numbers a form or 4 with weights. In the second
// case the coordinates are multiplied by the weight, which follows them: point (2, 4, 0) with
// weight 0.5 gives 1, 2, 0, 0.5.
QelSpline QelMathNurbsMultiForm::GetHomogeneousSpline() const {
  RequireForms();
  if (!IsRational()) {
    return {_Knots, 3 * _FormCount, {GetCoordinates(), GetCoordinates() + 3 * _Points.size()}};
  }
  QelSpline spline{_Knots, 4 * _FormCount, std::vector<double>(4 * _Points.size())};
  for (std::size_t i = 0; i < _Points.size(); ++i) {
    (_Points[i] * _Weights[i]).GetCoord(&spline.poles[4 * i]);
    spline.poles[4 * i + 3] = _Weights[i];
  }
  return spline;
}

// Reverse of GetHomogeneousSpline. The form count stays, and the width tells whether there are
// weights: for 2 forms, 6 means none and 8 means rational. Degree and pole count may change with
// the new knots.
void QelMathNurbsMultiForm::SetHomogeneousSpline(const QelSpline& spline) {
  const bool rational = spline.width == 4 * _FormCount;
  QelMathRequire(!IsEmpty() && (rational || spline.width == 3 * _FormCount), "width of the spline",
                 [&] {
                   return QelDescribeValue("%d, where %d forms take %d or %d", spline.width,
                                           _FormCount, 3 * _FormCount, 4 * _FormCount);
                 });
  const int count = spline.knots.GetNumberOfControlPoints() * _FormCount;
  const int step = spline.width / _FormCount;
  QelMathRequire(std::ssize(spline.poles) == count * step, "number of poles", [&] {
    return QelDescribeValue("%zu numbers, where %d poles of %d take %d", spline.poles.size(), count,
                            step, count * step);
  });
  // The weights divide the coordinates below, so a zero is refused here, before any member
  // changes.
  for (int i = 0; rational && i < count; ++i)
    QelMathRequire(spline.poles[4 * i + 3] != 0.0, "null weight",
                   "a weight is 0, where each is above 0");

  _Points.resize(count);
  _Weights.resize(rational ? count : 0);
  for (int i = 0; i < count; ++i) {
    _Points[i].SetCoord(&spline.poles[i * step]);
    if (!rational) continue;
    _Weights[i] = spline.poles[4 * i + 3];
    _Points[i] /= _Weights[i];
  }
  _Knots = spline.knots;
  // The new knots may cover less than the limits set earlier.
  ClipLimits();
}

void QelMathNurbsMultiFormDump(const QelMathNurbsMultiForm& multiform, QelVyrOutput& output) {
  if (!output.IsActive()) return;
  output << "Multiform of " << multiform.GetNumberOfForms() << " form(s)";
  const QelKnotVector* knots = multiform.GetKnotVector();
  if (!knots) {
    output << '\n';
    return;
  }
  output << ", dimension " << multiform.GetDimension() << ", degree " << knots->GetDegree()
         << (knots->IsPeriodic() ? ", periodic" : "") << "\n  knots:";
  for (int rank = 1; rank <= knots->GetNumberOfKnots(); ++rank) {
    output << ' ' << knots->GetKnotValue(rank) << " (x" << knots->GetKnotMultiplicity(rank) << ')';
  }
  output << '\n';
  for (int form = 1; form <= multiform.GetNumberOfForms(); ++form) {
    output << "  form " << form << ":\n";
    for (int pole = 1; pole <= multiform.GetNumberOfCPsByForm(); ++pole) {
      output << "    " << multiform.GetOneControlPoint(pole, form);
      if (multiform.IsRational()) output << " weight " << multiform.GetOneWeight(pole, form);
      output << '\n';
    }
  }
}

}  // namespace galvorn
