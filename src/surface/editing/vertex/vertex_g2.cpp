/*
 * Moves the poles of a NURBS surface by a grid of vectors, one per pole, while holding a chosen
 * continuity at its four borders. Construction sizes the tables of each border, evaluates the
 * border normals and, if a border has value 3, records curvature data of the surface before it
 * moves. RunOperator then edits the surface in place: first the interior, then the rows next to
 * the constrained borders, then one pole per corner. Pole writes go through WritePole, which
 * leaves held border rows alone. Border values 1, 2 and 3 constrain the tangent, the second row
 * and the third row.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/numerics/function/normal.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "surface/editing/vertex/vertex_g2_cx2.h"

namespace galvorn {

namespace {

/// The normal set of each border: v min, v max, u min, u max read sets 0, 2, 1 and 3.
constexpr int kNormalSetOf[4] = {0, 2, 1, 3};

}  // namespace

/// One cross row of a border: its poles from the border inwards, 1-based (i, j), as many as the
/// cross direction has, at most four.
struct QelSurVertexG2ModificationCx2::Row {
  int border = 0;
  int rank = 0;  ///< along the border, from 1
  // Only the first count entries of i and j lie in the net; CrossRow fills all four, so the rest
  // must not be read.
  int count = 0;
  int i[4] = {}, j[4] = {};
  int degree = 0;
  // +1 at the low ends and -1 at the high ends, where the poles are numbered against the
  // parameter.
  int sign = 1;
  // Factor of the leg between P0 and P1, directed along the parameter, in the second difference of
  // the row.
  double ratio = -1.0;
  QelMathVector normal;
};

QelSurVertexG2ModificationCx2::QelSurVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
    int first, int second, int third, int fourth, const QelMathGridOfVectors* grid)
    : QelSurVertexG2Modification(factory),
      _Configuration(configuration),
      _Surface(surface),
      _Grid(grid) {
  const short level = GetVyrLevel(configuration, "");
  _ScaleFlag = level >= QelVyrVersionLevel_Sweep_XScaleStep15;
  _KnotRatioFlag = level >= QelVyrVersionLevel_Match_ExactEndKnotRatios;
  _Resolution = Tolerance().GetNoiseRatio();
  _SquaredResolution = _Resolution * _Resolution;
  _RecordedScale = Tolerance().GetScale();
  // Below the scale level the tolerances stay unscaled. Otherwise a noise ratio of 1e-12 and a
  // scale of 1000 give _Tols = 1e-9 for lengths and _Tol2s = 1e-18 for squared lengths.
  const double scale = _ScaleFlag ? Tolerance().GetScale() : 1.0;
  _Tols = _Resolution * scale;
  _Tol2s = _SquaredResolution * scale * scale;
  _Borders = {first, second, third, fourth};
  // An operator without a surface can still be built; RunOperator then returns at once.
  if (!_Surface) return;
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  // Sets 0 and 2 run along u, sets 1 and 3 along v. These tables and the records need their size
  // before SetBorders, which fills them by index.
  for (int set = 0; set < 4; ++set) _Normals[set].assign(set % 2 == 0 ? nU : nV, QelMathVector());
  for (int border = 0; border < 4; ++border) {
    const int along = border < 2 ? nU : nV;
    _Records[border] = {std::vector<double>(along), std::vector<double>(along),
                        std::vector<double>(along)};
  }
  SetBorders(first, second, third, fourth);
}

QelSurVertexG2ModificationCx2::~QelSurVertexG2ModificationCx2() = default;

const QelTolerance& QelSurVertexG2ModificationCx2::Tolerance() const {
  return GetFactory() && GetFactory()->GetTolerance() ? *GetFactory()->GetTolerance()
                                                      : QelGetDefaultTolerance();
}

// Takes normals and curvatures from the poles as they stand, so it belongs before the move. One
// RecordCurvatures call serves all borders with value 3, hence the break.
void QelSurVertexG2ModificationCx2::SetBorders(int first, int second, int third, int fourth) {
  _Borders = {first, second, third, fourth};
  if (!_Surface) return;
  ComputeBorderNormals();
  for (int value : _Borders) {
    if (value == 3) {
      RecordCurvatures();
      break;
    }
  }
}

void QelSurVertexG2ModificationCx2::ComputeBorderNormals() {
  QelLockSurface(_Surface, this);
  const QelKnotVector& knotsU = *_Surface->GetKnotVectorU();
  const QelKnotVector& knotsV = *_Surface->GetKnotVectorV();
  const QelMathFunctionXY* x = nullptr;
  const QelMathFunctionXY* y = nullptr;
  const QelMathFunctionXY* z = nullptr;
  _Surface->GetEquations(x, y, z);
  const QelMathNormal normal(x, y, z, 0.5 * (knotsU.GetFirstKnot() + knotsU.GetLastKnot()),
                             0.5 * (knotsV.GetFirstKnot() + knotsV.GetLastKnot()));
  // A failed evaluation gives the default vector instead of a normal, which is why the corner
  // moves test the length of a normal before projecting with it.
  const auto eval = [&normal](double u, double v) {
    QelMathVector n;
    return normal.EvalNormal(n, u, v) ? n : QelMathVector();
  };
  for (int i = 0; i < int(_Normals[0].size()); ++i) {
    // Vertex ranks count from 1 and the tables from 0; CrossRow makes the same shift with rank -
    // 1.
    const double u = knotsU.ParameterAssociatedToVertexRank(i + 1);
    _Normals[0][i] = eval(u, knotsV.GetFirstKnot());
    _Normals[2][i] = eval(u, knotsV.GetLastKnot());
  }
  for (int j = 0; j < int(_Normals[1].size()); ++j) {
    const double v = knotsV.ParameterAssociatedToVertexRank(j + 1);
    _Normals[1][j] = eval(knotsU.GetFirstKnot(), v);
    _Normals[3][j] = eval(knotsU.GetLastKnot(), v);
  }
  QelUnlockSurface(_Surface, this);
}

QelSurVertexG2ModificationCx2::Row QelSurVertexG2ModificationCx2::CrossRow(int border,
                                                                           int rank) const {
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  Row row;
  row.border = border;
  row.rank = rank;
  const bool acrossV = border == kBorderU1 || border == kBorderU2;
  row.count = std::min(acrossV ? nV : nU, 4);
  row.sign = border == kBorderU1 || border == kBorderV1 ? 1 : -1;
  row.degree = (acrossV ? _Surface->GetKnotVectorV() : _Surface->GetKnotVectorU())->GetDegree();
  // With six poles in v, kBorderU2 at rank 3 gives (3,6), (3,5), (3,4), (3,3). With only two poles
  // in v the last two would fall outside the net, and count is 2.
  for (int r = 0; r < 4; ++r) {
    switch (border) {
      case kBorderU1:
        row.i[r] = rank, row.j[r] = 1 + r;
        break;
      case kBorderU2:
        row.i[r] = rank, row.j[r] = nV - r;
        break;
      case kBorderV1:
        row.i[r] = 1 + r, row.j[r] = rank;
        break;
      default:
        row.i[r] = nU - r, row.j[r] = rank;
        break;
    }
  }
  // Without the knot-ratio level the factor is -1 at low ends and +1 at high ends, the defaults of
  // EndKnotRatio.
  row.ratio = _KnotRatioFlag ? EndKnotRatio(border) : -row.sign;
  row.normal = _Normals[kNormalSetOf[border]][rank - 1];
  return row;
}

/// How the second row enters the second derivative across the border: the default -1 (+1 at the
/// high ends) for a multiple knot next to the end or a single arc, else the ratio of the spans.
double QelSurVertexG2ModificationCx2::EndKnotRatio(int border) const {
  const bool acrossV = border == kBorderU1 || border == kBorderU2;
  const QelKnotVector& knots = *(acrossV ? _Surface->GetKnotVectorV() : _Surface->GetKnotVectorU());
  const bool start = border == kBorderU1 || border == kBorderV1;
  const int n = knots.GetNumberOfKnots();  // distinct knots, from 1
  // Below three distinct knots there is a single arc, and the third knot read further down would
  // not exist.
  if (n < 3) return start ? -1.0 : 1.0;
  if (start) {
    if (knots.GetKnotMultiplicity(2) != 1) return -1.0;
    const double k0 = knots.GetKnotValue(1), k1 = knots.GetKnotValue(2), k2 = knots.GetKnotValue(3);
    // At a clamped end the second derivative is proportional to (P2 - P1) - (P1 - P0) * (k2 - k0)
    // / (k1 - k0), because the two legs belong to knot spans of different length. Knots 0, 1, 3
    // give -3 and evenly spaced ones give -2.
    return -(k2 - k0) / (k1 - k0);
  }
  if (knots.GetKnotMultiplicity(n - 1) != 1) return 1.0;
  const double kn = knots.GetKnotValue(n), kn1 = knots.GetKnotValue(n - 1),
               kn2 = knots.GetKnotValue(n - 2);
  // The mirrored case is positive because the leg is directed from P1 to P0 here: knots 0, 2, 3
  // give 3.
  return (kn - kn2) / (kn - kn1);
}

// Bezier end derivatives over a unit interval, with p[0] on the border. Degree 3 and poles
// (0,0,0), (1,0,0), (2,1,0), (3,3,0) give d1 = (3,0,0), d2 = (0,6,0), d3 = 0 and n2 = (0,1,0). A
// degree below 3 or a first leg that is too short returns before valid is set.
CrossRowDerivatives QelSurVertexG2ModificationCx2::EndDerivatives(const QelMathPoint p[4],
                                                                  int degree, int sign) const {
  CrossRowDerivatives out;
  if (degree < 3) return out;
  const double d = degree;
  // Reversing the direction flips the odd derivatives only, so d1 and d3 carry the sign and d2
  // does not.
  out.d1 = (p[1] - p[0]) * (sign * d);
  out.d2 = ((p[2] - p[1]) - (p[1] - p[0])) * (d * (d - 1));
  out.d3 = ((p[3] - p[0]) - (p[2] - p[1]) * 3.0) * (sign * d * (d - 1) * (d - 2));
  if (out.d1.Norm() < _Tols) return out;
  out.valid = true;
  // Removes from d2 its part along d1; the division relies on the length test just above. The rest
  // becomes a unit vector unless the row is straight.
  out.n2 = out.d2 - out.d1 * (out.d2.Dot(out.d1) / out.d1.SquareNorm());
  out.straight = out.n2.Norm() <= _Tols;
  if (!out.straight) out.n2 = out.n2.Normalized();
  return out;
}

void QelSurVertexG2ModificationCx2::RecordCurvatures() {
  QelLockSurface(_Surface, this);
  const double s = Tolerance().GetScale();
  const double eps = Tolerance().GetZeroRatio();
  // Each limit scales with the dimension of what it tests: curvature is an inverse length, squared
  // speed a squared length, and the squared cross product a length to the fourth power.
  const double epsCurvature = _ScaleFlag ? eps / s : eps;
  const double epsSpeed = _ScaleFlag ? eps * s * s : eps;
  const double epsCross = _ScaleFlag ? eps * s * s * s * s : eps;
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  // True means go on, also for rows that need no record; false ends both loops below.
  const auto record = [&](int border, int rank) {
    if (_Borders[border] != 3) return true;
    const Row row = CrossRow(border, rank);
    if (row.count < 4) return true;
    QelMathPoint p[4];
    for (int r = 0; r < 4; ++r) p[r] = Pole(row.i[r], row.j[r]);
    const CrossRowDerivatives e = EndDerivatives(p, row.degree, row.sign);
    if (!e.valid) return false;
    CrossRowRecords& records = _Records[border];
    records.curvature[rank - 1] = records.curvatureDerivative[rank - 1] =
        records.torsion[rank - 1] = 0.0;
    if (e.straight) {
      // A straight row keeps zero records, but only if its third derivative also stays on the line
      // or both higher derivatives vanish. Otherwise recording fails.
      return (e.d1.IsParallel(e.d2) && e.d1.IsParallel(e.d3)) ||
             (e.d2.SquareNorm() < _Tol2s && e.d3.SquareNorm() < _Tol2s);
    }
    const QelMathVector c = e.d1.Cross(e.d2);
    const double speed2 = e.d1.SquareNorm(), speed = std::sqrt(speed2);
    // For d1 = (3,0,0) and d2 = (0,6,0) the cross product has length 18 and the speed is 3, so
    // kappa = 18 / 27, about 0.667.
    const double kappa = c.Norm() / (speed2 * speed);
    records.curvature[rank - 1] = kappa;
    if (std::abs(kappa) > epsCurvature && speed2 > epsSpeed) {
      // The derivative of kappa by the parameter, divided by the speed to make it one by arc
      // length. The length of c is written as kappa times speed cubed, so kappa stands in a
      // denominator and a tiny one has to be kept out; the record then stays 0.
      records.curvatureDerivative[rank - 1] =
          (c.Dot(e.d1.Cross(e.d3)) / (speed2 * speed2 * speed2 * kappa) -
           3 * kappa * e.d1.Dot(e.d2) / speed2) /
          speed;
    }
    // The sign is opposite to the usual torsion; ThirdRowStep cancels it with its own minus.
    if (c.SquareNorm() > epsCross) records.torsion[rank - 1] = -c.Dot(e.d3) / c.SquareNorm();
    return true;
  };
  bool ok = true;
  for (int i = 1; ok && i <= nU; ++i) ok = record(kBorderU1, i) && record(kBorderU2, i);
  for (int j = 1; ok && j <= nV; ++j) ok = record(kBorderV1, j) && record(kBorderV2, j);
  // One failed row switches the third-row step off for all borders; MoveBorder then treats value 3
  // like order 2.
  if (!ok) _RecordingStatus = 0;
  QelUnlockSurface(_Surface, this);
}

QelMathPoint QelSurVertexG2ModificationCx2::Pole(int i, int j) const {
  return _Surface->GetOneControlPoint(i, j);
}

/// A border row whose value is 0 or more never moves; -1 lets it move with the interior.
bool QelSurVertexG2ModificationCx2::IsFixed(int i, int j) const {
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  return (j == 1 && _Borders[kBorderU1] >= 0) || (j == nV && _Borders[kBorderU2] >= 0) ||
         (i == 1 && _Borders[kBorderV1] >= 0) || (i == nU && _Borders[kBorderV2] >= 0);
}

void QelSurVertexG2ModificationCx2::WritePole(int i, int j, const QelMathPoint& point) const {
  // A held pole is skipped without notice, so code that needs the resulting position reads it back
  // with Pole.
  if (IsFixed(i, j)) return;
  _Surface->SetOneControlPoint(i, j, point);
}

QelMathVector QelSurVertexG2ModificationCx2::GridEntry(int i, int j) const {
  // Poles count from 1, the grid from 0.
  return _Grid->GetVector(i - 1, j - 1);
}

/// Order 1 slides P1 along the cross tangent; order 2 then places P2 so that the second
/// derivative keeps its normal part scaled by mu^2, mu being the stretch of the tangent: the
/// normal curvature across stays, and the grid entry of P2 acts only within the tangent plane.
void QelSurVertexG2ModificationCx2::TangentAndCurvatureStep(const Row& row, int order,
                                                            QelMathPoint& p1Out,
                                                            QelMathPoint& p2Out) {
  const QelMathPoint p0 = Pole(row.i[0], row.j[0]);
  const QelMathPoint p1 = Pole(row.i[1], row.j[1]);
  p1Out = p1;
  p2Out = row.count > 2 ? Pole(row.i[2], row.j[2]) : QelMathPoint();
  const QelMathVector a = GridEntry(row.i[1], row.j[1]);
  // Directed along the parameter at both ends, so t changes sides with the sign.
  const QelMathVector t = row.sign > 0 ? p1 - p0 : p0 - p1;
  double mu = 1.0;
  bool p1Moved = false;
  // A P1 on P0 gives no tangent to slide along: it stays.
  if (order >= 1 && Moves(a) && t.SquareNorm() > _Tol2s) {
    // Only the part of the entry along t counts. With P0 at the origin, P1 = (2,0,0) and a =
    // (1,5,0), lambda is 0.5, P1 goes to (3,0,0) and mu is 1.5.
    const double lambda = a.Dot(t) / t.SquareNorm();
    p1Out = p1 + t * lambda;
    mu = 1.0 + row.sign * lambda;
    WritePole(row.i[1], row.j[1], p1Out);
    p1Out = Pole(row.i[1], row.j[1]);
    p1Moved = true;
  }
  if (order < 2 || row.count < 3) return;
  const QelMathVector b = GridEntry(row.i[2], row.j[2]);
  // A moved P1 changes the second difference, so P2 has to follow even when its own entry does not
  // move it.
  if (!Moves(b) && !p1Moved) return;
  const QelMathPoint p2 = p2Out;
  // The move of P2 that scales the whole second difference by mu^2. Continuing with P2 = (4,1,0)
  // and ratio -1: (4.5,2.25,0) + (-1,-1,0) + (-1.5,0,0) = (2,1.25,0), so its height above the
  // tangent grows from 1 to 2.25, which is 1.5 squared.
  const QelMathVector e = (p2 - p1) * (mu * mu) + (p1Out - p2) + t * (row.ratio * mu * (mu - 1));
  const QelMathVector r = b - e;
  const QelMathVector& n = row.normal;
  // Along the normal P2 moves by e, within the tangent plane by its grid entry b.
  WritePole(row.i[2], row.j[2], p2 + e + (r - n * r.Dot(n)));
  p2Out = Pole(row.i[2], row.j[2]);
}

/// The first two rows as order 3 of the tangent step, then P3 so that the curvature, its
/// arc-length derivative and the torsion of the row at the border are the recorded ones; its
/// tangential part follows the old third row moved by its grid entry.
void QelSurVertexG2ModificationCx2::ThirdRowStep(const Row& row) {
  // Read before the tangent step overwrites P1, since the tangent direction below comes from the
  // former leg.
  const QelMathPoint p1Former = Pole(row.i[1], row.j[1]);
  QelMathPoint p1, p2;
  TangentAndCurvatureStep(row, 3, p1, p2);
  if (_Borders[row.border] != 3 || row.degree <= 2 || row.count < 4) return;
  // When none of the three entries moves its pole, P3 keeps its place instead of being recomputed
  // from the records.
  if (!Moves(GridEntry(row.i[1], row.j[1])) && !Moves(GridEntry(row.i[2], row.j[2])) &&
      !Moves(GridEntry(row.i[3], row.j[3]))) {
    return;
  }
  const QelMathPoint p0 = Pole(row.i[0], row.j[0]);
  QelMathVector tHat = row.sign > 0 ? p1Former - p0 : p0 - p1Former;
  if (tHat.Norm() <= _Tols) return;
  tHat = tHat.Normalized();
  // P1 and P2 are the new ones here, P3 still the old one.
  const QelMathPoint p[4] = {p0, p1, p2, Pole(row.i[3], row.j[3])};
  const CrossRowDerivatives e = EndDerivatives(p, row.degree, row.sign);
  if (!e.valid) return;
  const double d = row.degree;
  const double k3 = row.sign * d * (d - 1) * (d - 2);
  const CrossRowRecords& records = _Records[row.border];
  const double kappa = records.curvature[row.rank - 1];
  const double dKappa = records.curvatureDerivative[row.rank - 1];
  const double tau = records.torsion[row.rank - 1];
  const double speed2 = e.d1.SquareNorm(), speed3 = speed2 * std::sqrt(speed2);
  const QelMathVector c = GridEntry(row.i[3], row.j[3]);
  // Since d3 / k3 equals (P3 - P0) - 3 (P2 - P1), the first two terms add up to the old distance
  // of P3 from P0 along the tangent, and the grid entry is added to it.
  const double alongT = 3 * (p2 - p1).Dot(tHat) + e.d3.Dot(tHat) / k3 + c.Dot(tHat);
  // Solves the third derivative for P3 along n2: the term with speed2 is the height of 3 (P2 -
  // P1), the others are the normal part of the third derivative that the recorded curvature and
  // its derivative demand.
  const double alongN =
      3 * kappa * (e.d2.Dot(e.d1) / k3 + speed2 / (d * (d - 1))) + speed3 * dKappa / k3;
  const double alongB = -kappa * tau * speed3 / k3;
  WritePole(row.i[3], row.j[3], p0 + tHat * alongT + e.n2 * alongN + tHat.Cross(e.n2) * alongB);
}

/// With the knot-ratio level the third row is exact only where every constrained border has a
/// multiple knot next to it, or a single arc.
bool QelSurVertexG2ModificationCx2::ThirdRowAllowed() const {
  if (!_KnotRatioFlag) return true;
  for (int border = 0; border < 4; ++border) {
    if (_Borders[border] < 1) continue;
    // Exact comparison works because EndKnotRatio returns these very constants in the default
    // cases, while a true span ratio is above 1 in size. Simple knots 0, 1, 2 give -2, and one
    // such border refuses the third row for all of them.
    const double expected = border == kBorderU1 || border == kBorderV1 ? -1.0 : 1.0;
    if (EndKnotRatio(border) != expected) return false;
  }
  return true;
}

void QelSurVertexG2ModificationCx2::MoveBorder(int border, int rank, bool thirdRowAllowed) {
  const Row row = CrossRow(border, rank);
  const int value = _Borders[border];
  // When the third row is not allowed, a row of a value 3 border stays entirely in place: the
  // return also skips the tangent step.
  if (value == 3 && row.count > 3 && _RecordingStatus == 1) {
    if (thirdRowAllowed) ThirdRowStep(row);
    return;
  }
  QelMathPoint p1, p2;
  TangentAndCurvatureStep(row, value, p1, p2);
}

int QelSurVertexG2ModificationCx2::KeptRows(int border) const {
  const int across = border == kBorderU1 || border == kBorderU2
                         ? _Surface->GetNumberOfControlPointsV()
                         : _Surface->GetNumberOfControlPointsU();
  // The clamp keeps values above the pole count from running past the net. The first free rank is
  // the result plus 2: rank 1 for -1, rank 2 for 0, rank 3 for 1.
  return std::clamp(_Borders[border], -1, across);
}

void QelSurVertexG2ModificationCx2::MoveInterior() {
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  // With eight poles in u and values 1 and 0 on the two u borders, i runs from 3 to 7.
  for (int i = KeptRows(kBorderV1) + 2; i <= nU - KeptRows(kBorderV2) - 1; ++i) {
    for (int j = KeptRows(kBorderU1) + 2; j <= nV - KeptRows(kBorderU2) - 1; ++j) {
      const QelMathVector& g = GridEntry(i, j);
      if (Moves(g)) WritePole(i, j, Pole(i, j) + g);
    }
  }
}

int QelSurVertexG2ModificationCx2::RunOperator() {
  // Each path returns 0, so the result does not tell whether poles moved.
  if (!_Surface || !_Surface->GetKnotVectorU() || !_Surface->GetKnotVectorV() || !_Grid) return 0;
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  // One vector per pole: another grid cannot be read.
  if (_Grid->GetNumberOfRows() != nU || _Grid->GetNumberOfColumns() != nV) return 0;
  const auto& b = _Borders;
  // Gives up only when both directions are too short; if just one is, the loops over that
  // direction are empty and the others still run.
  if (nU < KeptRows(kBorderV1) + KeptRows(kBorderV2) + 2 &&
      nV < KeptRows(kBorderU1) + KeptRows(kBorderU2) + 2) {
    return 0;
  }
  MoveInterior();
  if (b[0] <= 0 && b[1] <= 0 && b[2] <= 0 && b[3] <= 0) return 0;
  // Depends on knots and border values, which pole moves do not change, so one evaluation serves
  // all rows.
  const bool thirdRowAllowed = ThirdRowAllowed();
  for (int border : {kBorderU1, kBorderU2}) {
    if (b[border] <= 0) continue;
    // Ranks claimed by the two u borders are left out, since there a pole answers to two borders
    // at once; MoveCorners deals with those blocks.
    for (int i = KeptRows(kBorderV1) + 2; i <= nU - KeptRows(kBorderV2) - 1; ++i) {
      MoveBorder(border, i, thirdRowAllowed);
    }
  }
  for (int border : {kBorderV1, kBorderV2}) {
    if (b[border] <= 0) continue;
    for (int j = KeptRows(kBorderU1) + 2; j <= nV - KeptRows(kBorderU2) - 1; ++j) {
      MoveBorder(border, j, thirdRowAllowed);
    }
  }
  MoveCorners();
  return 0;
}

void QelSurVertexG2ModificationCx2::MoveCorners() {
  MoveCorner(kBorderU1, kBorderV1);
  MoveCorner(kBorderU2, kBorderV1);
  MoveCorner(kBorderU2, kBorderV2);
  MoveCorner(kBorderU1, kBorderV2);
}

/// The corner of a v border (v min or v max) and a u border (u min or u max), when both have
/// value 1 or 2. The pole moved lies `a` rows in from the v border and `b` in from the u border.
void QelSurVertexG2ModificationCx2::MoveCorner(int borderV, int borderU) {
  const int a = _Borders[borderV], b = _Borders[borderU];
  // Corners that involve a value of 3, 0 or -1 get no move here.
  if (a < 1 || a > 2 || b < 1 || b > 2) return;
  const int nU = _Surface->GetNumberOfControlPointsU(), nV = _Surface->GetNumberOfControlPointsV();
  const bool lowU = borderU == kBorderV1, lowV = borderV == kBorderU1;
  const int iBase = lowU ? 1 : nU, di = lowU ? 1 : -1;
  const int jBase = lowV ? 1 : nV, dj = lowV ? 1 : -1;
  // With eight poles in u, value 1 at kBorderV2 and value 2 at kBorderU1, the pole is (7,3). It is
  // the only pole of the corner this method writes.
  const int i = iBase + di * b, j = jBase + dj * a;
  // With two poles in u and value 2, i would be 3 or 0, outside both net and grid.
  const bool outside = (b == 2 && nU < 3) || (a == 2 && nV < 3);
  if (outside) return;  // its entry counts as zero
  const QelMathVector g = GridEntry(i, j);
  if (!Moves(g)) return;
  // The normal of the v border at column i, and of the u border at row j.
  const QelMathVector& normalV = _Normals[kNormalSetOf[borderV]][i - 1];
  const QelMathVector& normalU = _Normals[kNormalSetOf[borderU]][j - 1];
  QelMathVector move;
  if (a == b) {
    // The two normals in the order of the corner: the v border's first at (v min, u min) and
    // (v max, u max).
    const bool vFirst = lowU == lowV;
    // The order matters only for parallel normals, where the first one is tried first; swapping
    // the factors of the cross product leaves the projection unchanged.
    move = vFirst ? TwoNormalMove(g, normalV, normalU) : TwoNormalMove(g, normalU, normalV);
  } else if (a == 1) {
    // Across the v border at column i, within the tangent plane of the u border.
    move = TangentNormalMove(g, Pole(i, j) - Pole(i, jBase), normalU);
  } else {
    move = TangentNormalMove(g, Pole(i, j) - Pole(iBase, j), normalV);
  }
  WritePole(i, j, Pole(i, j) + move);
}

QelMathVector QelSurVertexG2ModificationCx2::TwoNormalMove(const QelMathVector& g,
                                                           const QelMathVector& n1,
                                                           const QelMathVector& n2) const {
  const QelMathVector c = n1.Cross(n2);
  const double c2 = c.SquareNorm();
  // For nearly parallel normals there is no common line, so only the part of g along one usable
  // normal is removed. This needs a unit normal: n1 = (0,0,1) turns (2,3,4) into (2,3,0).
  if (c2 < _SquaredResolution) {
    if (n1.SquareNorm() > _SquaredResolution) return g - n1 * g.Dot(n1);
    if (n2.SquareNorm() > _SquaredResolution) return g - n2 * g.Dot(n2);
    return {};
  }
  // Projects g on the line shared by both tangent planes: normals (0,0,1) and (0,1,0) reduce
  // (2,3,4) to (2,0,0).
  if (c2 > _SquaredResolution) return c * (g.Dot(c) / c2);
  return {};
}

QelMathVector QelSurVertexG2ModificationCx2::TangentNormalMove(const QelMathVector& g,
                                                               const QelMathVector& d,
                                                               const QelMathVector& n) const {
  if (n.Cross(d).SquareNorm() >= _Tol2s) return {};
  // A d too short to divide by its squared length falls through to removing the part of g along n.
  if (d.SquareNorm() > _Tol2s) return d * (g.Dot(d) / d.SquareNorm());
  if (n.SquareNorm() > _SquaredResolution) return g - n * g.Dot(n);
  return {};
}

QelSurVertexG2Modification* QelCreateSurVertexG2ModificationCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
    int first, int second, int third, int fourth, const QelMathGridOfVectors* grid,
    QelSkillValue skill) {
  // The entries are checked before the operator exists, so none is built if the check throws. A
  // null grid is let through, and RunOperator then moves nothing.
  if (grid != nullptr) {
    for (int i = 0; i < grid->GetNumberOfRows(); ++i) {
      for (int j = 0; j < grid->GetNumberOfColumns(); ++j) {
        QelRequireFinite(grid->GetVector(i, j), "grid", QelInputErrorClass::kOperator);
      }
    }
  }
  // Held by a unique_ptr so that an exception from Run does not leak it; the caller owns the
  // released pointer.
  auto op = std::make_unique<QelSurVertexG2ModificationCx2>(factory, configuration, surface, first,
                                                            second, third, fourth, grid);
  if (skill == QelSkillBasic) op->Run();
  return op.release();
}

QelSurVertexG2Modification* QelCreateSurVertexG2Modification(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration, QelNurbsSurface* surface,
    int first, int second, int third, int fourth, const QelMathGridOfVectors* grid) {
  // This skill does not run the operator, so the caller receives it with the poles still unmoved.
  return QelCreateSurVertexG2ModificationCx2(factory, configuration, surface, first, second, third,
                                             fourth, grid, QelSkillAdvanced);
}

}  // namespace galvorn
