/*
 * Holds the definition of a NURBS surface, namely two knot vectors, a net of poles and optional
 * weights, and derives boxes, iso curves, images and derivatives from it. Set checks a complete
 * new definition before it replaces the old one, then drops what was computed from the old one and
 * defines the limits. Partials go through the patch evaluator, which reads this surface's members
 * by reference and therefore has to be told of each change. Public pole ranks count from 1,
 * whereas the stored net and the evaluator count from 0.
 */
#include "galvorn/platform/geometry/nurbs_surface.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/checks.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/shape_cache.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/spline/kernels.h"
#include "galvorn/platform/spline/scratch.h"
#include "platform/geometry/surface/nurbs_patches.h"

namespace galvorn {

using namespace geometry_checks;
using namespace surface_range;

namespace {

constexpr int kWidth = QelNurbsPatches::kWidth;
constexpr int kLeastPolesPerSide = 2;
constexpr int kDirectionU = 1;
constexpr int kDirectionV = 2;
constexpr int kSideCount = 4;

/// The poles and weights that the knots call for, copied and checked.
struct Net {
  // The grid may be larger than the knots call for; its first `rows` by `columns` poles are taken
  // and the rest is ignored.
  Net(int rows, int columns, bool rational, const QelMathGridOfPoints& grid,
      const double* gridWeights) {
    if (!(rows >= kLeastPolesPerSide && rows <= grid.GetNumberOfRows() &&
          columns >= kLeastPolesPerSide && columns <= grid.GetNumberOfColumns())) {
      RaiseBadValueWithDetail("number of poles",
                              "%d by %d poles are given where the knots call for %d by %d, and "
                              "at least %d by %d",
                              grid.GetNumberOfRows(), grid.GetNumberOfColumns(), rows, columns,
                              kLeastPolesPerSide, kLeastPolesPerSide);
    }
    poles.SetSize(rows, columns);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) poles(i, j) = grid(i, j);
    }
    RequireFinite({poles.GetCoords(), std::size_t{3} * rows * columns}, "pole");
    // Without weights the vector stays empty and gridWeights is not looked at, so it may be null.
    if (!rational) return;

    const double* row = RequireOperand(gridWeights, "weights");
    // The weights are laid out like the full grid, so the step is the width of the grid and not
    // `columns`. With 4 columns used of a grid of 6, the second row starts at weight 6.
    for (int i = 0; i < rows; ++i, row += grid.GetNumberOfColumns()) {
      weights.insert(weights.end(), row, row + columns);
    }
    RequireNetWeights(weights, rows, columns, "weight");
    // Evaluation works with the product of a pole and its weight, so the pairs are checked as well
    // as the numbers alone.
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        RequireWeighted({poles(i, j).Data(), 3}, weights[i * columns + j], rows * columns,
                        "weight");
      }
    }
  }

  QelMathGridOfPoints poles;
  std::vector<double> weights;
};

// Zero stands for a vector that is not periodic; knots from 1 to 5 on a periodic one give 4.
double PeriodOfKnots(const QelKnotVector& knots) {
  return knots.IsPeriodic() ? knots.GetLastKnot() - knots.GetFirstKnot() : 0;
}

struct Marks {
  explicit Marks(const QelKnotVector& knots) {
    knots.GetExtrapolationMarks(lowArcs, highArcs, formerDegree);
  }
  int lowArcs = 0;
  int highArcs = 0;
  int formerDegree = 0;
};

// Knots count from 1 here. Of 6 knots with 1 arc marked at the start and 2 at the end, the range
// runs from knot 2 to knot 4.
QelMathInterval UnmarkedRange(const QelKnotVector& knots) {
  const Marks marks(knots);
  return {knots.GetKnotValue(1 + marks.lowArcs),
          knots.GetKnotValue(knots.GetNumberOfKnots() - marks.highArcs)};
}

/// A smooth piece as its arc sees it: on a periodic vector, moved into the range of the knots.
struct ArcPiece {
  ArcPiece(const QelKnotVector& knots, const QelMathInterval& piece) {
    // The middle is located rather than an end, because an end may fall on a knot, where two arcs
    // meet.
    const ArcPlace middle = Locate(knots, piece.GetMiddle(), QelSurParam::kRightArc);
    // The last argument is how far Locate moved the middle. On periodic knots from 0 to 4, the
    // piece 5 to 6 has its middle 5.5 found at 1.5, which makes the shift -4 and the range 1 to 2.
    const double shift = NearestTurn(
        0, PeriodOfKnots(knots), knots.GetKnots()[middle.index] + middle.local - piece.GetMiddle());
    arc = middle.index;
    degree = knots.GetDegree();
    // This pointer comes from the knot vector, so a piece is meant for use only while that vector
    // stands unchanged.
    around = knots.GetKnotsAroundArc(arc + 1);
    range.Set(piece.GetStart() + shift, piece.GetEnd() + shift);
  }

  void ToBezier(const double* poles, int width, double* out) const {
    QelArcBezierForm(degree, around, poles, width, range.GetStart(), range.GetEnd(), out);
  }

  int arc;
  int degree;
  const double* around;
  QelMathInterval range;
};

/// Adds the Bezier poles of a part of one patch. False when a weight is not positive, which
/// happens only beyond the knots: the poles then bound nothing.
bool AddBezierHull(const QelNurbsPatches& patches, const ArcPiece& u, const ArcPiece& v,
                   std::vector<double>& work, QelMathBox& box) {
  // Bicubic patches give rows of 16 doubles and a size of 64. The work array holds two such nets:
  // the poles are cut in u into the second half, then row by row in v back into the first. The
  // caller passes the same array for one patch after another, which saves allocations.
  const int rowWidth = (v.degree + 1) * kWidth;
  const int size = (u.degree + 1) * rowWidth;
  work.resize(2 * size);
  double* poles = work.data();
  double* cutInU = poles + size;
  patches.GetPatchPoles(u.arc, v.arc, poles);
  u.ToBezier(poles, rowWidth, cutInU);
  for (int row = 0; row < size; row += rowWidth) v.ToBezier(cutInU + row, kWidth, poles + row);
  // With positive weights a Bezier patch lies in the convex hull of its poles, so a box around the
  // projected poles contains it. The negated test counts a NaN weight as not positive.
  for (const double* pole = poles; pole != cutInU; pole += kWidth) {
    if (!(pole[3] > 0)) return false;
    box.AddInside(QelMathPoint(pole) / pole[3]);
  }
  return true;
}

}  // namespace

QelNurbsSurface* QelGeoFactory::CreateNurbsSurface(const QelKnotVector& knotsU,
                                                   const QelKnotVector& knotsV, bool rational,
                                                   const QelMathGridOfPoints& poles,
                                                   const double* weights, int /*option*/) const {
  return Make<QelNurbsSurface>(knotsU, knotsV, rational, poles, weights);
}

// The evaluator is made before the members are filled. Its constructor only stores the reference,
// and Set needs it in place to call DropAll.
QelNurbsSurface::QelNurbsSurface(const QelGeoFactory* factory, const QelKnotVector& knotsU,
                                 const QelKnotVector& knotsV, bool rational,
                                 const QelMathGridOfPoints& poles, const double* weights)
    : QelSurface(factory), _Patches(std::make_unique<QelNurbsPatches>(*this)) {
  Set(knotsU, knotsV, rational, poles, weights);
}

QelNurbsSurface::~QelNurbsSurface() = default;

void QelNurbsSurface::Set(const QelKnotVector& knotsU, const QelKnotVector& knotsV, bool rational,
                          const QelMathGridOfPoints& poles, const double* weights, int /*option*/) {
  // Checks and changes are made on copies, so a refused definition leaves the surface as it was,
  // and the arguments may be the surface's own knots or poles.
  QelKnotVector copies[] = {knotsU, knotsV};
  for (QelKnotVector& knots : copies) {
    const std::span<const double> values(knots.GetKnots(),
                                         static_cast<std::size_t>(knots.GetNumberOfKnots()));
    RequireIncreasing(values, "knots");
    RequireKnotsWithin(values, GetTolerance()->GetInfiniteLength(), "knots");
    knots.SetIndexOffset(0);
    knots.SetTolerance(GetTolerance());
  }
  // The numbers of poles come from the knots, not from the grid, so the knots are checked first.
  Net net(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints(), rational, poles,
          weights);
  const std::span<const double> coordinates(
      net.poles.GetCoords(),
      std::size_t{3} * net.poles.GetNumberOfRows() * net.poles.GetNumberOfColumns());
  // The check of the arcs weighs the knots against the largest pole coordinate in absolute value,
  // and so has to wait for the net.
  double largest = 0;
  for (const double coordinate : coordinates) largest = std::max(largest, std::fabs(coordinate));
  for (const QelKnotVector& knots : copies) {
    RequireEvaluableArcs({knots.GetKnots(), static_cast<std::size_t>(knots.GetNumberOfKnots())},
                         knots.GetDegree(), largest, "knots");
  }

  _KnotsU = std::move(copies[0]);
  _KnotsV = std::move(copies[1]);
  _Poles = net.poles;
  _Weights = std::move(net.weights);
  // From here on the new definition is in place. Polynomials or a shape cache kept from the old
  // one would no longer match it.
  _Patches->DropAll();
  QelDropShapeCache(*this);
  // Covers the full knot range, arcs marked as extrapolated included;
  // GetLimitsWithoutExtrapolation leaves those out.
  const QelSurLimits range(_KnotsU.GetFirstKnot(), _KnotsV.GetFirstKnot(), _KnotsU.GetLastKnot(),
                           _KnotsV.GetLastKnot());
  DefineLimits(range, range);
}

// For a net of 4 by 5 poles the ranks run from (1, 1) to (4, 5).
void QelNurbsSurface::CheckPole(int iU, int iV) const {
  if (iU < 1 || iU > GetNumberOfControlPointsU() || iV < 1 || iV > GetNumberOfControlPointsV()) {
    RaiseBadValueWithDetail("rank of the pole", "(%d, %d) is not within (1, 1) and (%d, %d)", iU,
                            iV, GetNumberOfControlPointsU(), GetNumberOfControlPointsV());
  }
}

const QelMathPoint& QelNurbsSurface::GetOneControlPoint(int iU, int iV) const {
  CheckPole(iU, iV);
  return _Poles(iU - 1, iV - 1);
}

void QelNurbsSurface::SetOneControlPoint(int iU, int iV, const QelMathPoint& point) {
  CheckPole(iU, iV);
  RequireFinite({point.Data(), 3}, "pole");
  _Poles(iU - 1, iV - 1) = point;
  // Only the patches this pole takes part in are forgotten, the others keep their polynomials. The
  // knots are untouched, so the limits need no update.
  _Patches->DropAround(iU - 1, iV - 1);
  QelDropShapeCache(*this);
}

double QelNurbsSurface::GetOneWeight(int iU, int iV) const {
  CheckPole(iU, iV);
  // The weights run fastest along v: with 5 poles in v, the rank (2, 3) reads weight 1 * 5 + 3 - 1
  // = 7. A surface without weights answers 1.
  return IsRational() ? _Weights[(iU - 1) * GetNumberOfControlPointsV() + iV - 1] : 1;
}

QelSurLimits QelNurbsSurface::GetLimitsWithoutExtrapolation() const {
  QelSurLimits limits = LimitsOf(UnmarkedRange(_KnotsU), UnmarkedRange(_KnotsV));
  limits.SetReference(GetParamReference());
  return limits;
}

void QelNurbsSurface::SetExtrapolationMarks(int direction, int lowArcs, int highArcs,
                                            int formerDegree) {
  if (direction != kDirectionU && direction != kDirectionV) {
    RaiseBadValueWithDetail("direction", "%d is not %d, along u, or %d, along v", direction,
                            kDirectionU, kDirectionV);
  }
  QelKnotVector& knots = direction == kDirectionU ? _KnotsU : _KnotsV;
  // At least one arc must stay unmarked: 5 arcs accept 2 and 2 but not 3 and 2. The earlier tests
  // for negative numbers come first, and comparing with a difference avoids a sum that could
  // overflow.
  if (lowArcs < 0 || highArcs < 0 || lowArcs >= knots.GetNumberOfArcs() - highArcs) {
    RaiseBadValueWithDetail("number of extrapolated arcs",
                            "%d at the start and %d at the end are not 0 or more and fewer than "
                            "the %d arcs together",
                            lowArcs, highArcs, knots.GetNumberOfArcs());
  }
  knots.SetExtrapolationMarks(lowArcs, highArcs, formerDegree);
}

bool QelNurbsSurface::IsExtrapolated(int side) const {
  if (side < 0 || side >= kSideCount)
    RaiseBadValueWithDetail("side", "%d is not between 0 and %d", side, kSideCount - 1);
  // Sides 0 and 1 are the start and the end in u, 2 and 3 those in v.
  const Marks marks(side / 2 == 0 ? _KnotsU : _KnotsV);
  return (side % 2 == 0 ? marks.lowArcs : marks.highArcs) > 0;
}

void QelNurbsSurface::EvalPartials(const QelSurParam& param, int order,
                                   QelMathVector* partials) const {
  _Patches->Eval(param, order, partials);
}

// Derives along one parameter to an order that is not capped here, which is why it bypasses the
// evaluator's polynomials. `out` receives order + 1 vectors, the point first.
void QelNurbsSurface::EvalDerivativesAlong(const QelSurParam& param, int direction, int order,
                                           QelMathVector* out) const {
  QelMathRequire(direction == 1 || direction == 2, "direction",
                 [&] { return QelDescribeValue("%d is not 1 or 2", direction); });
  QelMathRequire(order >= 0, "order of a derivative",
                 [&] { return QelDescribeValue("%d is negative", order); });
  const bool alongU = direction == 1;
  // The curve at the fixed value of the other parameter, as homogeneous poles, then its
  // derivatives.
  const QelKnotVector& along = alongU ? _KnotsU : _KnotsV;
  const QelKnotVector& fixed = alongU ? _KnotsV : _KnotsU;
  const surface_range::ArcPlace atAlong =
      alongU ? surface_range::Locate(along, param.GetU(), param.GetArcHintU())
             : surface_range::Locate(along, param.GetV(), param.GetArcHintV());
  const surface_range::ArcPlace atFixed =
      alongU ? surface_range::Locate(fixed, param.GetV(), param.GetArcHintV())
             : surface_range::Locate(fixed, param.GetU(), param.GetArcHintU());
  const int alongCount = along.GetDegree() + 1;
  const int fixedCount = fixed.GetDegree() + 1;
  QelBasisScratch<1> fixedBasis(fixedCount);
  fixed.EvalBasis(atFixed.index + 1, atFixed.local, 0, fixedBasis.Data());
  const int firstAlong = along.GetFirstControlPointOfArc(atAlong.index + 1) - 1;
  const int firstFixed = fixed.GetFirstControlPointOfArc(atFixed.index + 1) - 1;
  QelBasisScratch<kWidth> row(kWidth * fixedCount);
  QelBasisScratch<kWidth> curve(kWidth * alongCount);
  // Reduces the patch to the poles of a single curve: each one blends the poles across the fixed
  // direction with the basis values there. The evaluator expects u before v, so the two indices
  // trade places when the curve runs along v.
  for (int a = 0; a < alongCount; ++a) {
    for (int b = 0; b < fixedCount; ++b) {
      alongU ? _Patches->GetHomogeneousPole(firstAlong + a, firstFixed + b, &row[b * kWidth])
             : _Patches->GetHomogeneousPole(firstFixed + b, firstAlong + a, &row[b * kWidth]);
    }
    QelCombineRows(fixedCount, fixedBasis.Data(), row.Data(), kWidth, &curve[a * kWidth]);
  }
  // The buffers are sized at run time because the order is open.
  QelScratch<(kMaxStackDegree + 1) * (kMaxStackDegree + 1)> basis((order + 1) * alongCount);
  QelScratch<(kMaxStackDegree + 1) * kWidth> derivatives((order + 1) * kWidth);
  along.EvalBasis(atAlong.index + 1, atAlong.local, order, basis.Data());
  for (int k = 0; k <= order; ++k) {
    QelCombineRows(alongCount, &basis[k * alongCount], curve.Data(), kWidth,
                   &derivatives[k * kWidth]);
  }
  // The weight can vanish only beyond the knots; the numerators then stand, and stay finite.
  if (IsRational()) QelRationalDerivatives(order, 3, derivatives.Data());
  // Takes the first three numbers of each row; the fourth belongs to the weight.
  for (int k = 0; k <= order; ++k) out[k].SetCoord(&derivatives[k * kWidth]);
}

double QelNurbsSurface::GetPeriodU() const { return PeriodOfKnots(_KnotsU); }

double QelNurbsSurface::GetPeriodV() const { return PeriodOfKnots(_KnotsV); }

// Boxes the surface piece by piece through Bezier poles instead of sampling it. Empty limits
// return the box as constructed.
QelMathBox QelNurbsSurface::GetBoundingBox(const QelSurLimits& limits) const {
  QelMathBox box;
  if (limits.IsEmpty()) return box;
  std::vector<double> work;
  for (const QelSurLimits& patch : SmoothPatches(*this, limits)) {
    // A piece may lie beyond the knots or in another period; ArcPiece finds the arc that governs
    // it.
    const ArcPiece u(_KnotsU, RangeOf(patch, Direction::kU));
    const ArcPiece v(_KnotsV, RangeOf(patch, Direction::kV));
    // The general method of the base class stands in for this one patch only; the others keep
    // their hulls.
    if (!AddBezierHull(*_Patches, u, v, work, box)) {
      box.AddInside(QelSurface::GetBoundingBox(patch));
    }
  }
  return box;
}

void QelNurbsSurface::Dump(QelVyrOutput& output) const {
  QelSurface::Dump(output);
  output << "  degrees " << _KnotsU.GetDegree() << " x " << _KnotsV.GetDegree() << ", poles "
         << GetNumberOfControlPointsU() << " x " << GetNumberOfControlPointsV()
         << (IsRational() ? ", rational\n" : "\n");
}

// Moving the poles moves the whole surface, and the weights carry over as they are. The knot
// vectors take the scale ratio, so that the parameters change along with the size.
QelGeometry* QelNurbsSurface::CreateImage(QelCloneManager& manager) const {
  QelMathGridOfPoints poles = _Poles;
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) poles(i, j) = manager.Move(poles(i, j));
  }
  const double ratio = manager.GetScaleRatio();
  return WithImageLimits(manager.GetFactory()->CreateNurbsSurface(
                             QelKnotVector(_KnotsU, ratio, 0), QelKnotVector(_KnotsV, ratio, 0),
                             IsRational(), poles, GetWeights()),
                         manager);
}

QelCurve* QelNurbsSurface::MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                                        const QelGeoFactory& factory) const {
  // The name of the iso tells which parameter is fixed: with u fixed, the curve runs along v and
  // inherits the knots of v.
  const bool alongV = iso == QelIsoParameterU;
  const QelKnotVector& across = alongV ? _KnotsU : _KnotsV;
  const QelKnotVector& along = alongV ? _KnotsV : _KnotsU;
  const ArcPlace place = alongV ? Locate(across, param.GetU(), param.GetArcHintU())
                                : Locate(across, param.GetV(), param.GetArcHintV());
  const int count = across.GetDegree() + 1;
  const int first = across.GetFirstControlPointOfArc(place.index + 1) - 1;
  std::vector<double> basis(count);
  across.EvalBasis(place.index + 1, place.local, 0, basis.data());

  std::vector<double> column(count * kWidth);
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  // Each pole of the curve blends the `count` poles across it that have influence at the fixed
  // parameter. The blend is made on (wP, w), which keeps the curve exact for rational surfaces
  // too.
  for (int k = 0; k < along.GetNumberOfControlPoints(); ++k) {
    for (int i = 0; i < count; ++i) {
      _Patches->GetHomogeneousPole(alongV ? first + i : k, alongV ? k : first + i,
                                   &column[i * kWidth]);
    }
    double pole[kWidth];
    QelCombineRows(count, basis.data(), column.data(), kWidth, pole);
    // A surface without weights gets exactly 1 rather than the sum of the basis values, which may
    // be off by rounding.
    weights.push_back(IsRational() ? pole[3] : 1);
    // Far beyond the knots a weight may change sign, and no NURBS curve has those.
    if (!(weights.back() > 0)) return QelSurface::MakeIsoCurve(iso, param, factory);
    // Returns from (wP, w) to a point: (4, 6, 2, 2) becomes (2, 3, 1) with weight 2.
    poles.push_back(QelMathPoint(pole) / weights.back());
  }
  return factory.CreateNurbsCurve(along, IsRational(), poles, weights.data());
}

}  // namespace galvorn
