// Blends between curves on two doubly curved supports: borders of constant u or of constant v on
// either support, rational supports, uneven knots and supports of many patches, far from the
// origin, curves and supports run either way, at G0, G1 and G2. Every success is measured from its
// geometry along each border: inside every knot span of the blend along it, on both sides of each
// knot line of the support that the border crosses, and with every peak climbed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blend_cases.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using joint_measures::Foot;
using joint_measures::FootFunction;
using joint_measures::LineAngle;
using joint_measures::NormalCurvature;
using joint_measures::Sheet;
using joint_measures::SheetShape;

/// One support and where its curve lies: the border a = 0 of its shape, which is u = first or,
/// transposed, v = first; the curve runs with the other parameter or, reversed, against it.
struct CurvedSide {
  SheetShape sheet;
  bool transposed = false;
  bool reversed = false;
  double inside = 0;  ///< the curve lies this far inside, as a share of the range across
};

/// Swaps the two parameters of a shape: its border a = 0 becomes the line v = first, and its
/// normal turns over.
SheetShape Transposed(SheetShape shape) {
  const auto inner = shape.map;
  shape.map = [inner](double a, double b) {
    return inner ? inner(b, a)
                 : QelMathPoint(3 * b + 0.2 * a * a, 2 * a + 0.1 * b * b,
                                0.3 * std::sin(1.3 * b + 2 * a) + 0.2 * a * b);
  };
  std::swap(shape.degreeU, shape.degreeV);
  std::swap(shape.innerU, shape.innerV);
  std::swap(shape.firstU, shape.firstV);
  std::swap(shape.lastU, shape.lastV);
  return shape;
}

QelPLine* CurveOn(const QelGeoFactory& factory, const QelNurbsSurface* sheet,
                  const CurvedSide& side) {
  const QelSurLimits& l = sheet->GetLimits();
  if (!side.transposed) {
    const double u = l.GetULow() + side.inside * (l.GetUHigh() - l.GetULow());
    double v0 = l.GetVLow(), v1 = l.GetVHigh();
    if (side.reversed) std::swap(v0, v1);
    return factory.CreatePLine(QelSurParam(u, v0), QelSurParam(u, v1), sheet);
  }
  const double v = l.GetVLow() + side.inside * (l.GetVHigh() - l.GetVLow());
  double u0 = l.GetULow(), u1 = l.GetUHigh();
  if (side.reversed) std::swap(u0, u1);
  return factory.CreatePLine(QelSurParam(u0, v), QelSurParam(u1, v), sheet);
}

/// The map of a shape, the sheets' own when it has none.
std::function<QelMathPoint(double, double)> MapOf(const SheetShape& shape) {
  if (shape.map) return shape.map;
  const double phase = shape.phase;
  return [phase](double a, double b) {
    return QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                        0.3 * std::sin(1.3 * a + 2 * b + phase) + 0.2 * a * b);
  };
}

/// The sheet of `shape`, whose inner knots may repeat: a value given k times is a knot of
/// multiplicity k.
QelNurbsSurface* FlatSheet(const QelGeoFactory& factory, const SheetShape& shape) {
  const auto flat = [](int degree, double first, double last, const std::vector<double>& inner) {
    std::vector<double> knots(degree + 1, first);
    for (double share : inner) knots.push_back(first + share * (last - first));
    knots.insert(knots.end(), degree + 1, last);
    return QelKnotVector::CreateFromFlatKnots(degree, knots);
  };
  const auto map = MapOf(shape);
  const std::vector<double> gu = joint_measures::Greville(shape.degreeU, shape.innerU);
  const std::vector<double> gv = joint_measures::Greville(shape.degreeV, shape.innerV);
  QelMathGridOfPoints poles(int(gu.size()), int(gv.size()));
  std::vector<double> weights(gu.size() * gv.size());
  for (size_t i = 0; i < gu.size(); ++i) {
    for (size_t j = 0; j < gv.size(); ++j) {
      poles.SetPoint(QelMathPoint() + shape.origin + shape.size * QelMathVector(map(gu[i], gv[j])),
                     int(i), int(j));
      weights[i * gv.size() + j] = shape.rational ? 1 + 0.3 * std::sin(1.7 * i + 2.3 * j) : 1.0;
    }
  }
  return factory.CreateNurbsSurface(flat(shape.degreeU, shape.firstU, shape.lastU, shape.innerU),
                                    flat(shape.degreeV, shape.firstV, shape.lastV, shape.innerV),
                                    shape.rational, poles,
                                    shape.rational ? weights.data() : nullptr);
}

/// The sheet of `shape` cut into two patches across the curve's direction (v, or u when
/// transposed) at the middle of its range: the direction is of degree 3 with knots at 0.2, 0.5 and
/// 0.8 of it, the middle one triple, and the middle row of poles (in homogeneous coordinates) is
/// set halfway between its neighbours, so that the patches meet with C1 continuity.
std::pair<QelNurbsSurface*, QelNurbsSurface*> TwoPatches(const QelGeoFactory& factory,
                                                         SheetShape shape, bool transposed) {
  const int degree = 3;
  const std::vector<double> inner = {0.2, 0.5, 0.5, 0.5, 0.8};
  (transposed ? shape.degreeU : shape.degreeV) = degree;
  (transposed ? shape.innerU : shape.innerV) = inner;
  const auto map = MapOf(shape);
  const std::vector<double> gu = joint_measures::Greville(shape.degreeU, shape.innerU);
  const std::vector<double> gv = joint_measures::Greville(shape.degreeV, shape.innerV);
  const int nu = int(gu.size()), nv = int(gv.size());
  std::vector<QelMathVector> homogeneous(nu * nv);
  std::vector<double> weights(nu * nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const QelMathPoint point =
          QelMathPoint() + shape.origin + shape.size * QelMathVector(map(gu[i], gv[j]));
      weights[i * nv + j] = shape.rational ? 1 + 0.3 * std::sin(1.7 * i + 2.3 * j) : 1.0;
      homogeneous[i * nv + j] = weights[i * nv + j] * (point - QelMathPoint());
    }
  }
  const int middle = degree + 1;  // the pole of the triple knot
  for (int k = 0; k < (transposed ? nv : nu); ++k) {
    const auto at = [&](int row) { return transposed ? row * nv + k : k * nv + row; };
    homogeneous[at(middle)] = 0.5 * (homogeneous[at(middle - 1)] + homogeneous[at(middle + 1)]);
    weights[at(middle)] = 0.5 * (weights[at(middle - 1)] + weights[at(middle + 1)]);
  }
  const double first = transposed ? shape.firstU : shape.firstV;
  const double last = transposed ? shape.lastU : shape.lastV;
  const double half = first + 0.5 * (last - first);
  const auto patch = [&](int from, int to, std::vector<double> knots) {
    const int n = to - from + 1;
    const int pu = transposed ? n : nu, pv = transposed ? nv : n;
    QelMathGridOfPoints poles(pu, pv);
    std::vector<double> w(pu * pv);
    for (int i = 0; i < pu; ++i) {
      for (int j = 0; j < pv; ++j) {
        const int source = transposed ? (i + from) * nv + j : i * nv + j + from;
        w[i * pv + j] = weights[source];
        poles.SetPoint(QelMathPoint() + homogeneous[source] * (1 / weights[source]), i, j);
      }
    }
    const QelKnotVector cut = QelKnotVector::CreateFromFlatKnots(degree, knots);
    const QelKnotVector other =
        transposed ? joint_measures::Knots(shape.degreeV, shape.firstV, shape.lastV, shape.innerV)
                   : joint_measures::Knots(shape.degreeU, shape.firstU, shape.lastU, shape.innerU);
    return factory.CreateNurbsSurface(transposed ? cut : other, transposed ? other : cut,
                                      shape.rational, poles, shape.rational ? w.data() : nullptr);
  };
  const double a = first + 0.2 * (last - first), b = first + 0.8 * (last - first);
  return {patch(0, middle, {first, first, first, first, a, half, half, half, half}),
          patch(middle, (transposed ? nu : nv) - 1,
                {half, half, half, half, b, last, last, last, last})};
}

/// The largest value of each figure of `f` over [low, high]: sampled at `places`, then every
/// sample that stands at or above its neighbours is climbed by a golden-section search between
/// them, each figure on its own.
template <int N, class Function>
std::array<double, N> Peaks(const Function& f, std::vector<double> places) {
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  const int last = int(places.size()) - 1;
  std::vector<std::array<double, N>> value(places.size());
  std::array<double, N> best{};
  for (int k = 0; k <= last; ++k) {
    value[k] = f(places[k]);
    for (int i = 0; i < N; ++i) best[i] = std::max(best[i], value[k][i]);
  }
  const double ratio = 0.5 * (std::sqrt(5.0) - 1);
  for (int i = 0; i < N; ++i) {
    for (int k = 0; k <= last; ++k) {
      const bool peak = (k == 0 || value[k][i] >= value[k - 1][i]) &&
                        (k == last || value[k][i] >= value[k + 1][i]) && value[k][i] > 0;
      if (!peak) continue;
      double a = places[std::max(k - 1, 0)], b = places[std::min(k + 1, last)];
      double x1 = b - ratio * (b - a), x2 = a + ratio * (b - a);
      double f1 = f(x1)[i], f2 = f(x2)[i];
      for (int step = 0; step < 25 && b - a > 1e-13; ++step) {
        if (f1 >= f2) {
          b = x2, x2 = x1, f2 = f1, x1 = b - ratio * (b - a), f1 = f(x1)[i];
        } else {
          a = x1, x1 = x2, f1 = f2, x2 = a + ratio * (b - a), f2 = f(x2)[i];
        }
      }
      best[i] = std::max({best[i], f1, f2});
    }
  }
  return best;
}

/// Four places inside each span between consecutive `cuts` that fall within [low, high].
void AddInsideSpans(const std::vector<double>& cuts, double low, double high,
                    std::vector<double>& places) {
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double a = std::max(cuts[k], low), b = std::min(cuts[k + 1], high);
    if (!(b > a)) continue;
    for (int i = 0; i < 4; ++i) places.push_back(a + (b - a) * (i + 0.5 + 0.0137) / 4);
  }
}

std::vector<double> KnotValues(const QelKnotVector* knots) {
  if (!knots) return {};
  return std::vector<double>(knots->GetKnots(), knots->GetKnots() + knots->GetNumberOfKnots());
}

/// One piece of the curve of a side: the p-line and the support it lies on.
struct Piece {
  const QelNurbsSurface* support;
  const QelPLine* line;
};

/// Where a point of a border lands on a side: its distance to the nearest piece, the piece and
/// the support's parameter at the foot.
struct PieceFoot {
  double distance;
  int piece;
  QelSurParam at;
};

/// `searches` holds the nearest point of each piece's line (`joint_measures::NearestOnEachLine`).
PieceFoot NearestPiece(const std::vector<FootFunction>& searches, const QelMathPoint& point) {
  PieceFoot best{HUGE_VAL, -1, {}};
  for (int k = 0; k < int(searches.size()); ++k) {
    const Foot foot = searches[k](point);
    if (foot.distance < best.distance) best = {foot.distance, k, foot.at};
  }
  return best;
}

/// The place in [a, b] where `changes` turns from its value at a, by bisection.
template <class Predicate>
double Bisect(double a, double b, const Predicate& changes) {
  for (int step = 0; step < 50; ++step) {
    const double m = 0.5 * (a + b);
    (changes(m) ? b : a) = m;
  }
  return 0.5 * (a + b);
}

/// How a border of a blend meets a side, each figure over what it may reach: the gap over
/// `reach`, the normals' angle over the angle resolution, and the jump of normal curvature across
/// over a tenth of the support's curvature, or the curvature resolution where that is larger.
struct Excess {
  double gap = 0, angle = 0, curvature = 0;
};

/// A border of a blend: iso 0 is u = value, iso 1 is v = value, over [low, high].
struct BlendBorder {
  const QelNurbsSurface& surface;
  int iso;
  double value, low, high;
  QelSurParam At(double t) const {
    return iso == 0 ? surface.CreateParam(value, t) : surface.CreateParam(t, value);
  }
};

/// Where the border is sampled: evenly, inside each knot span of the blend along it, and on both
/// sides of every vertex of the chain and every knot line of a support that the feet cross, where
/// the figures of the support may turn sharply. Those last are set a ten-millionth of the border
/// away, beyond where the feet found 2e5 out may land across the knot: there the second
/// derivatives of a support of degree 2 along jump, and a foot on the other side of the jump than
/// the border's point would compare two different curvatures.
std::vector<double> SamplePlaces(const BlendBorder& border, const std::vector<Piece>& pieces,
                                 const std::function<PieceFoot(double)>& footAt) {
  const double low = border.low, high = border.high;
  std::vector<double> places, even;
  for (int k = 0; k <= 96; ++k) {
    even.push_back(low + (high - low) * k / 96);
    places.push_back(low + (high - low) * (k + (k % 96 ? 0.0137 : 0)) / 96);
  }
  const QelNurbsSurface& surface = border.surface;
  AddInsideSpans(KnotValues(border.iso == 0 ? surface.GetKnotVectorV() : surface.GetKnotVectorU()),
                 low, high, places);
  std::vector<PieceFoot> feet;
  for (double t : even) feet.push_back(footAt(t));
  const auto bracket = [&](double at) {
    for (double side : {-1e-5, -1e-7, 1e-7, 1e-5}) {
      places.push_back(std::clamp(at + side * (high - low), low, high));
    }
  };
  const auto component = [](const QelSurParam& at, int d) {
    return d == 0 ? at.GetU() : at.GetV();
  };
  for (size_t s = 0; s + 1 < even.size(); ++s) {
    const int piece = feet[s].piece;
    if (feet[s + 1].piece != piece) {
      bracket(Bisect(even[s], even[s + 1], [&](double t) { return footAt(t).piece != piece; }));
      continue;
    }
    const QelNurbsSurface& support = *pieces[piece].support;
    for (int d = 0; d < 2; ++d) {
      const std::vector<double> knots =
          KnotValues(d == 0 ? support.GetKnotVectorU() : support.GetKnotVectorV());
      for (size_t k = 1; k + 1 < knots.size(); ++k) {
        const auto beyond = [&](double t) {
          return (component(footAt(t).at, d) > knots[k]) != (component(feet[s].at, d) > knots[k]);
        };
        if (beyond(even[s + 1])) bracket(Bisect(even[s], even[s + 1], beyond));
      }
    }
  }
  return places;
}

Excess MeasureOnSide(const QelGeoFactory* model, const QelNurbsSurface& surface,
                     const std::vector<Piece>& pieces, int continuity, double reach) {
  std::vector<const QelPLine*> lines;
  for (const Piece& piece : pieces) lines.push_back(piece.line);
  const std::vector<FootFunction> searches = joint_measures::NearestOnEachLine(model, lines);
  const FootFunction nearest = [&](const QelMathPoint& point) {
    const PieceFoot foot = NearestPiece(searches, point);
    return Foot{foot.distance, foot.at};
  };
  const joint_measures::Border found = joint_measures::NearestBorder(surface, nearest);
  const QelSurLimits& l = surface.GetLimits();
  // Read a ten-millionth inside its ends: a surface of a blend cut at a knot line of a support
  // ends on that line, where the support's curvature jumps and its evaluation answers one side
  // alone, while the surface follows the patch on its own side.
  const double low = found.iso == 0 ? l.GetVLow() : l.GetULow();
  const double high = found.iso == 0 ? l.GetVHigh() : l.GetUHigh();
  const double inset = 1e-7 * (high - low);
  const BlendBorder border{surface, found.iso, found.value, low + inset, high - inset};
  const std::function<PieceFoot(double)> footAt = [&](double t) {
    return NearestPiece(searches, surface.EvalPoint(border.At(t)));
  };
  const double angleResolution = model->GetResolution(1);
  const double curvatureResolution = model->GetResolution(2);
  const auto figures = [&](double t) {
    const QelSurParam at = border.At(t);
    const PieceFoot f = footAt(t);
    std::array<double, 3> out{f.distance / reach, 0, 0};
    if (continuity < 1) return out;
    const QelNurbsSurface& support = *pieces[f.piece].support;
    QelMathVector su, sv, tu, tv;
    surface.EvalFirstDeriv(at, su, sv);
    support.EvalFirstDeriv(f.at, tu, tv);
    const QelMathVector normal = su.Cross(sv);
    out[1] = LineAngle(normal, tu.Cross(tv)) / angleResolution;
    if (continuity < 2) return out;
    QelMathVector across = normal.Cross(border.iso == 0 ? sv : su);
    across = across * (1 / across.Norm());
    const double mine = NormalCurvature(surface, at, across, normal);
    const double theirs = NormalCurvature(support, f.at, across, normal);
    out[2] = std::fabs(mine - theirs) / std::max(0.1 * std::fabs(theirs), curvatureResolution);
    return out;
  };
  const std::array<double, 3> top = Peaks<3>(figures, SamplePlaces(border, pieces, footAt));
  return {top[0], top[1], top[2]};
}

/// The border of `surface` on a side follows its curve within the resolution and meets its
/// supports as `continuity` asks.
void ExpectMeets(const QelGeoFactory* model, const QelNurbsSurface& surface,
                 const std::vector<Piece>& pieces, int continuity) {
  const Excess excess = MeasureOnSide(model, surface, pieces, continuity, model->GetResolution());
  EXPECT_LE(excess.gap, 1.0) << "off the curve";
  EXPECT_LE(excess.angle, 1.0) << "off tangency";
  EXPECT_LE(excess.curvature, 1.0) << "off curvature";
}

/// A blend's case: the two sides, the continuity asked of each, where and how the sides are made.
struct CurvedCase {
  std::string name;
  CurvedSide first, second;
  int continuity[2];
  double scale = 1;      ///< the model scale of the factory
  bool flat = false;     ///< the sheets' inner knots may repeat
  bool patches = false;  ///< the first curve runs over two patches of its sheet
};

/// Facing sheets of uneven knots, degrees 2 to 5, rational or not, either curve on a border of
/// constant u or of constant v or inside, run either way, near the origin or 2e5 out.
std::vector<CurvedCase> CurvedCases() {
  using blend_cases::FacingSheet;
  std::vector<CurvedCase> cases;
  for (int c : {0, 1, 2}) {
    for (int variant = 0; variant < 16; ++variant) {
      const double far = variant % 4 == 3 ? 2e5 : 0;
      const QelMathVector origin(0.6 * far, -0.48 * far, 0.64 * far);
      CurvedCase row;
      row.continuity[0] = row.continuity[1] = c;
      row.first.sheet = FacingSheet(false, 1, origin);
      row.second.sheet = FacingSheet(true, 1, origin);
      SheetShape& p = row.first.sheet;
      SheetShape& q = row.second.sheet;
      p.degreeU = 3 + variant % 2;
      p.degreeV = 4 - variant % 3;
      p.innerU = {0.15, 0.55};
      p.innerV = variant % 5 == 2 ? std::vector<double>{0.07, 0.2, 0.26, 0.41, 0.5, 0.63, 0.71, 0.9}
                                  : std::vector<double>{0.3, 0.42, 0.8};
      q.degreeU = 5 - variant % 3;
      q.degreeV = 2 + variant % 3;
      q.innerU = {0.62};
      q.innerV = variant % 3 == 1 ? std::vector<double>{0.12, 0.3, 0.33, 0.5, 0.77}
                                  : std::vector<double>{0.5};
      q.firstV = 2;
      q.lastV = 5.5;
      p.rational = variant % 4 == 1 || variant % 7 == 3;
      q.rational = variant % 4 == 2 || variant % 7 == 3;
      row.first.transposed = variant % 2 == 1;
      row.second.transposed = variant / 2 % 2 == 1;
      row.first.reversed = variant / 4 % 2 == 1;
      row.second.reversed = variant % 3 == 2;
      row.first.inside = variant % 6 == 5 ? 0.3 : 0;
      row.second.inside = variant % 5 == 4 ? 0.25 : 0;
      if (row.first.transposed) p = Transposed(p);
      if (row.second.transposed) q = Transposed(q);
      row.name = "G" + std::to_string(c) + ", variant " + std::to_string(variant) +
                 (row.first.transposed ? ", first along u" : "") +
                 (row.second.transposed ? ", second along u" : "") +
                 (row.first.reversed ? ", first reversed" : "") +
                 (row.second.reversed ? ", second reversed" : "") +
                 (p.rational ? ", first rational" : "") + (q.rational ? ", second rational" : "") +
                 (far > 0 ? ", far" : "");
      cases.push_back(row);
    }
  }
  return cases;
}

/// A kink of `slope` across the line b = `at` of a shape's map.
SheetShape Creased(SheetShape shape, double at, double slope) {
  const auto inner = MapOf(shape);
  shape.map = [inner, at, slope](double a, double b) {
    return inner(a, b) + QelMathVector(0, 0, slope * std::fabs(b - at));
  };
  return shape;
}

/// The curved cases again in models of size 1e-3 and 1e3, and on a first support with a crease
/// across the curve, where its triple knot joins two halves at an angle: of 0.6 degrees, a little
/// more than the angle resolution, or 3 degrees.
std::vector<CurvedCase> ScaledAndCreasedCases() {
  const std::vector<CurvedCase> base = CurvedCases();
  std::vector<CurvedCase> cases;
  for (size_t k = 0; k < base.size(); k += 6) {
    for (double scale : {1e-3, 1e3}) {
      CurvedCase c = base[k];
      c.scale = scale;
      for (SheetShape* sheet : {&c.first.sheet, &c.second.sheet}) {
        sheet->size = scale;
        sheet->origin = sheet->origin * scale;
      }
      c.name += ", scale " + std::to_string(scale);
      cases.push_back(c);
    }
  }
  for (int continuity : {1, 2}) {
    for (int variant = 0; variant < 4; ++variant) {
      CurvedCase c = base[16 * continuity + variant];
      c.flat = true;
      SheetShape p = blend_cases::FacingSheet(false, 1, QelMathVector(0, 0, 0));
      p.degreeU = p.degreeV = 3;
      p.innerU = {0.15, 0.55};
      p.innerV = {0.2, 0.42, 0.42, 0.42, 0.7};
      p = Creased(p, 0.42, variant % 2 ? 0.05 : 0.25);
      p.rational = variant >= 2;
      c.first.transposed = variant == 1;
      c.first.sheet = c.first.transposed ? Transposed(p) : p;
      SheetShape q = blend_cases::FacingSheet(true, 1, QelMathVector(0, 0, 0));
      q.degreeU = 4;
      q.degreeV = 2;
      q.innerU = {0.62};
      q.innerV = {0.5};
      q.firstV = 2;
      q.lastV = 5.5;
      c.second.transposed = false;
      c.second.sheet = q;
      c.name = "creased " + std::to_string(variant) + ", G" + std::to_string(continuity);
      cases.push_back(c);
    }
  }
  return cases;
}

/// The pieces of a side's curve on the two patches of its sheet, in chain order.
std::vector<Piece> PiecesOnPatches(const QelGeoFactory& factory, const CurvedSide& side) {
  const auto [a, b] = TwoPatches(factory, side.sheet, side.transposed);
  CurvedSide forwards = side;
  forwards.reversed = false;
  const QelPLine* onA = CurveOn(factory, a, forwards);
  const QelPLine* onB = CurveOn(factory, b, forwards);
  if (!side.reversed) return {{a, onA}, {b, onB}};
  const auto backwards = [&](const QelNurbsSurface* patch, const QelPLine* line) {
    const QelCrvLimits& l = line->GetLimits();
    return factory.CreatePLine(line->EvalSurParam(l.GetHigh()), line->EvalSurParam(l.GetLow()),
                               patch);
  };
  return {{b, backwards(b, onB)}, {a, backwards(a, onA)}};
}

/// The pieces of a side as its case makes them.
std::vector<Piece> MakeSide(const QelGeoFactory& factory, const CurvedCase& c, bool first) {
  const CurvedSide& side = first ? c.first : c.second;
  if (first && c.patches) return PiecesOnPatches(factory, side);
  const QelNurbsSurface* sheet =
      c.flat ? FlatSheet(factory, side.sheet) : Sheet(factory, side.sheet);
  return {{sheet, CurveOn(factory, sheet, side)}};
}

QelChainRef ChainOf(const std::vector<Piece>& pieces, QelSoftwareConfiguration* config) {
  std::vector<QelCurve*> curves;
  for (const Piece& piece : pieces) curves.push_back(const_cast<QelPLine*>(piece.line));
  return sample_chains::Of(curves, config);
}

/// Runs the geometric blend of a case in a model of its scale: a success meets both sides, a
/// refusal is the continuity error. Answers whether it made surfaces.
bool GeometricBlendMeets(const CurvedCase& c, QelSoftwareConfiguration* config) {
  SCOPED_TRACE(c.name);
  QelGeoFactory* model =
      VyrCreateRootContainer("QelGeoFactory", QelTolerance::ConvertScaleToScaleCategory(c.scale));
  bool made = false;
  {
    const std::vector<Piece> first = MakeSide(*model, c, true), second = MakeSide(*model, c, false);
    QelChainRef one = ChainOf(first, config), two = ChainOf(second, config);
    const std::unique_ptr<QelGeometricBlendSurface> blend(
        CreateGeometricBlendSurface(model, config, one.Get(), two.Get(), QelSkillAdvanced));
    int o1 = 0, o2 = 0, s2 = 0, status = -1;
    blend->SetDefaultConfiguration(o1, o2, s2, status);
    blend->SetContinuity(1, c.continuity[0]);
    blend->SetContinuity(2, c.continuity[1]);
    try {
      blend->Run();
      made = true;
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
      EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
    }
    int count = 0;
    for (blend->BeginningSurface(); made && blend->NextSurface(); ++count) {
      ExpectMeets(model, *blend->GetSurface(), first, c.continuity[0]);
      ExpectMeets(model, *blend->GetSurface(), second, c.continuity[1]);
    }
    EXPECT_EQ(count > 0, made);
  }
  QelCloseVyrContainer(model);
  return made;
}

class BlendCurvedSupportsTest : public GeometryTest {};

// The geometric blend meets both curved supports on every case, or refuses with the continuity
// error: at G2 a rational first support along u keeps the curvature across out of reach however
// close it marches, and so does a support creased across the curve, at G1 too.
TEST_F(BlendCurvedSupportsTest, GeometricBlendMeetsBothCurvedSupports) {
  std::vector<CurvedCase> cases = CurvedCases();
  for (const CurvedCase& c : ScaledAndCreasedCases()) cases.push_back(c);
  int made = 0;
  for (const CurvedCase& c : cases) made += GeometricBlendMeets(c, config) ? 1 : 0;
  EXPECT_GT(made, 3 * (int(cases.size()) - made));
  RecordProperty("refused", int(cases.size()) - made);
}

// The first curve in two pieces, on two patches of its sheet that meet with C1 continuity across
// the curve: both pieces' supports are met on their own sides of the vertex.
TEST_F(BlendCurvedSupportsTest, GeometricBlendMeetsSupportsOfTwoPatches) {
  const std::vector<CurvedCase> base = CurvedCases();
  int made = 0, count = 0;
  for (size_t k = 0; k < base.size(); k += 2) {
    CurvedCase c = base[k];
    c.patches = true;
    c.name += ", two patches";
    made += GeometricBlendMeets(c, config) ? 1 : 0;
    ++count;
  }
  EXPECT_GT(made, 3 * (count - made));
}

// The default configuration turns the curves as they run and the coupling with them. Here the
// caller turned one curve, and imposed points that run backwards along it, so the coupling
// refuses the turn. The blend stays as the caller set it: its sections and their end directions
// are those of a twin never asked. The turned curve's constraint was turned before the coupling
// refused, and the section then left that curve along the other tangent.
TEST_F(BlendCurvedSupportsTest, RefusedDefaultConfigurationLeavesTheBlendAsItWas) {
  const blend_cases::BlendCase row =
      blend_cases::FacingCase("facing", 1, QelMathVector(0, 0, 0), 1, 2);
  const QelNurbsSurface* p = Sheet(*factory, row.first.sheet);
  const QelNurbsSurface* q = Sheet(*factory, row.second.sheet);
  QelChainRef chains[2] = {
      sample_chains::Of({blend_cases::Border(*factory, p, row.first)}, config),
      sample_chains::Of({blend_cases::Border(*factory, q, row.second)}, config)};
  const auto at = [](const QelFrFCompositeCurve& chain, double share) {
    const QelCrvLimits whole = chain.GetCurveLimits(0);
    const double a = whole.GetLow().GetParam(), b = whole.GetHigh().GetParam();
    return QelFrFCCvParam(0, chain.GetCurve(0)->CreateParam(a + share * (b - a)));
  };
  for (const int turned : {1, 2}) {
    SCOPED_TRACE("curve " + std::to_string(turned) + " turned");
    QelMathSetOfPoints sections[2];
    double directions[2][6] = {};
    for (const bool asked : {false, true}) {
      const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
          factory, config, chains[0].Get(), chains[1].Get(), QelSkillAdvanced));
      blend->SetContinuity(1, 1);
      blend->SetContinuity(2, 1);
      blend->InvertCurveOrientation(turned);
      const double shares[2][2] = {{0.3, 0.6}, {0.7, 0.4}};  // along, then back
      QelFrFCCvParam points[2][2];
      for (int k = 0; k < 2; ++k) {
        for (int curve = 0; curve < 2; ++curve) {
          points[k][curve] = at(*chains[curve], shares[curve + 1 == turned][k]);
        }
      }
      QelFrFCCvParam* imposed[2] = {points[0], points[1]};
      blend->SetImposedPoints(2, imposed);
      if (asked) {
        int o1 = 0, o2 = 0, s2 = 0, status = -1;
        EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
            QelFrFOpeInputError::SetOfImposedPointsCROSSED,
            [&] { blend->SetDefaultConfiguration(o1, o2, s2, status); }));
      }
      blend->EvalSection(0.35, 0, sections[asked], directions[asked]);
    }
    ASSERT_EQ(sections[1].GetNumberOfElements(), sections[0].GetNumberOfElements());
    for (int k = 0; k < sections[0].GetNumberOfElements(); ++k) {
      EXPECT_EQ((sections[1].GetPoint(k) - sections[0].GetPoint(k)).Norm(), 0.0) << "point " << k;
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(directions[1][k], directions[0][k]) << "direction " << k;
  }
}

/// Sheets that wave along the curve, facing across a gap that widens along it up to four times.
std::vector<CurvedCase> WaveCases() {
  std::vector<CurvedCase> cases;
  for (int variant = 0; variant < 24; ++variant) {
    const double amplitude = 0.3 + 0.4 * (variant % 4);
    const double wave = 2 + variant % 3;
    const double widen = 0.5 * (variant / 4 % 3);
    SheetShape p;
    p.degreeU = 3;
    p.degreeV = 3 + variant % 2;
    p.innerU = {0.15, 0.55};
    p.innerV = variant % 2 ? std::vector<double>{0.3} : std::vector<double>{0.3, 0.42, 0.8};
    p.rational = variant >= 12;
    p.map = [amplitude, wave](double a, double b) {
      return QelMathPoint(3 * a + 0.2 * b * b, 2 * b + 0.1 * a * a,
                          amplitude * std::sin(1.3 * a + wave * b) + 0.2 * a * b);
    };
    SheetShape q = blend_cases::FacingSheet(true, 1, QelMathVector(0, 0, 0));
    q.degreeU = q.degreeV = 3;
    q.innerU = {0.62};
    q.innerV = {0.5};
    q.map = [widen, amplitude](double a, double b) {
      return QelMathPoint(-1 - 3 * widen * b - 2.5 * a + 0.3 * b, 2 * b + 0.1 * a * a,
                          amplitude * std::cos(2 * a - 2 * b) + 0.4 * a);
    };
    for (int c : {1, 2}) {
      CurvedCase row;
      row.name = "wave " + std::to_string(variant) + ", G" + std::to_string(c);
      row.first.sheet = p;
      row.second.sheet = q;
      row.continuity[0] = row.continuity[1] = c;
      cases.push_back(row);
    }
  }
  return cases;
}

/// The analytic blend of a case, at `level`: null when it refuses with the continuity error
/// (no common factor keeps the weights of a rational side positive).
struct AnalyticRun {
  blend_cases::AnalyticBlendHolder blend;
  std::vector<Piece> first, second;
};
std::unique_ptr<AnalyticRun> RunAnalytic(QelGeoFactory* factory, const CurvedCase& c, int level) {
  auto run = std::make_unique<AnalyticRun>();
  run->first = MakeSide(*factory, c, true);
  run->second = MakeSide(*factory, c, false);
  const QelPLine* onP = run->first[0].line;
  const QelPLine* onQ = run->second[0].line;
  run->blend.blend = QelCreateAnalyticBlendSurface(factory, GetVyrSoftwareConfiguration(level), onP,
                                                   onP->GetLimits(), onQ, onQ->GetLimits());
  int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
  run->blend->SetDefaultConfiguration(o1, o2, s1, s2);
  run->blend->SetContinuity(1, c.continuity[0]);
  run->blend->SetContinuity(2, c.continuity[1]);
  try {
    run->blend->Run();
  } catch (const QelError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
    EXPECT_STREQ(error.GetParameter(1), "GeoBlendContinuity") << error.what();
    return nullptr;
  }
  return run;
}

// The analytic blend meets both curved supports on every case. Its tangent rows in the default
// mode, each column at its own length, kept tangency only where those lengths stayed alike: on
// the wave cases they left the border's normals up to 13 angle resolutions off the supports',
// answered as success; they are now drawn towards their mean until the border meets.
TEST_F(BlendCurvedSupportsTest, AnalyticBlendMeetsBothCurvedSupports) {
  // Every other curved case: the other families hold the analytic blend's rows on such sheets.
  std::vector<CurvedCase> cases;
  const std::vector<CurvedCase> curved = CurvedCases();
  for (size_t k = 0; k < curved.size(); k += 2) cases.push_back(curved[k]);
  for (const CurvedCase& c : WaveCases()) cases.push_back(c);
  const int former = QelVyrVersionLevel_AnalyticBlend_TangentRowsKeepTangency - 1;
  double formerWorst = 0;
  for (const CurvedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<AnalyticRun> run = RunAnalytic(factory, c, GetKqfVyrLevel());
    if (!run) continue;
    run->blend->BeginningSurface();
    ASSERT_TRUE(run->blend->NextSurface());
    ExpectMeets(factory, *run->blend->GetSurface(), run->first, c.continuity[0]);
    ExpectMeets(factory, *run->blend->GetSurface(), run->second, c.continuity[1]);
    if (c.continuity[0] != 1 || c.name.rfind("wave", 0) != 0) continue;
    // The former rows of the same case, kept for configurations below the level.
    const std::unique_ptr<AnalyticRun> before = RunAnalytic(factory, c, former);
    ASSERT_TRUE(before);
    before->blend->BeginningSurface();
    ASSERT_TRUE(before->blend->NextSurface());
    for (const std::vector<Piece>* side : {&before->first, &before->second}) {
      formerWorst = std::max(formerWorst, MeasureOnSide(factory, *before->blend->GetSurface(),
                                                        *side, 1, factory->GetResolution())
                                              .angle);
    }
  }
  EXPECT_GT(formerWorst, 5.0) << "the former rows miss tangency on these cases";
}

// Between a curve on a support and a free curve (here the other sheet's border as a plain curve),
// the rows next to the support are made the same way and met the same fault: up to 10 angle
// resolutions off on the wave cases before the level.
TEST_F(BlendCurvedSupportsTest, AnalyticBlendFromAFreeCurveMeetsItsSupport) {
  double formerWorst = 0;
  for (const CurvedCase& c : WaveCases()) {
    if (c.continuity[0] != 1) continue;
    SCOPED_TRACE(c.name);
    for (const bool former : {false, true}) {
      const int level =
          former ? QelVyrVersionLevel_AnalyticBlend_TangentRowsKeepTangency - 1 : GetKqfVyrLevel();
      const std::vector<Piece> side = MakeSide(*factory, c, true);
      const QelNurbsSurface& other = *MakeSide(*factory, c, false)[0].support;
      const QelSurLimits& l = other.GetLimits();
      const QelCurve* free =
          other.CreateIsoCurve(QelIsoParameterU, QelSurParam(l.GetULow(), l.GetVLow()), factory);
      blend_cases::AnalyticBlendHolder blend{
          QelCreateAnalyticBlendSurface(factory, GetVyrSoftwareConfiguration(level), side[0].line,
                                        side[0].line->GetLimits(), free, free->GetLimits())};
      int o1 = 0, o2 = 0, s1 = 0, s2 = 0;
      blend->SetDefaultConfiguration(o1, o2, s1, s2);
      blend->SetContinuity(1, 1);
      blend->Run();
      blend->BeginningSurface();
      ASSERT_TRUE(blend->NextSurface());
      if (!former) {
        ExpectMeets(factory, *blend->GetSurface(), side, 1);
        continue;
      }
      formerWorst = std::max(
          formerWorst,
          MeasureOnSide(factory, *blend->GetSurface(), side, 1, factory->GetResolution()).angle);
    }
  }
  EXPECT_GT(formerWorst, 5.0) << "the former rows miss tangency on these cases";
}

// A tension below zero turns the tangent rows to the support's other side: the border keeps its
// tangent plane. The rows drawn towards their mean took such a side's factors for none and laid
// every tangent row on the border, whose normal then came from the next rows: 90 to 180 angle
// resolutions off the support, answered as success.
TEST_F(BlendCurvedSupportsTest, AnalyticBlendMeetsItsSupportsAtNegativeTensions) {
  const std::vector<CurvedCase> waves = WaveCases();
  for (size_t k = 0; k < waves.size(); k += 8) {
    const CurvedCase& c = waves[k];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.continuity[0], 1);
    const std::unique_ptr<AnalyticRun> run = RunAnalytic(factory, c, GetKqfVyrLevel());
    ASSERT_TRUE(run);
    run->blend->SetTension(1, -0.6);
    run->blend->SetTension(2, -1.7);
    run->blend->Run();
    run->blend->BeginningSurface();
    ASSERT_TRUE(run->blend->NextSurface());
    ExpectMeets(factory, *run->blend->GetSurface(), run->first, 1);
    ExpectMeets(factory, *run->blend->GetSurface(), run->second, 1);
  }
}

}  // namespace
}  // namespace galvorn
