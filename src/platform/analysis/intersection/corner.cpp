/*
 * Finds the circles of a given radius that touch two curves of a plane, each on a chosen side. The
 * centre of a circle rolling along a curve follows an offset path, so a corner is a meeting of two
 * such paths. CornerOperator::Run builds a CentrePath for each curve, picks the pairs of polygon
 * sides that come near each other, and has Converge refine each pair on the paths themselves.
 * Distinct then merges repeated finds, and the results are read one at a time. All of this happens
 * in parameter coordinates, which is why the supports must share a frame.
 */
#include "galvorn/platform/analysis/corner.h"

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/search/curve_tree.h"
#include "platform/analysis/search/operator_support.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn {
namespace {

using namespace analysis;

constexpr int kSidesPerPiece = 4;
constexpr int kMaxCornerNewtonSteps = 30;

/// The path of the centre of a circle that rolls on one side of a curve, in the plane z = 0.
class CentrePath {
 public:
  /// A side of the polygon of the path, which strays from it by the sag at most.
  struct Side {
    CurveSpan span;
    double low;
    double high;
    QelMathPoint start;
    QelMathPoint end;
    double sag;
  };

  /// A positive offset is to the left.
  CentrePath(const QelPCurve& curve, double offset)
      : _Curve(CurveEvaluator::InParameterPlane(curve)), _Offset(offset) {
    const CurveTree tree(_Curve, RangeOf(curve.GetLimits()), PieceShape::kFlat);
    for (const CurvePiece& piece : tree.Pieces()) {
      for (int i = 0; i < kSidesPerPiece; ++i) {
        // The span is copied into each side, because the tree lasts only until the constructor
        // returns. Neighbouring sides share their end parameter, so the polygon has no gaps.
        AddSide(piece.span, piece.At(1.0 * i / kSidesPerPiece),
                piece.At((i + 1.0) / kSidesPerPiece));
      }
    }
    JoinSides(0, static_cast<int>(_Sides.size()));
  }

  const BoxTree& Boxes() const { return _Boxes; }
  const Side& GetSide(int index) const { return _Sides[index]; }

  /// The centre C + offset n, and its derivative C' (1 - offset curvature).
  CurveJet Eval(const CurveSpan& span, double t) const {
    const CurveJet jet = _Curve.Eval(span, t, 2);
    const double speed = jet.d1.Norm();
    // The curvature is signed, positive where the curve turns left. On a counterclockwise circle
    // of radius 5 with offset 2 it is 0.2, and the derivative shrinks by the factor 0.6, which
    // fits a path of radius 3. At zero speed it is taken as 0 to avoid the division.
    const double curvature = speed > 0 ? jet.d1.Cross(jet.d2).GetZ() / (speed * speed * speed) : 0;
    return {jet.point + QelMathK.Cross(jet.Tangent()) * _Offset,
            jet.d1 * (1 - _Offset * curvature),
            {},
            {}};
  }

 private:
  void AddSide(const CurveSpan& span, double low, double high) {
    const QelMathPoint start = Eval(span, low).point;
    const QelMathPoint end = Eval(span, high).point;
    // The path is sampled at the middle parameter alone, and the distance is doubled to leave room
    // for a larger departure elsewhere. Both the leaf boxes and the rejection in Run use this sag,
    // so too small a value would lose corners.
    const double bulge = Eval(span, 0.5 * (low + high)).point.DistanceTo(Midpoint(start, end));
    _Sides.push_back({span, low, high, start, end, 2 * bulge});
  }

  // Splits the range in halves down to single sides and joins their boxes on the way back, so the
  // depth grows only with the logarithm of the count. Each leaf carries the index of its side,
  // which GetSide takes. The count must be at least 1.
  int JoinSides(int first, int count) {
    if (count > 1) {
      const int left = JoinSides(first, count / 2);
      return _Boxes.Join(left, JoinSides(first + count / 2, count - count / 2));
    }
    QelMathBox box;
    box.AddInside(_Sides[first].start);
    box.AddInside(_Sides[first].end);
    box.Inflate(_Sides[first].sag);
    return _Boxes.AddLeaf(box, first);
  }

  CurveEvaluator _Curve;
  double _Offset;
  std::vector<Side> _Sides;
  BoxTree _Boxes;
};

struct Corner {
  UV contacts;  ///< the parameters on the two curves
  QelMathPoint centre;
  double gap;  ///< between the two paths there
};

/// Newton's method on the meeting of the two paths, held to the spans of two sides.
Corner Converge(const CentrePath& first, const CurveSpan& firstSpan, const CentrePath& second,
                const CurveSpan& secondSpan, UV at) {
  const UVBox box = {{firstSpan.low, firstSpan.high}, {secondSpan.low, secondSpan.high}};
  Corner best{at, {}, kUnbounded};
  for (int step = 0; step < kMaxCornerNewtonSteps; ++step) {
    const CurveJet a = first.Eval(firstSpan, at.u);
    const CurveJet b = second.Eval(secondSpan, at.v);
    const QelMathVector gap = b.point - a.point;
    // The best pair is kept because a later step can widen the gap. Recording it before the test
    // for parallel tangents means that a start which already lies on a meeting is returned even
    // where no step can be computed.
    if (gap.Norm() < best.gap) best = {at, Midpoint(a.point, b.point), gap.Norm()};
    if (a.d1.IsParallel(b.d1) || best.gap <= kEpsilon * Magnitude(a.point)) break;
    const double determinant = a.d1.Cross(b.d1).GetZ();
    // Solves a.d1 du - b.d1 dv = gap by cross products. With tangents (1, 0) and (0, 1) and the
    // gap (3, -2) the determinant is 1, du is 3 and dv is 2, which brings both points of straight
    // paths to the same place. The clamp keeps the parameters within spans on which the curves may
    // be evaluated.
    at = box.Clamp(
        {at.u + gap.Cross(b.d1).GetZ() / determinant, at.v + gap.Cross(a.d1).GetZ() / determinant});
  }
  return best;
}

// The parameters of a plane map linearly to space, so agreement at the origin and at one point
// along each axis covers the whole frame: origin, directions and scale. Equal planes with
// different axes fail, since their parameter coordinates could not be compared.
bool HaveOneFrame(const QelPlane& first, const QelPlane& second) {
  const QelTolerance& tolerance = *first.GetTolerance();
  const auto agreeAt = [&](double u, double v) {
    return first.GetPlane().EvalPoint(u, v).DistanceTo(second.GetPlane().EvalPoint(u, v)) <=
           tolerance.GetFineLength();
  };
  return agreeAt(0, 0) && agreeAt(tolerance.GetScale(), 0) && agreeAt(0, tolerance.GetScale());
}

class CornerOperator final : public QelCornerPCrvPCrv {
 public:
  CornerOperator(const QelPCurve* first, const QelPCurve* second, double radius, int firstSide,
                 int secondSide)
      : _Curves{RequireInput(first, "curve"), RequireInput(second, "curve")},
        _Offsets{firstSide * radius, secondSide * radius} {
    QelRequirePositive(radius, "radius", QelInputErrorClass::kMath);
    QelMathRequire(std::abs(firstSide) == 1 && std::abs(secondSide) == 1, "side", [&] {
      return QelDescribeValue("%d and %d are not both 1 or -1", firstSide, secondSide);
    });
    const QelPlane* planes[] = {first->GetSupportPlane(), second->GetSupportPlane()};
    QelMathRequire(planes[0] && planes[1] && HaveOneFrame(*planes[0], *planes[1]), "support",
                   "the curves do not lie on planes of one frame, where they must");
  }

  int Run() override {
    const double resolution = _Curves[0]->GetTolerance()->GetResolution();
    const CentrePath first(*_Curves[0], _Offsets[0]);
    const CentrePath second(*_Curves[1], _Offsets[1]);

    std::vector<Corner> corners;
    first.Boxes().VisitNearPairs(second.Boxes(), resolution, [&](int i, int j) {
      const CentrePath::Side& a = first.GetSide(i);
      const CentrePath::Side& b = second.GetSide(j);
      const SegmentGap chords = GapBetweenSegments(a.start, a.end, b.start, b.end);
      // Each path may stray from its chord by its sag, so only a chord gap beyond both sags and
      // the resolution rules out a meeting.
      if (chords.distance > a.sag + b.sag + resolution) return;
      // The ratios along the chords are carried over to the parameters, which is only approximate
      // but enough to start Newton's method.
      const UV start = {AtRatio(a.low, a.high, chords.first),
                        AtRatio(b.low, b.high, chords.second)};
      const Corner corner = Converge(first, a.span, second, b.span, start);
      if (corner.gap <= resolution) corners.push_back(corner);
    });
    _Corners.Assign(Distinct(std::move(corners), resolution));
    return 0;
  }

  int GetNumberOfPoints() const override { return _Corners.Count(); }
  void BeginPoints() override { _Corners.Begin(); }
  bool NextPoint() override { return _Corners.Next(); }

  QelCrvParam GetCrvParam(int curve) const override {
    const int side = IndexOfPair(curve);
    const UV& contacts = _Corners.Current().contacts;
    return ParamWithin(*_Curves[side], RangeOf(_Curves[side]->GetLimits()),
                       side == 0 ? contacts.u : contacts.v);
  }

  QelSurParam GetCenter() const override {
    const QelMathPoint& centre = _Corners.Current().centre;
    // The paths lie in the parameter plane, so x and y of the centre are already surface
    // parameters. The support of the first curve serves for both because the constructor requires
    // one frame.
    return _Curves[0]->GetSupport()->CreateParam(centre.GetX(), centre.GetY());
  }

 private:
  /// The best of each group with one centre, by rising parameter on the first curve.
  static std::vector<Corner> Distinct(std::vector<Corner> corners, double resolution) {
    constexpr double kSameCentreResolutions = 10;
    // With the smallest gaps first, the corner kept from a group is its most accurate one. One
    // meeting can be found from several pairs of sides, for example near a vertex of a polygon.
    // Only the centres are compared: at a resolution of 0.001, those within 0.01 of a kept one are
    // dropped.
    std::stable_sort(corners.begin(), corners.end(),
                     [](const Corner& a, const Corner& b) { return a.gap < b.gap; });
    std::vector<Corner> distinct;
    for (const Corner& corner : corners) {
      const auto repeats = [&](const Corner& kept) {
        return kept.centre.DistanceTo(corner.centre) <= kSameCentreResolutions * resolution;
      };
      if (std::none_of(distinct.begin(), distinct.end(), repeats)) distinct.push_back(corner);
    }
    std::sort(distinct.begin(), distinct.end(),
              [](const Corner& a, const Corner& b) { return a.contacts.u < b.contacts.u; });
    return distinct;
  }

  std::array<const QelPCurve*, 2> _Curves;
  std::array<double, 2> _Offsets;
  SolutionWalk<Corner> _Corners;
};

}  // namespace

// A side of 1 puts the circle to the left of its curve, seen along rising parameters, and -1 to
// the right.
QelCornerPCrvPCrv* QelCreateCornerPCrvPCrv(const QelGeoFactory*, const QelPCurve* first,
                                           const QelPCurve* second, double radius, int firstSide,
                                           int secondSide, QelSkillValue skill) {
  return CreateOperator<CornerOperator>(skill, first, second, radius, firstSide, secondSide);
}

}  // namespace galvorn
