#include "galvorn/surface/blend/wire_continuity_checker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/platform/topology/domains.h"
#include "support/families.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

constexpr double kTolerances[3] = {1e-3, 0.01, 0.01};

class WireCheckerTest : public GeometryTest {
 protected:
  const QelWire* Wire(const std::vector<QelCurve*>& curves, bool closed = false) const {
    const std::vector<QelCrvLimits> limits(curves.size());
    const std::vector<short> orientations(curves.size(), 1);
    return QelCreateWireBody(factory, curves, limits, orientations, closed)->GetWire();
  }
  QelCurve* Segment(const QelMathPoint& a, const QelMathPoint& b) const {
    return factory->CreateLine(a, b);
  }
  /// The code and the continuity at vertex 1 of a wire.
  std::pair<int, int> AtVertex(const QelWire* wire, int index) const {
    const std::unique_ptr<QelFrFWireContinuityChecker> checker(
        QelCreateFrFWireContinuityChecker(config, factory, wire, kTolerances));
    int continuity = 7;
    const int code = checker->EvalContinuity(wire->GetVertex(index), continuity);
    return {code, continuity};
  }
};

TEST_F(WireCheckerTest, CurvesMeetingWithEachContinuity) {
  const QelMathPoint o(0.3, -1.2, 2.0);
  const QelMathVector x(1, 0, 0), y(0, 1, 0);
  const double a = 30 * QelPI / 180;
  const QelMathPoint corner = o + 2 * (std::cos(a) * x + std::sin(a) * y);
  const QelCurve* arc = factory->CreateCircle(1.0, QelMathPlane(o + y, x, y), -QelPI / 2, 0);
  struct Case {
    const char* name;
    std::vector<QelCurve*> curves;
    int continuity;
  };
  const Case cases[] = {
      {"corner of 30 degrees", {Segment(o - 2 * x, o), Segment(o, corner)}, 0},
      {"line and tangent arc", {Segment(o - 2 * x, o), const_cast<QelCurve*>(arc)}, 1},
      {"collinear lines", {Segment(o - 2 * x, o), Segment(o, o + 3 * x)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QelWire* wire = Wire(c.curves);
    EXPECT_EQ(AtVertex(wire, 1), std::make_pair(0, c.continuity));
    // The ends of the open wire have one edge only.
    EXPECT_EQ(AtVertex(wire, 0), std::make_pair(0, -1));
    EXPECT_EQ(AtVertex(wire, 2), std::make_pair(0, -1));
  }
}

TEST_F(WireCheckerTest, RefusesVerticesAndWiresItCannotRead) {
  const QelMathPoint o(0, 0, 0);
  const QelWire* wire = Wire({Segment(o, o + QelMathVector(1, 0, 0)),
                              Segment(o + QelMathVector(1, 0, 0), o + QelMathVector(2, 0.5, 0))});
  const QelWire* other = Wire({Segment(o + QelMathVector(0, 5, 0), o + QelMathVector(1, 5, 0)),
                               Segment(o + QelMathVector(1, 5, 0), o + QelMathVector(2, 5, 0))});
  const std::unique_ptr<QelFrFWireContinuityChecker> checker(
      QelCreateFrFWireContinuityChecker(config, factory, wire, kTolerances));
  int continuity = 7;
  EXPECT_EQ(checker->EvalContinuity(other->GetVertex(1), continuity), -1);
  EXPECT_EQ(checker->EvalContinuity(nullptr, continuity), -666);
  EXPECT_EQ(continuity, -1);

  const std::unique_ptr<QelFrFWireContinuityChecker> noWire(
      QelCreateFrFWireContinuityChecker(config, factory, nullptr, kTolerances));
  EXPECT_EQ(noWire->EvalContinuity(wire->GetVertex(1), continuity), -666);
  const std::unique_ptr<QelFrFWireContinuityChecker> noFactory(
      QelCreateFrFWireContinuityChecker(config, nullptr, wire, kTolerances));
  EXPECT_EQ(noFactory->EvalContinuity(wire->GetVertex(1), continuity), -666);
  // The status stays.
  EXPECT_EQ(noFactory->EvalContinuity(wire->GetVertex(1), continuity), -666);
  // A tolerance that is no number, or none at all, is refused.
  for (int k = 0; k < 3; ++k) {
    for (double bad : {std::nan(""), HUGE_VAL, -1e-3, 0.0}) {
      double tolerances[3] = {kTolerances[0], kTolerances[1], kTolerances[2]};
      tolerances[k] = bad;
      EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
          0x20008, [&] { QelCreateFrFWireContinuityChecker(config, factory, wire, tolerances); }))
          << k << " " << bad;
    }
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(
      0x20008, [&] { QelCreateFrFWireContinuityChecker(config, factory, wire, nullptr); }));
  // A wire of one edge.
  EXPECT_EQ(AtVertex(Wire({Segment(o, o + QelMathVector(0, 0, 1))}), 1), std::make_pair(0, -1));
}

// Two lines on the y axis, each on its own plane; the planes meet along that axis at 20 degrees.
// The curves are G2, but the supports break the tangency.
TEST_F(WireCheckerTest, SupportsThatFoldLowerTheAnswer) {
  const double a = 20 * QelPI / 180;
  const QelPlane* flat = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(1, 0, 0)));
  const QelPlane* tilted = factory->CreatePlane(QelMathPlane(
      QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(std::cos(a), 0, std::sin(a))));
  QelCurve* first = factory->CreatePLine(QelSurParam(-1, 0), QelSurParam(0, 0), flat);
  QelCurve* second = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1.5, 0), tilted);
  EXPECT_EQ(AtVertex(Wire({first, second}), 1), std::make_pair(0, 0));

  // On one plane the same curves are G2 with their supports too.
  QelCurve* third = factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1.5, 0), flat);
  EXPECT_EQ(AtVertex(Wire({first, third}), 1), std::make_pair(0, 2));
}

// On the generated families (degrees 2 to 5, rational, 1e-3 to 1e3 in size, up to 1e6 out): one
// curve split at an inner parameter is G2 at the split, whichever way the wire runs; a line that
// runs into a tangent arc is G1; an arc that comes back along it is a cusp.
TEST_F(WireCheckerTest, TellsTheContinuityOnGeneratedFamilies) {
  for (const test::FamilyRow& row : test::FamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    const double s = row.size;
    const double tolerances[3] = {kTolerances[0] * s, kTolerances[1], kTolerances[2]};
    const auto at = [&](const std::vector<QelCurve*>& curves,
                        const std::vector<QelCrvLimits>& limits,
                        const std::vector<short>& orientations) {
      const QelWire* wire =
          QelCreateWireBody(model, curves, limits, orientations, false)->GetWire();
      const std::unique_ptr<QelFrFWireContinuityChecker> checker(
          QelCreateFrFWireContinuityChecker(config, model, wire, tolerances));
      int continuity = 7;
      EXPECT_EQ(checker->EvalContinuity(wire->GetVertex(1), continuity), 0);
      return continuity;
    };
    QelNurbsCurve* curve = test::FamilyCurve(*model, row);
    const double a = curve->GetLimits().GetLow().GetParam();
    const double b = curve->GetLimits().GetHigh().GetParam();
    const double m = a + 0.37 * (b - a);
    EXPECT_EQ(at({curve, curve}, {QelCrvLimits(a, m), QelCrvLimits(m, b)}, {1, 1}), 2);
    EXPECT_EQ(at({curve, curve}, {QelCrvLimits(m, b), QelCrvLimits(a, m)}, {-1, -1}), 2);
    const QelMathPoint o = row.Origin();
    const QelMathVector x(1, 0, 0), y(0, 1, 0);
    // Both arcs leave o along x: the first ends there, the second starts there.
    QelCurve* arc = model->CreateCircle(2 * s, QelMathPlane(o + 2 * s * y, x, y), -QelPI / 2, 0);
    QelCurve* line = model->CreateLine(o - 2 * s * x, o);
    EXPECT_EQ(at({line, arc}, {QelCrvLimits(), QelCrvLimits()}, {1, 1}), 1);
    QelCurve* back = model->CreateCircle(s, QelMathPlane(o + s * y, x, y), -QelPI / 2, 0);
    EXPECT_EQ(at({back, arc}, {QelCrvLimits(), QelCrvLimits()}, {-1, 1}), 0);
    QelCloseVyrContainer(model);
  }
}

// A family curve cut at uneven parameters into 3, 9 and 33 pieces: every inner vertex of the wire
// is G2 and its ends have one edge, however many edges the wire holds.
TEST_F(WireCheckerTest, ACurveCutIntoManyPiecesIsG2AtEveryInnerVertex) {
  for (const test::FamilyRow& row : test::FamilyRows()) {
    SCOPED_TRACE(row.Name());
    QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(row));
    const double tolerances[3] = {kTolerances[0] * row.size, kTolerances[1], kTolerances[2]};
    QelNurbsCurve* curve = test::FamilyCurve(*model, row);
    const double a = curve->GetLimits().GetLowValue(), b = curve->GetLimits().GetHighValue();
    for (const int pieces : {3, 9, 33}) {
      SCOPED_TRACE(pieces);
      std::vector<double> cuts = {a};
      for (int k = 1; k < pieces; ++k)
        cuts.push_back(a + (b - a) * (k + 0.3 * std::sin(2.7 * k)) / pieces);
      cuts.push_back(b);
      std::vector<QelCurve*> curves;
      std::vector<QelCrvLimits> limits;
      for (int k = 0; k < pieces; ++k) {
        curves.push_back(curve);
        limits.emplace_back(cuts[k], cuts[k + 1]);
      }
      const QelWire* wire =
          QelCreateWireBody(model, curves, limits, std::vector<short>(pieces, 1), false)->GetWire();
      const std::unique_ptr<QelFrFWireContinuityChecker> checker(
          QelCreateFrFWireContinuityChecker(config, model, wire, tolerances));
      for (int v = 0; v <= pieces; ++v) {
        int continuity = 7;
        EXPECT_EQ(checker->EvalContinuity(wire->GetVertex(v), continuity), 0) << v;
        EXPECT_EQ(continuity, v == 0 || v == pieces ? -1 : 2) << v;
      }
    }
    QelCloseVyrContainer(model);
  }
}

}  // namespace
}  // namespace galvorn
