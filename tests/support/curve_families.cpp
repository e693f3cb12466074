/*
 * Builds the test curves in two stages: tables of rows that describe a curve by degree, weights,
 * knots, place and frame, and a builder that turns one row into a NURBS curve. Knots and poles
 * come from fixed sine formulas, so a row gives the same input on each run. The builder takes
 * knots first, since their number fixes the number of poles, then poles and weights, and reverses
 * them together where the row asks. The remaining functions derive directions, offset guides and
 * reparametrised copies from a finished curve. Nothing is shared between calls, and the factory
 * passed in creates each curve.
 */
#include "support/curve_families.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <vector>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CurveFamily.
void PrintTo(const CurveFamily& family, std::ostream* stream) { *stream << family.name; }

std::vector<CurveFamily> CurveFamilies() {
  std::vector<CurveFamily> rows;
  // The reference returned points into the vector and holds only until the next add, which may
  // move the rows. Set a row's other fields before adding another.
  auto add = [&rows](std::string name, int degree, bool rational) -> CurveFamily& {
    CurveFamily& row = rows.emplace_back();
    row.name = std::move(name);
    row.degree = degree;
    row.rational = rational;
    return row;
  };
  add("quadratic", 2, false);
  add("cubic rational", 3, true).arcs = 5;
  add("quartic far", 4, false).origin = 1e4;
  add("quintic rational far", 5, true).origin = 1e4;
  add("cubic scale 1e-3", 3, false).scale = 1e-3;
  add("sextic rational scale 1e3", 6, true).scale = 1e3;
  add("septic", 7, false).arcs = 3;
  add("cubic reversed", 3, true).reversed = true;
  add("quartic close knots", 4, false).closeKnots = true;
  CurveFamily& closed = add("cubic periodic", 3, true);
  closed.periodic = true;
  closed.arcs = 7;
  CurveFamily& far = add("cubic rational far reversed scale 1e-3", 3, true);
  far.scale = 1e-3;
  far.origin = 1e4;
  far.reversed = true;
  return rows;
}

std::vector<CurveFamily> FarTurnedCurveFamilies() {
  std::vector<CurveFamily> rows;
  auto add = [&rows](std::string name, int degree, bool rational, double origin) -> CurveFamily& {
    CurveFamily& row = rows.emplace_back();
    row.name = std::move(name);
    row.degree = degree;
    row.rational = rational;
    row.origin = origin;
    // The row is already in the vector when its size is read, so the first row turns by 1.2, the
    // second by 1.5 and the sixth by 2.7. Inserting a row changes the turn of those after it.
    row.turn = 0.9 + 0.3 * static_cast<double>(rows.size());
    return row;
  };
  add("cubic 1e5 turned", 3, false, 1e5);
  add("quintic rational 1e5 turned reversed", 5, true, 1e5).reversed = true;
  add("quartic rational close knots 1e4 turned", 4, true, 1e4).closeKnots = true;
  CurveFamily& scaled = add("sextic rational 1e5 turned scale 1e-3", 6, true, 1e5);
  scaled.scale = 1e-3;
  scaled.arcs = 5;
  add("quadratic 1e4 turned scale 1e3", 2, false, 1e4).scale = 1e3;
  CurveFamily& closed = add("cubic rational periodic 1e5 turned", 3, true, 1e5);
  closed.periodic = true;
  closed.arcs = 7;
  return rows;
}

std::vector<CurveFamily> JointedCurveFamilies() {
  std::vector<CurveFamily> rows;
  auto add = [&rows](std::string name, int degree, bool rational, bool joint) -> CurveFamily& {
    CurveFamily& row = rows.emplace_back();
    row.name = std::move(name);
    row.degree = degree;
    row.rational = rational;
    // Each rational row here gets the wide weights; a polynomial row keeps weights of 1.
    row.wideWeights = rational;
    row.joint = joint;
    return row;
  };
  add("cubic joint", 3, false, true);
  add("cubic rational wide joint", 3, true, true).arcs = 5;
  add("quartic rational wide joint reversed scale 1e3", 4, true, true).reversed = true;
  rows.back().scale = 1e3;
  CurveFamily& far = add("quintic rational wide joint 1e5 turned scale 1e-3", 5, true, true);
  far.origin = 1e5;
  far.turn = 1.3;
  far.scale = 1e-3;
  CurveFamily& turned = add("cubic joint 1e5 turned reversed", 3, false, true);
  turned.origin = 1e5;
  turned.turn = 0.7;
  turned.reversed = true;
  CurveFamily& wide = add("sextic rational wide 1e4 turned", 6, true, false);
  wide.origin = 1e4;
  wide.turn = 2.1;
  CurveFamily& closed = add("cubic rational wide periodic reversed", 3, true, false);
  closed.periodic = true;
  closed.arcs = 7;
  closed.reversed = true;
  return rows;
}

// The direction (0.8, -0.48, 0.36) has length 1, since 0.64 + 0.2304 + 0.1296 = 1, so the point
// lies exactly the row's distance out. The distance is in model units and is scaled here: origin
// 1e4 at scale 1e-3 gives d = 10 and the point (8, -4.8, 3.6).
QelMathPoint FamilyOrigin(const CurveFamily& family) {
  const double d = family.origin * family.scale;
  return QelMathPoint(0.8 * d, -0.48 * d, 0.36 * d);
}

// Replaces each other character by an underscore: "cubic scale 1e-3" becomes "cubic_scale_1e_3".
// Names that differ only in such characters would collide, and googletest wants the names within a
// suite to be distinct.
std::string FamilyTestName(const CurveFamily& family) {
  std::string name = family.name;
  for (char& c : name) {
    // isalnum is undefined for a negative char, hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

QelGeoFactory* MakeFamilyFactory(const CurveFamily& family) {
  return VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(family.scale));
}

// The filter is a plain function pointer, so a lambda given to it cannot capture. The rows keep
// their order.
std::vector<CurveFamily> CurveFamiliesWhere(bool (*keep)(const CurveFamily&)) {
  std::vector<CurveFamily> rows;
  for (const CurveFamily& row : CurveFamilies()) {
    if (keep(row)) rows.push_back(row);
  }
  return rows;
}

std::vector<CurveFamily> OpenCurveFamilies() {
  return CurveFamiliesWhere([](const CurveFamily& row) { return !row.periodic; });
}

namespace {

/// Uneven knots on [1.3, 4.6] for a clamped curve, or on one period for a periodic one.
std::vector<double> FamilyKnots(const CurveFamily& family) {
  const double start = 1.3, end = 4.6;
  std::vector<double> knots = {start};
  for (int i = 1; i < family.arcs; ++i) {
    // The sine shifts a knot by at most 0.35 of an even step, so neighbours stay at least 0.3 of a
    // step apart and the knots rise strictly. With 4 arcs the first inner knot has ratio 1.1496 /
    // 4 = 0.287 and falls at about 2.248.
    const double ratio = (i + 0.35 * std::sin(2.3 * i + 0.4)) / family.arcs;
    knots.push_back(start + (end - start) * ratio);
  }
  knots.push_back(end);
  // With fewer than 3 arcs knots[2] would be the end knot or absent, so the row is left as it is.
  // Otherwise the second inner knot moves to 3.3e-4 past the first, still below the third.
  if (family.closeKnots && family.arcs >= 3) knots[2] = knots[1] + 1e-4 * (end - start);
  return knots;
}

/// The turn of a row's frame about a skew line through the origin.
QelMathTransformation FamilyTurn(const CurveFamily& family) {
  return QelMathTransformation(family.turn,
                               QelMathLine(QelMathPoint(0, 0, 0), QelMathVector(0.3, -0.7, 0.65)));
}

/// A twisted path of size 20 about the origin, with weights between 0.5 and 1.7.
void FamilyPoles(const CurveFamily& family, int count, std::vector<QelMathPoint>& poles,
                 std::vector<double>& weights) {
  const double s = family.scale;
  const QelMathPoint origin = FamilyOrigin(family);
  for (int i = 0; i < count; ++i) {
    // An open path includes both ends, so t runs from 0 to 1 and count must be at least 2. The
    // periodic path divides by count instead, because its first pole must not be repeated at the
    // end.
    const double t = static_cast<double>(i) / (count - 1);
    QelMathVector offset;
    if (family.periodic) {
      const double a = 2 * 3.141592653589793 * i / count;
      offset = QelMathVector(10 * std::cos(a) + 1.5 * std::sin(3 * a),
                             7 * std::sin(a) + 0.8 * std::cos(2 * a), 3 * std::sin(2 * a + 0.3));
    } else {
      offset = QelMathVector(20 * t + 1.3 * std::sin(5.1 * t), 6 * std::sin(3.7 * t + 0.2),
                             4 * std::cos(2.9 * t) + 1.1 * t * t);
    }
    // The turn acts on the offset before the origin is added, so the curve turns about its own
    // origin. Turning the finished pole would swing a curve 1e5 away to another place.
    if (family.turn != 0) offset = FamilyTurn(family) * offset;
    poles.push_back(origin + offset * s);
    // The exponent stays within 0.5 either way, so wide weights lie between 0.316 and 3.16 and
    // remain positive.
    const double wave = std::sin(1.7 * i + 0.5);
    weights.push_back(!family.rational     ? 1.0
                      : family.wideWeights ? std::pow(10.0, 0.5 * wave)
                                           : 1.1 + 0.6 * wave);
  }
}

}  // namespace

QelNurbsCurve* MakeFamilyCurve(const QelGeoFactory* factory, const CurveFamily& family) {
  std::vector<double> knots = FamilyKnots(family);
  const int knotCount = static_cast<int>(knots.size());
  // A clamped curve with simple inner knots has arcs + degree poles: a cubic of 4 arcs has 5 knots
  // and 7 poles. On a periodic one the last knot is the first a period later, so 7 arcs take 7
  // poles.
  const int poleCount = family.periodic ? knotCount - 1 : knotCount - 1 + family.degree;
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  FamilyPoles(family, poleCount, poles, weights);
  if (family.reversed) {
    const double sum = knots.front() + knots.back();
    // Mirrors the knots within their own range, so it stays [1.3, 4.6]: with the sum 5.9, a knot
    // at 2.248 goes to 3.652. The values then fall, and reversing their order makes them rise
    // again.
    for (double& knot : knots) knot = sum - knot;
    std::reverse(knots.begin(), knots.end());
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  if (family.periodic) {
    const std::vector<int> multiplicities(knots.size(), 1);
    QelNurbsCurve* curve = factory->CreateNurbsCurve(
        QelKnotVector(family.degree, 1, knotCount, knots.data(), multiplicities.data()),
        family.rational, poles, weights.data());
    if (family.seam != 0) {
      const double period = knots.back() - knots.front();
      // The limits still span one whole period but may pass the last knot: a seam of 0.25 gives
      // [2.125, 5.425].
      const double low = knots.front() + family.seam * period;
      curve->SetLimits(QelCrvLimits(low, low + period));
    }
    return curve;
  }
  if (!family.joint) {
    return factory->CreateNurbsCurve(QelKnotVector::CreateClamped(family.degree, knots, 1),
                                     family.rational, poles, weights.data());
  }
  // The joint's knot (the third inner one, counted the same way reversed) holds degree - 2 more
  // poles, whose places the path's formula gives as it gives the others.
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = family.degree + 1;
  // The minimum keeps the joint on an inner knot when there are fewer than three. For a cubic of 4
  // arcs the multiplicities are 4, 1, 1, 2, 4, whose sum 12 matches 8 poles + degree 3 + 1.
  multiplicities[std::min<size_t>(3, knots.size() - 2)] = family.degree - 1;
  poles.clear();
  weights.clear();
  FamilyPoles(family, knotCount - 1 + family.degree + (family.degree - 2), poles, weights);
  // The knots were reversed above, but these poles and multiplicities are new and in forward
  // order, so they must be reversed here to match.
  if (family.reversed) {
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
    std::reverse(multiplicities.begin(), multiplicities.end());
  }
  return factory->CreateNurbsCurve(
      QelKnotVector(family.degree, 0, knotCount, knots.data(), multiplicities.data()),
      family.rational, poles, weights.data());
}

QelMathVector TangentAt(const QelCurve& curve, double t) {
  return curve.EvalFirstDeriv(QelCrvParam(t)).Normalized();
}

QelMathVector FamilyUp(const CurveFamily& family) {
  const QelMathVector up(0, 0, 1);
  return family.turn != 0 ? FamilyTurn(family) * up : up;
}

// Side and tangent x side are unit normals at right angles, so the cosine and sine turn one into
// the other. With up = z and the tangent along x, a turn of 0 gives y and a quarter turn gives z.
// An up parallel to the tangent leaves no side to normalise.
QelMathVector SideAt(const QelCurve& curve, double t, double turn, const QelMathVector& up) {
  const QelMathVector tangent = TangentAt(curve, t);
  const QelMathVector side = up.Cross(tangent).Normalized();
  return side * std::cos(turn) + tangent.Cross(side) * std::sin(turn);
}

QelNurbsCurve* Companion(const QelGeoFactory& factory, const QelNurbsCurve& curve, double gap,
                         double turn, bool reversed, const QelMathVector& up) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 1; i <= curve.GetNumberOfControlPoints(); ++i) {  // ranks count from 1
    const double t = knots.ParameterAssociatedToVertexRank(i);
    // The gap is exact for the poles; the guide's points blend them, so their distance from the
    // curve only comes near it where the side direction varies.
    poles.push_back(QelMathPoint(QelMathVector(curve.GetOneControlPoint(i)) +
                                 SideAt(curve, t, turn, up) * gap));
    weights.push_back(curve.GetOneWeight(i));
  }
  if (!reversed) return factory.CreateNurbsCurve(knots, curve.IsRational(), poles, weights.data());
  // Only open guides are reversed.
  std::reverse(poles.begin(), poles.end());
  std::reverse(weights.begin(), weights.end());
  const int count = knots.GetNumberOfKnots();
  std::vector<double> values(knots.GetKnots(), knots.GetKnots() + count);
  std::vector<int> multiplicities(knots.GetMultiplicities(), knots.GetMultiplicities() + count);
  const double sum = values.front() + values.back();
  for (double& value : values) value = sum - value;
  std::reverse(values.begin(), values.end());
  std::reverse(multiplicities.begin(), multiplicities.end());
  return factory.CreateNurbsCurve(
      QelKnotVector(knots.GetDegree(), 0, count, values.data(), multiplicities.data()),
      curve.IsRational(), poles, weights.data());
}

QelNurbsCurve* RationalReparametrised(const QelGeoFactory& factory, const QelNurbsCurve& curve,
                                      double r) {
  const QelKnotVector& knots = *curve.GetKnotVector();
  const int degree = knots.GetDegree();
  const double low = knots.GetFirstKnot(), high = knots.GetLastKnot();
  std::vector<double> flat;
  for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {  // ranks count from 1
    const double x = (knots.GetKnotValue(k) - low) / (high - low);
    // The inverse of the change of parameter. It keeps 0 and 1 in place and, for r above 0, rises:
    // r = 3 sends x = 0.5 to 0.5 / 2 = 0.25.
    const double y = x / (r - (r - 1) * x);
    for (int m = 0; m < knots.GetKnotMultiplicity(k); ++m) flat.push_back(y);
  }
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < curve.GetNumberOfControlPoints(); ++i) {
    double factor = 1;
    // On a clamped curve the first pole meets only zeros and keeps its weight, while the last
    // meets only ones and gains r to the power degree, 27 for a cubic with r = 3. The factors need
    // shares of the range, so the knots are mapped back to it only afterwards.
    for (int k = i + 1; k <= i + degree; ++k) factor *= (r - 1) * flat[k] + 1;
    poles.push_back(curve.GetOneControlPoint(i + 1));
    weights.push_back(curve.GetOneWeight(i + 1) * factor);
  }
  for (double& y : flat) y = low + (high - low) * y;
  return factory.CreateNurbsCurve(QelKnotVector::CreateFromFlatKnots(degree, flat), true, poles,
                                  weights.data());
}

}  // namespace galvorn
