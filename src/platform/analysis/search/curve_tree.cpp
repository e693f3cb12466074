/*
 * Cuts a curve into Bezier pieces and builds a tree of boxes over them, all within the
 * constructor. Each smooth span first tries the exact route through the control points of a NURBS,
 * and falls back on quintics fitted to evaluated points when that route declines. Both routes end
 * in the same step, which may halve an arc further for flatness, then appends one piece and its
 * poles. Recursion takes the lower half before the upper one, so the pieces come out by rising
 * parameter, on which the lookup by parameter and the joining of neighbouring boxes rely.
 */
#include "platform/analysis/search/curve_tree.h"

#include <optional>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/multiform.h"
#include "platform/analysis/search/nurbs_arc.h"

namespace galvorn::analysis {
namespace {

constexpr int kMaxStandInDepth = 14;
constexpr int kMaxFlatteningDepth = 12;
constexpr int kStandInDegree = 5;

using ArcPoles = double[kPoleWidth * (kMaxArcDegree + 1)];

/// The control points of a NURBS curve or of the first form of a multiform.
struct ControlPolygon {
  const double* coordinates;
  const double* weights;  ///< null unless rational
  int stride;             ///< in points
};

// The poles of the forms of a multiform are interleaved, hence the stride: with 2 forms, pole 3 of
// the first form is point 6, and its coordinates start at 18. A curve in the parameter plane gives
// nothing here, as Curve() is null for it.
std::optional<ControlPolygon> ControlPolygonOf(const CurveEvaluator& curve) {
  if (const QelMathNurbsMultiForm* form = curve.MultiForm()) {
    return ControlPolygon{form->GetControlPoints()->Data(), form->GetWeights(),
                          form->GetNumberOfForms()};
  }
  if (!curve.Curve() || !curve.Curve()->IsATypeOf(QelNurbsCurveType)) return std::nullopt;
  const auto* nurbs = static_cast<const QelNurbsCurve*>(curve.Curve());
  return ControlPolygon{nurbs->GetControlPoints().GetCoords(), nurbs->GetWeights(), 1};
}

/// The quintic with the ends and the end derivatives of a stretch, through its points at 1/3 and
/// 2/3. It needs no second derivative, which some curves only know by differences.
class QuinticStandIn {
 public:
  QuinticStandIn(const CurveEvaluator& curve, const CurveSpan& span, double low, double high) {
    const CurveJet start = curve.Eval(span, low, 1);
    const CurveJet end = curve.Eval(span, high, 1);
    const auto offsetAt = [&](double ratio) {
      return curve.Eval(span, AtRatio(low, high, ratio), 0).point - start.point;
    };
    _Start = start.point;
    _End = end.point;
    QelMathVector* b = _Offsets;
    // A quintic leaves its start with derivative 5 (b1 - b0) / (high - low), and b0 is null here.
    // From 2 to 4 with a derivative of 10, b1 is 10 * 2 / 5 = 4.
    b[1] = start.d1 * ((high - low) / kStandInDegree);
    b[5] = end.point - start.point;
    b[4] = b[5] - end.d1 * ((high - low) / kStandInDegree);
    // 243 C(1/3) = 32 b0 + 80 b1 + 80 b2 + 40 b3 + 10 b4 + b5, and the converse at 2/3.
    const QelMathVector first = 243 * offsetAt(1.0 / 3) - (80 * b[1] + 10 * b[4] + b[5]);
    const QelMathVector second = 243 * offsetAt(2.0 / 3) - (10 * b[1] + 80 * b[4] + 32 * b[5]);
    // What is left is first = 80 b2 + 40 b3 and second = 40 b2 + 80 b3, so 2 first - second = 120
    // b2.
    b[2] = (2 * first - second) / 120;
    b[3] = (2 * second - first) / 120;

    // Near the three peaks of the error, and uneven so that no period of the curve hides it.
    for (const double ratio : {0.17, 0.49, 0.84}) {
      const double deviation = (offsetAt(ratio) - OffsetAt(ratio)).Norm();
      // This must come before the maximum below: std::max would keep the old error when compared
      // with a NaN.
      QelMathRequire(std::isfinite(deviation), "curve", [&] {
        return QelDescribeValue("its deviation at %g of a piece is %s, not finite", ratio,
                                QelNumberText(deviation).c_str());
      });
      _Error = std::max(_Error, 2 * deviation);
    }
  }

  double Error() const { return _Error; }
  const QelMathPoint& Start() const { return _Start; }

  double PolygonLength() const {
    double length = 0;
    for (int i = 0; i < kStandInDegree; ++i) length += (_Offsets[i + 1] - _Offsets[i]).Norm();
    return length;
  }

  void StorePoles(double* poles) const {
    for (int i = 0; i < kStandInDegree; ++i) {
      StorePole(_Start + _Offsets[i], 1, poles + kPoleWidth * i);
    }
    // The end is stored as evaluated, since adding its offset back to the start could round to
    // another point.
    StorePole(_End, 1, poles + kPoleWidth * kStandInDegree);
  }

 private:
  // Bernstein's sum in Horner's manner: each turn multiplies the earlier terms by one more (1 -
  // ratio). The term of b0 is left out because that offset is null.
  QelMathVector OffsetAt(double ratio) const {
    QelMathVector sum;
    double power = 1;
    for (int i = 1; i <= kStandInDegree; ++i) {
      power *= ratio;
      sum = sum * (1 - ratio) + _Offsets[i] * (Binomials(kStandInDegree)[i] * power);
    }
    return sum;
  }

  QelMathPoint _Start;
  QelMathPoint _End;
  QelMathVector _Offsets[kStandInDegree + 1];  ///< of the poles, from the start
  double _Error = 0;
};

}  // namespace

CurveTree::CurveTree(const CurveEvaluator& curve, const QelMathInterval& range, PieceShape shape)
    : _Curve(curve), _Range(range), _Shape(shape) {
  const std::vector<CurveSpan> spans = curve.Spans(range);
  _Pieces.reserve(spans.size());
  for (const CurveSpan& span : spans) {
    if (!AddNurbsSpan(span)) AddStandIn(span, span.low, span.high, 0);
  }
  _Boxes.Reserve(PieceCount());
  JoinPieces(0, PieceCount());
}

// The search skips the first piece, so a parameter below the range gives piece 0, and one above it
// the last. With pieces starting at 0, 1 and 2, t = 1 gives piece 1.
int CurveTree::Locate(double t) const {
  const auto after =
      std::upper_bound(_Pieces.begin() + 1, _Pieces.end(), t,
                       [](double value, const CurvePiece& piece) { return value < piece.low; });
  return static_cast<int>(after - _Pieces.begin()) - 1;
}

bool CurveTree::AddNurbsSpan(const CurveSpan& span) {
  const std::optional<ControlPolygon> polygon = ControlPolygonOf(_Curve);
  if (!polygon) return false;
  const NurbsArc arc(*_Curve.Knots(), span.low, span.high);
  if (arc.Degree() < 1 || arc.Degree() > kMaxArcDegree) return false;

  ArcPoles poles;
  for (int i = 0; i <= arc.Degree(); ++i) {
    const int index = arc.PoleIndex(i) * polygon->stride;
    const QelMathPoint point(polygon->coordinates + 3 * index);
    // Finite coordinates can fail too: the square of 1e200 overflows.
    QelMathRequire(std::isfinite(point.SquareDistanceTo(QelMathO)), "curve", [&] {
      return QelDescribeValue("pole %d of an arc, (%s, %s, %s), has no finite square distance",
                              i + 1, QelNumberText(point.GetX()).c_str(),
                              QelNumberText(point.GetY()).c_str(),
                              QelNumberText(point.GetZ()).c_str());
    });
    StorePole(point, polygon->weights ? polygon->weights[index] : 1, poles + kPoleWidth * i);
  }
  ArcPoles bezier;
  arc.ToBezier(poles, kPoleWidth, bezier);
  const bool rational = polygon->weights != nullptr;
  if (!SettleWeights(bezier, arc.Degree() + 1, rational)) return false;
  AddArc(span, span.low, span.high, {arc.Degree(), rational, bezier}, 0, 0);
  return true;
}

void CurveTree::AddStandIn(const CurveSpan& span, double low, double high, int depth) {
  const QuinticStandIn standIn(_Curve, span, low, high);
  const double allowed =
      AllowedStandInError(standIn.PolygonLength(), Magnitude(standIn.Start()), _Curve.Tolerance());
  if (standIn.Error() > allowed && depth < kMaxStandInDepth) {
    // Both halves get the same middle, so they meet without a gap, and the same span, so a joint
    // is evaluated from inside it.
    const double middle = 0.5 * (low + high);
    AddStandIn(span, low, middle, depth + 1);
    AddStandIn(span, middle, high, depth + 1);
    return;
  }
  ArcPoles poles;
  standIn.StorePoles(poles);
  AddArc(span, low, high, {kStandInDegree, false, poles}, standIn.Error(), 0);
}

void CurveTree::AddArc(const CurveSpan& span, double low, double high, const BezierArc& arc,
                       double error, int depth) {
  const bool flat = _Shape == PieceShape::kFlat;
  // A polygon within the error of its chord turns by that error only.
  const double sag = flat ? arc.Sag() : 0;
  if (flat && depth < kMaxFlatteningDepth && sag > error && arc.Turn() > kFlatTurn) {
    ArcPoles lowHalf;
    ArcPoles highHalf;
    QelSplitBezier(arc.degree, arc.poles, kPoleWidth, 0.5, lowHalf, highHalf);
    const double middle = 0.5 * (low + high);
    AddArc(span, low, middle, {arc.degree, arc.rational, lowHalf}, error, depth + 1);
    AddArc(span, middle, high, {arc.degree, arc.rational, highHalf}, error, depth + 1);
    return;
  }

  QelMathBox box = arc.Box();
  // The rounding allowance is sized on the box before it grows, and goes into the box, the sag and
  // the stored error alike.
  error += TieLength(std::max(Magnitude(box.GetLow()), Magnitude(box.GetHigh())));
  box.Inflate(error);
  _Pieces.push_back({span, low, high, arc.Point(0), arc.Point(arc.degree), box, sag + error, error,
                     arc.degree, arc.rational, static_cast<int>(_Coordinates.size())});
  // The piece above took the size before this insertion as its first coordinate. It is an index
  // because growth can move the array.
  _Coordinates.insert(_Coordinates.end(), arc.poles, arc.Pole(arc.degree + 1));
}

// Needs a count of at least 1, as 0 would recurse without end. Five pieces split into 2 and 3,
// which keeps the tree balanced.
int CurveTree::JoinPieces(int first, int count) {
  if (count == 1) return _Boxes.AddLeaf(_Pieces[first].box, first);
  const int left = JoinPieces(first, count / 2);
  return _Boxes.Join(left, JoinPieces(first + count / 2, count - count / 2));
}

}  // namespace galvorn::analysis
