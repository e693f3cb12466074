#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fill_measures.h"
#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "support/curve_checks.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using fill_test::Degrees;
using fill_test::InsideCosine;
using fill_test::NearestCurves;
using fill_test::NearestPatches;
using test::FamilyRow;

// How the sides of a hole are drawn in the support's (u, v).
enum class SideKind {
  kLines,           // straight in (u, v)
  kCurved,          // cubic p-NURBS bulging out, on uneven knots
  kRational,        // the same, rational
  kClose,           // the same, with two inner knots 1e-6 of its range apart
  kReparametrised,  // a cubic Bezier arc bulging out, rational by a change of its parameter
                    // alone (pole i weighs 1.7^i), so its shape is a polynomial arc's
};

struct HoleRow {
  FamilyRow support;
  int sides = 3;
  SideKind kind = SideKind::kLines;
  int continuity = 0;          // asked on every side, 0 or 1
  bool clockwise = false;      // the loop runs the other way round
  bool reversedSides = false;  // every side's parametrisation runs from its end corner to its start
  double unevenLengths = 0;    // 0: even corners; towards 1, sides of very different lengths
  bool nearlyTangent = false;  // one corner nearly on the chord of its neighbours
};

// Corners in (u, v) of the family surface, whose u runs over [0.5, 3] and v over [-2, 1].
std::vector<QelMathVector2D> Corners(const HoleRow& row) {
  std::vector<double> angles;
  double total = 0;
  for (int k = 0; k < row.sides; ++k) {
    const double step =
        1.0 + row.unevenLengths * 3.0 * std::sin(1.9 * k + 0.4) * std::sin(1.9 * k + 0.4);
    angles.push_back(total);
    total += step;
  }
  std::vector<QelMathVector2D> corners;
  for (int k = 0; k < row.sides; ++k) {
    const double a = 2 * QelPI * angles[k] / total + 0.3;
    corners.push_back(QelMathVector2D(1.75 + 0.9 * std::cos(a), -0.5 + 1.1 * std::sin(a)));
  }
  if (row.nearlyTangent && row.sides >= 4) {
    // Corner 1 on the chord from corner 0 to corner 2, pushed out by 2 % of it.
    const QelMathVector2D chord = corners[2] - corners[0];
    const QelMathVector2D out(chord.GetY(), -chord.GetX());
    corners[1] = corners[0] + chord * 0.45 + out * 0.02;
  }
  if (row.clockwise) std::reverse(corners.begin(), corners.end());
  return corners;
}

/// An affine map of (u, v), from the family surface's parameters to another support's.
struct ParameterMap {
  double uu = 1, uv = 0, vu = 0, vv = 1;  // the linear part, row by row
  double u0 = 0, v0 = 0;
  QelMathVector2D operator()(const QelMathVector2D& p) const {
    return QelMathVector2D(uu * p.GetX() + uv * p.GetY() + u0, vu * p.GetX() + vv * p.GetY() + v0);
  }
  double Determinant() const { return uu * vv - uv * vu; }
};

/// Side k from a to b, drawn in the family surface's (u, v) and carried into the support's by
/// `map`, under which lines stay lines and the poles of a p-NURBS are its image's.
const QelPCurve* Side(const QelGeoFactory& factory, const QelSurface& support, const HoleRow& row,
                      QelMathVector2D a, QelMathVector2D b, int k,
                      const ParameterMap& map = ParameterMap()) {
  if (row.reversedSides) std::swap(a, b);
  if (row.kind == SideKind::kLines) {
    const QelMathVector2D from = map(a), to = map(b);
    return factory.CreatePLine(support.CreateParam(from.GetX(), from.GetY()),
                               support.CreateParam(to.GetX(), to.GetY()), &support);
  }
  const QelMathVector2D chord = b - a;
  const QelMathVector2D normal(chord.GetY(), -chord.GetX());
  const double bulge = (row.clockwise != row.reversedSides ? -1 : 1) * (0.08 + 0.03 * (k % 3));
  if (row.kind == SideKind::kReparametrised) {
    // t -> t / (1.7 - 0.7 t) on the Bezier form multiplies the weight of pole i by 1.7^i.
    const double along[4] = {0, 0.3, 0.7, 1}, off[4] = {0, 1.0, 0.8, 0};
    std::vector<double> poles, weights;
    for (int i = 0; i < 4; ++i) {
      const QelMathVector2D p = map(a + chord * along[i] + normal * (bulge * off[i]));
      poles.push_back(p.GetX());
      poles.push_back(p.GetY());
      weights.push_back(std::pow(1.7, i));
    }
    const double knots[] = {-1.3, 2.7};
    return factory.CreatePNurbs(QelKnotVector::CreateClamped(3, knots, 1), true, poles.data(),
                                weights.data(), &support);
  }
  // Five poles from a to b, the inner ones pushed off the chord by a bulge that keeps the side
  // inside the support; the knots and weights are uneven.
  const double along[5] = {0, 0.2, 0.55, 0.8, 1};
  const double off[5] = {0, 0.7, 1.0, 0.5, 0};
  std::vector<double> poles;
  for (int i = 0; i < 5; ++i) {
    const QelMathVector2D p = map(a + chord * along[i] + normal * (bulge * off[i]));
    poles.push_back(p.GetX());
    poles.push_back(p.GetY());
  }
  std::vector<double> knots = {-1.3, row.kind == SideKind::kClose ? 0.4 : 0.1, 2.7};
  if (row.kind == SideKind::kClose) knots = {-1.3, 0.4, 0.4 + 4e-6, 2.7};
  if (row.kind == SideKind::kClose) {
    // One more pole for the second inner knot.
    poles.insert(poles.begin() + 6,
                 {poles[4] * 0.5 + poles[6] * 0.5, poles[5] * 0.5 + poles[7] * 0.5});
  }
  const int count = static_cast<int>(poles.size() / 2);
  std::vector<double> weights(count, 1.0);
  if (row.kind == SideKind::kRational) {
    for (int i = 1; i + 1 < count; ++i) weights[i] = 0.6 + 0.5 * i;
  }
  const QelKnotVector vector = QelKnotVector::CreateClamped(3, knots, 1);
  return factory.CreatePNurbs(vector, row.kind == SideKind::kRational, poles.data(), weights.data(),
                              &support);
}

struct Measured {
  double distance = 0;  // farthest side point from the fill
  double angle = 0;     // degrees between the support's normal and the fill's, along the sides
  double gap = 0;       // between patches along their inner borders
  double kink = 0;      // degrees between patches' normals along their inner borders
  double fold = 0;      // sine of the slope of the fill off the support's way into the hole
  // The least cosine, over dense samples inside every patch, between the fill's normal and the
  // normal of the nearest support at the foot, taken in the sense that most samples share: below
  // 0 where the fill turns over.
  double inside = 1;
  bool finite = true;
};

// `inward[k]` is +1 when the hole lies on the left of side k's own direction in (u, v).
Measured Measure(const QelGeoFactory* factory, const std::vector<const QelPCurve*>& sides,
                 const std::vector<QelSurface*>& patches, double tolerance,
                 const std::vector<int>& inward) {
  Measured m;
  NearestPatches nearest(factory, patches);
  NearestCurves nearestSide(factory, std::vector<const QelCurve*>(sides.begin(), sides.end()));
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const QelPCurve* side = sides[k];
    const QelCrvLimits limits = side->GetLimits();
    for (int s = 0; s <= 200; ++s) {
      const QelCrvParam t(s / 200.0, limits);
      const QelMathPoint p = side->EvalPoint(t);
      QelMathVector fill, support;
      m.distance = std::max(m.distance, nearest.Nearest(p, nullptr, fill));
      side->GetSupport()->EvalNormal(side->EvalSurParam(t), support);
      m.angle = std::max(m.angle, Degrees(fill, support));
      if (s < 4 || s > 196) continue;  // near a corner a step inwards may leave the hole
      // A point of the support a step into the hole: a fill that leaves the side tangent to the
      // support and into the hole passes close to it, one folded back over the side does not.
      QelUVDerivatives uv;
      side->EvalUVDerivatives(t, 1, uv);
      const QelMathVector2D into = QelMathVector2D(-uv[1].GetY(), uv[1].GetX()) * inward[k];
      const QelSurParam foot = side->EvalSurParam(t);
      const QelMathVector2D step = into * (0.01 / into.Norm());
      const QelMathPoint q = side->GetSupport()->EvalPoint(
          side->GetSupport()->CreateParam(foot.GetU() + step.GetX(), foot.GetV() + step.GetY()));
      m.fold = std::max(m.fold, nearest.Nearest(q, nullptr, fill) / (q - p).Norm());
    }
  }
  for (const QelSurface* patch : patches) {
    const QelSurLimits limits = patch->GetLimits();
    for (int edge = 0; edge < 4; ++edge) {
      for (int s = 1; s < 30; ++s) {
        const double f = s / 30.0;
        const double u = edge == 0 ? f : edge == 1 ? 1 : edge == 2 ? 1 - f : 0;
        const double v = edge == 0 ? 0 : edge == 1 ? f : edge == 2 ? 1 : 1 - f;
        const QelSurParam at(u, v, limits);
        const QelMathPoint p = patch->EvalPoint(at);
        if (!std::isfinite(p.GetX()) || !std::isfinite(p.GetY()) || !std::isfinite(p.GetZ())) {
          m.finite = false;
          continue;
        }
        if (nearestSide.Nearest(p).distance < 20 * tolerance) continue;  // a boundary border
        QelMathVector own, other;
        patch->EvalNormal(at, own);
        m.gap = std::max(m.gap, nearest.Nearest(p, patch, other));
        m.kink = std::max(m.kink, Degrees(own, other));
      }
    }
  }
  return m;
}

int Inward(const HoleRow& row, const std::vector<QelMathVector2D>& corners) {
  double area = 0;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const QelMathVector2D& a = corners[k];
    const QelMathVector2D& b = corners[(k + 1) % corners.size()];
    area += a.GetX() * b.GetY() - a.GetY() * b.GetX();
  }
  return (area > 0) != row.reversedSides ? 1 : -1;
}

// How a run ended: filled, or refused because a side missed its tolerance, or because the fill
// turned over inside.
enum class Outcome { kFilled, kSideMissed, kFolded };

Outcome Refusal(const QelFrFOpeInputError& error) {
  EXPECT_EQ(error.GetId(), 0x20017u) << error.what();
  return std::string(error.GetParameter(2)) == "Fold" ? Outcome::kFolded : Outcome::kSideMissed;
}

FamilyRow Support(int i) { return test::FamilyRows()[i % test::FamilyRows().size()]; }

std::vector<HoleRow> Rows() {
  std::vector<HoleRow> rows;
  const SideKind kinds[] = {SideKind::kLines, SideKind::kCurved, SideKind::kRational,
                            SideKind::kClose};
  int i = 0;
  for (int sides = 3; sides <= 12; ++sides) {
    for (int variant = sides % 2; variant < 4; variant += 2, ++i) {
      HoleRow row;
      row.support = Support(i);
      row.sides = sides;
      row.kind = kinds[i % 4];
      row.continuity = variant % 2 == 0 ? 1 : (i % 3 == 0 ? 0 : 1);
      row.clockwise = variant == 1 || variant == 3;
      row.reversedSides = variant >= 2;
      row.unevenLengths = variant == 3 ? 0.9 : variant == 2 ? 0.4 : 0;
      row.nearlyTangent = variant == 1 && sides >= 5;
      rows.push_back(row);
    }
  }
  // A triangle of lines, sharp corners, run clockwise on the reversed rational support.
  HoleRow triangle = rows[0];
  triangle.support = Support(1);
  triangle.kind = SideKind::kLines;
  triangle.continuity = 1;
  triangle.unevenLengths = 0;
  triangle.reversedSides = false;
  rows.push_back(triangle);
  return rows;
}

std::string Name(const HoleRow& row) {
  return std::to_string(row.sides) + " sides kind " + std::to_string(int(row.kind)) + " G" +
         std::to_string(row.continuity) + (row.clockwise ? " clockwise" : "") +
         (row.reversedSides ? " reversed" : "") + " uneven " + std::to_string(row.unevenLengths) +
         (row.nearlyTangent ? " tangent corner" : "") + " on " + row.support.Name();
}

// Holes of 3 to 12 sides on uneven, rational, reversed supports far from the origin and at model
// sizes 1e-3 and 1e3; sides straight or curved, rational or with nearly coincident knots, running
// either way round, of very different lengths, with a corner nearly flat. A fill either answers
// within what was asked, measured from its patches alone (sides on the fill, normals along them,
// the patches into the hole rather than folded back, and the patches' own inner borders shared in
// position and tangency), or refuses with the tolerance miss.
TEST(FillFamiliesTest, EverySuccessMeetsItsSidesAndItsOwnPatches) {
  int successes = 0;
  for (const HoleRow& row : Rows()) {
    SCOPED_TRACE(Name(row));
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row.support)));
    const QelNurbsSurface* support = test::FamilySurface(*factory, row.support);
    const std::vector<QelMathVector2D> corners = Corners(row);
    std::vector<const QelPCurve*> sides;
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    for (int k = 0; k < row.sides; ++k) {
      sides.push_back(Side(*factory, *support, row, corners[k], corners[(k + 1) % row.sides], k));
      curves.push_back(sides.back());
      limits.push_back(sides.back()->GetLimits());
    }
    std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory.get(), row.sides, curves.data(),
                                                           limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    for (int k = 1; k <= row.sides; ++k) fill->SetContinuity(k, row.continuity);
    double g0 = 0, g1 = 0;
    fill->GetTolerance(0, g0);
    fill->GetTolerance(1, g1);
    try {
      fill->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_EQ(error.GetId(), 0x20017u) << error.what();
      continue;
    }
    ++successes;
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    QelSurface** array = fill->GetSurface();
    const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
    const Measured m = Measure(factory.get(), sides, patches, g0,
                               std::vector<int>(sides.size(), Inward(row, corners)));
    EXPECT_TRUE(m.finite);
    EXPECT_GT(InsideCosine(factory.get(), patches, {support}), 0.0);
    EXPECT_LE(m.distance, g0);
    if (row.continuity == 1) {
      EXPECT_LE(m.angle, g1);
      // A hundredth of the parameter range in from the side, the support lies within a tenth of
      // the step of a fill tangent to it.
      EXPECT_LE(m.fold, 0.1);
    }
    EXPECT_LE(m.gap, g0);
    EXPECT_LE(m.kink, g1);
  }
  EXPECT_GE(successes, 8);
}

// Holes of 3 to 12 sides on a plane far from the origin and tilted, at model sizes 1e-3 to 1e3:
// sides straight or curved, rational or with nearly coincident knots, either way round, reversed,
// of uneven lengths, one corner drawn in past the chord of its neighbours where there are six
// sides or more. Position only: the fill lies on the plane, and a fill whose normal turns over
// anywhere inside is refused. Most do: the central networks of such holes lean their rays from
// the middles of the sides into patches that lap over one another (10 of 20 fill).
TEST(FillFamiliesTest, AHoleOnAPlaneFillsWithoutTurningOver) {
  const SideKind kinds[] = {SideKind::kLines, SideKind::kCurved, SideKind::kRational,
                            SideKind::kClose};
  int successes = 0;
  for (int i = 0; i < 20; ++i) {
    HoleRow row;
    row.support = Support(i);
    row.sides = 3 + i / 2;
    row.kind = kinds[(i + row.sides) % 4];
    row.continuity = 0;
    row.clockwise = i % 3 == 1;
    row.reversedSides = i % 5 == 2;
    row.unevenLengths = i % 4 == 3 ? 0.5 : 0;
    row.nearlyTangent = false;
    SCOPED_TRACE(Name(row) + ", plane");
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row.support)));
    const QelPlane* plane = factory->CreatePlane(QelMathPlane(
        row.support.Origin(), QelMathVector(0.8, 0.6, 0), QelMathVector(-0.36, 0.48, 0.8)));
    ParameterMap map;
    map.uu = map.vv = 3 * row.support.size;
    std::vector<QelMathVector2D> corners = Corners(row);
    if (i % 2 == 1 && row.sides >= 6) {
      // Corner 1 past the chord from corner 0 to corner 2, by 4 % of it.
      const QelMathVector2D chord = corners[2] - corners[0];
      const QelMathVector2D in =
          QelMathVector2D(-chord.GetY(), chord.GetX()) * (row.clockwise ? -1 : 1);
      corners[1] = corners[0] + chord * 0.5 + in * 0.04;
    }
    std::vector<const QelPCurve*> sides;
    std::vector<const QelCurve*> curves;
    std::vector<QelCrvLimits> limits;
    for (int k = 0; k < row.sides; ++k) {
      sides.push_back(
          Side(*factory, *plane, row, corners[k], corners[(k + 1) % row.sides], k, map));
      curves.push_back(sides.back());
      limits.push_back(sides.back()->GetLimits());
    }
    std::unique_ptr<QelFillSurface> fill(CreateFillSurface(factory.get(), row.sides, curves.data(),
                                                           limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    double g0 = 0, g1 = 0;
    fill->GetTolerance(0, g0);
    fill->GetTolerance(1, g1);
    try {
      fill->Run();
    } catch (const QelFrFOpeInputError& error) {
      Refusal(error);
      continue;
    }
    ++successes;
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    QelSurface** array = fill->GetSurface();
    const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
    const Measured m = Measure(factory.get(), sides, patches, g0,
                               std::vector<int>(sides.size(), Inward(row, corners)));
    EXPECT_TRUE(m.finite);
    EXPECT_GT(InsideCosine(factory.get(), patches, {plane}), 0.0);
    EXPECT_LE(m.distance, g0);
    EXPECT_LE(m.gap, g0);
    EXPECT_LE(m.kink, g1);
  }
  EXPECT_GE(successes, 10);
}

/// Copy `index` of the surface: the same shape on another parametrisation, u or v turned round,
/// u and v swapped, and each range moved and stretched; `map` takes the surface's (u, v) to the
/// copy's. Copy 0 is the surface itself.
QelNurbsSurface* ReparametrisedCopy(const QelGeoFactory& factory, const QelNurbsSurface& surface,
                                    int index, ParameterMap& map) {
  const bool reverseU = index % 2 == 1, reverseV = index % 3 == 2, swap = index % 4 >= 2;
  const double factorU = 1 + 0.45 * index, offsetU = 2.3 * index;
  const double factorV = 1 / (1 + 0.3 * index), offsetV = -1.1 * index;
  QelKnotVector knotsU = *surface.GetKnotVectorU();
  QelKnotVector knotsV = *surface.GetKnotVectorV();
  const double sumU = knotsU.GetFirstKnot() + knotsU.GetLastKnot();
  const double sumV = knotsV.GetFirstKnot() + knotsV.GetLastKnot();
  if (reverseU) knotsU.Invert();
  if (reverseV) knotsV.Invert();
  knotsU = QelKnotVector(knotsU, factorU, offsetU);
  knotsV = QelKnotVector(knotsV, factorV, offsetV);
  const int countU = surface.GetNumberOfControlPointsU();
  const int countV = surface.GetNumberOfControlPointsV();
  const QelMathGridOfPoints& poles = surface.GetControlPoints();
  const double* weights = surface.GetWeights();
  QelMathGridOfPoints moved(swap ? countV : countU, swap ? countU : countV);
  std::vector<double> movedWeights(countU * countV, 1.0);
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const int from = (reverseU ? countU - 1 - i : i) * countV + (reverseV ? countV - 1 - j : j);
      const QelMathPoint& pole = poles(from / countV, from % countV);
      const int at = swap ? j * countU + i : i * countV + j;
      (swap ? moved(j, i) : moved(i, j)) = pole;
      if (weights) movedWeights[at] = weights[from];
    }
  }
  map = ParameterMap();
  map.uu = reverseU ? -factorU : factorU;
  map.u0 = (reverseU ? factorU * sumU : 0) + offsetU;
  map.vv = reverseV ? -factorV : factorV;
  map.v0 = (reverseV ? factorV * sumV : 0) + offsetV;
  if (swap) {
    std::swap(map.uu, map.vu);
    std::swap(map.uv, map.vv);
    std::swap(map.u0, map.v0);
  }
  return factory.CreateNurbsSurface(swap ? knotsV : knotsU, swap ? knotsU : knotsV,
                                    weights != nullptr, moved, movedWeights.data());
}

/// The part of the surface over the box of the corners of the sides k with k % supports = j,
/// widened by a quarter of the longest of those sides and a little more, within the surface.
QelNurbsSurface* PieceFor(const QelGeoFactory& factory, const QelNurbsSurface& surface,
                          const std::vector<QelMathVector2D>& corners, int supports, int j) {
  const int n = static_cast<int>(corners.size());
  double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300, longest = 0;
  for (int k = j; k < n; k += supports) {
    for (const QelMathVector2D& c : {corners[k], corners[(k + 1) % n]}) {
      u0 = std::min(u0, c.GetX()), u1 = std::max(u1, c.GetX());
      v0 = std::min(v0, c.GetY()), v1 = std::max(v1, c.GetY());
    }
    longest = std::max(longest, (corners[(k + 1) % n] - corners[k]).Norm());
  }
  const double margin = 0.25 * longest + 0.05;
  const QelKnotVector& ku = *surface.GetKnotVectorU();
  const QelKnotVector& kv = *surface.GetKnotVectorV();
  const QelSurLimits box(
      std::max(u0 - margin, ku.GetFirstKnot()), std::max(v0 - margin, kv.GetFirstKnot()),
      std::min(u1 + margin, ku.GetLastKnot()), std::min(v1 + margin, kv.GetLastKnot()));
  const QelMathNurbsBipar part(nullptr, &surface, &box);
  return part.ConvertToNurbsSurface(&factory);
}

// A hole whose sides lie on `supports` copies of the family surface, side k on copy k % supports;
// with `pieces`, each copy is only the part of the surface about its own sides. Either it refuses
// with the tolerance miss, or it fills and every success is measured from its patches: each side
// on the fill, the fill's normal along each side within the angle of its own support's, the
// patches into the hole and their inner borders shared, and no normal turned over against the
// surface's inside.
Outcome FillsOnSeveralSupports(const HoleRow& row, int supports, bool pieces = false,
                               short level = GetKqfVyrLevel()) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row.support)));
  const QelNurbsSurface* surface = test::FamilySurface(*factory, row.support);
  const std::vector<QelMathVector2D> corners = Corners(row);
  std::vector<const QelNurbsSurface*> copies;
  std::vector<ParameterMap> maps(supports);
  for (int j = 0; j < supports; ++j) {
    const QelNurbsSurface* base =
        pieces ? PieceFor(*factory, *surface, corners, supports, j) : surface;
    copies.push_back(ReparametrisedCopy(*factory, *base, j, maps[j]));
  }
  const int inward = Inward(row, corners);
  std::vector<const QelPCurve*> sides;
  std::vector<int> inwards;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < row.sides; ++k) {
    const int j = k % supports;
    sides.push_back(
        Side(*factory, *copies[j], row, corners[k], corners[(k + 1) % row.sides], k, maps[j]));
    // A map that turns (u, v) over turns the hole to the other side of the side.
    inwards.push_back(maps[j].Determinant() > 0 ? inward : -inward);
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
    // The copies are the surface: the corner is where the surface has it.
    const QelMathVector2D at = maps[j](corners[k]);
    EXPECT_LT((copies[j]->EvalPoint(copies[j]->CreateParam(at.GetX(), at.GetY())) -
               surface->EvalPoint(surface->CreateParam(corners[k].GetX(), corners[k].GetY())))
                  .Norm(),
              1e-9 * (1 + row.support.offset + 10 * row.support.size));
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), row.sides, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
  for (int k = 1; k <= row.sides; ++k) fill->SetContinuity(k, row.continuity);
  double g0 = 0, g1 = 0;
  fill->GetTolerance(0, g0);
  fill->GetTolerance(1, g1);
  try {
    fill->Run();
  } catch (const QelFrFOpeInputError& error) {
    return Refusal(error);
  }
  fill->Beginning();
  EXPECT_TRUE(fill->Next());
  QelSurface** array = fill->GetSurface();
  const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
  const Measured m = Measure(factory.get(), sides, patches, g0, inwards);
  EXPECT_TRUE(m.finite);
  EXPECT_GT(InsideCosine(factory.get(), patches, {surface}), 0.0);
  EXPECT_LE(m.distance, g0);
  if (row.continuity == 1) {
    EXPECT_LE(m.angle, g1);
    EXPECT_LE(m.fold, 0.1);
  }
  EXPECT_LE(m.gap, g0);
  EXPECT_LE(m.kink, g1);
  return Outcome::kFilled;
}

// Row i of the holes on several supports: 3 to 6 supports, 3 to 8 sides of every kind, either way
// round, reversed and uneven in turn, tangency asked on most.
HoleRow SeveralSupportsRow(int i, int& supports) {
  const SideKind kinds[] = {SideKind::kLines, SideKind::kCurved, SideKind::kRational,
                            SideKind::kClose};
  HoleRow row;
  row.support = Support(i);
  supports = 3 + i % 4;
  row.sides = supports + (i / 4) % 3;
  row.kind = kinds[(i + i / 4) % 4];
  row.continuity = i % 5 == 4 ? 0 : 1;
  row.clockwise = i % 2 == 1;
  row.reversedSides = i % 7 == 3;
  row.unevenLengths = i % 3 == 2 ? 0.5 : 0;
  row.nearlyTangent = false;
  return row;
}

// Holes whose sides lie on three to six supports, each side tangent to its own: copies of one
// family surface (uneven knots, rational or not, far out, at model sizes 1e-3 to 1e3) on other
// parametrisations, turned, swapped, moved and stretched, so that the supports agree in shape and
// a fill can meet every one of them; then each support only the part of the surface about its own
// sides, on knots of its own. Every success meets each support; half of the holes fill (8 of 16
// either way); the others fold, over a side or inside, as holes of as many sides do on one
// support, and are refused.
TEST(FillFamiliesTest, AHoleOnSeveralSupportsMeetsEach) {
  for (const bool pieces : {false, true}) {
    int successes = 0;
    for (int i = 0; i < 16; ++i) {
      int supports = 0;
      const HoleRow row = SeveralSupportsRow(i, supports);
      SCOPED_TRACE(Name(row) + ", " + std::to_string(supports) +
                   (pieces ? " pieces" : " supports"));
      if (FillsOnSeveralSupports(row, supports, pieces) == Outcome::kFilled) ++successes;
    }
    EXPECT_GE(successes, 8);
  }
}

// Six sides with nearly coincident knots on five supports, the fifth stretched six to one in its
// parameters, which makes the side on it thin there though it runs across both: its comb along
// the support's iso lines crossed the corner handles, and the fill folded over the side (and was
// refused). On one support the same hole meets its sides. Below the level that takes such a side
// out of its iso mode the fill builds what it built before, and so misses side 5. Either way, the
// fill of this hole turns over inside, near its centre, and is refused for it.
TEST(FillFamiliesTest, ASideThinOnlyInItsSupportsParametersKeepsItsCrossDirection) {
  int supports = 0;
  const HoleRow row = SeveralSupportsRow(6, supports);
  ASSERT_EQ(supports, 5);
  EXPECT_EQ(FillsOnSeveralSupports(row, 1), Outcome::kFolded);
  EXPECT_EQ(FillsOnSeveralSupports(row, supports), Outcome::kFolded);
  const short before = QelVyrVersionLevel_Fill_NSidesIsoModeAlongHandles - 1;
  EXPECT_EQ(FillsOnSeveralSupports(row, 1, false, before), Outcome::kFolded);
  EXPECT_EQ(FillsOnSeveralSupports(row, supports, false, before), Outcome::kSideMissed);
}

// A hole on two supports that meet tangentially: a plane and a cylinder of radius 5 standing on it
// along the x axis. Three sides of very different lengths on the plane, three on the cylinder up
// to an arc of 0.8 (0.16 radian at size 1), the corners at x = -3 and 3 on the line where they
// meet; the loop at the origin and far from it at model size 1e3, asked position or tangency
// everywhere.
TEST(FillFamiliesTest, AHoleOnTwoSupportsMeetsBoth) {
  struct Case {
    double size, offset;
    int continuity;
    bool fills;
  };
  // At size 1e3 the part of the hole on the cylinder is a sliver 0.8 wide and 6e3 long (its arc
  // lengths stay those of size 1 while its heights grow): the combs of its sides follow the iso
  // lines, lean 40 degrees off the way into the hole, and the fill turns over near the plane. It
  // is refused.
  for (const Case c : {Case{1, 0, 1, true}, Case{1e3, 1e5, 1, false}, Case{1, 1e4, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + " " + std::to_string(c.offset) + " G" +
                 std::to_string(c.continuity));
    FamilyRow scale;
    scale.size = c.size;
    QelGeoFactoryPtr factory(
        VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(scale)));
    const double r = 5 * c.size;
    const QelMathPoint origin(0.6 * c.offset, -0.48 * c.offset, 0.64 * c.offset);
    const QelPlane* plane =
        factory->CreatePlane(QelMathPlane(origin, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
    // Angle 0 at the plane, growing towards y > 0; the height runs along x.
    const QelCylinder* tube = factory->CreateCylinder(
        QelMathAxis(origin + QelMathVector(0, 0, r), QelMathVector(0, 0, -1),
                    QelMathVector(0, 1, 0), QelMathVector(1, 0, 0)),
        r, -10 * c.size, 10 * c.size, -1, 2);
    const double k = c.size;
    const auto onPlane = [&](double x, double y) { return plane->CreateParam(k * x, k * y); };
    // The cylinder's u is its arc length, and stays that of size 1.
    const auto onTube = [&](double a, double h) { return tube->CreateParam(a, k * h); };
    const std::vector<const QelPCurve*> sides = {
        factory->CreatePLine(onPlane(-3, 0), onPlane(-4, -4), plane),
        factory->CreatePLine(onPlane(-4, -4), onPlane(4.5, -3.6), plane),
        factory->CreatePLine(onPlane(4.5, -3.6), onPlane(3, 0), plane),
        factory->CreatePLine(onTube(0, 3), onTube(0.8, 2), tube),
        factory->CreatePLine(onTube(0.8, 2), onTube(0.75, -2.2), tube),
        factory->CreatePLine(onTube(0.75, -2.2), onTube(0, -3), tube),
    };
    // Counter-clockwise in the plane's (x, y), clockwise in the cylinder's (angle, height).
    const std::vector<int> inward = {1, 1, 1, -1, -1, -1};
    std::vector<const QelCurve*> curves(sides.begin(), sides.end());
    std::vector<QelCrvLimits> limits;
    for (const QelPCurve* side : sides) limits.push_back(side->GetLimits());
    std::unique_ptr<QelFillSurface> fill(
        CreateFillSurface(factory.get(), 6, curves.data(), limits.data(), QelSkillAdvanced));
    fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
    for (int side = 1; side <= 6; ++side) fill->SetContinuity(side, c.continuity);
    double g0 = 0, g1 = 0;
    fill->GetTolerance(0, g0);
    fill->GetTolerance(1, g1);
    try {
      fill->Run();
    } catch (const QelFrFOpeInputError& error) {
      EXPECT_FALSE(c.fills) << error.what();
      EXPECT_EQ(Refusal(error), Outcome::kFolded);
      continue;
    }
    EXPECT_TRUE(c.fills);
    fill->Beginning();
    ASSERT_TRUE(fill->Next());
    QelSurface** array = fill->GetSurface();
    const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
    const Measured m = Measure(factory.get(), sides, patches, g0, inward);
    EXPECT_TRUE(m.finite);
    // The cylinder's normal points away from its axis, down where it stands on the plane.
    EXPECT_GT(InsideCosine(factory.get(), patches, {plane, tube}, {1, -1}), 0.0);
    EXPECT_LE(m.distance, g0);
    EXPECT_LE(m.gap, g0);
    EXPECT_LE(m.kink, g1);
    if (c.continuity == 1) {
      EXPECT_LE(m.angle, g1);
      EXPECT_LE(m.fold, 0.1);
    }
  }
}

/// Where a hole on a support with a pole lies: the pole is the border at the support's first u,
/// u = 0.5 in the family surface's (u, v).
enum class PoleHoleShape {
  kTriangle,      // three sides, two of them from the pole, where they leave it at two v
  kQuadrangle,    // four sides, two of them from the pole
  kAlongBorders,  // four sides, those from the pole along the borders v = -2 and v = 1
  kOnABorder      // three sides, the last the border v = -2 itself, an iso line into the pole
};

struct PoleHole {
  FamilyRow support;
  PoleHoleShape shape;
  SideKind kind;
  int continuity;
  bool tangentPlane;  // the support has a tangent plane at its pole; else the pole is an apex
  bool clockwise;
};

/// Corners in (u, v) round the hole, the first and the last at the pole.
std::vector<QelMathVector2D> PoleCorners(PoleHoleShape shape) {
  switch (shape) {
    case PoleHoleShape::kTriangle:
      return {{0.5, -1.2}, {2.4, -1.0}, {1.9, 0.6}, {0.5, 0.2}};
    case PoleHoleShape::kQuadrangle:
      return {{0.5, -1.2}, {2.0, -1.5}, {2.6, 0.0}, {1.6, 0.7}, {0.5, 0.3}};
    case PoleHoleShape::kAlongBorders:
      break;
    case PoleHoleShape::kOnABorder:
      return {{0.5, 0.2}, {1.9, 0.6}, {2.5, -2.0}, {0.5, -2.0}};
  }
  return {{0.5, -2.0}, {2.5, -2.0}, {2.8, -0.3}, {1.9, 0.9}, {0.5, 1.0}};
}

/// The farthest side point from the fill and, on tangency sides, the largest angle in degrees
/// between the normals of the fill at its nearest point and of the support at the side's: 201
/// samples a side, each local peak climbed by golden sections between its neighbours.
struct SideFigures {
  double distance = 0;
  double angle = 0;
};

SideFigures MeasureSidesClimbed(const QelGeoFactory* factory,
                                const std::vector<const QelPCurve*>& sides,
                                const std::vector<QelSurface*>& patches, bool tangency) {
  SideFigures figures;
  NearestPatches nearest(factory, patches);
  for (const QelPCurve* side : sides) {
    const QelCrvLimits limits = side->GetLimits();
    // The distance to the fill and the angle between its normal and the support's at a share of
    // the side.
    const auto measure = [&](double f, double& angle) {
      const QelCrvParam t(f, limits);
      QelMathVector fill, support;
      const double distance = nearest.Nearest(side->EvalPoint(t), nullptr, fill);
      side->GetSupport()->EvalNormal(side->EvalSurParam(t), support);
      angle = Degrees(fill, support);
      return distance;
    };
    const auto distance = [&](double f) {
      double unused = 0;
      return measure(f, unused);
    };
    const auto angle = [&](double f) {
      double degrees = 0;
      measure(f, degrees);
      return degrees;
    };
    std::vector<double> fractions, distances, angles;
    for (int s = 0; s <= 200; ++s) {
      fractions.push_back(s / 200.0);
      double sideAngle = 0;
      distances.push_back(measure(fractions.back(), sideAngle));
      if (tangency) angles.push_back(sideAngle);
    }
    figures.distance = std::max(figures.distance, ClimbedMaximum(fractions, distances, distance));
    if (tangency) figures.angle = std::max(figures.angle, ClimbedMaximum(fractions, angles, angle));
  }
  return figures;
}

/// The fill of the hole at `level`: refused with the tolerance miss, or its patches measured in
/// `figures` and `patchBorders` (the gap and kink between the patches along their inner borders).
/// With `firstCombKnots`, only the knot count of the cross-boundary comb of the first side.
Outcome FillAtAPole(const PoleHole& hole, short level, SideFigures& figures, Measured& patchBorders,
                    double& g0, double& g1, int* firstCombKnots = nullptr) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(hole.support)));
  const QelNurbsSurface* support =
      test::FamilyPoleSurface(*factory, hole.support, hole.tangentPlane);
  std::vector<QelMathVector2D> corners = PoleCorners(hole.shape);
  HoleRow row;
  row.support = hole.support;
  row.kind = hole.kind;
  row.continuity = hole.continuity;
  row.clockwise = hole.clockwise;
  if (hole.clockwise) std::reverse(corners.begin(), corners.end());
  row.sides = static_cast<int>(corners.size()) - 1;  // the first and the last corners are one
  std::vector<const QelPCurve*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < row.sides; ++k) {
    HoleRow sideRow = row;
    // The sides from the pole along a border and the one to it beside the border bulge into the
    // hole, so as to stay on the support.
    const bool alongBorder = hole.shape == PoleHoleShape::kAlongBorders && (k == 0 || k == 3);
    if (alongBorder) sideRow.clockwise = !sideRow.clockwise;
    if (hole.shape == PoleHoleShape::kOnABorder && k == (hole.clockwise ? 0 : 2)) {
      sideRow.kind = SideKind::kLines;
    }
    sides.push_back(Side(*factory, *support, sideRow, corners[k], corners[k + 1], k));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), row.sides, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
  for (int k = 1; k <= row.sides; ++k) fill->SetContinuity(k, row.continuity);
  fill->GetTolerance(0, g0);
  fill->GetTolerance(1, g1);
  if (firstCombKnots) {
    QelFrFNurbsMultiForm** combs = fill->ComputeCombs();
    EXPECT_NE(combs, nullptr);
    *firstCombKnots = combs ? combs[0]->GetKnotVector()->GetNumberOfKnots() : 0;
    for (int k = 0; combs && k < row.sides; ++k) delete combs[k];
    delete[] combs;
    return Outcome::kFilled;
  }
  try {
    fill->Run();
  } catch (const QelFrFOpeInputError& error) {
    return Refusal(error);
  }
  fill->Beginning();
  EXPECT_TRUE(fill->Next());
  QelSurface** array = fill->GetSurface();
  const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
  figures = MeasureSidesClimbed(factory.get(), sides, patches, row.continuity == 1);
  patchBorders = Measure(factory.get(), sides, patches, g0,
                         std::vector<int>(sides.size(), Inward(row, corners)));
  return Outcome::kFilled;
}

std::string Name(const PoleHole& hole) {
  return std::string(hole.shape == PoleHoleShape::kTriangle     ? "triangle"
                     : hole.shape == PoleHoleShape::kQuadrangle ? "quadrangle"
                     : hole.shape == PoleHoleShape::kOnABorder  ? "on a border"
                                                                : "along borders") +
         " kind " + std::to_string(int(hole.kind)) + " G" + std::to_string(hole.continuity) +
         (hole.tangentPlane ? " tangent plane" : " apex") + (hole.clockwise ? " clockwise" : "") +
         " on " + hole.support.Name();
}

// Holes whose corners stand at a pole of their support, a row of its poles gathered into one point
// (on every family row, jointed ones included, far out, at sizes 1e-3 to 1e3): two sides leave the
// pole where they leave it at two v, so their corner is the pole; three or four sides, curved or
// straight, two of them along the support's borders, or a triangle whose last side is the border
// itself, an iso line into the pole. Where the support has a tangent plane at the pole each fill
// asked tangency either answers within its tolerances, measured along the sides by nearest points
// with their peaks climbed, or refuses with the miss; where the pole is an apex no fill meets the
// support's tangent planes on both sides of it, and the fill is asked position.
// Below the level at which an iso comb takes its direction's limit at a pole, a side along the
// border from the pole had a comb that collapsed at the pole while it kept its length a
// ten-billionth of the side away; the comb fit crowded 160 knots into that gap, the patch folded
// over along the side in a strip narrower than the fill's own measures and the quintic rational
// row along the borders was answered 50 degrees off its support there (built by one compiler; by
// another that row was refused, the patch's rounding in that strip being its own). The comb of the
// border side crowds its knots towards the pole (1 - 1.6e-4, 1 - 6e-4, ...), and the patch beside
// the side leaving the pole takes them as its knots across; its tangent plane turns 10 degrees
// within the first of those spans, so that the cubic rational row at size 1e-3 was answered
// 3.9 degrees off its support by nearest points while its border rows were exact.
TEST(FillFamiliesTest, AHoleWithACornerAtAPoleMeetsItsSides) {
  std::vector<FamilyRow> supports = test::FamilyRows();
  for (const FamilyRow& jointed : test::JointedFamilyRows()) supports.push_back(jointed);
  std::vector<PoleHole> holes;
  for (const FamilyRow& support : supports) {
    for (const PoleHoleShape shape :
         {PoleHoleShape::kTriangle, PoleHoleShape::kQuadrangle, PoleHoleShape::kAlongBorders}) {
      holes.push_back({support, shape, SideKind::kCurved, 1, true, false});
    }
    holes.push_back({support, PoleHoleShape::kTriangle, SideKind::kRational, 1, true, true});
    holes.push_back({support, PoleHoleShape::kOnABorder, SideKind::kRational, 1, true, false});
    holes.push_back({support, PoleHoleShape::kQuadrangle, SideKind::kLines, 0, false, true});
  }
  int successes = 0;
  for (const PoleHole& hole : holes) {
    SCOPED_TRACE(Name(hole));
    SideFigures figures;
    Measured borders;
    double g0 = 0, g1 = 0;
    if (FillAtAPole(hole, GetKqfVyrLevel(), figures, borders, g0, g1) != Outcome::kFilled) continue;
    ++successes;
    EXPECT_TRUE(borders.finite);
    EXPECT_LE(figures.distance, g0);
    if (hole.continuity == 1) {
      EXPECT_LE(figures.angle, g1);
    }
    EXPECT_LE(borders.gap, g0);
    EXPECT_LE(borders.kink, g1);
  }
  EXPECT_GE(successes, 20);
  // The comb of the side from the pole of the row that the former comb folded: its knots crowd
  // towards the pole below the level, not from it.
  const PoleHole folded{
      test::FamilyRows()[8], PoleHoleShape::kAlongBorders, SideKind::kCurved, 1, true, false};
  ASSERT_EQ(folded.support.degree, 5);
  SideFigures figures;
  Measured borders;
  double g0 = 0, g1 = 0;
  int former = 0, newest = 0;
  FillAtAPole(folded, QelVyrVersionLevel_Comb_IsoDirectionLimitAtPoles - 1, figures, borders, g0,
              g1, &former);
  FillAtAPole(folded, GetKqfVyrLevel(), figures, borders, g0, g1, &newest);
  EXPECT_GT(former, 100);
  EXPECT_LT(newest, 40);
}

// Tangency asked on a side that runs into an apex, where the support has no tangent plane: the
// cross tangents of the side cannot be fitted, and the tangent extraction's error reaches the
// caller as the fill's steps raise it, 0x2000a ("QelFrFExtractTangentMultiForm", "Fitting3D"). The
// result of the earlier run stays as it was, and nothing is left in the factory. The triangle has
// the border v = -2 from the apex as its first side, an iso line of the quadratic rational support.
// Its fill in position pleats: at the level before pleats are refused, patch 2 has a ridge across
// its iso lines in u, near (0.22, 0.72) of its ranges its normal leans 54 and 49 degrees from the
// normals an eighth of the patch before and after it, which lie 10 apart (a detour of 93 degrees),
// and stands 81 degrees from the support's normal at the nearest point, while the support's
// normals at the nearest points of the same three samples make no detour. From that level the
// fill in position is refused, so that the result kept is made at the level before.
TEST(FillFamiliesTest, TangencyIntoAnApexRaisesTheExtractionsErrorAndKeepsTheResult) {
  const FamilyRow row = test::FamilyRows()[1];
  ASSERT_TRUE(row.rational && row.degree == 2);
  QelGeoFactoryPtr factory(VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row)));
  const QelNurbsSurface* support = test::FamilyPoleSurface(*factory, row);
  const std::vector<QelMathVector2D> corners = {{0.5, -2.0}, {2.5, -2.0}, {2.0, 1.0}, {0.5, 1.0}};
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < 3; ++k) {
    HoleRow side;
    side.support = row;
    side.kind = k == 0 ? SideKind::kLines : SideKind::kCurved;
    curves.push_back(Side(*factory, *support, side, corners[k], corners[k + 1], k));
    limits.push_back(curves.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), 3, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Fill_PleatRefused - 1));
  fill->Run();
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  QelSurface* first = fill->GetSurface()[0];
  const QelMathPoint before = first->EvalPoint(first->CreateParam(0.3, 0.4));
  const int objects = factory->GetNumberOfObjects();

  fill->SetContinuity(1, 1);
  try {
    fill->Run();
    ADD_FAILURE() << "tangency into the apex was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x2000au) << error.what();
    EXPECT_STREQ(error.GetParameter(1), "QelFrFExtractTangentMultiForm");
  }
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  fill->Beginning();
  ASSERT_TRUE(fill->Next());
  EXPECT_EQ(fill->GetNumberOfSurfaces(), 3);
  EXPECT_EQ(fill->GetSurface()[0], first);
  EXPECT_EQ(first->EvalPoint(first->CreateParam(0.3, 0.4)), before);

  // Position alone again: the fill of the first run, bit for bit.
  fill->SetContinuity(1, 0);
  fill->Run();
  EXPECT_EQ(first->EvalPoint(first->CreateParam(0.3, 0.4)), before);
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);

  std::unique_ptr<QelFillSurface> newest(
      CreateFillSurface(factory.get(), 3, curves.data(), limits.data(), QelSkillAdvanced));
  newest->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(GetKqfVyrLevel()));
  try {
    newest->Run();
    ADD_FAILURE() << "the pleated fill was answered";
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u);
    EXPECT_NE(std::string(error.GetParameter(1)).find("of the fill pleats"), std::string::npos)
        << error.what();
  }
}

/// The fill of a hole of `row` asked tangency on every side at `level`, measured from its
/// patches: false when refused with the tolerance miss.
bool FillMeasured(const HoleRow& row, short level, Measured& m, double& g0, double& g1) {
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row.support)));
  const QelNurbsSurface* support = test::FamilySurface(*factory, row.support);
  const std::vector<QelMathVector2D> corners = Corners(row);
  std::vector<const QelPCurve*> sides;
  std::vector<const QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (int k = 0; k < row.sides; ++k) {
    sides.push_back(Side(*factory, *support, row, corners[k], corners[(k + 1) % row.sides], k));
    curves.push_back(sides.back());
    limits.push_back(sides.back()->GetLimits());
  }
  std::unique_ptr<QelFillSurface> fill(
      CreateFillSurface(factory.get(), row.sides, curves.data(), limits.data(), QelSkillAdvanced));
  fill->SetSoftwareConfiguration(GetVyrSoftwareConfiguration(level));
  for (int k = 1; k <= row.sides; ++k) fill->SetContinuity(k, row.continuity);
  fill->GetTolerance(0, g0);
  fill->GetTolerance(1, g1);
  try {
    fill->Run();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20017u) << error.what();
    return false;
  }
  fill->Beginning();
  EXPECT_TRUE(fill->Next());
  QelSurface** array = fill->GetSurface();
  const std::vector<QelSurface*> patches(array, array + fill->GetNumberOfSurfaces());
  m = Measure(factory.get(), sides, patches, g0,
              std::vector<int>(sides.size(), Inward(row, corners)));
  return true;
}

// Holes asked tangency at the model size 1e-3, about the origin and 1e5 sizes out in a turned
// frame, on jointed supports whose joints the sides cross, with sides straight, curved, or rational
// by a change of their parameter alone, of uneven lengths, either way round. The patches of an
// N-sided fill share their inner curves, each with its own cross vectors, which the corner
// compatibility keeps in one plane with the curve. Below the level at which the side combs carry
// the fill's configuration, the combs of sides on a surface were read at level 0, where a polygon
// shorter than 1e-3, unscaled, is degenerate: the corners of the half sides were skipped, the
// inner curves' cross vectors moved on one side only, and on the first row two patches met 1.93
// degrees apart along an inner curve (tolerance 0.5) while the fill answered success; other holes
// of these rows were refused, their sides up to 4.9 degrees off. Now every success is within its
// tolerances, the patches meeting within 1.3e-6 of the angular one where the loop's compatibility
// alone makes them (before the patches remade in frames are carried to their neighbours; from
// then on a hole of seven sides that was refused fills, its patches 0.38 degrees apart).
TEST(FillFamiliesTest, AtAThousandthOfTheSizeThePatchesMeetInTangencyAlongTheirInnerCurves) {
  std::vector<FamilyRow> supports;
  for (const FamilyRow& support : test::EveryFamilyRow()) {
    if (support.size == 1e-3) supports.push_back(support);
  }
  ASSERT_GE(supports.size(), 4u);
  std::vector<HoleRow> rows;
  for (std::size_t i = 0; i < supports.size(); ++i) {
    HoleRow row;
    row.support = supports[i];
    row.continuity = 1;
    row.sides = i % 2 == 0 ? 5 : 7;
    row.kind = i % 3 == 0   ? SideKind::kLines
               : i % 3 == 1 ? SideKind::kReparametrised
                            : SideKind::kCurved;
    row.clockwise = i % 2 == 1;
    row.reversedSides = i % 4 == 3;
    row.unevenLengths = i % 2 == 0 ? 0.6 : 0;
    rows.push_back(row);
  }
  // The false success of the former level: five straight sides on the rational quintic far out.
  HoleRow kinked;
  for (const FamilyRow& support : supports) {
    if (support.degree == 5 && support.rational && !support.jointed) kinked.support = support;
  }
  ASSERT_EQ(kinked.support.degree, 5);
  kinked.sides = 5;
  kinked.continuity = 1;
  kinked.unevenLengths = 0.6;
  rows.insert(rows.begin(), kinked);

  int successes = 0;
  for (const HoleRow& row : rows) {
    SCOPED_TRACE(Name(row));
    Measured m;
    double g0 = 0, g1 = 0;
    if (!FillMeasured(row, GetKqfVyrLevel(), m, g0, g1)) continue;
    ++successes;
    EXPECT_TRUE(m.finite);
    EXPECT_LE(m.distance, g0);
    EXPECT_LE(m.angle, g1);
    EXPECT_LE(m.fold, 0.1);
    EXPECT_LE(m.gap, g0);
    EXPECT_LE(m.kink, g1);
    Measured exact;
    if (FillMeasured(row, QelVyrVersionLevel_Fill_RemadePatchesCarriedToTheirNeighbours - 1, exact,
                     g0, g1)) {
      EXPECT_LE(exact.kink, 1e-5 * g1);
    }
  }
  EXPECT_GE(successes, static_cast<int>(rows.size()) - 2);
  RecordProperty("successes", successes);

  Measured former;
  double g0 = 0, g1 = 0;
  ASSERT_TRUE(FillMeasured(kinked, QelVyrVersionLevel_Fill_SideCombsCarryConfiguration - 1, former,
                           g0, g1));
  EXPECT_LE(former.distance, g0);
  EXPECT_GT(former.kink, 3 * g1);
}

}  // namespace
}  // namespace galvorn
