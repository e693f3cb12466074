// Multiforms: the constructors that need no geometry.

#include <algorithm>

#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/interpolation.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/spline/knot_list.h"

namespace galvorn {
namespace {

constexpr int kFirstBorder = 1;
constexpr int kLastBorder = 2;

/// The knots and poles of a chain of pieces of one degree, while it grows.
class Chain {
 public:
  // Pieces must come clamped and at one degree, as `ClampedAtDegree` makes them, so that their end
  // poles are the ends of the curves and can be shared. Poles lie in rows of one point a form;
  // `_Weights` follows the same layout and stays empty for a polynomial chain.
  Chain(const QelMathNurbsMultiForm& first, bool rational)
      : _FormCount(first.GetNumberOfForms()), _Rational(rational), _Knots(*first.GetKnotVector()) {
    AppendPoles(first, 1, std::vector<double>(_FormCount, 1.0));
  }

  void Append(const QelMathNurbsMultiForm& piece, double gapTolerance) {
    const std::size_t junction = _Points.size() - _FormCount;
    // Only the first form is measured, and a negative tolerance accepts any gap.
    const double gap = _Points[junction].DistanceTo(piece.GetOneControlPoint(1, 1));
    QelMathRequire(gapTolerance < 0.0 || gap <= gapTolerance, "gap between two pieces", [&] {
      return QelDescribeValue("%s is above the tolerance %s", QelNumberText(gap).c_str(),
                              QelNumberText(gapTolerance).c_str());
    });

    std::vector<double> weightScales(_FormCount, 1.0);
    for (int form = 1; form <= _FormCount; ++form) {
      QelMathPoint& pole = _Points[junction + form - 1];
      // Both sides give way by half: ends at 0 and 0.2 meet at 0.1. The piece's own first row is
      // then left out.
      pole = Midpoint(pole, piece.GetOneControlPoint(1, form));
      QelMathRequire(piece.GetOneWeight(1, form) != 0.0, "null weight",
                     "the first weight of a piece is 0, where each is above 0");
      // A constant factor on the weights of a form leaves its curve alone, so the piece is scaled
      // to meet the chain's last weight. A chain ending at 2 and a piece with weights 0.5, 1 give
      // the scale 4, and the piece's second pole gets 4.
      if (_Rational)
        weightScales[form - 1] = _Weights[junction + form - 1] / piece.GetOneWeight(1, form);
    }
    AppendPoles(piece, 2, weightScales);

    const QelKnotVector& knots = *piece.GetKnotVector();
    // The piece keeps its length and begins where the chain ends: after a chain on 0 to 1, a piece
    // on 5 to 7 is shifted by -4 and ends at 3.
    const double offset = _Knots.values.back() - knots.GetFirstKnot();
    // The junction is one knot for both, of a multiplicity equal to the degree, which goes with
    // one shared pole and promises continuity of position only. Two cubic arcs thus have 4 + 3 + 4
    // = 11 flat knots and 7 poles.
    _Knots.multiplicities.back() = knots.GetDegree();
    for (int rank = 2; rank <= knots.GetNumberOfKnots(); ++rank) {
      _Knots.Append(knots.GetKnotValue(rank) + offset, knots.GetKnotMultiplicity(rank));
    }
  }

  void WriteTo(QelMathNurbsMultiForm& result, const QelMathNurbsMultiForm& first) {
    // Adding offsets can round close knots together, so this comes before the vector is built.
    QelKeepKnotsApart(_Knots.values);
    result.Set(_Points.data(), _Rational, _Knots.Clamped(first.GetDegree(), *first.GetKnotVector()),
               first.GetDimension(), _FormCount, _Weights.data());
  }

 private:
  void AppendPoles(const QelMathNurbsMultiForm& piece, int firstPole,
                   const std::vector<double>& weightScales) {
    for (int pole = firstPole; pole <= piece.GetNumberOfCPsByForm(); ++pole) {
      for (int form = 1; form <= _FormCount; ++form) {
        _Points.push_back(piece.GetOneControlPoint(pole, form));
        if (_Rational) _Weights.push_back(piece.GetOneWeight(pole, form) * weightScales[form - 1]);
      }
    }
  }

  int _FormCount;
  bool _Rational;
  QelKnotList _Knots;
  std::vector<QelMathPoint> _Points;
  std::vector<double> _Weights;
};

// The degree must not be below the piece's own; `Join` passes the highest among the pieces.
QelMathNurbsMultiForm ClampedAtDegree(const QelMathNurbsMultiForm& piece, int degree) {
  QelMathNurbsMultiForm copy = piece;
  copy.RemovePeriodicity();
  copy.IncreaseDegree(degree - copy.GetDegree());
  return copy;
}

/// Replaces the values R0, R1 ... of each row by their continuation beyond R0: de Casteljau's
/// algorithm at the ratio -1.
template <class Value>
void ContinueRowsBackwards(std::vector<Value>& table, int columns) {
  // The table must consist of whole rows, or the iterator would step past its end.
  for (auto row = table.begin(); row != table.end(); row += columns) {
    for (int level = 1; level < columns; ++level) {
      // Going down in k reads row[k - 1] before this level changes it. The row 1, 2, 5 becomes 1,
      // 0, -1 and then 1, 0, 1; R0 stays.
      for (int k = columns - 1; k >= level; --k) row[k] = row[k - 1] * 2.0 + -row[k];
    }
  }
}

/// The same on (wP, w). Where that would make a weight vanish or change sign, the Cartesian poles
/// are continued instead, under the weights of the border.
void ContinueBeyondBorder(std::vector<QelMathPoint>& points, std::vector<double>& weights,
                          int forms) {
  // Worked out on a copy, since the test and the products need the old weights. Without weights
  // the test passes and the loops over them do nothing, so the points are continued as they are.
  std::vector<double> continued = weights;
  ContinueRowsBackwards(continued, forms);
  const auto sameSign = [](double a, double b) { return a * b > 0.0; };
  // Weights 1, 1.5 continue to 1, 0.5 and pass; 1, 2 would reach 0 and 1, 3 would reach -1, so
  // both take the Cartesian way.
  if (!std::equal(weights.begin(), weights.end(), continued.begin(), sameSign)) {
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = weights[i - i % forms];
    return ContinueRowsBackwards(points, forms);
  }
  // The ratio to the border's weight stands in for w: a factor common to a row passes through the
  // continuation, and the border's poles are multiplied by exactly 1. With weights 1, 1.5 and
  // poles 0, 3, the second goes to 4.5, then to -4.5, and over 0.5 to -9.
  for (std::size_t i = 0; i < weights.size(); ++i) points[i] *= weights[i] / weights[i - i % forms];
  ContinueRowsBackwards(points, forms);
  weights = continued;
  for (std::size_t i = 0; i < weights.size(); ++i) points[i] /= weights[i] / weights[i - i % forms];
}

}  // namespace

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathSetOfPoints& points, int rational,
                                             const QelKnotVector& knots, int dimension,
                                             int formCount, const double* weights,
                                             const QelTolerance* tolerance)
    : _Configuration(configuration) {
  Set(points, rational, knots, dimension, formCount, weights, tolerance);
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathPoint* points, int rational,
                                             const QelKnotVector& knots, int dimension,
                                             int formCount, const double* weights,
                                             const QelTolerance* tolerance)
    : _Configuration(configuration) {
  Set(points, rational, knots, dimension, formCount, weights, tolerance);
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathSetOfPoints* const* forms, int rational,
                                             const QelKnotVector& knots, int dimension,
                                             int formCount, const double* weights,
                                             const QelTolerance* tolerance)
    : _Configuration(configuration) {
  Set(forms, rational, knots, dimension, formCount, weights, tolerance);
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathSetOfPoints& points, int polesByForm,
                                             int formCount, const QelTolerance* tolerance)
    : _Configuration(configuration) {
  // The degree is one less than the number of poles, so 4 poles a form give cubics, without
  // weights and in 3 dimensions.
  Set(points, 0, QelKnotVector(tolerance, polesByForm - 1), 3, formCount, nullptr, tolerance);
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelKnotVector& knots,
                                             const QelMathSetOfPointsND& points,
                                             const QelMathSetOfPointsND& firstDerivatives,
                                             const QelMathSetOfPointsND* secondDerivatives,
                                             const QelTolerance* tolerance)
    : _Configuration(configuration), _Tolerance(tolerance) {
  const int count = knots.GetNumberOfKnots();
  const int coordinates = points.GetDimension();
  QelMathRequire(coordinates == 2 || coordinates % 3 == 0, "dimension",
                 [&] { return QelDescribeValue("%d is not 2 nor a multiple of 3", coordinates); });
  for (const QelMathSetOfPointsND* data : {&points, &firstDerivatives, secondDerivatives}) {
    QelMathRequire(
        !data || (data->GetDimension() == coordinates && data->GetNumberOfPoints() == count),
        "Hermite data", [&] {
          return QelDescribeValue(
              "%d points of %d, where %d of %d, as the points and knots, are "
              "needed",
              data->GetNumberOfPoints(), data->GetDimension(), count, coordinates);
        });
  }

  // Just the knot values are passed on, one for each point; the form keeps the vector that the
  // interpolation builds.
  const double* t = knots.GetKnots();
  const QelSpline spline = QelHermiteSpline(
      {t, t + count}, coordinates, points.GetCoords(), firstDerivatives.GetCoords(),
      secondDerivatives ? secondDerivatives->GetCoords() : nullptr, tolerance);
  _Knots = spline.knots;
  // 2 coordinates make a plane form, 3 one in space and 6 two, as (6 + 2) / 3 = 2. Of those 6,
  // coordinate 4 goes to the second form, at index 1.
  _Dimension = std::min(coordinates, 3);
  _FormCount = (coordinates + 2) / 3;
  _Points.resize(static_cast<std::size_t>(spline.PoleCount()) * _FormCount);
  for (int pole = 0; pole < spline.PoleCount(); ++pole) {
    for (int c = 0; c < coordinates; ++c)
      _Points[pole * _FormCount + c / 3][c % 3] = spline.Pole(pole)[c];
  }
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathNurbsBipar& bipar, int direction,
                                             const QelTolerance* tolerance)
    : QelMathNurbsMultiForm(bipar.CopyRows(direction)) {
  // Set in the body because a delegating constructor cannot also initialise members.
  SetSoftwareConfiguration(configuration);
  _Tolerance = tolerance;
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathNurbsMultiForm* const* pieces, int count,
                                             double gapTolerance, const QelTolerance* tolerance)
    : _Configuration(configuration), _Tolerance(tolerance) {
  // Checked before `Join`, which reads the first piece without asking whether there is one.
  QelRequireCountedArray(count, pieces, "number of pieces");
  QelRequireAtLeast(count, 1, "number of pieces", QelInputErrorClass::kMath);
  Join({pieces, pieces + count}, gapTolerance);
}

void QelMathNurbsMultiForm::Join(std::span<const QelMathNurbsMultiForm* const> pieces,
                                 double gapTolerance) {
  int degree = pieces.size() > 1 ? 1 : 0;  // a junction needs a pole to share
  bool rational = false;
  for (const QelMathNurbsMultiForm* piece : pieces) {
    QelMathRequire(piece && !piece->IsEmpty(), "empty multiform",
                   "a null or empty piece, where each has poles");
    QelMathRequire(
        piece->_FormCount == pieces[0]->_FormCount && piece->_Dimension == pieces[0]->_Dimension,
        "forms of a piece", [&] {
          return QelDescribeValue("%d forms of dimension %d, where the first piece has %d of %d",
                                  piece->_FormCount, piece->_Dimension, pieces[0]->_FormCount,
                                  pieces[0]->_Dimension);
        });
    degree = std::max(degree, piece->GetDegree());
    rational = rational || piece->IsRational();
  }

  // The chain is built from copies and `*this` written last, so this multiform may be one of the
  // pieces, and a refused gap leaves it as it was.
  const QelMathNurbsMultiForm first = ClampedAtDegree(*pieces[0], degree);
  Chain chain(first, rational);
  for (const QelMathNurbsMultiForm* piece : pieces.subspan(1)) {
    chain.Append(ClampedAtDegree(*piece, degree), gapTolerance);
  }
  chain.WriteTo(*this, first);
}

QelMathNurbsMultiForm::QelMathNurbsMultiForm(QelSoftwareConfiguration* configuration,
                                             const QelMathNurbsMultiForm& source, int border,
                                             int sign, int rowCount,
                                             const QelTolerance* tolerance) {
  QelMathRequire(border == kFirstBorder || border == kLastBorder, "border", [&] {
    return QelDescribeValue("%d is not %d, the first, or %d, the last", border, kFirstBorder,
                            kLastBorder);
  });
  QelRequireAtLeast(rowCount, 0, "number of rows", QelInputErrorClass::kMath);
  // The border and the rows behind it, as far as they exist: of 5 forms, a count of 9 takes all 5
  // and a count of 0 the border alone.
  const int forms = std::min(rowCount, source._FormCount - 1) + 1;
  *this = source.CopyForms(border == kFirstBorder ? 0 : source._FormCount - forms, forms);
  // The continuation needs the border first in each row. With 5 forms and 2 rows, the last border
  // copies forms 3, 4, 5 and turns them into 5, 4, 3.
  if (border == kLastBorder) InvertForms();
  if (sign < 0) ContinueBeyondBorder(_Points, _Weights, forms);
  // The assignment above replaced the whole object, so the configuration and tolerance asked for
  // are set after it.
  SetSoftwareConfiguration(configuration);
  _Tolerance = tolerance;
}

}  // namespace galvorn
