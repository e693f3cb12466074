#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/hermite.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/extract_tool.h"
#include "galvorn/surface/fill/multiform_utilities.h"

namespace galvorn {
namespace {

// The cosine of half a degree.
constexpr double kCosHalfDegree = 0.999961923064;

const QelTolerance& ToleranceOf(const QelFrFNurbsMultiForm& form) {
  const QelTolerance* tolerance = form.GetTolerance();
  return tolerance ? *tolerance : QelGetDefaultTolerance();
}

short LevelOf(const QelFrFNurbsMultiForm& form) {
  return GetVyrLevel(form.GetSoftwareConfiguration(), "");
}

// Pole i (from 0) of form f (from 1).
const QelMathPoint& Pole(const QelFrFNurbsMultiForm& form, int i, int f) {
  return form.GetOneControlPoint(i + 1, f);
}

QelMathVector CombVectorAt(const QelFrFNurbsMultiForm& form, int i) {
  return Pole(form, i, 2) - Pole(form, i, 1);
}

// Moves pole `pole` (from 1) of form 2.
void MoveCombPole(QelFrFNurbsMultiForm& form, int pole, const QelMathVector& move) {
  form.SetOneControlPoint(pole, 2, form.GetOneControlPoint(pole, 2) + move);
}

// The cubic law of one coefficient and its slope at both ends, its degree lowered while the
// leading term is negligible over the range.
QelMathPolynomX CoefficientLaw(double start, double startSlope, double end, double endSlope,
                               double length, double epsilon, int& degree) {
  double c[4];
  QelMathPointsToCubic(start, startSlope, end, endSlope, length, c);
  const double bound =
      (((std::fabs(c[3]) * length + std::fabs(c[2])) * length + std::fabs(c[1])) * length +
       std::fabs(c[0]) + 1.0) *
      epsilon;
  degree = 3;
  if (std::fabs(c[3] * length * length * length) < bound) {
    degree = 2;
    if (std::fabs(c[2] * length * length) < bound) {
      degree = 1;
      if (std::fabs(c[1] * length) < bound) degree = 0;
    }
  }
  return QelMathPolynomX(degree, c);
}

// The least over [0, length] of the cubic of values y0, y1 and slopes m0, m1 at its ends. Its
// Bernstein coefficients are y0, y0 + m0 length / 3, y1 - m1 length / 3 and y1; besides its ends
// it can only reach its least where its derivative, a quadratic, vanishes inside.
double LeastOfCubic(double y0, double m0, double y1, double m1, double length) {
  const double b[4] = {y0, y0 + m0 * length / 3.0, y1 - m1 * length / 3.0, y1};
  const auto at = [&](double s) {
    const double r = 1.0 - s;
    return b[0] * r * r * r + 3.0 * b[1] * s * r * r + 3.0 * b[2] * s * s * r + b[3] * s * s * s;
  };
  double least = std::min(y0, y1);
  // The derivative over 3: d0 (1 - s)^2 + 2 d1 s (1 - s) + d2 s^2 = qc + qb s + qa s^2.
  const double d0 = b[1] - b[0], d1 = b[2] - b[1], d2 = b[3] - b[2];
  const double qa = d0 - 2.0 * d1 + d2, qb = 2.0 * (d1 - d0), qc = d0;
  const auto consider = [&](double s) {
    if (s > 0.0 && s < 1.0) least = std::min(least, at(s));
  };
  if (qa == 0.0) {
    if (qb != 0.0) consider(-qc / qb);
  } else {
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (discriminant >= 0.0) {
      const double root = std::sqrt(discriminant);
      consider((-qb - root) / (2.0 * qa));
      consider((-qb + root) / (2.0 * qa));
    }
  }
  return least;
}

// The corner coefficient sets of a comb's two ends, (a, b, a', b') each, taken so that the law of
// the comb vector's coefficient b stays positive. A corner's twist is shared between its two
// borders whatever their combs, and where a border's comb vector must come short at the corner
// its share can ask b a slope that the cubic cannot follow without crossing zero (on a nine-sided
// hole on a torus, b from 3 to 0.57 rising at 28.6 a unit of the parameter: the cubic fell to -3.1
// and turned the comb vector over along a third of the border). Where the cubic would cross zero
// inside, an end whose slope of b heads the law down from it takes none of its share of the
// twist, both slopes (a', b') dropped: the share is one vector in the plane of the tangent and the
// comb vector, and a' kept alone leans the comb along the border. Every Bernstein coefficient of b
// is then at least its lesser end value, and so is b. The twist left at the corner is the
// deformation's that follows, whose pull keeps each vector on the inner side of its border.
void KeepCombVectorLawPositive(double* startSet, double* endSet, double length) {
  if (!(startSet[1] > 0.0 && endSet[1] > 0.0 && length > 0.0)) return;
  if (LeastOfCubic(startSet[1], startSet[3], endSet[1], endSet[3], length) > 0.0) return;
  if (startSet[3] < 0.0) startSet[2] = startSet[3] = 0.0;
  if (endSet[3] > 0.0) endSet[2] = endSet[3] = 0.0;
}

// One form of a comb as its own multiform: the boundary (form 1) or the comb vectors.
std::unique_ptr<QelFrFNurbsMultiForm> OneFormOf(const QelFrFNurbsMultiForm& comb, bool vectors) {
  const int poles = comb.GetNumberOfCPsByForm();
  std::vector<QelMathPoint> points(poles);
  for (int i = 0; i < poles; ++i) {
    points[i] = vectors ? QelMathPoint(CombVectorAt(comb, i)) : Pole(comb, i, 1);
  }
  return std::make_unique<QelFrFNurbsMultiForm>(comb.GetSoftwareConfiguration(), points.data(), 0,
                                                *comb.GetKnotVector(), 3, 1, nullptr,
                                                comb.GetTolerance());
}

// Removes the knots of a comb that it can within `tolerance`, as `OptimiseContinuities` does,
// keeping besides its end points its first derivatives at both ends. The allowance is a length of
// the model, and on a side some hundred times as long (0.1 at scale 1) removing knots that way can
// turn a half side's end tangent at the middle of its side by nearly two degrees, the other half's
// another way, and the patches on either side of the inner curve that leaves the middle crease.
void RemoveKnotsKeepingEndTangents(QelFrFNurbsMultiForm& comb, double tolerance) {
  QelKnotReduction reduction;
  reduction.tolerance = tolerance;
  reduction.startOrder = 1;
  reduction.endOrder = 1;
  QelReduceKnots(comb, reduction);
}

// The continuity class of the polynomial update: 1 when the comb is C3, 2 when it is C2 and the
// deformation follows, else 0. A comb below C3 first loses the knots it can within 0.0005 model
// units: from `Fill_CompatibleCombsKeepTheirEndTangents` keeping its end tangents, before it its
// end points alone.
int ContinuityClass(QelFrFNurbsMultiForm& comb, int useDeformation) {
  const int arcs = comb.GetKnotVector()->GetNumberOfArcs();
  if (!comb.GetKnotVector()->IsContinuousOnDomain(3, 1, arcs)) {
    const double scale =
        LevelOf(comb) >= QelVyrVersionLevel_Sweep_XScaleStep20 ? ToleranceOf(comb).GetScale() : 1.0;
    if (LevelOf(comb) >= QelVyrVersionLevel_Fill_CompatibleCombsKeepTheirEndTangents) {
      RemoveKnotsKeepingEndTangents(comb, 0.0005 * scale);
    } else {
      comb.OptimiseContinuities(0.0005 * scale, 0, 0, 0, 0);
    }
  }
  const QelKnotVector& knots = *comb.GetKnotVector();
  int c = 0;
  if (knots.IsContinuousOnDomain(3, 1, knots.GetNumberOfArcs())) {
    c = 1;
  } else if (useDeformation && knots.IsContinuousOnDomain(2, 1, knots.GetNumberOfArcs())) {
    c = 2;
  }
  return knots.GetDegree() <= 1 ? 0 : c;
}

// The share of its component across the border that a cross vector keeps at least under a
// bounded pull.
constexpr double kKeptAcross = 0.125;

// The weight of a pull on the comb vector at pole `pole` (from 1), lessened so that the vector
// keeps `kKeptAcross` of its component across the border, or `mostKept` (a length) where that is
// less: along the unit normal to the boundary polygon's tangent there (the leg through the
// neighbouring poles), within the plane of that tangent and the vector. A vector along the
// tangent already is left to the weight.
double KeptOnItsSide(const QelFrFNurbsMultiForm& comb, int pole, const QelMathVector& move,
                     double weight, double mostKept = HUGE_VAL) {
  const int poles = comb.GetNumberOfCPsByForm();
  const QelMathVector tangent = comb.GetOneControlPoint(std::min(pole + 1, poles), 1) -
                                comb.GetOneControlPoint(std::max(pole - 1, 1), 1);
  const QelMathVector vector = comb.GetOneControlPoint(pole, 2) - comb.GetOneControlPoint(pole, 1);
  const double length = tangent.Norm();
  if (!(length > 0.0)) return weight;
  const QelMathVector across = vector - tangent * (vector.Dot(tangent) / (length * length));
  const double height = across.Norm();
  if (!(height > 0.0)) return weight;
  const double towards = move.Dot(across) / height;  // what the whole move adds across
  if (towards >= 0.0) return weight;
  const double free =
      mostKept < kKeptAcross * height ? height - mostKept : (1.0 - kKeptAcross) * height;
  return std::min(weight, free / -towards);
}

// Whether pole j from the corner (the last pole at the end, the first at the start) has its
// Greville abscissa within the border's end arc there.
bool WithinEndArc(const QelKnotVector& knots, bool atEnd, int j) {
  const int poles = knots.GetNumberOfControlPoints();
  const double corner = atEnd ? knots.GetLastKnot() : knots.GetFirstKnot();
  const double arc = atEnd ? knots.GetLastKnot() - knots.GetKnotValue(knots.GetNumberOfKnots() - 1)
                           : knots.GetKnotValue(2) - knots.GetFirstKnot();
  const double greville = knots.ParameterAssociatedToVertexRank(atEnd ? poles - j : j + 1);
  return std::fabs(greville - corner) < arc;
}

// The leg of the boundary polygon (form 1) that ends at pole j from the corner (the last pole at
// the end, the first at the start), from the pole before it on the corner's side; j from 1.
double LegFromTheCorner(const QelFrFNurbsMultiForm& comb, bool atEnd, int j) {
  const int poles = comb.GetNumberOfCPsByForm();
  const int pole = atEnd ? poles - j : j + 1;
  const int before = atEnd ? pole + 1 : pole - 1;
  return (comb.GetOneControlPoint(pole, 1) - comb.GetOneControlPoint(before, 1)).Norm();
}

// Moves pole j from the corner of form 2 (the last pole at the end, the first at the start) by
// `move` times weight j; `bounded`, no pole but the corner's further than keeps its cross vector
// on the inner side of the border: a pole is held back where its move would leave its vector less
// than `kKeptAcross` of its height across.
//
// A pole beside the corner held back by a step s makes the comb's derivative at the corner
// p / h s, h the end arc, where the border's own speed is p / h times its end leg: a step longer
// than the leg swamps the twist that the corner shares from that derivative (beside an end arc of
// 0.0014 of the border, as at the end of a quadratic side read by its quintic C2 at its knots, a
// step of 37 read as 1.3e5, 367 times the border's speed). With `endArcAsCorner`, from
// `Fill_NarrowEndArcPullKeptInside`, each pole within the end arc keeps across the border the
// lesser of the bound's share of its height and its leg from the corner's side: a pole whose
// vector would not cross is held back by no more than its leg, and one whose vector would cross is
// brought back to the inner side. The rule changes the pull only where the arc is narrow, the leg
// the shorter: h < p kKeptAcross height / |B'|, |B'| the border's speed at the corner. Before that
// level such poles were moved by their fade alone whatever the width of the arc, and one could
// cross the border (a comb whose end arc is 0.03 of its border, its corner vector 16 times what
// the corner asks, had one pulled 0.50 across).
void MoveCombRow(QelFrFNurbsMultiForm& comb, bool atEnd, const QelMathVector& move,
                 const std::vector<double>& weights, bool bounded = false,
                 bool endArcAsCorner = false) {
  const int poles = comb.GetNumberOfCPsByForm();
  const QelKnotVector& knots = *comb.GetKnotVector();
  const bool keptInside = LevelOf(comb) >= QelVyrVersionLevel_Fill_NarrowEndArcPullKeptInside;
  const double noise = ToleranceOf(comb).GetNoiseLength();
  for (int j = 0; j < poles; ++j) {
    if (!(weights[j] > 0.0)) continue;
    const int pole = atEnd ? poles - j : j + 1;
    double weight = weights[j];
    if (bounded && j > 0) {
      if (!(endArcAsCorner && WithinEndArc(knots, atEnd, j))) {
        weight = KeptOnItsSide(comb, pole, move, weight);
      } else if (keptInside) {
        // A boundary that stands still there has no speed to read a step against.
        const double leg = LegFromTheCorner(comb, atEnd, j);
        weight = KeptOnItsSide(comb, pole, move, weight, leg > noise ? leg : HUGE_VAL);
      }
    }
    MoveCombPole(comb, pole, move * weight);
  }
}

// Pulls the comb vector at pole j from the corner (the last pole at the end, the first at the
// start) towards `target` by weight j: each vector moves by weight j times its own way to the
// target, not by the corner's, so that a row pulled to a null target shrinks along itself.
void ShrinkCombRow(QelFrFNurbsMultiForm& comb, bool atEnd, const QelMathVector& target,
                   const std::vector<double>& weights) {
  const int poles = comb.GetNumberOfCPsByForm();
  for (int j = 0; j < poles; ++j) {
    if (!(weights[j] > 0.0)) continue;
    const int pole = atEnd ? poles - j : j + 1;
    const QelMathVector vector =
        comb.GetOneControlPoint(pole, 2) - comb.GetOneControlPoint(pole, 1);
    MoveCombPole(comb, pole, (target - vector) * weights[j]);
  }
}

// The shares of a corner pull that the second row of a comb takes, pole by pole from the corner
// (entry 0 is the corner's own pole): the first order fades as (1 - j / k)^2 over the k poles
// nearest the corner, the twist as (1 - (j - 1) / (k - 1))^2 from the next pole on.
struct CornerFade {
  std::vector<double> firstOrder;
  std::vector<double> twist;
};

CornerFade FadeOverPoles(int poles, int k) {
  CornerFade fade{std::vector<double>(poles, 0.0), std::vector<double>(poles, 0.0)};
  for (int j = 0; j < k && j < poles; ++j) {
    fade.firstOrder[j] = (1.0 - double(j) / k) * (1.0 - double(j) / k);
  }
  if (k > 1) {
    for (int j = 1; j < k && j < poles; ++j) {
      fade.twist[j] = (1.0 - double(j - 1) / (k - 1)) * (1.0 - double(j - 1) / (k - 1));
    }
  }
  return fade;
}

// The same fades over the share k / (n - 1) of the comb's range, read at each pole's Greville
// abscissa d_j, its parameter distance from the corner: (1 - d_j / reach)^2 and, from the next
// pole on, (1 - (d_j - d_1) / (reach - d_1))^2. On evenly spread poles (one arc) d_j / reach is
// j / k and the fades are those over k poles. On uneven knots a count of poles is no share of the
// border: a comb smoothed onto knots whose first arcs are short, as those of a side interpolated
// through many points, has its k poles nearest the corner inside those arcs, and a pull of a
// whole comb length there swings the cross vectors over a sliver of the border, which folds the
// patch. By the parameter the pull reaches as far along the border whatever the knots.
//
// With `toKthPole` the reach is at least the distance of the k-th pole from the corner, the first
// that the fade over poles leaves alone: a share shorter than the first Greville step would move
// the corner's pole alone and leave the twist undone.
CornerFade FadeOverShare(const QelKnotVector& knots, bool atEnd, int k, double widening,
                         bool toKthPole) {
  const int poles = knots.GetNumberOfControlPoints();
  CornerFade fade{std::vector<double>(poles, 0.0), std::vector<double>(poles, 0.0)};
  if (poles < 2) return fade;
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  const auto distance = [&](int j) {
    const int rank = atEnd ? poles - j : j + 1;
    const double corner = atEnd ? knots.GetLastKnot() : knots.GetFirstKnot();
    return std::fabs(knots.ParameterAssociatedToVertexRank(rank) - corner);
  };
  double reach = range * k / (poles - 1) * widening;
  if (toKthPole) reach = std::max(reach, distance(std::min(k, poles - 1)));
  reach = std::min(reach, range);
  const double second = distance(1);
  for (int j = 0; j < poles; ++j) {
    const double d = distance(j);
    if (d >= reach) break;
    fade.firstOrder[j] = (1.0 - d / reach) * (1.0 - d / reach);
    if (j >= 1 && k > 1 && reach > second) {
      const double share = (d - second) / (reach - second);
      fade.twist[j] = (1.0 - share) * (1.0 - share);
    }
  }
  return fade;
}

// True where the boundary (form 1) of a comb stands still at a corner where its tangent, read
// from its end leg of poles as T = p / h * leg, is `tangent`: the term that T gives the boundary
// over its whole range, |T| (t1 - t0), is within the noise length, as at a double end pole.
bool StandsStillAtCorner(const QelFrFNurbsMultiForm& comb, const QelMathVector& tangent) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  return tangent.Norm() * range <= ToleranceOf(comb).GetNoiseLength();
}

// The tangent of a boundary at a corner where it stands still. Where its first k legs from the
// corner vanish its first k derivatives there do, and the first that does not runs along leg k:
// the boundary leaves the corner along its first leg that is not null, which points forwards at
// both ends. That direction, at the speed that the boundary keeps on average over its range (the
// length of its polygon over the range, as the fill asks a side's comb across such a corner),
// stands for the null tangent, so that the corner's decomposition, its neighbour's cross vector
// and their shares of the twist read the border as it runs. A boundary that is one point keeps
// its null tangent.
QelMathVector TangentWhereItStandsStill(const QelFrFNurbsMultiForm& comb, bool atStart,
                                        const QelMathVector& tangent) {
  const int poles = comb.GetNumberOfCPsByForm();
  const double noise = ToleranceOf(comb).GetNoiseLength();
  const QelKnotVector& knots = *comb.GetKnotVector();
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  for (int j = 1; j + 1 < poles; ++j) {
    const QelMathVector leg = atStart ? Pole(comb, j + 1, 1) - Pole(comb, j, 1)
                                      : Pole(comb, poles - 1 - j, 1) - Pole(comb, poles - 2 - j, 1);
    const double length = leg.Norm();
    if (length <= noise) continue;
    return leg * (comb.GetPolygonLength(1) / (range * length));
  }
  return tangent;
}

// A boundary's derivative at its start (or end) as its end leg of poles gives it, p / h times the
// leg, h the end knot span: the tangent that the corner compatibility describes.
QelMathVector EndLegTangent(const QelFrFNurbsMultiForm& comb, bool atStart) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const int p = knots.GetDegree();
  const int poles = comb.GetNumberOfCPsByForm();
  const double h = atStart ? knots.GetKnotValue(2) - knots.GetFirstKnot()
                           : knots.GetLastKnot() - knots.GetKnotValue(knots.GetNumberOfKnots() - 1);
  const QelMathVector leg = atStart ? Pole(comb, 1, 1) - Pole(comb, 0, 1)
                                    : Pole(comb, poles - 1, 1) - Pole(comb, poles - 2, 1);
  return leg * (p / h);
}

// True from the level that reads a border standing still at a corner along its geometry, where
// the comb's boundary stands still at its start (or end).
bool ReadStillAt(const QelFrFNurbsMultiForm& comb, bool atStart) {
  return LevelOf(comb) >= QelVyrVersionLevel_Fill_CornerTangentAlongTheBordersGeometry &&
         StandsStillAtCorner(comb, EndLegTangent(comb, atStart));
}

// The weight of a border's share of the twist at a corner: its boundary's leg of poles there, or,
// where the border stands still and its tangent is read along its geometry, the leg that this
// tangent stands for, |T| h / p. The null leg took no share and left the other border the whole
// twist.
double CornerLegWeight(const QelFrFNurbsMultiForm& comb, bool atStart,
                       const QelMathVector& tangent) {
  const int poles = comb.GetNumberOfCPsByForm();
  const QelMathVector leg = atStart ? Pole(comb, 1, 1) - Pole(comb, 0, 1)
                                    : Pole(comb, poles - 1, 1) - Pole(comb, poles - 2, 1);
  if (!ReadStillAt(comb, atStart)) return leg.Norm();
  const QelKnotVector& knots = *comb.GetKnotVector();
  const double h = atStart ? knots.GetKnotValue(2) - knots.GetFirstKnot()
                           : knots.GetLastKnot() - knots.GetKnotValue(knots.GetNumberOfKnots() - 1);
  return tangent.Norm() * h / knots.GetDegree();
}

// Moves poles `first` to `last` (from 0) of a new second row of a comb across the planes of
// `planes`, a comb along the same border and parameter (the comb itself as it is, in the frames),
// so that the new comb's vectors lie in the plane of the tangent and the vector of `planes` at
// the Greville abscissae of those poles. The frames give each pole a vector in the plane
// at its own abscissa, but a B-spline sums the poles' vectors, and where the plane turns along the
// border the sum leaves it: on a curved inner curve of a 10-sided hole on a sphere by 11 degrees.
// Each of a set number of sweeps moves every pole across its plane by the distance of its own
// point from it, a step towards the collocation that does not solve it exactly: eight bring a
// sine of 0.058 from the plane to 1e-4 on the curved borders of the tests.
void KeepInPlanesOf(const QelFrFNurbsMultiForm& planes, const QelFrFNurbsMultiForm& comb, int first,
                    int last, std::vector<QelMathPoint>& row) {
  constexpr int kSweeps = 8;
  if (first > last) return;
  const QelKnotVector& knots = *comb.GetKnotVector();
  std::vector<double> ts(row.size());
  std::vector<QelMathVector> normals(row.size());
  for (int j = first; j <= last; ++j) {
    ts[j] = knots.ParameterAssociatedToVertexRank(j + 1);
    QelMathPoint point, tip;
    QelMathVector derivative;
    planes.EvalAtParameter(ts[j], QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative,
                           nullptr, nullptr, 1);
    planes.EvalAtParameter(ts[j], QelCrvEvalCommand::EvalPoint, &tip, nullptr, nullptr, nullptr, 2);
    const QelMathVector normal = derivative.Cross(tip - point);
    const double norm = normal.Norm();
    normals[j] = norm > 0.0 ? normal / norm : QelMathVector();
  }
  QelFrFNurbsMultiForm written(comb);
  std::vector<double> off(row.size(), 0.0);
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    for (int j = 0; j < static_cast<int>(row.size()); ++j) {
      written.SetOneControlPoint(j + 1, 2, row[j]);
    }
    for (int j = first; j <= last; ++j) {
      QelMathPoint point, tip;
      written.EvalAtParameter(ts[j], QelCrvEvalCommand::EvalPoint, &point, nullptr, nullptr,
                              nullptr, 1);
      written.EvalAtParameter(ts[j], QelCrvEvalCommand::EvalPoint, &tip, nullptr, nullptr, nullptr,
                              2);
      off[j] = (tip - point).Dot(normals[j]);
    }
    for (int j = first; j <= last; ++j) row[j] = row[j] - normals[j] * off[j];
  }
}

// Brings the poles of a comb's second row that a corner pull moved (those of a positive weight in
// either fade, but the corner's own, whose vector the pull sets) back across the planes of the
// comb as it came: the pull weighs each pole by its own share, and a B-spline sums the poles'
// vectors, so that a row shrunk from nothing at the corner to its whole further on is, near the
// corner, mostly the vectors further along, whose planes turn with the support.
void KeepPulledRowInPlanes(const QelFrFNurbsMultiForm& planes, QelFrFNurbsMultiForm& comb,
                           bool atEnd, const CornerFade& fade) {
  const int poles = comb.GetNumberOfCPsByForm();
  int reach = 0;  // the furthest pole from the corner that the pull moved
  for (int j = 1; j < poles - 1; ++j) {
    if (fade.firstOrder[j] > 0.0 || fade.twist[j] > 0.0) reach = j;
  }
  if (reach == 0) return;
  std::vector<QelMathPoint> row(poles);
  for (int j = 0; j < poles; ++j) row[j] = Pole(comb, j, 2);
  if (atEnd) {
    KeepInPlanesOf(planes, comb, poles - 1 - reach, poles - 2, row);
  } else {
    KeepInPlanesOf(planes, comb, 1, reach, row);
  }
  for (int j = 0; j < poles; ++j) comb.SetOneControlPoint(j + 1, 2, row[j]);
}

}  // namespace

// The corner conditions of one side: the tangents, combs and end derivatives of A at its end
// and of B at its start.
struct QelExtractTool::CornerData {
  QelMathVector secondA, derivativeA, tangentA, combA;
  QelMathVector secondB, derivativeB, tangentB, combB;
};

void QelExtractTool::ComputeData(const QelFrFNurbsMultiForm* comb, int atStart,
                                 QelMathVector& second, QelMathVector& combDerivative,
                                 QelMathVector& tangent, QelMathVector& combVector) {
  if (comb == nullptr || comb->GetKnotVector() == nullptr) {
    QelVyrnull();
    return;
  }
  const QelKnotVector& knots = *comb->GetKnotVector();
  const int p = knots.GetDegree();
  const int k = knots.GetNumberOfKnots();
  const int n = comb->GetNumberOfCPsByForm();
  const auto t = [&](int index) { return knots.GetKnotValue(index + 1); };
  if (atStart) {
    const double h = t(1) - t(0);
    const double h2 = knots.GetKnotMultiplicity(2) >= 2 || k < 3 ? h : t(2) - t(0);
    const QelMathVector leg0 = Pole(*comb, 1, 1) - Pole(*comb, 0, 1);
    tangent = leg0 * (p / h);
    combVector = CombVectorAt(*comb, 0);
    combDerivative = (CombVectorAt(*comb, 1) - CombVectorAt(*comb, 0)) * (p / h);
    if (p > 1) {
      const QelMathVector leg1 = Pole(*comb, 2, 1) - Pole(*comb, 1, 1);
      second = leg1 * (p * (p - 1) / (h * h2)) - leg0 * (p * (p - 1) / (h * h));
    }
  } else {
    const double h = t(k - 1) - t(k - 2);
    const double h2 = knots.GetKnotMultiplicity(k - 1) >= 2 || k < 3 ? h : t(k - 1) - t(k - 3);
    const QelMathVector leg0 = Pole(*comb, n - 1, 1) - Pole(*comb, n - 2, 1);
    tangent = leg0 * (p / h);
    combVector = CombVectorAt(*comb, n - 1);
    combDerivative = (CombVectorAt(*comb, n - 1) - CombVectorAt(*comb, n - 2)) * (p / h);
    if (p > 1) {
      const QelMathVector leg1 = Pole(*comb, n - 2, 1) - Pole(*comb, n - 3, 1);
      second = leg0 * (p * (p - 1) / (h * h)) - leg1 * (p * (p - 1) / (h * h2));
    }
  }
  if (ReadStillAt(*comb, atStart != 0)) {
    tangent = TangentWhereItStandsStill(*comb, atStart != 0, tangent);
  }
}

int QelExtractTool::DecomposeVector(const QelTolerance* tolerance, const QelMathVector& u,
                                    const QelMathVector& v, const QelMathVector& w, double& x,
                                    double& y, double& z, double lengthU, double lengthV) {
  if (tolerance == nullptr) {
    QelVyrnull();
    return 0;
  }
  const QelMathVector normal = u.Cross(v);
  const double norm = normal.Norm();
  const double epsilon = tolerance->GetZeroRatio();
  if (norm <= (lengthU * lengthV + tolerance->GetSquaredScale()) * epsilon) {
    z = 0.0;
    return 0;
  }
  z = normal.Dot(w) / norm;
  const QelMathVector inPlane = w - normal * (z / norm);
  // The component of largest magnitude: the same value in exact arithmetic as any other that is
  // not negligible, without the lost digits of a nearly axis-aligned normal.
  int c = 0;
  for (int axis = 1; axis < 3; ++axis) {
    if (std::fabs(normal[axis]) > std::fabs(normal[c])) c = axis;
  }
  x = inPlane.Cross(v)[c] / normal[c];
  y = u.Cross(inPlane)[c] / normal[c];
  return 1;
}

// The twist: the comb derivatives of the new combs must be opposite at the corner. The second
// terms of A's end (endA[2], endA[3]) and of B's start (startB[2], startB[3]) take half of the
// difference each, or, where the first terms were incompatible, shares in proportion to what each
// side cannot take. Answers 2 when both sides decompose their share, else 1.
int QelExtractTool::SplitCornerTwist(const QelTolerance& tolerance, const CornerData& d, double xA,
                                     double yA, double xB, double yB, bool incompatible, int okA,
                                     int okB, double* endA, double* startB) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const double lengthTA = d.tangentA.Norm(), lengthCA = d.combA.Norm();
  const double lengthTB = d.tangentB.Norm(), lengthCB = d.combB.Norm();
  const double rho = tolerance.GetResolution();
  const QelMathVector w = d.secondA * xA + d.derivativeA * yA - d.secondB * xB - d.derivativeB * yB;
  QelMathVector targetA = w * -0.5, targetB = w * -0.5;
  double xA2 = 0, yA2 = 0, zA2 = 0, xB2 = 0, yB2 = 0, zB2 = 0;
  const auto split = [&] {
    const int oA = DecomposeVector(&tolerance, d.tangentA, d.combA, targetA, xA2, yA2, zA2,
                                   lengthTA, lengthCA);
    const int oB = DecomposeVector(&tolerance, d.tangentB, d.combB, targetB, xB2, yB2, zB2,
                                   lengthTB, lengthCB);
    if (oA && oB) {
      endA[2] = xA2, endA[3] = yA2;
      startB[2] = xB2, startB[3] = yB2;
    }
    return std::pair{oA, oB};
  };
  auto [oA, oB] = split();
  if (oA && oB && incompatible && std::fabs(zA2) + std::fabs(zB2) > rho) {
    const double lambda = std::fabs(zB2) / (std::fabs(zA2) + std::fabs(zB2));
    targetA = w * -lambda;
    targetB = w * -(1.0 - lambda);
    std::tie(oA, oB) = split();
  }
  const double sA = targetA.Norm() > rho ? std::fabs(zA2) / targetA.Norm() : 1.0;
  const double sB = targetB.Norm() > rho ? std::fabs(zB2) / targetB.Norm() : 1.0;
  const double epsilon = tolerance.GetZeroRatio();
  if (std::fabs(sA) > epsilon || std::fabs(sB) > epsilon) {
    out << "  -> DECOMPOSITION PARTIELLE : " << std::max(sA, sB) << '\n';
  }
  out << "Affichage de tous les diagnostics : " << okA << " , " << okB << " , " << oA << " , " << oB
      << '\n';
  return oA && oB ? 2 : 1;
}

int QelExtractTool::C11CompatibilityAtCorner(const QelFrFNurbsMultiForm* a,
                                             const QelFrFNurbsMultiForm* b, double* endA,
                                             double* startB, int imposedA, int imposedB) {
  if (a == nullptr || b == nullptr || a->GetKnotVector() == nullptr ||
      b->GetKnotVector() == nullptr) {
    QelVyrnull();
    return 0;
  }
  const QelTolerance& tolerance = ToleranceOf(*a);
  const short level = LevelOf(*a);
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelExtractTool::C11CompatibilityAtCorner avec Contraintes : " << imposedA << "  ,  "
      << imposedB << '\n';
  CornerData d;
  ComputeData(a, 0, d.secondA, d.derivativeA, d.tangentA, d.combA);
  ComputeData(b, 1, d.secondB, d.derivativeB, d.tangentB, d.combB);
  const double lengthTA = d.tangentA.Norm(), lengthCA = d.combA.Norm();
  const double lengthTB = d.tangentB.Norm(), lengthCB = d.combB.Norm();
  double xA = 0, yA = 0, zA = 0, xB = 0, yB = 0, zB = 0;
  int okA =
      DecomposeVector(&tolerance, d.tangentA, d.combA, d.tangentB, xA, yA, zA, lengthTA, lengthCA);
  int okB =
      DecomposeVector(&tolerance, d.tangentB, d.combB, d.tangentA, xB, yB, zB, lengthTB, lengthCB);
  if (okA && okB) {
    double z = zA;
    if (level >= QelVyrVersionLevel_Sweep_XScaleStep22) z /= tolerance.GetScale();
    if (d.tangentA.Dot(d.tangentB) > (1.0 - std::fabs(z)) * kCosHalfDegree * lengthTA * lengthTB) {
      okA = okB = 0;
      out << "TANGENTES EN U COLINEAIRES APRES PROJECTION" << '\n';
    }
  }
  const double degenerate =
      level >= QelVyrVersionLevel_Sweep_XScaleStep20 ? 0.001 * tolerance.GetScale() : QelHardTol();
  if (a->GetPolygonLength() < degenerate) {
    startB[0] = startB[1] = 0.0;
    if (okA) endA[0] = xA, endA[1] = yA;
    return 0;
  }
  if (b->GetPolygonLength() < degenerate) {
    endA[0] = endA[1] = 0.0;
    if (okB) startB[0] = xB, startB[1] = yB;
    return 0;
  }
  const double rho = tolerance.GetResolution();
  const double rA = lengthTA > rho ? std::fabs(zA) / lengthTB : 1.0;
  const double rB = lengthTB > rho ? std::fabs(zB) / lengthTA : 1.0;
  const double alpha = tolerance.GetAngleResolution();
  bool incompatible = false;
  if (!okA || !okB || rA > alpha || rB > alpha) {
    incompatible = true;
    if (okA && okB) {
      out << "  -> INCOMPATIBILITE NORMALE : " << std::max(rA, rB) << '\n';
    } else {
      out << "  -> DIAG FAUX SUR NORMALES" << '\n';
    }
  }
  if (!okA || !okB) return 0;
  endA[0] = xA, endA[1] = yA;
  startB[0] = -xB, startB[1] = -yB;
  if (imposedA == 0 || imposedB == 0) return 1;

  return SplitCornerTwist(tolerance, d, xA, yA, xB, yB, incompatible, okA, okB, endA, startB);
}

void QelExtractTool::UpdateTangencyComb(QelFrFNurbsMultiForm* comb, double* startSet,
                                        double* endSet, int mode, int useDeformation) {
  if (comb == nullptr || comb->GetKnotVector() == nullptr) {
    QelVyrnull();
    return;
  }
  const QelTolerance& tolerance = ToleranceOf(*comb);
  const int c = ContinuityClass(*comb, useDeformation);
  const QelKnotVector& knots = *comb->GetKnotVector();
  const int p = knots.GetDegree();
  const int k = knots.GetNumberOfKnots();
  const double length = knots.GetLastKnot() - knots.GetFirstKnot();
  if (mode == 1) {
    startSet[2] = endSet[2] = (endSet[0] - startSet[0]) / length;
    startSet[3] = endSet[3] = (endSet[1] - startSet[1]) / length;
  }
  if (LevelOf(*comb) >= QelVyrVersionLevel_Fill_CombVectorLawKeptPositive) {
    KeepCombVectorLawPositive(startSet, endSet, length);
  }
  int degreeAlpha = 0, degreeBeta = 0;
  const double epsilon = tolerance.GetZeroRatio();
  const QelMathPolynomX alpha =
      CoefficientLaw(startSet[0], startSet[2], endSet[0], endSet[2], length, epsilon, degreeAlpha);
  const QelMathPolynomX beta =
      CoefficientLaw(startSet[1], startSet[3], endSet[1], endSet[3], length, epsilon, degreeBeta);
  QelVyrOutput::GetOut() << "ExtractTool : NEW DEGREE : " << degreeAlpha << "  and  " << degreeBeta
                         << '\n';

  std::unique_ptr<QelFrFNurbsMultiForm> v(
      MultiplyMultiFormByPolynom(OneFormOf(*comb, true).get(), &beta));
  std::unique_ptr<QelFrFNurbsMultiForm> t;
  if (c != 0) {
    const std::unique_ptr<QelFrFNurbsMultiForm> derivative(
        DeriveMultiForm(OneFormOf(*comb, false).get()));
    t.reset(MultiplyMultiFormByPolynom(derivative.get(), &alpha));
  }
  const int dV = v->GetDegree();
  const int dT = t ? t->GetDegree() : p;
  if (t && dV > dT) t->IncreaseDegree(dV - dT);
  if (dV < dT) v->IncreaseDegree(dT - dV);
  if (c == 2) t->ChangeKnotVector(*v->GetKnotVector(), 0, 0);
  if (std::max(dT, dV) - p > 0) comb->IncreaseDegree(std::max(dT, dV) - p);
  if (c == 1 && k > 2) {
    const QelKnotVector target = *t->GetKnotVector();
    comb->ChangeKnotVector(target, 1, 1);
    v->ChangeKnotVector(target, 1, 1);
  }
  const int poles = comb->GetNumberOfCPsByForm();
  for (int i = 1; i <= poles; ++i) {
    QelMathPoint pole =
        comb->GetOneControlPoint(i, 1) + (v->GetOneControlPoint(i) - QelMathPoint());
    if (t) pole = pole + (t->GetOneControlPoint(i) - QelMathPoint());
    comb->SetOneControlPoint(i, 2, pole);
  }
}

namespace {

// The rate at which a comb's vectors change along its boundary near an end (the start, or the
// end with `atEnd`), read from the vector at the corner to that of the first pole whose Greville
// abscissa lies as far from the corner as the share k / (n - 1) of the range over which the first
// order pull fades: d/dt of the comb, as its derivative at the corner is. That derivative is p / h
// times the difference of the two vectors nearest the corner, h the end arc: beside an end arc of
// 0.0036 of a half side, as the knots of a side of many uneven arcs read by its quintic C2 give,
// vectors a hair apart read as a derivative of hundreds where the comb turns by tens over the
// reach.
QelMathVector RateOverReach(const QelFrFNurbsMultiForm& comb, bool atEnd, int k) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const int poles = comb.GetNumberOfCPsByForm();
  const double range = knots.GetLastKnot() - knots.GetFirstKnot();
  const double reach = range * k / (poles - 1);
  const int corner = atEnd ? poles : 1;
  const double at = knots.ParameterAssociatedToVertexRank(corner);
  int far = atEnd ? 1 : poles;
  for (int m = 1; m < poles; ++m) {
    const int pole = atEnd ? poles - m : 1 + m;
    if (std::fabs(knots.ParameterAssociatedToVertexRank(pole) - at) >= reach) {
      far = pole;
      break;
    }
  }
  const QelMathVector vectorFar = comb.GetOneControlPoint(far, 2) - comb.GetOneControlPoint(far, 1);
  const QelMathVector vectorAt =
      comb.GetOneControlPoint(corner, 2) - comb.GetOneControlPoint(corner, 1);
  return (vectorFar - vectorAt) / (knots.ParameterAssociatedToVertexRank(far) - at);
}

}  // namespace

int QelExtractTool::DeformComb(QelFrFNurbsMultiForm* a, QelFrFNurbsMultiForm* b, int imposedA,
                               int imposedB, double widening, bool overPoles, bool endArcAsCornerA,
                               bool endArcAsCornerB, bool twistOverReach) {
  if (a == nullptr || b == nullptr) {
    QelVyrnull();
    return 0;
  }
  const QelTolerance& tolerance = ToleranceOf(*a);
  QelVyrOutput::GetOut() << "QelExtractTool::DeformComb avec Contraintes : " << imposedA << "  ,  "
                         << imposedB << '\n';
  const bool onlyOne = (imposedA != 0) != (imposedB != 0);
  if (a->GetKnotVector() == nullptr || b->GetKnotVector() == nullptr) {
    QelVyrnull();
    return 0;
  }
  CornerData d;
  ComputeData(a, 0, d.secondA, d.derivativeA, d.tangentA, d.combA);
  ComputeData(b, 1, d.secondB, d.derivativeB, d.tangentB, d.combB);
  if (d.tangentA.Dot(d.tangentB) > kCosHalfDegree * d.tangentA.Norm() * d.tangentB.Norm()) return 0;
  if (a->GetDegree() < 3) a->IncreaseDegree(3 - a->GetDegree());
  if (b->GetDegree() < 3) b->IncreaseDegree(3 - b->GetDegree());
  const int nA = a->GetNumberOfCPsByForm();
  const int nB = b->GetNumberOfCPsByForm();
  const int kA = std::min(imposedA ? 4 : std::max(nA / 3, 2), nA / 2);
  const int kB = std::min(imposedB ? 4 : std::max(nB / 3, 2), nB / 2);
  const short level = LevelOf(*a);
  const double threshold = level >= QelVyrVersionLevel_Sweep_XScaleStep22
                               ? tolerance.GetSquaredScale() * tolerance.GetSquaredZeroRatio()
                               : tolerance.GetSquaredZeroRatio();
  const bool bounded = level >= QelVyrVersionLevel_Fill_CornerPullBounded;

  // Moves the second rows of both combs: first order, the comb of A along TB and the comb of B
  // along -TA; then the twist, the comb derivatives made opposite, shared by the weights of the
  // two sides. Answers 1 when the twist has no weight, else 2.
  const auto pull = [&](const CornerFade& fadeA, const CornerFade& fadeB) {
    // Where the other border stands still at the corner a Coons patch takes the row beside the
    // corner from that border itself, its double pole: the cross vector must vanish there to meet
    // it, whatever tangent the corner's coefficients read along the border's geometry. It is
    // pulled to the border's own null derivative, each pole by its own vector, so that each
    // pole's vector stays in its plane (which those coefficients turned along the direction in
    // which the border leaves the corner): pulled by the corner's vector, the poles further on
    // left their planes where the support curves, and pulled to the border's speed on average it
    // asked the patch a row that the border does not give. The row itself, a sum of those
    // vectors, still leaves the planes near the corner, and shrunk and twisted on a bump it left
    // them by up to 0.86 degrees, the patch leaning off the support as much along that side:
    // from its level the pulled row is brought back to the planes of the comb as it came (see
    // KeepPulledRowInPlanes).
    const bool stillA = ReadStillAt(*a, false), stillB = ReadStillAt(*b, true);
    const bool keptInPlanes = level >= QelVyrVersionLevel_Fill_StillCornerRowKeptInItsPlanes;
    std::unique_ptr<QelFrFNurbsMultiForm> asCameA, asCameB;
    if (keptInPlanes && stillB) asCameA = std::make_unique<QelFrFNurbsMultiForm>(*a);
    if (keptInPlanes && stillA) asCameB = std::make_unique<QelFrFNurbsMultiForm>(*b);
    const auto keepInPlanes = [&] {
      if (asCameA) KeepPulledRowInPlanes(*asCameA, *a, true, fadeA);
      if (asCameB) KeepPulledRowInPlanes(*asCameB, *b, false, fadeB);
    };
    const QelMathVector targetA = stillB ? EndLegTangent(*b, true) : d.tangentB;
    const QelMathVector targetB = (stillA ? EndLegTangent(*a, false) : d.tangentA) * -1.0;
    const QelMathVector towardsB = targetA - d.combA;
    const QelMathVector towardsA = targetB - d.combB;
    if (towardsB.SquareNorm() > threshold) {
      if (stillB) {
        ShrinkCombRow(*a, true, targetA, fadeA.firstOrder);
      } else {
        MoveCombRow(*a, true, towardsB, fadeA.firstOrder, bounded, endArcAsCornerA);
      }
    }
    if (towardsA.SquareNorm() > threshold) {
      if (stillA) {
        ShrinkCombRow(*b, false, targetB, fadeB.firstOrder);
      } else {
        MoveCombRow(*b, false, towardsA, fadeB.firstOrder, bounded, endArcAsCornerB);
      }
    }

    ComputeData(a, 0, d.secondA, d.derivativeA, d.tangentA, d.combA);
    ComputeData(b, 1, d.secondB, d.derivativeB, d.tangentB, d.combB);
    double wA = 0, wB = 0;
    if (onlyOne) {
      wA = imposedA;
      wB = imposedB;
    } else {
      wA = CornerLegWeight(*a, false, d.tangentA);
      wB = CornerLegWeight(*b, true, d.tangentB);
    }
    if (wA + wB < tolerance.GetZeroRatio()) {
      keepInPlanes();
      return 1;
    }
    const double lambda = wA / (wA + wB);
    // Either way both combs leave with the twist `mean` at the corner, as the Coons patch asks.
    const QelMathVector mean =
        twistOverReach
            ? RateOverReach(*a, true, kA) * lambda - RateOverReach(*b, false, kB) * (1.0 - lambda)
            : d.derivativeA * lambda - d.derivativeB * (1.0 - lambda);
    const QelKnotVector& knotsA = *a->GetKnotVector();
    const QelKnotVector& knotsB = *b->GetKnotVector();
    const double hA = knotsA.GetLastKnot() - knotsA.GetKnotValue(knotsA.GetNumberOfKnots() - 1);
    const double hB = knotsB.GetKnotValue(2) - knotsB.GetFirstKnot();
    // The degrees after the raise: the comb derivatives above are those of the raised combs.
    const QelMathVector moveA = (d.derivativeA - mean) * (hA / a->GetDegree());
    const QelMathVector moveB = (d.derivativeB + mean) * (-hB / b->GetDegree());
    if (moveA.SquareNorm() > threshold && kA > 1) {
      MoveCombRow(*a, true, moveA, fadeA.twist, bounded, endArcAsCornerA);
    }
    if (moveB.SquareNorm() > threshold && kB > 1) {
      MoveCombRow(*b, false, moveB, fadeB.twist, bounded, endArcAsCornerB);
    }
    keepInPlanes();
    return 2;
  };

  // The pull over poles is the described one: it fades over the k poles nearest the corner, k
  // about a third of them, which stand for k / (n - 1) of the border only where the poles are
  // evenly spread (one arc). The pull over a share reaches k / (n - 1) of the range whatever the
  // knots (see FadeOverShare), so that a comb of short end arcs is not swung across its border
  // over a sliver at the corner. The two agree on one arc. The N-sided fill, which measures what
  // it makes, asks the pull over poles first at every level from the one that keeps it where it
  // does not fold, and the share only where that one folds: of its patches in the generated
  // family 6714 of 23288. Other callers pull over shares from their level.
  if (overPoles || level < QelVyrVersionLevel_Fill_CornerPullOverBorderShare) {
    return pull(FadeOverPoles(nA, kA), FadeOverPoles(nB, kB));
  }
  return pull(FadeOverShare(*a->GetKnotVector(), true, kA, widening, bounded),
              FadeOverShare(*b->GetKnotVector(), false, kB, widening, bounded));
}

void QelExtractTool::RescaleComb(QelFrFNurbsMultiForm* comb, double ratio) {
  if (comb == nullptr || comb->GetNumberOfForms() < 2) return;
  if (std::fabs(1.0 - ratio) < ToleranceOf(*comb).GetZeroRatio()) return;
  for (int i = 1; i <= comb->GetNumberOfCPsByForm(); ++i) {
    const QelMathPoint& boundary = comb->GetOneControlPoint(i, 1);
    comb->SetOneControlPoint(i, 2, boundary + (comb->GetOneControlPoint(i, 2) - boundary) * ratio);
  }
}

void QelExtractTool::NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                                  int useCoefficients, int useDeformation, const int* imposed) {
  NBordersCase(combs, n, ratio, closed, useCoefficients, useDeformation, imposed, 1.0);
}

void QelExtractTool::NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                                  int useCoefficients, int useDeformation, const int* imposed,
                                  double widening, bool overPoles, bool endArcAsCorner) {
  const int count = std::max(n, 0);
  const std::unique_ptr<bool[]> endArcs = std::make_unique<bool[]>(count);
  std::fill_n(endArcs.get(), count, endArcAsCorner);
  NBordersCase(combs, n, ratio, closed, useCoefficients, useDeformation, imposed, widening,
               overPoles, endArcs.get());
}

void QelExtractTool::NBordersCase(QelFrFNurbsMultiForm** combs, int n, double ratio, int closed,
                                  int useCoefficients, int useDeformation, const int* imposed,
                                  double widening, bool overPoles, const bool* endArcsAsCorner,
                                  int twistOverReach) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelExtractTool::NBordersCase with " << n << " borders." << '\n';
  // A caller's comb without a knot vector has no ends to read: refused before any comb changes.
  for (int i = 0; i < n; ++i) {
    if (combs != nullptr && combs[i] != nullptr && combs[i]->GetKnotVector() != nullptr) continue;
    QelRaiseInvalidValue(
        QelInputErrorClass::kOperator, "combs",
        QelDescribeValue(
            "comb %d of %d is %s, where a comb on a knot vector is "
            "needed",
            i + 1, n, combs == nullptr || combs[i] == nullptr ? "null" : "without a knot vector"));
  }
  std::vector<int> modified(n, 0);
  const auto flag = [&](int i) { return imposed ? imposed[i] : 0; };
  // Corner k joins comb k to comb next(k).
  const int corners = closed ? n : n - 1;
  const auto next = [n](int k) { return (k + 1) % n; };

  if (useCoefficients) {
    std::vector<double> sets(static_cast<std::size_t>(8) * n);
    for (int i = 0; i < 2 * n; ++i) {
      sets[4 * i] = 0.0, sets[4 * i + 1] = 1.0 / ratio, sets[4 * i + 2] = sets[4 * i + 3] = 0.0;
    }
    std::vector<int> diagnostics(n + 1, 0);
    for (int k = 0; k < corners; ++k) {
      const int fA = flag(k), fB = flag(next(k));
      if (fA == 0 && fB == 0) continue;
      const int diagnostic = C11CompatibilityAtCorner(combs[k], combs[next(k)], &sets[8 * k + 4],
                                                      &sets[8 * next(k)], fA, fB);
      if (k == n - 1) {
        diagnostics[0] = diagnostics[n] = diagnostic;
      } else {
        diagnostics[k + 1] = diagnostic;
      }
    }
    out << "Affichage des Diagnostics par coin : " << '\n' << "   ";
    for (const int diagnostic : diagnostics) out << diagnostic << ' ';
    out << '\n';
    for (int i = 0; i < n; ++i) {
      const int ds = diagnostics[i], de = diagnostics[i + 1];
      if (ds == 0 && de == 0) continue;
      const int mode = ds == 0 || de == 0 || (ds == 1 && de == 1) ? 1 : 3;
      UpdateTangencyComb(combs[i], &sets[8 * i], &sets[8 * i + 4], mode, useDeformation);
      modified[i] = 1;
    }
  }
  if (useDeformation) {
    for (int k = 0; k < corners; ++k) {
      const bool endArcA = endArcsAsCorner != nullptr && endArcsAsCorner[k];
      const bool endArcB = endArcsAsCorner != nullptr && endArcsAsCorner[next(k)];
      const int d = DeformComb(combs[k], combs[next(k)], flag(k), flag(next(k)), widening,
                               overPoles, endArcA, endArcB, k == twistOverReach);
      if (modified[k] == 0) modified[k] = d;
      if (modified[next(k)] == 0) modified[next(k)] = d;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (modified[i] != 0) RescaleComb(combs[i], ratio);
  }
}

namespace {

// A comb's unit tangent T, the unit normal N to it within the plane of T and the comb vector, and
// B = T x N, at a parameter. False where the comb vector runs along the tangent or vanishes.
struct BorderFrame {
  QelMathVector tangent, normal, binormal;
};

bool FrameAt(const QelFrFNurbsMultiForm& comb, double t, BorderFrame& frame) {
  QelMathPoint point, tip;
  QelMathVector derivative;
  comb.EvalAtParameter(t, QelCrvEvalCommand::EvalUpToFirstDerivative, &point, &derivative, nullptr,
                       nullptr, 1);
  comb.EvalAtParameter(t, QelCrvEvalCommand::EvalPoint, &tip, nullptr, nullptr, nullptr, 2);
  const double speed = derivative.Norm();
  if (!(speed > 0.0)) return false;
  frame.tangent = derivative / speed;
  const QelMathVector vector = tip - point;
  const QelMathVector across = vector - frame.tangent * vector.Dot(frame.tangent);
  const double height = across.Norm();
  if (!(height > vector.Norm() * ToleranceOf(comb).GetZeroRatio())) return false;
  frame.normal = across / height;
  frame.binormal = frame.tangent.Cross(frame.normal);
  return true;
}

// The components of a vector in a frame.
QelMathVector InFrame(const BorderFrame& frame, const QelMathVector& v) {
  return QelMathVector(v.Dot(frame.tangent), v.Dot(frame.normal), v.Dot(frame.binormal));
}

// The same in the planes of the comb as it is.
void KeepInPlanes(const QelFrFNurbsMultiForm& comb, int first, int last,
                  std::vector<QelMathPoint>& row) {
  KeepInPlanesOf(comb, comb, first, last, row);
}

// The derivative of a comb's vector along its parameter at one end.
QelMathVector CombDerivativeAt(const QelFrFNurbsMultiForm& comb, bool atStart) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const int p = knots.GetDegree();
  const int poles = comb.GetNumberOfCPsByForm();
  if (atStart) {
    const double h = knots.GetKnotValue(2) - knots.GetFirstKnot();
    return (CombVectorAt(comb, 1) - CombVectorAt(comb, 0)) * (p / h);
  }
  const double h = knots.GetLastKnot() - knots.GetKnotValue(knots.GetNumberOfKnots() - 1);
  return (CombVectorAt(comb, poles - 1) - CombVectorAt(comb, poles - 2)) * (p / h);
}

// The second row of poles of a comb whose vectors run, in the comb's own frame, linearly with the
// parameter from `start` to `end`: at each pole, the components interpolated at its Greville
// abscissa in the frame there. Empty when a frame fails or an end vector does not point to the
// inner side of the border, the side of the comb's own vectors.
std::vector<QelMathPoint> RowInFrames(const QelFrFNurbsMultiForm& comb, const QelMathVector& start,
                                      const QelMathVector& end) {
  const QelKnotVector& knots = *comb.GetKnotVector();
  const double t0 = knots.GetFirstKnot(), t1 = knots.GetLastKnot();
  BorderFrame first, last;
  if (!(t1 > t0) || !FrameAt(comb, t0, first) || !FrameAt(comb, t1, last)) return {};
  const QelMathVector from = InFrame(first, start), to = InFrame(last, end);
  if (!(from.GetY() > 0.0) || !(to.GetY() > 0.0)) return {};
  const int poles = comb.GetNumberOfCPsByForm();
  std::vector<QelMathPoint> row(poles);
  for (int j = 0; j < poles; ++j) {
    const double t = j == 0           ? t0
                     : j == poles - 1 ? t1
                                      : knots.ParameterAssociatedToVertexRank(j + 1);
    BorderFrame frame;
    if (!FrameAt(comb, t, frame)) return {};
    const double share = (t - t0) / (t1 - t0);
    const QelMathVector c = from * (1.0 - share) + to * share;
    const QelMathVector vector =
        j == 0 ? start
        : j == poles - 1
            ? end
            : frame.tangent * c.GetX() + frame.normal * c.GetY() + frame.binormal * c.GetZ();
    row[j] = Pole(comb, j, 1) + vector;
  }
  return row;
}

}  // namespace

int QelExtractTool::NBordersCaseInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio) {
  return WriteInFrames(combs, n, ratio, nullptr, false, false);
}

int QelExtractTool::NBordersCaseInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio,
                                         const int* kept, int matchTwists) {
  return WriteInFrames(combs, n, ratio, kept, true, matchTwists != 0);
}

int QelExtractTool::WriteInFrames(QelFrFNurbsMultiForm** combs, int n, double ratio,
                                  const int* kept, bool inPlanes, bool matchTwists) {
  QelVyrOutput::GetOut() << "QelExtractTool::NBordersCaseInFrames with " << n << " borders."
                         << '\n';
  if (n < 2) return 0;
  for (int i = 0; i < n; ++i) {
    if (combs[i] == nullptr || combs[i]->GetKnotVector() == nullptr) {
      QelVyrnull();
      return 0;
    }
  }
  const auto isKept = [kept](int i) { return kept != nullptr && kept[i] != 0; };
  // The corner of comb i's start asks it to run back along the end of comb i - 1; that of its end,
  // along the start of comb i + 1: the tangents ratio times, as the rescaled combs of the loop's
  // compatibility meet there. A kept comb only gives its tangents, and with `matchTwists` its comb
  // derivative, which the written comb beside it takes the opposite of: the twist that a Coons
  // patch reads from both borders at their corner is then one, and the patch takes both combs as
  // they are, where it averages twists that disagree and leaves its border's comb.
  std::vector<std::vector<QelMathPoint>> rows(n);
  for (int i = 0; i < n; ++i) {
    if (isKept(i)) continue;
    const int before = (i + n - 1) % n, after = (i + 1) % n;
    QelMathVector second, derivative, tangent, vector;
    ComputeData(combs[before], 0, second, derivative, tangent, vector);
    const QelMathVector start = tangent * -ratio;
    ComputeData(combs[after], 1, second, derivative, tangent, vector);
    const QelMathVector end = tangent * ratio;
    std::vector<QelMathPoint>& row = rows[i] = RowInFrames(*combs[i], start, end);
    if (row.empty()) return 0;
    const int poles = static_cast<int>(row.size());
    int first = 1, last = poles - 2;
    if (matchTwists && poles >= 4) {
      const QelFrFNurbsMultiForm& comb = *combs[i];
      const QelKnotVector& knots = *comb.GetKnotVector();
      const int p = knots.GetDegree();
      if (isKept(before)) {
        const double h = knots.GetKnotValue(2) - knots.GetFirstKnot();
        row[1] = Pole(comb, 1, 1) + start - CombDerivativeAt(*combs[before], false) * (h / p);
        first = 2;
      }
      if (isKept(after)) {
        const double h = knots.GetLastKnot() - knots.GetKnotValue(knots.GetNumberOfKnots() - 1);
        row[poles - 2] =
            Pole(comb, poles - 2, 1) + end + CombDerivativeAt(*combs[after], true) * (h / p);
        last = poles - 3;
      }
    }
    if (inPlanes) KeepInPlanes(*combs[i], first, last, row);
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < static_cast<int>(rows[i].size()); ++j) {
      combs[i]->SetOneControlPoint(j + 1, 2, rows[i][j]);
    }
  }
  return 1;
}

int QelExtractTool::KeepCombInPlanesOf(const QelFrFNurbsMultiForm* planes,
                                       QelFrFNurbsMultiForm* comb) {
  if (planes == nullptr || comb == nullptr || planes->GetKnotVector() == nullptr ||
      comb->GetKnotVector() == nullptr) {
    QelVyrnull();
    return 0;
  }
  const int poles = comb->GetNumberOfCPsByForm();
  if (poles < 5) return 0;
  std::vector<QelMathPoint> row(poles);
  for (int j = 0; j < poles; ++j) row[j] = Pole(*comb, j, 2);
  KeepInPlanesOf(*planes, *comb, 2, poles - 3, row);
  for (int j = 0; j < poles; ++j) comb->SetOneControlPoint(j + 1, 2, row[j]);
  return 1;
}

}  // namespace galvorn
