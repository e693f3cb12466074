// Geometric blends and extrapolations from borders of exact quadrics drawn as rational NURBS, the
// supports a user draws: planes, cylinders, cones, spheres and tori, each way one rational
// quadratic arc or two arcs of other angles on a double knot (where the border's speed jumps), at
// sizes 1e-3 to 1e3, far out in a turned frame, their borders along u or v run either way, alone
// or cut into a chain of two supports. Each sheet is blended to a moved copy of itself across the
// border and extrapolated beyond it. Every success is measured from the geometry: its borders
// against the curves by nearest points, the curves against its surfaces, which must meet them from
// end to end, its normals and curvature across against the supports', and its own normals on a
// dense grid, which must not turn over (a fold).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using test::FamilyRow;

enum class Quadric { kPlane, kCylinder, kCone, kSphere, kTorus };

std::string NameOf(Quadric quadric) {
  const char* names[] = {"plane", "cylinder", "cone", "sphere", "torus"};
  return names[static_cast<int>(quadric)];
}

/// A pole of a rational curve in the plane, Cartesian, with its weight.
struct Pole2D {
  double x, y, w;
};

/// One coordinate direction of a patch: its poles and knot vector of degree 2.
struct Direction {
  std::vector<Pole2D> poles;
  QelKnotVector knots;
};

/// The unit circle from angle `start` through arcs of the given angles (each below pi), each a
/// rational quadratic of middle weight cos(angle / 2), joined on double knots placed as the angles
/// share the range [0, 1].
Direction CircleArcs(double start, const std::vector<double>& angles) {
  Direction arcs;
  double total = 0;
  for (const double angle : angles) total += angle;
  std::vector<double> flat(3, 0.0);
  double at = start, share = 0;
  arcs.poles.push_back({std::cos(at), std::sin(at), 1});
  for (std::size_t k = 0; k < angles.size(); ++k) {
    const double half = angles[k] / 2, w = std::cos(half);
    arcs.poles.push_back({std::cos(at + half) / w, std::sin(at + half) / w, w});
    at += angles[k];
    arcs.poles.push_back({std::cos(at), std::sin(at), 1});
    share += angles[k] / total;
    if (k + 1 < angles.size()) flat.insert(flat.end(), 2, share);
  }
  flat.insert(flat.end(), 3, 1.0);
  arcs.knots = QelKnotVector::CreateFromFlatKnots(2, flat);
  return arcs;
}

/// The segment from 0 to 1 along x as a quadratic whose middle pole lies off the middle, so that
/// its speed varies.
Direction UnevenSegment(double middle) {
  const std::vector<double> flat = {0, 0, 0, 1, 1, 1};
  return {{{0, 0, 1}, {middle, 0, 1}, {1, 0, 1}}, QelKnotVector::CreateFromFlatKnots(2, flat)};
}

/// The patch of the quadric over the arcs along u from angle `uStart` and the arcs (or segment)
/// along v, placed by the row: the tensor product of the two directions, whose homogeneous poles
/// are the products of the directions' own.
QelNurbsSurface* QuadricPatch(const QelGeoFactory& factory, Quadric quadric, bool twoArcs,
                              const FamilyRow& row, double uStart,
                              const std::vector<double>& uAngles) {
  const bool straightV =
      quadric == Quadric::kPlane || quadric == Quadric::kCylinder || quadric == Quadric::kCone;
  const Direction u = quadric == Quadric::kPlane ? UnevenSegment(0.6) : CircleArcs(uStart, uAngles);
  const Direction v = straightV ? UnevenSegment(0.37)
                      : twoArcs ? CircleArcs(-0.6, {0.9, 0.5})
                                : CircleArcs(-0.6, {1.3});
  const int countU = static_cast<int>(u.poles.size()), countV = static_cast<int>(v.poles.size());
  QelMathGridOfPoints poles(countU, countV);
  std::vector<double> weights;
  for (int i = 0; i < countU; ++i) {
    for (int j = 0; j < countV; ++j) {
      const Pole2D& a = u.poles[i];
      const Pole2D& b = v.poles[j];
      QelMathVector local;
      switch (quadric) {
        case Quadric::kPlane:
          local = QelMathVector(8 * a.x + 0.5 * b.x, 6 * b.x, 0);
          break;
        case Quadric::kCylinder:
          local = QelMathVector(4 * a.x, 4 * a.y, 7 * b.x);
          break;
        case Quadric::kCone:
          local = QelMathVector((2 + 3 * b.x) * a.x, (2 + 3 * b.x) * a.y, 6 * b.x);
          break;
        case Quadric::kSphere:
          local = QelMathVector(5 * a.x * b.x, 5 * a.y * b.x, 5 * b.y);
          break;
        case Quadric::kTorus:
          local = QelMathVector((6 + 2 * b.x) * a.x, (6 + 2 * b.x) * a.y, 2 * b.y);
          break;
      }
      poles.SetPoint(row.Place(local), i, j);
      weights.push_back(a.w * b.w);
    }
  }
  const bool rational =
      std::any_of(weights.begin(), weights.end(), [](double w) { return w != 1; });
  return factory.CreateNurbsSurface(u.knots, v.knots, rational, poles,
                                    rational ? weights.data() : nullptr);
}

/// The border of a sheet on one side (the last or first u along u, the last or first v along v),
/// run with its parameter or against it.
QelPLine* BorderOf(const QelGeoFactory& factory, QelNurbsSurface* sheet, bool alongU, bool last,
                   bool reversed) {
  const QelSurLimits& l = sheet->GetLimits();
  QelSurParam from, to;
  if (alongU) {
    const double u = last ? l.GetUHigh() : l.GetULow();
    from = QelSurParam(u, l.GetVLow()), to = QelSurParam(u, l.GetVHigh());
  } else {
    const double v = last ? l.GetVHigh() : l.GetVLow();
    from = QelSurParam(l.GetULow(), v), to = QelSurParam(l.GetUHigh(), v);
  }
  return reversed ? factory.CreatePLine(to, from, sheet) : factory.CreatePLine(from, to, sheet);
}

/// The move that carries a sheet to its copy beyond the border: 1.6 times the sheet's chord
/// across the border, and a little aside.
QelMathVector AcrossTheBorder(const QelNurbsSurface& sheet, bool alongU, const FamilyRow& row) {
  const QelSurLimits& l = sheet.GetLimits();
  const double u = 0.5 * (l.GetULow() + l.GetUHigh()), v = 0.5 * (l.GetVLow() + l.GetVHigh());
  const QelSurParam near = alongU ? QelSurParam(l.GetUHigh(), v) : QelSurParam(u, l.GetVHigh());
  const QelSurParam far = alongU ? QelSurParam(l.GetULow(), v) : QelSurParam(u, l.GetVLow());
  const QelMathVector chord = sheet.EvalPoint(sheet.CreateParam(near.GetU(), near.GetV())) -
                              sheet.EvalPoint(sheet.CreateParam(far.GetU(), far.GetV()));
  return chord * 1.6 + row.Turn(QelMathVector(0.6, 0.4, 0.8)) * row.size;
}

/// Each side of a blend: the curves of its chain, and the whole sheet and border it is measured
/// against.
struct Side {
  std::vector<QelCurve*> curves;
  const QelNurbsSurface* sheet;
  const QelPLine* border;
};

struct Outcome {
  bool refused = false;
  std::string error;
  double gap = 0, angle = 0, curvature = 0;
  /// The largest distance from a point of a border to the nearest of the surfaces: more than the
  /// resolution where they leave a stretch of it unmet.
  double uncovered = 0;
  /// The least cosine between the normals of neighbouring places of an 80 x 80 grid on each
  /// surface: below 0 the surface folds over.
  double fold = 1;
};

/// The least cosine between the normals of neighbouring places of a grid on the surface.
double LeastNormalCosine(const QelSurface& surface) {
  constexpr int kSteps = 80;
  const QelSurLimits& l = surface.GetLimits();
  std::vector<QelMathVector> normals;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      QelMathVector su, sv;
      surface.EvalFirstDeriv(
          surface.CreateParam(l.GetULow() + (l.GetUHigh() - l.GetULow()) * i / kSteps,
                              l.GetVLow() + (l.GetVHigh() - l.GetVLow()) * j / kSteps),
          su, sv);
      const QelMathVector normal = su.Cross(sv);
      normals.push_back(normal * (1 / normal.Norm()));
    }
  }
  double least = 1;
  const auto at = [&](int i, int j) { return normals[i * (kSteps + 1) + j]; };
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps; ++j) {
      if (i < kSteps) least = std::min(least, at(i, j).Dot(at(i + 1, j)));
      if (j < kSteps) least = std::min(least, at(i, j).Dot(at(i, j + 1)));
    }
  }
  return least;
}

/// The blend between the two sides, or the extrapolation of the first beyond its border, at G1
/// or G2, with the twist check or without it.
Outcome RunBlend(QelGeoFactory* model, const Side& first, const Side& second, bool extrapolation,
                 int continuity, bool twistCheck = true) {
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelChainRef a = sample_chains::Of(first.curves, configuration);
  QelChainRef b = sample_chains::Of(second.curves, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> blend = blend_cases::GeometricBlendOf(
      model, configuration, a.Get(), extrapolation ? nullptr : b.Get(), continuity);
  if (!twistCheck) blend->SetTwistCheck(0);
  Outcome outcome;
  outcome.refused = !blend_cases::Runs(*blend, outcome.error);
  if (outcome.refused) return outcome;
  std::vector<const QelNurbsSurface*> surfaces;
  for (blend->BeginningSurface(); blend->NextSurface();) {
    const QelNurbsSurface& surface = *blend->GetSurface();
    surfaces.push_back(&surface);
    outcome.fold = std::min(outcome.fold, LeastNormalCosine(surface));
    for (const Side* side : {&first, &second}) {
      if (extrapolation && side == &second) break;
      const joint_measures::FootFunction foot = joint_measures::NearestOnLine(model, *side->border);
      const joint_measures::Border border = joint_measures::NearestBorder(surface, foot);
      const joint_measures::Joint joint =
          joint_measures::MeasureJoint(surface, border.iso, border.value, *side->sheet, foot,
                                       continuity, 10 * model->GetResolution(2));
      outcome.gap = std::max(outcome.gap, joint.gap);
      outcome.angle = std::max(outcome.angle, joint.angle);
      outcome.curvature = std::max(outcome.curvature, joint.curvature);
    }
  }
  EXPECT_FALSE(surfaces.empty());
  std::vector<joint_measures::FootFunction> onSurfaces;
  for (const QelNurbsSurface* surface : surfaces) {
    onSurfaces.push_back(joint_measures::NearestOnSurface(model, *surface));
  }
  for (const Side* side : {&first, &second}) {
    if (extrapolation && side == &second) break;
    const QelCrvLimits limits = side->border->GetLimits();
    for (int k = 0; k <= 32; ++k) {
      const QelMathPoint point = side->border->EvalPoint(QelCrvParam(k / 32.0, limits));
      double nearest = INFINITY;
      for (joint_measures::FootFunction& foot : onSurfaces) {
        nearest = std::min(nearest, foot(point).distance);
      }
      outcome.uncovered = std::max(outcome.uncovered, nearest);
    }
  }
  return outcome;
}

/// At the origin at sizes 1 and 1e3, 10 out at 1e-3 and 1e4 and 1e6 out at 1 and 1e3, the far
/// ones turned.
std::vector<FamilyRow> Placements() {
  std::vector<FamilyRow> rows(5);
  rows[1].size = 1e3;
  rows[2].size = 1e-3, rows[2].offset = 10, rows[2].turn = 0.7;
  rows[3].offset = 1e4, rows[3].turn = 0.7;
  rows[4].size = 1e3, rows[4].offset = 1e6, rows[4].turn = 0.7;
  return rows;
}

std::string RowName(Quadric quadric, bool twoArcs, const FamilyRow& row, bool reversed) {
  return NameOf(quadric) + (twoArcs ? ", two arcs" : ", one arc") + ", size " +
         std::to_string(row.size) + ", " + std::to_string(row.offset) + " out" +
         (reversed ? ", reversed" : "");
}

/// Checks one answer: the borders on their curves and the curves on its surfaces within the
/// resolution, the normals within the angle resolution, the curvature across within a tenth of the
/// support's at G2, no fold. Where
/// `mayFold`, a refusal is allowed as a twist where the same blend without the twist check folds.
void ExpectAnswered(QelGeoFactory* model, const Side& first, const Side& second, bool extrapolation,
                    int continuity, bool mayFold) {
  SCOPED_TRACE(std::string(extrapolation ? "extrapolation" : "blend") + " G" +
               std::to_string(continuity));
  const Outcome outcome = RunBlend(model, first, second, extrapolation, continuity);
  if (outcome.refused) {
    EXPECT_TRUE(mayFold) << outcome.error;
    EXPECT_NE(outcome.error.find("TopOpInBlendTwist_ERR_7084"), std::string::npos) << outcome.error;
    const Outcome unchecked = RunBlend(model, first, second, extrapolation, continuity, false);
    if (!unchecked.refused) {
      EXPECT_LT(unchecked.fold, 0) << "refused as twisted, but its surface does not fold";
    }
    return;
  }
  EXPECT_LT(outcome.gap, model->GetResolution());
  EXPECT_LT(outcome.uncovered, model->GetResolution());
  EXPECT_LE(outcome.angle, model->GetResolution(1));
  if (continuity == 2) {
    EXPECT_LE(outcome.curvature, 0.1);
  }
  EXPECT_GT(outcome.fold, 0.5);
}

class QuadricSupportBlendTest : public GeometryTest, public testing::WithParamInterface<Quadric> {};

// The quadrics whose sheet bends along u, so that its border cut in two lies on two supports.
class CurvedQuadricChainBlendTest : public QuadricSupportBlendTest {};

// A sheet and its moved copy, blended across the border along u and along v. Only the cones,
// whose generators lean apart, are refused, as twisted, and only where they truly fold.
TEST_P(QuadricSupportBlendTest, OneSupportEachSide) {
  const Quadric quadric = GetParam();
  for (const bool twoArcs : {false, true}) {
    for (const FamilyRow& row : Placements()) {
      for (const bool reversed : {false, true}) {
        QelGeoFactory* model =
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
        QelNurbsSurface* sheet =
            QuadricPatch(*model, quadric, twoArcs, row, 0.3,
                         twoArcs ? std::vector<double>{0.7, 1.1} : std::vector<double>{1.5});
        for (const bool alongU : {true, false}) {
          SCOPED_TRACE(RowName(quadric, twoArcs, row, reversed) +
                       (alongU ? ", along u" : ", along v"));
          QelNurbsSurface* copy =
              joint_measures::MovedCopy(*model, *sheet, AcrossTheBorder(*sheet, alongU, row));
          QelPLine* onSheet = BorderOf(*model, sheet, alongU, true, reversed);
          QelPLine* onCopy = BorderOf(*model, copy, alongU, false, reversed);
          const Side first{{onSheet}, sheet, onSheet}, second{{onCopy}, copy, onCopy};
          for (const bool extrapolation : {false, true}) {
            for (const int continuity : {1, 2}) {
              ExpectAnswered(model, first, second, extrapolation, continuity,
                             quadric == Quadric::kCone);
            }
          }
        }
        QelCloseVyrContainer(model);
      }
    }
  }
}

// The sheet cut in two across its border along u, so that each side is a chain of two curves on
// two supports, measured against the whole sheet.
TEST_P(CurvedQuadricChainBlendTest, ChainsOfTwoSupports) {
  const Quadric quadric = GetParam();
  for (const bool twoArcs : {false, true}) {
    for (const FamilyRow& row : Placements()) {
      for (const bool reversed : {false, true}) {
        SCOPED_TRACE(RowName(quadric, twoArcs, row, reversed));
        QelGeoFactory* model =
            VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
        QelNurbsSurface* whole = QuadricPatch(*model, quadric, twoArcs, row, 0.3, {1.5});
        const QelMathVector move = AcrossTheBorder(*whole, false, row);
        QelNurbsSurface* wholeCopy = joint_measures::MovedCopy(*model, *whole, move);
        std::vector<QelCurve*> onSheets, onCopies;
        for (const auto& [start, angle] : {std::pair{0.3, 0.6}, std::pair{0.9, 0.9}}) {
          QelNurbsSurface* piece = QuadricPatch(*model, quadric, twoArcs, row, start, {angle});
          QelNurbsSurface* pieceCopy = joint_measures::MovedCopy(*model, *piece, move);
          onSheets.push_back(BorderOf(*model, piece, false, true, reversed));
          onCopies.push_back(BorderOf(*model, pieceCopy, false, false, reversed));
        }
        if (reversed) {
          std::reverse(onSheets.begin(), onSheets.end());
          std::reverse(onCopies.begin(), onCopies.end());
        }
        const Side first{onSheets, whole, BorderOf(*model, whole, false, true, false)};
        const Side second{onCopies, wholeCopy, BorderOf(*model, wholeCopy, false, false, false)};
        for (const bool extrapolation : {false, true}) {
          for (const int continuity : {1, 2}) {
            ExpectAnswered(model, first, second, extrapolation, continuity, false);
          }
        }
        QelCloseVyrContainer(model);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Quadrics, QuadricSupportBlendTest,
                         testing::Values(Quadric::kPlane, Quadric::kCylinder, Quadric::kCone,
                                         Quadric::kSphere, Quadric::kTorus),
                         [](const testing::TestParamInfo<Quadric>& quadric) {
                           return NameOf(quadric.param);
                         });

INSTANTIATE_TEST_SUITE_P(Quadrics, CurvedQuadricChainBlendTest,
                         testing::Values(Quadric::kCylinder, Quadric::kCone, Quadric::kSphere,
                                         Quadric::kTorus),
                         [](const testing::TestParamInfo<Quadric>& quadric) {
                           return NameOf(quadric.param);
                         });

}  // namespace
}  // namespace galvorn
