#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {
namespace {

/// A surface of 100 by 100, cubic both ways, with a knot of multiplicity 3 at v = 50 (C0 by its
/// knots): flat, or bent there by `bend` radians about the line v = 50, beyond which its V poles
/// rise. Its one profile runs along V on the same knots, straight (C0 by its knots alone) or with
/// a corner at 50.
struct CreaseRow {
  const char* name;
  double bend;
  bool profileCorner;
  std::optional<double> crease;
};

class FillCreasesTest : public GeometryTest, public testing::WithParamInterface<CreaseRow> {
 protected:
  ~FillCreasesTest() override { Remove(_Profile); }

  static QelKnotVector JointedKnots() {
    const double values[] = {0, 50, 100};
    const int multiplicities[] = {4, 3, 4};
    return QelKnotVector(3, 0, 3, values, multiplicities);
  }

  /// V pole k (Greville abscissa g): on the plane z = 0 up to 50, then leaning up by `bend`.
  static QelMathVector Pole(double x, double g, double bend) {
    if (g <= 50) return {x, g, 0};
    return {x, 50 + (g - 50) * std::cos(bend), (g - 50) * std::sin(bend)};
  }

  QelFrFNurbsBipar Surface(double bend) const {
    const double ends[] = {0, 100};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knotsU(3, 0, 2, ends, multiplicities);
    const QelKnotVector knotsV = JointedKnots();
    constexpr int kU = 4, kV = 7;
    QelMathSetOfPoints points(kU * kV);
    for (int i = 0; i < kU; ++i) {
      for (int k = 0; k < kV; ++k) {
        const QelMathVector p =
            Pole(100.0 * i / 3, knotsV.ParameterAssociatedToVertexRank(k + 1), bend);
        points[i * kV + k] = QelMathPoint(p[0], p[1], p[2]);
      }
    }
    return QelFrFNurbsBipar(config, points, 0, knotsU, knotsV, kU, kV, nullptr, nullptr);
  }

  /// The profile at x = 0: the surface's own column when it has a corner, else a straight line.
  void MakeProfile(bool corner) {
    const QelKnotVector knots = JointedKnots();
    QelMathSetOfPoints points(7);
    for (int k = 0; k < 7; ++k) {
      const QelMathVector p =
          Pole(0, knots.ParameterAssociatedToVertexRank(k + 1), corner ? 0.8 : 0.0);
      points[k] = QelMathPoint(p[0], p[1], p[2]);
    }
    _Profile = CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    data.factory = factory;
    data.configuration = config;
    data.nbProfiles = 1;
    data.profiles = &_Profile;
  }

  QelFrFCompositeCurve* _Profile = nullptr;
  NetFillData data;
};

// The fill's rows are made C2 across every guide; where they are not, the patches meet with two
// normals. A surface flat across its C0 knot has one normal there and one bent there has two,
// unless a profile of the net has its own corner there, which the rows may follow. A bend below
// the angle is no crease.
TEST_P(FillCreasesTest, ACreaseAcrossTheRowsIsFoundWhereNoProfileBreaks) {
  const CreaseRow& row = GetParam();
  MakeProfile(row.profileCorner);
  const std::optional<double> crease =
      FindCreaseAcrossGuides(data, Surface(row.bend), factory->GetResolution(1));
  EXPECT_EQ(crease.has_value(), row.crease.has_value());
  if (crease && row.crease) {
    EXPECT_NEAR(*crease, *row.crease, 1e-12);
  }
}

const CreaseRow kRows[] = {
    {"Flat", 0.0, false, std::nullopt},
    {"BentBelowTheAngle", 0.004, false, std::nullopt},
    {"Bent", 0.8, false, 50.0},
    {"BentSlightly", 0.02, false, 50.0},
    {"BentWhereTheProfileHasACorner", 0.8, true, std::nullopt},
};

std::string RowName(const testing::TestParamInfo<CreaseRow>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Rows, FillCreasesTest, testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace galvorn
