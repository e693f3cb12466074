#include "platform/analysis/intersection/curve_surface_seeds.h"

#include <array>

#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/spline/kernels.h"
#include "platform/analysis/intersection/cell_contacts.h"

namespace galvorn::analysis {
namespace {

constexpr int kMaxPatchDepth = 12;
constexpr int kMaxArcDepth = 48;
/// An arc is halved until its chord is within so many diagonals of the patch.
constexpr double kMaxArcToPatch = 2;
/// The legs of a rational net only nearly bound its tangents, so their spread is given a margin.
constexpr double kSpreadMargin = 1.25;

/// A part of a piece of the curve, and a part of a piece of the surface.
struct ArcPart {
  BezierArc form;
  QelMathInterval range;
  int depth = 0;
};
struct PatchPart {
  BezierPatch form;
  UVBox cell;
  int depth = 0;
};

/// The poles of an arc and a patch in the skew frame of their mean directions: u, v and the chord.
/// Each coordinate is the product with the cross product of the two other directions.
class SkewView {
 public:
  SkewView(const BezierArc& arc, const BezierPatch& patch) : _Arc(arc), _Patch(patch) {
    const QelMathPoint corners[] = {patch.Point(0, 0), patch.Point(patch.degreeU, 0),
                                    patch.Point(0, patch.degreeV),
                                    patch.Point(patch.degreeU, patch.degreeV)};
    _Centre = Midpoint(Midpoint(corners[0], corners[3]), Midpoint(corners[1], corners[2]));
    const QelMathVector alongU =
        Midpoint(corners[1], corners[3]) - Midpoint(corners[0], corners[2]);
    const QelMathVector alongV =
        Midpoint(corners[2], corners[3]) - Midpoint(corners[0], corners[1]);
    _Chord = arc.Point(arc.degree) - arc.Point(0);
    _Axes = {alongV.Cross(_Chord), _Chord.Cross(alongU), alongU.Cross(alongV)};
    _Volume = alongU.Dot(_Axes[0]);
    if (_Volume < 0) {
      for (QelMathVector& axis : _Axes) axis = -axis;
      _Volume = -_Volume;
    }
  }

  /// Whether one of the three axes shows the two to be farther apart than the margin.
  bool AreApart(double margin) {
    for (int k = 0; k < 3; ++k) {
      if (AreApartAlong(_Axes[k], margin, _ArcCoordinates[k], _PatchCoordinates[k])) return true;
    }
    return false;
  }

  /// The same within the plane of the patch, for an arc that lies nearly in it.
  bool AreApartSideways(double margin) const {
    double onArc[kMaxArcDegree + 1];
    double onPatch[kMaxPatchPoles];
    return AreApartAlong(_Chord.Cross(_Axes[2]), margin, onArc, onPatch) ||
           AreApartAlong(_Chord, margin, onArc, onPatch);
  }

  /// Whether no tangent of the arc lies in a tangent plane of the patch, after `AreApart`. That
  /// holds when the legs keep so close to their own axes that their matrix is diagonally dominant.
  bool CrossOnceAtMost() const {
    if (!(_Volume > 0)) return false;
    double spread[3][3] = {};
    const int rowLength = _Patch.degreeV + 1;
    for (int i = 0; i <= _Patch.degreeU; ++i) {
      for (int j = 0; j <= _Patch.degreeV; ++j) {
        const int pole = i * rowLength + j;
        if (i > 0 && !AddLeg(_PatchCoordinates, pole - rowLength, pole, 0, spread[0])) return false;
        if (j > 0 && !AddLeg(_PatchCoordinates, pole - 1, pole, 1, spread[1])) return false;
      }
    }
    for (int i = 1; i <= _Arc.degree; ++i) {
      if (!AddLeg(_ArcCoordinates, i - 1, i, 2, spread[2])) return false;
    }
    const auto& m = spread;
    return m[0][1] * m[1][0] + m[0][2] * m[2][0] + m[1][2] * m[2][1] + m[0][1] * m[1][2] * m[2][0] +
               m[0][2] * m[2][1] * m[1][0] <
           1;
  }

  /// Where the chord meets the mean plane: the ratios along u, v and the arc.
  std::array<double, 3> ChordCrossing() const {
    const auto ratio = [](double value) { return std::clamp(value, 0.0, 1.0); };
    return {ratio(0.5 + _ArcCoordinates[0][0] / _Volume),
            ratio(0.5 + _ArcCoordinates[1][0] / _Volume), ratio(-_ArcCoordinates[2][0] / _Volume)};
  }

 private:
  QelMathInterval Project(const double* poles, int count, const QelMathVector& axis,
                          double* coordinates) const {
    double low = kUnbounded;
    double high = -kUnbounded;
    for (int i = 0; i < count; ++i) {
      coordinates[i] = (PointOfPole(poles + kPoleWidth * i) - _Centre).Dot(axis);
      low = std::min(low, coordinates[i]);
      high = std::max(high, coordinates[i]);
    }
    return {low, high};
  }

  bool AreApartAlong(const QelMathVector& axis, double margin, double* onArc,
                     double* onPatch) const {
    const QelMathInterval arc = Project(_Arc.poles, _Arc.degree + 1, axis, onArc);
    const QelMathInterval patch = Project(_Patch.poles, _Patch.PoleCount(), axis, onPatch);
    const double gap = std::max(arc.GetStart() - patch.GetEnd(), patch.GetStart() - arc.GetEnd());
    return gap > margin * axis.Norm();
  }

  /// Widens the spread of a direction by one leg. False when the leg does not advance along it.
  template <class Coordinates>
  static bool AddLeg(const Coordinates& coordinates, int from, int to, int own, double* spread) {
    const double advance = coordinates[own][to] - coordinates[own][from];
    if (!(advance > 0)) return false;
    for (int k : {(own + 1) % 3, (own + 2) % 3}) {
      const double drift = kSpreadMargin * std::abs(coordinates[k][to] - coordinates[k][from]);
      if (drift > spread[k] * advance) spread[k] = drift / advance;
    }
    return true;
  }

  const BezierArc& _Arc;
  const BezierPatch& _Patch;
  QelMathPoint _Centre;
  QelMathVector _Chord;
  std::array<QelMathVector, 3> _Axes;
  double _Volume;
  double _ArcCoordinates[3][kMaxArcDegree + 1];
  double _PatchCoordinates[3][kMaxPatchPoles];
};

/// Halves one piece of the curve and one of the surface until their parts are apart, cross once, or
/// are flat and of a size.
struct PiecePairSearch {
  void Search(const ArcPart& arc, const PatchPart& patch) const {
    SkewView view(arc.form, patch.form);
    if (view.AreApart(margin)) return;
    const CellContacts pair{curve,      piece,     arc.range, surface,
                            patch.cell, tolerance, contacts,  descent};
    if (view.CrossOnceAtMost()) {
      const std::array<double, 3> ratios = view.ChordCrossing();
      const double t = AtRatio(arc.range.GetStart(), arc.range.GetEnd(), ratios[2]);
      if (pair.Cross(t, patch.cell.At(ratios[0], ratios[1]))) return;
    }
    const QelMathBox box = patch.form.Box();
    if (view.AreApartSideways(margin) || !box.IsIntersecting(arc.form.Box(), margin)) return;

    const double longest = kMaxArcToPatch * std::max(box.GetDiagonal(), tolerance);
    if (arc.form.Box().GetDiagonal() > longest && arc.depth < kMaxArcDepth) {
      return SearchArcHalves(arc, patch);
    }
    const double turnU = patch.form.Turn(true);
    const double turnV = patch.form.Turn(false);
    if (std::max(turnU, turnV) > kFlatTurn && patch.depth < kMaxPatchDepth) {
      return SearchPatchHalves(arc, patch, turnU >= turnV);
    }
    pair.Scan();
  }

  void SearchArcHalves(const ArcPart& arc, const PatchPart& patch) const {
    double poles[2][kPoleWidth * (kMaxArcDegree + 1)];
    QelSplitBezier(arc.form.degree, arc.form.poles, kPoleWidth, 0.5, poles[0], poles[1]);
    const double ends[] = {arc.range.GetStart(), arc.range.GetMiddle(), arc.range.GetEnd()};
    for (int half = 0; half < 2; ++half) {
      ArcPart part{arc.form, {ends[half], ends[half + 1]}, arc.depth + 1};
      part.form.poles = poles[half];
      Search(part, patch);
    }
  }

  void SearchPatchHalves(const ArcPart& arc, const PatchPart& patch, bool alongU) const {
    double poles[2][kPoleWidth * kMaxPatchPoles];
    patch.form.Halve(alongU, poles[0], poles[1]);
    const std::array<UVBox, 2> cells = patch.cell.Halves(alongU);
    for (int half = 0; half < 2; ++half) {
      PatchPart part{patch.form, cells[half], patch.depth + 1};
      part.form.poles = poles[half];
      Search(arc, part);
    }
  }

  const CurveTree& curve;
  const CurvePiece& piece;
  const QelSurface& surface;
  double tolerance;
  double margin;  ///< the tolerance, and the errors of the two Bezier forms
  std::vector<Contact>& contacts;
  DescentRules descent;
};

}  // namespace

std::vector<Contact> FindContactSeeds(const CurveTree& curve, const SurfaceTree& surface,
                                      double tolerance, DescentRules descent) {
  std::vector<Contact> contacts;
  for (const CurvePiece& piece : curve.Pieces()) {
    // The box of a long slanting piece says little, but the piece also keeps to its chord.
    const QelMathLine chord(piece.start, piece.end);
    const auto isNear = [&](const QelMathBox& box) {
      return box.IsIntersecting(piece.box, tolerance) &&
             (chord.IsDegenerate() || box.IsIntersecting(chord, piece.sag + tolerance));
    };
    surface.Boxes().VisitAccepted(isNear, [&](int index) {
      const SurfacePiece& patch = surface.Piece(index);
      const double margin = tolerance + piece.error + patch.error;
      PiecePairSearch{curve, piece, surface.Surface(), tolerance, margin, contacts, descent}.Search(
          {curve.Bezier(piece), {piece.low, piece.high}}, {surface.Bezier(patch), patch.domain});
    });
  }
  return contacts;
}

std::vector<Contact> FindContactSeeds(const CurveTree& curve, const QelPlane& plane,
                                      const UVBox& domain, double tolerance, DescentRules descent) {
  std::vector<Contact> contacts;
  for (const CurvePiece& piece : curve.Pieces()) {
    const BezierArc arc = curve.Bezier(piece);
    std::array<double, kMaxArcDegree + 1> heights;
    const auto end = heights.begin() + arc.degree + 1;
    for (int i = 0; i <= arc.degree; ++i)
      heights[i] = plane.GetPlane().SignedDistanceTo(arc.Point(i));
    const auto [lowest, highest] = std::minmax_element(heights.begin(), end);
    if (std::max(*lowest, -*highest) > tolerance + piece.error) continue;

    const CellContacts pair{curve,    piece,  {piece.low, piece.high}, plane, domain, tolerance,
                            contacts, descent};
    const double drop = heights[0] - heights[arc.degree];
    const bool isMonotone = std::is_sorted(heights.begin(), end) ||
                            std::is_sorted(heights.begin(), end, std::greater());
    if (isMonotone && std::abs(drop) > tolerance + piece.error) {
      const double t = piece.At(std::clamp(heights[0] / drop, 0.0, 1.0));
      UV foot;
      plane.GetPlane().Project(curve.Eval(piece, t, 0).point, foot.u, foot.v);
      if (pair.Cross(t, domain.Clamp(foot))) continue;
    }
    pair.Scan();
  }
  return contacts;
}

}  // namespace galvorn::analysis
