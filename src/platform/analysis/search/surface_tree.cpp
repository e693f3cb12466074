/*
 * Covers a rectangle of a surface with Bezier patches and builds a box tree over them. The
 * constructor cuts the domain at the knot lines, and AddCells bisects that grid down to single
 * cells. A cell becomes either the exact patch of a NURBS or one or more fitted biquintics, and
 * both routes end in AddPatch, which may halve further for a flat shape before it stores a leaf.
 * The functions that add return a tree node, so that the joins follow the recursion.
 */
#include "platform/analysis/search/surface_tree.h"

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/invalid_value.h"
#include "platform/analysis/search/nurbs_arc.h"

namespace galvorn::analysis {
namespace {

constexpr int kMaxStandInDepth = 14;
constexpr int kMaxFlatteningDepth = 12;
constexpr int kStandInDegree = 5;
constexpr int kNodeCount = kStandInDegree + 1;
constexpr int kCheckCount = 2;

using PatchPoles = double[kPoleWidth * (kMaxPatchDegree + 1) * (kMaxPatchDegree + 1)];

/// Quintic interpolation at the Chebyshev-Lobatto nodes of [0, 1].
struct InterpolationRule {
  double nodes[kNodeCount];
  double checks[kCheckCount] = {0.21, 0.5};  ///< near two peaks of the error
  double toPoles[kNodeCount][kNodeCount];    ///< [pole][node]
  double toChecks[kCheckCount][kNodeCount];  ///< [check][node]

  InterpolationRule() {
    for (int k = 0; k < kNodeCount; ++k)
      nodes[k] = 0.5 - 0.5 * std::cos(QelPI * k / kStandInDegree);
    for (int k = 0; k < kNodeCount; ++k) TabulateLagrangePolynomial(k);
  }

  /// Multiplies the factors s - x = -x (1 - s) + (1 - x) s on the basis s^i (1 - s)^(n - i).
  void TabulateLagrangePolynomial(int node) {
    double scaled[kNodeCount] = {1};
    for (auto& row : toChecks) row[node] = 1;
    for (int other = 0; other < kNodeCount; ++other) {
      if (other == node) continue;
      const double x = nodes[other];
      const double divisor = nodes[node] - x;
      // The update is in place, so i must fall: scaled[i - 1] has to be the value from before this
      // factor.
      for (int i = kStandInDegree; i >= 0; --i) {
        scaled[i] = ((i > 0 ? (1 - x) * scaled[i - 1] : 0) - x * scaled[i]) / divisor;
      }
      for (int c = 0; c < kCheckCount; ++c) toChecks[c][node] *= (checks[c] - x) / divisor;
    }
    for (int i = 0; i < kNodeCount; ++i) {
      // Bernstein polynomials carry the factor C(n, i), which the basis used above leaves out.
      toPoles[i][node] = scaled[i] * InverseBinomials(kStandInDegree)[i];
    }
  }

  static const InterpolationRule& Get() {
    static const InterpolationRule rule;
    return rule;
  }
};

/// The biquintic through a grid of points of a cell.
class BiquinticStandIn {
 public:
  /// How well the lines of the grid in one direction follow the surface.
  struct Fit {
    double error = 0;
    double length = 0;
  };

  // OffsetAt reads the surface, the cell and the origin, so all three must be initialised before
  // the grid is filled.
  BiquinticStandIn(const QelSurface& surface, const UVBox& cell)
      : _Surface(surface), _Cell(cell), _Origin(EvalSurface(surface, cell, cell.Low(), 0).point) {
    for (int i = 0; i < kNodeCount; ++i) {
      for (int j = 0; j < kNodeCount; ++j) _Grid[i][j] = OffsetAt(_Rule.nodes[i], _Rule.nodes[j]);
    }
  }

  Fit FitAlong(bool alongU) const {
    // The checks miss the peaks a little, and the other direction amplifies what they find.
    constexpr double kSafety = 3;
    Fit fit;
    // Two border lines and one inner line, at node 3, stand for the whole grid.
    for (const int line : {0, kNodeCount / 2, kStandInDegree}) {
      const auto sample = [&](int k) { return alongU ? _Grid[k][line] : _Grid[line][k]; };
      double length = 0;
      for (int k = 0; k < kStandInDegree; ++k) length += (sample(k + 1) - sample(k)).Norm();
      fit.length = std::max(fit.length, length);
      for (int c = 0; c < kCheckCount; ++c) {
        QelMathVector deviation = alongU ? OffsetAt(_Rule.checks[c], _Rule.nodes[line])
                                         : OffsetAt(_Rule.nodes[line], _Rule.checks[c]);
        // What is left after the subtraction is the true offset less the interpolated one at the
        // check.
        for (int k = 0; k < kNodeCount; ++k) deviation -= sample(k) * _Rule.toChecks[c][k];
        fit.error = std::max(fit.error, kSafety * deviation.Norm());
      }
    }
    return fit;
  }

  /// The point at the low corner of the cell, from which the grid's offsets run.
  const QelMathPoint& Origin() const { return _Origin; }

  // Converts along u first and then along v, on offsets. The origin is added back only at the end,
  // so that the sums run on numbers of the size of the cell.
  void StorePoles(double* poles) const {
    for (int i = 0; i < kNodeCount; ++i) {
      QelMathVector row[kNodeCount];
      for (int k = 0; k < kNodeCount; ++k) {
        for (int j = 0; j < kNodeCount; ++j) row[j] += _Grid[k][j] * _Rule.toPoles[i][k];
      }
      for (int j = 0; j < kNodeCount; ++j) {
        QelMathVector offset;
        for (int k = 0; k < kNodeCount; ++k) offset += row[k] * _Rule.toPoles[j][k];
        StorePole(_Origin + offset, 1, poles + kPoleWidth * (i * kNodeCount + j));
      }
    }
  }

 private:
  QelMathVector OffsetAt(double ratioU, double ratioV) const {
    const QelMathVector offset =
        EvalSurface(_Surface, _Cell, _Cell.At(ratioU, ratioV), 0).point - _Origin;
    // The square is tested, so an offset beyond about 1.3e154 is refused as well as one that is
    // infinite or not a number.
    QelMathRequire(std::isfinite(offset.SquareNorm()), "surface",
                   "a point of it lies past the largest double from the origin of its box");
    return offset;
  }

  const InterpolationRule& _Rule = InterpolationRule::Get();
  const QelSurface& _Surface;
  UVBox _Cell;
  QelMathPoint _Origin;
  QelMathVector _Grid[kNodeCount][kNodeCount];  ///< offsets from the origin
};

/// The NURBS that has the points of the surface, when its degrees suit the Bezier forms.
const QelNurbsSurface* UsableNurbs(const QelSurface& surface) {
  const auto* nurbs = QelCast<QelNurbsSurface>(surface.GetBasicSurface());
  const auto suits = [](const QelKnotVector* knots) {
    return knots->GetDegree() >= 1 && knots->GetDegree() <= kMaxPatchDegree;
  };
  return nurbs && suits(nurbs->GetKnotVectorU()) && suits(nurbs->GetKnotVectorV()) ? nurbs
                                                                                   : nullptr;
}

}  // namespace

/// A block of the cells between breaks.
struct SurfaceTree::CellRange {
  int firstU;
  int countU;
  int firstV;
  int countV;
};

SurfaceTree::SurfaceTree(const QelSurface& surface, const UVBox& domain, PieceShape shape)
    : _Surface(&surface), _Nurbs(UsableNurbs(surface)), _Domain(domain), _Shape(shape) {
  const SurfaceBreaks breaks(surface, domain);
  const int countU = static_cast<int>(breaks.u.size()) - 1;
  const int countV = static_cast<int>(breaks.v.size()) - 1;
  // This is the least number of pieces, and halving can add more. The reserve for the coordinates
  // below reads this capacity, so it has to come second.
  _Pieces.reserve(static_cast<std::size_t>(countU) * countV);
  _Boxes.Reserve(countU * countV);
  if (_Nurbs) {
    _Coordinates.reserve(_Pieces.capacity() * kPoleWidth *
                         (_Nurbs->GetKnotVectorU()->GetDegree() + 1) *
                         (_Nurbs->GetKnotVectorV()->GetDegree() + 1));
  }
  AddCells(breaks, {0, countU, 0, countV});
}

int SurfaceTree::AddCells(const SurfaceBreaks& breaks, const CellRange& cells) {
  if (cells.countU == 1 && cells.countV == 1) {
    const UVBox cell = {{breaks.u[cells.firstU], breaks.u[cells.firstU + 1]},
                        {breaks.v[cells.firstV], breaks.v[cells.firstV + 1]}};
    return _Nurbs ? AddNurbsCell(cell) : AddStandIn(cell, 0);
  }
  CellRange low = cells;
  CellRange high = cells;
  // The larger count is at least 2 here, so neither half is empty: 5 by 2 cells become 2 by 2 and
  // 3 by 2.
  if (cells.countU >= cells.countV) {
    low.countU /= 2;
    high.firstU += low.countU;
    high.countU -= low.countU;
  } else {
    low.countV /= 2;
    high.firstV += low.countV;
    high.countV -= low.countV;
  }
  // The low half has its own statement because C++ does not fix the order in which arguments are
  // evaluated. The pieces are thus stored low before high.
  const int left = AddCells(breaks, low);
  return _Boxes.Join(left, AddCells(breaks, high));
}

int SurfaceTree::AddNurbsCell(const UVBox& cell) {
  const NurbsArc arcU(*_Nurbs->GetKnotVectorU(), cell.u.GetStart(), cell.u.GetEnd());
  const NurbsArc arcV(*_Nurbs->GetKnotVectorV(), cell.v.GetStart(), cell.v.GetEnd());
  const double* coordinates = _Nurbs->GetControlPoints().GetCoords();
  const double* weights = _Nurbs->GetWeights();
  const int rowWidth = kPoleWidth * (arcV.Degree() + 1);

  // Poles are transposed between the passes, so that each pass converts whole rows at once.
  const int columnWidth = kPoleWidth * (arcU.Degree() + 1);
  PatchPoles poles;
  PatchPoles converted;
  for (int i = 0; i <= arcU.Degree(); ++i) {
    for (int j = 0; j <= arcV.Degree(); ++j) {
      // The control points are stored with v running fastest.
      const int index = arcU.PoleIndex(i) * _Nurbs->GetNumberOfControlPointsV() + arcV.PoleIndex(j);
      StorePole(QelMathPoint(coordinates + 3 * index), weights ? weights[index] : 1,
                poles + j * columnWidth + kPoleWidth * i);
    }
  }
  arcV.ToBezier(poles, columnWidth, converted);
  for (int i = 0; i <= arcU.Degree(); ++i) {
    for (int j = 0; j <= arcV.Degree(); ++j) {
      std::copy_n(converted + j * columnWidth + kPoleWidth * i, kPoleWidth,
                  poles + i * rowWidth + kPoleWidth * j);
    }
  }
  arcU.ToBezier(poles, rowWidth, converted);

  const BezierPatch patch = {arcU.Degree(), arcV.Degree(), weights != nullptr, converted};
  // The patch points into converted, so it sees whatever is changed there. Weights that cannot be
  // settled leave the exact form unused, and the cell is fitted instead.
  if (!SettleWeights(converted, patch.PoleCount(), patch.rational)) return AddStandIn(cell, 0);
  return AddPatch(cell, patch, 0, 0);
}

int SurfaceTree::AddStandIn(const UVBox& cell, int depth) {
  const BiquinticStandIn standIn(*_Surface, cell);
  const BiquinticStandIn::Fit fitU = standIn.FitAlong(true);
  const BiquinticStandIn::Fit fitV = standIn.FitAlong(false);
  const double magnitude = Magnitude(standIn.Origin());
  const QelTolerance& tolerance = *_Surface->GetTolerance();
  const double excessU = fitU.error / AllowedStandInError(fitU.length, magnitude, tolerance);
  const double excessV = fitV.error / AllowedStandInError(fitV.length, magnitude, tolerance);
  // An excess above 1 means that the error is over its allowance. With 3 along u and 1.5 along v
  // the cell is halved along u. At the depth limit the piece is accepted as it is, and its
  // measured error still widens its box.
  if (std::max(excessU, excessV) > 1 && depth < kMaxStandInDepth) {
    const std::array<UVBox, 2> halves = cell.Halves(excessU >= excessV);
    const int left = AddStandIn(halves[0], depth + 1);
    return _Boxes.Join(left, AddStandIn(halves[1], depth + 1));
  }
  double poles[kPoleWidth * kNodeCount * kNodeCount];
  standIn.StorePoles(poles);
  // The poles are local, which is enough because AddPatch copies them before it returns. The
  // errors of the two directions add up, since a biquintic interpolates in both.
  return AddPatch(cell, {kStandInDegree, kStandInDegree, false, poles}, fitU.error + fitV.error, 0);
}

int SurfaceTree::AddPatch(const UVBox& cell, const BezierPatch& patch, double error, int depth) {
  if (_Shape == PieceShape::kFlat && depth < kMaxFlatteningDepth) {
    const double turnU = patch.Turn(true);
    const double turnV = patch.Turn(false);
    if (std::max(turnU, turnV) > kFlatTurn) {
      PatchPoles low;
      PatchPoles high;
      patch.Halve(turnU >= turnV, low, high);
      const std::array<UVBox, 2> halves = cell.Halves(turnU >= turnV);
      BezierPatch half = patch;
      // The half only borrows its poles, so low and high must live until both calls return. The
      // error passes on unchanged, because halving changes the range of the form and not its
      // distance from the surface.
      half.poles = low;
      const int left = AddPatch(halves[0], half, error, depth + 1);
      half.poles = high;
      return _Boxes.Join(left, AddPatch(halves[1], half, error, depth + 1));
    }
  }

  QelMathBox box = patch.Box();
  // Rounding is added before the box is inflated and the error stored, so that both include it. At
  // a magnitude of 1000 it comes to about 1.4e-11.
  error += TieLength(std::max(Magnitude(box.GetLow()), Magnitude(box.GetHigh())));
  box.Inflate(error);
  // The start of the poles is read before they are appended. It is kept as an index because the
  // vector may move when it grows.
  _Pieces.push_back({cell, box, error, patch.degreeU, patch.degreeV, patch.rational,
                     static_cast<int>(_Coordinates.size())});
  _Coordinates.insert(_Coordinates.end(), patch.poles,
                      patch.poles + kPoleWidth * patch.PoleCount());
  return _Boxes.AddLeaf(box, static_cast<int>(_Pieces.size()) - 1);
}

}  // namespace galvorn::analysis
