/*
 * Checks the work done on rows of poles and on the surface made from them: closing rows, rescaling
 * a surface, and breaking it at the junctions of a guide's arcs. CloseRow edits the poles held in
 * the fill data, while RescaleBipar and BreakAtGuideArcs change the surface handed to them. The
 * first two tests share an uneven knot vector and two rows of poles.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {
namespace {

// The knots have multiplicities 4, 1, 1, 4, which gives 6 poles to a row. The fill data points at
// this member instead of owning a knot vector.
class FillRowsTest : public GeometryTest {
 protected:
  /// Cubic on uneven simple knots.
  const QelKnotVector knots{3, 0, 4, std::array<double, 4>{0, 3, 7, 20}.data(),
                            std::array<int, 4>{4, 1, 1, 4}.data()};

  /// Two rows of an open arc about a circle.
  void MakeRows() {
    data.factory = factory;
    data.configuration = config;
    data.knotsV = &knots;
    data.countU = 2;
    data.countV = knots.GetNumberOfControlPoints();
    for (int iU = 0; iU < 2; ++iU) {
      for (int iV = 0; iV < data.countV; ++iV) {
        // The angle stops at 5.5 * 5 / 6, about 4.58 radians, short of a full turn, so each row
        // starts with a real gap to close.
        const double a = 5.5 * iV / data.countV;
        // Poles are appended row after row, pole iV of row iU ending up at iU * countV + iV. A
        // second call without clearing would add rows behind the old ones.
        data.controlPoints.emplace_back(10.0 * iU, 20 * std::cos(a), 20 * std::sin(a) + iU);
      }
    }
  }

  // Evaluates the row from its present poles, so it shows the effect of CloseRow. The parameters 0
  // and 20 are the two ends.
  QelMathPoint RowPoint(int iU, double t) const {
    QelMathSetOfPoints points(data.countV);
    for (int iV = 0; iV < data.countV; ++iV) points[iV] = data.controlPoints[iU * data.countV + iV];
    return QelMathNurbsMultiForm(config, points, 0, knots, 3, 1).EvalPoint(t);
  }

  NetFillData data;
};

// Closing must bring the end to the start and not the reverse: the end knots have multiplicity 4,
// so the curve begins at its first pole, which has to stay where it was.
TEST_F(FillRowsTest, AClosedRowEndsWhereItStarts) {
  for (const bool oneProfile : {false, true}) {
    SCOPED_TRACE(oneProfile);
    MakeRows();
    data.nbProfiles = oneProfile ? 1 : 3;
    data.closedProfiles = true;
    const std::vector<QelMathPoint> before = data.controlPoints;
    for (int iU = 0; iU < 2; ++iU) CloseRow(data, iU);
    for (int iU = 0; iU < 2; ++iU) {
      EXPECT_NEAR(RowPoint(iU, 0).DistanceTo(RowPoint(iU, 20)), 0.0, 1e-9);
      EXPECT_NEAR(RowPoint(iU, 0).DistanceTo(before[iU * data.countV]), 0.0, 1e-9);
    }
    // Counts the poles that moved at all, over both rows. With one profile the count of 2 is one
    // last pole for each row.
    int moved = 0;
    for (size_t k = 0; k < before.size(); ++k)
      moved += before[k].DistanceTo(data.controlPoints[k]) > 0;
    // One profile moves the last pole of each row only; several adapt each row as a whole.
    if (oneProfile)
      EXPECT_EQ(moved, 2);
    else
      EXPECT_GT(moved, 2);
    // MakeRows appends, so the next pass needs an empty vector.
    data.controlPoints.clear();
  }
}

// The factor acts on the poles and the V knots alike: 20 becomes 0.02, and the second row's X of
// 10 becomes 0.01. The tolerance after the way back allows for rounding, as 1e-3 is not exact in
// binary.
TEST_F(FillRowsTest, RescalingThereAndBackKeepsTheBipar) {
  MakeRows();
  const QelKnotVector linear = QelKnotVector::CreateOneArc(1, 1, 6);
  auto bipar = std::make_unique<QelFrFNurbsBipar>(config, data.controlPoints.data(), 0, linear,
                                                  knots, 2, data.countV);
  const QelFrFNurbsBipar original(*bipar);
  // The pointer itself is passed by reference, so the surface is read through it again after each
  // call and compared with a separate copy.
  RescaleBipar(data, &QelGetDefaultTolerance(), bipar, 1e-3);
  EXPECT_DOUBLE_EQ(bipar->GetKnotVectorV()->GetLastKnot(), 0.02);
  EXPECT_DOUBLE_EQ(bipar->GetOneControlPoint(2, 1).GetX(), 0.01);
  RescaleBipar(data, &QelGetDefaultTolerance(), bipar, 1e3);
  for (int k = 0; k < 2 * data.countV; ++k) {
    EXPECT_NEAR(bipar->GetControlPoints()[k].DistanceTo(original.GetControlPoints()[k]), 0, 1e-12);
  }
  EXPECT_NEAR(bipar->GetKnotVectorV()->GetKnotValue(3), 7.0, 1e-12);
}

// Three arcs have two junctions, which match the two inner knots, and both rise from multiplicity
// 2 to 3, from C1 to C0. Two arcs have one junction for two knots, and the vector must then stay
// as it was.
TEST_F(FillRowsTest, TheArcBreaksNeedOneSmoothKnotPerJunction) {
  data.factory = factory;
  // A cubic U vector with two C1 inner knots.
  const QelKnotVector knotsU(3, 0, 4, std::array<double, 4>{0, 3, 7, 20}.data(),
                             std::array<int, 4>{4, 2, 2, 4}.data());
  QelMathSetOfPoints points(8 * 2);
  // The integer division k / 2 is the U index and k % 2 the V index, as the poles run along V
  // first. The quadratic Z keeps the surface from being flat.
  for (int k = 0; k < 16; ++k) points[k] = QelMathPoint(k / 2, (k % 2) * 3.0, 0.1 * k * k);
  const QelKnotVector linear = QelKnotVector::CreateOneArc(1, 0, 1);
  auto line = [&](double x0, double x1) {
    const QelKnotVector one = QelKnotVector::CreateOneArc(1, 0, 1);
    QelMathSetOfPoints ends(2);
    ends[0] = QelMathPoint(x0, 0, 0);
    ends[1] = QelMathPoint(x1, 0, 0);
    return factory->CreateNurbsCurve(one, false, ends);
  };
  for (const int arcs : {3, 2}) {
    SCOPED_TRACE(arcs);
    // A new surface for each case, since the call raises multiplicities in place.
    QelFrFNurbsBipar bipar(config, points, 0, knotsU, linear, 8, 2);
    std::vector<QelCurve*> curves;
    for (int a = 0; a < arcs; ++a) curves.push_back(line(a, a + 1));
    QelFrFCompositeCurve* reference = QelInternalCreateCompositeCurve(arcs, curves.data());
    const QelFrFNurbsBipar before(bipar);
    BreakAtGuideArcs(data, 1, *reference, bipar);
    if (arcs == 3) {
      EXPECT_EQ(bipar.GetKnotVectorU()->GetKnotMultiplicity(2), 3);
      EXPECT_EQ(bipar.GetKnotVectorU()->GetKnotMultiplicity(3), 3);
    } else {
      EXPECT_EQ(*bipar.GetKnotVectorU(), *before.GetKnotVectorU());
    }
    Remove(reference);
  }
}

}  // namespace
}  // namespace galvorn
