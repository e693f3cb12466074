/*
 * Shifts the poles of NURBS surfaces by grids of vectors, one per pole, and checks which rows near
 * the borders may follow. The operator takes one value per border, in the order v min, v max, u
 * min, u max: -1 frees the border row, 0 holds it, and higher values also restrain rows behind it.
 * The fixture builds surfaces and grids, and its Run applies a grid in a single call; tests that
 * need the operator itself create it and call Run or Dump. Poles on a surface count from 1,
 * entries of a grid from 0.
 */
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Common ground of the tests: two surfaces, two displacement grids, and helpers that apply a grid
// and measure the contact along a border. Both grid builders take their size from the surface, so
// they have to be given the one they will be applied to.
class SurfaceVertexG2Test : public GeometryTest {
 protected:
  // One Bezier patch of degree 5 both ways, z = y^2 + 0.3 x with x = 200 + 50 u, y = 30 v.
  QelNurbsSurface* Quintic() {
    const QelKnotVector quintic = QelKnotVector::CreateOneArc(5, 0, 1);
    QelMathGridOfPoints poles(6, 6);
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) {
        // Even steps of 10 and 6 over five intervals make x and y linear, covering 50 and 30. The
        // height follows y^2: j = 5 gives 900 * 5 * 4 / 20 = 900 = 30^2, before the slope in x is
        // added.
        const double x = 200 + 10.0 * i, y = 6.0 * j;
        // The Bernstein coefficients of v^2 are j (j - 1) / 20.
        poles.SetPoint(QelMathPoint(x, y, 900 * j * (j - 1) / 20.0 + 0.3 * x), i, j);
      }
    }
    return factory->CreateNurbsSurface(quintic, quintic, false, poles);
  }

  // A bicubic of 6 x 5 poles on uneven knots, curved and twisted, away from the origin.
  QelNurbsSurface* Bicubic(const std::vector<double>& knotsU = {0, 0.3, 0.45, 1}) {
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const double knotsV[] = {2, 2.7, 4};
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    // The size follows the knots: at degree 3 the default three arcs in U and the two in V give 3
    // + 3 = 6 and 3 + 2 = 5 poles.
    QelMathGridOfPoints poles(u.GetNumberOfControlPoints(), v.GetNumberOfControlPoints());
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        poles.SetPoint(QelMathPoint(40 + 9.0 * i + 0.7 * j * j, -12 + 7.0 * j + 0.4 * i * j,
                                    3 * std::sin(0.8 * i + 0.3) * std::cos(0.6 * j)),
                       i, j);
      }
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  // One entry per pole is needed, since the operator leaves the surface as it is when the sizes
  // differ.
  static QelMathGridOfVectors ConstantGrid(const QelNurbsSurface& s, const QelMathVector& v) {
    QelMathGridOfVectors grid(s.GetNumberOfControlPointsU(), s.GetNumberOfControlPointsV());
    for (int i = 0; i < grid.GetNumberOfRows(); ++i)
      for (int j = 0; j < grid.GetNumberOfColumns(); ++j) grid.SetVector(v, i, j);
    return grid;
  }

  // An uneven grid: every entry differs.
  static QelMathGridOfVectors UnevenGrid(const QelNurbsSurface& s) {
    QelMathGridOfVectors grid(s.GetNumberOfControlPointsU(), s.GetNumberOfControlPointsV());
    for (int i = 0; i < grid.GetNumberOfRows(); ++i) {
      for (int j = 0; j < grid.GetNumberOfColumns(); ++j) {
        // On a net of 6 by 5 poles the third component runs from 0.3 - 0.12 = 0.18 to 0.3 + 0.1 =
        // 0.4. No entry is null, so a pole that should stay cannot pass for want of a
        // displacement.
        grid.SetVector(QelMathVector(0.05 * std::cos(i + 2.0 * j), 0.04 * std::sin(3.0 * i - j),
                                     0.3 + 0.02 * i - 0.03 * j),
                       i, j);
      }
    }
    return grid;
  }

  // Applies the grid exactly once: with QelSkillBasic the creation itself runs the operator, and a
  // call of op->Run() here would add the grid again. The operator is destroyed on return, before a
  // grid passed as a temporary ends.
  void Run(QelNurbsSurface* s, int first, int second, int third, int fourth,
           const QelMathGridOfVectors& grid) {
    std::unique_ptr<QelSurVertexG2Modification> op(QelCreateSurVertexG2ModificationCx2(
        factory, config, s, first, second, third, fourth, &grid, QelSkillBasic));
  }

  // Point, unit normal and normal curvature across v at (u, v).
  struct Contact {
    QelMathPoint point;
    QelMathVector normal;
    double curvature;
  };
  // Divides the part of Svv along the normal by the squared length of Sv. For Quintic at v = 0, Su
  // = (50, 0, 15), Sv = (0, 30, 0) and Svv = (0, 0, 1800), so the normal is about (-0.287, 0,
  // 0.958) and the curvature 1800 * 0.958 / 900, about 1.916. Su and Sv must not be null or
  // parallel, or there is no normal to take.
  static Contact ContactAcrossV(const QelSurface& s, double u, double v) {
    QelMathVector d[6];
    s.EvalPartials(QelSurParam(u, v), 2, d);
    // d: S, Su, Sv, Suu, Suv, Svv.
    const QelMathVector n = d[1].Cross(d[2]).Normalized();
    return {QelMathPoint() + d[0], n, d[5].Dot(n) / d[2].SquareNorm()};
  }
};

TEST_F(SurfaceVertexG2Test, KeepsTheCurvatureAcrossAConstrainedBorder) {
  QelNurbsSurface* s = Quintic();
  const QelMathGridOfPoints before = s->GetControlPoints();
  std::vector<Contact> contacts;
  // Taken before the run, because the operator changes the surface in place.
  for (int k = 0; k <= 20; ++k) contacts.push_back(ContactAcrossV(*s, k / 20.0, 0));
  const QelMathVector g(0, 0.1, 0.3);
  // Only v min is restrained up to the curvature. v max is held, and both u borders are free, so
  // their rows move like the inner ones.
  Run(s, 2, 0, -1, -1, ConstantGrid(*s, g));

  for (int k = 0; k <= 20; ++k) {
    const Contact after = ContactAcrossV(*s, k / 20.0, 0);
    EXPECT_LT(after.point.DistanceTo(contacts[k].point), 1e-9);
    EXPECT_LT((after.normal - contacts[k].normal).Norm(), 1e-9);
    // With the first row pushed from 6 to 6.1 away from the border, the same curvature needs the
    // height of the next row over the tangent plane to grow by (6.1 / 6)^2, about 1.034. A next
    // row left in place, or moved by g alone, would fail here.
    EXPECT_NEAR(after.curvature, contacts[k].curvature, 1e-9);
  }
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(s->GetOneControlPoint(i, 6), before(i - 1, 5)) << "the row v max stays, " << i;
    EXPECT_EQ(s->GetOneControlPoint(i, 1), before(i - 1, 0)) << "the row v min stays, " << i;
    // Free rows u min and u max move with the interior.
    for (int j = 4; j <= 5; ++j) {
      EXPECT_LT(s->GetOneControlPoint(i, j).DistanceTo(before(i - 1, j - 1) + g), 1e-12);
    }
    // The first row slides along its cross tangent only, here y.
    const QelMathPoint p1 = s->GetOneControlPoint(i, 2);
    EXPECT_NEAR(p1[0], before(i - 1, 1)[0], 1e-12);
    EXPECT_NEAR(p1[2], before(i - 1, 1)[2], 1e-12);
    // The cross tangent P1 - P0 is (0, 6, 0), as the heights for j = 0 and j = 1 are equal. Of g =
    // (0, 0.1, 0.3) only the 0.1 along it remains; following the 0.3 in z too would tilt the
    // normal on the border.
    EXPECT_NEAR(p1[1], before(i - 1, 1)[1] + 0.1, 1e-12);
  }
}

TEST_F(SurfaceVertexG2Test, ThirdRowKeepsCurvatureItsDerivativeAndTorsion) {
  // Degree 5 across, with a simple knot nowhere, so that order 3 applies.
  QelNurbsSurface* s = Quintic();
  // Bends the cross rows out of their planes. In the plain patch each is a parabola at constant x
  // with torsion 0, and keeping a torsion of 0 would prove little.
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      QelMathPoint p = s->GetOneControlPoint(i, j);
      p[0] += 0.8 * j * j - 0.2 * i * j;
      p[2] += 2 * std::sin(0.7 * i + 0.5 * j);
      s->SetOneControlPoint(i, j, p);
    }
  }
  // Curvature, its arc-length derivative and torsion of the cross row at its start.
  const auto invariants = [&](int i) {
    // A cross row is a Bezier curve of degree 5, so its derivatives at the start are 5 (P1 - P0),
    // 20 (P2 - 2 P1 + P0) and 60 (P3 - 3 P2 + 3 P1 - P0). P3 enters the third one only, and so
    // leaves the curvature itself alone.
    const double d = 5;
    QelMathPoint p[4];
    for (int r = 0; r < 4; ++r) p[r] = s->GetOneControlPoint(i, r + 1);
    const QelMathVector d1 = (p[1] - p[0]) * d;
    const QelMathVector d2 = ((p[2] - p[1]) - (p[1] - p[0])) * (d * (d - 1));
    const QelMathVector d3 = ((p[3] - p[0]) - (p[2] - p[1]) * 3.0) * (d * (d - 1) * (d - 2));
    const QelMathVector c = d1.Cross(d2);
    const double speed = d1.Norm();
    const double kappa = c.Norm() / std::pow(speed, 3);
    // The derivative of |c| / speed^3 by the parameter, divided by the speed to make it one by arc
    // length. It divides by kappa, so a row must be curved at its start.
    const double dkappa = (c.Dot(d1.Cross(d3)) / (std::pow(speed, 6) * kappa) -
                           3 * kappa * d1.Dot(d2) / (speed * speed)) /
                          speed;
    const double tau = c.Dot(d3) / c.SquareNorm();
    return std::vector<double>{kappa, dkappa, tau};
  };
  std::vector<std::vector<double>> before;
  for (int i = 1; i <= 6; ++i) before.push_back(invariants(i));
  // The first two rows stay, so that the curvature across stays too; the third row follows its
  // grid entry only as far as the derivative of the curvature and the torsion allow.
  QelMathGridOfVectors grid = UnevenGrid(*s);
  // Columns 1 and 2 count from 0 here and are poles 2 and 3 of a cross row.
  for (int i = 0; i < 6; ++i)
    grid.SetVector(QelMathVector(), i, 1), grid.SetVector(QelMathVector(), i, 2);
  const QelMathPoint third = s->GetOneControlPoint(3, 4);
  Run(s, 3, 0, 0, 0, grid);
  // Without this a run that left the surface alone would pass, since unmoved rows keep their
  // invariants.
  EXPECT_GT(s->GetOneControlPoint(3, 4).DistanceTo(third), 0.01);
  // Rows 1 and 6 are the u borders, held by their value 0, and would say nothing.
  for (int i = 2; i <= 5; ++i) {
    const std::vector<double> after = invariants(i);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[i - 1][k], 1e-9) << i << " " << k;
  }
}

TEST_F(SurfaceVertexG2Test, LeavesWhatItCannotMove) {
  struct Case {
    const char* name;
    int borders[4];
    bool wrongGrid;
  };
  // A border takes its own row and as many more as its value. The first case needs 2 + 1 + 1 = 4
  // rows each way, which the net of 6 by 5 has, so only the size of the grid speaks against it.
  // The second needs 2 + 2 + 3 = 7 in V and 2 + 3 + 2 = 7 in U, too many in both.
  const Case cases[] = {
      {"a grid of another size", {1, 1, 1, 1}, true},
      {"both directions too small", {2, 3, 3, 2}, false},
  };
  for (const Case& c : cases) {
    QelNurbsSurface* s = Bicubic();
    const QelMathGridOfPoints before = s->GetControlPoints();
    QelMathGridOfVectors grid = UnevenGrid(*s);
    if (c.wrongGrid) grid.SetSize(3, 3);
    Run(s, c.borders[0], c.borders[1], c.borders[2], c.borders[3], grid);
    for (int i = 0; i < before.GetNumberOfRows(); ++i)
      for (int j = 0; j < before.GetNumberOfColumns(); ++j)
        EXPECT_EQ(s->GetOneControlPoint(i + 1, j + 1), before(i, j)) << c.name;
  }
}

TEST_F(SurfaceVertexG2Test, ABorderRowNeverMovesAndNoPoleBecomesNaN) {
  // Two rows across V: the cross rows of the first border would reach the row v max.
  const QelKnotVector u = QelKnotVector::CreateOneArc(3, 0, 1);
  const QelKnotVector v = QelKnotVector::CreateOneArc(2, 0, 1);
  QelMathGridOfPoints poles(4, 3);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) poles.SetPoint(QelMathPoint(10.0 * i, 8.0 * j, i * j), i, j);
  // A cross row whose P1 sits on its P0.
  poles.SetPoint(poles(1, 0), 1, 1);
  QelNurbsSurface* s = factory->CreateNurbsSurface(u, v, false, poles);
  Run(s, 2, 0, 0, 0, UnevenGrid(*s));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(s->GetOneControlPoint(i, 3), poles(i - 1, 2)) << "v max, " << i;
    for (int j = 1; j <= 3; ++j) {
      const QelMathPoint p = s->GetOneControlPoint(i, j);
      // A NaN or an infinity in one coordinate makes the sum non-finite as well, so one test
      // covers all three.
      EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2])) << i << " " << j;
    }
  }
  // P1 - P0 is null in this row, and dividing it by its length to get a direction would give NaN.
  EXPECT_EQ(s->GetOneControlPoint(2, 2), poles(1, 1)) << "no tangent: P1 stays";
}

TEST_F(SurfaceVertexG2Test, ValuesZeroMoveOnlyTheInterior) {
  QelNurbsSurface* s = Bicubic();
  const QelMathGridOfPoints before = s->GetControlPoints();
  const QelMathGridOfVectors grid = UnevenGrid(*s);
  Run(s, 0, 0, 0, 0, grid);
  const int nU = before.GetNumberOfRows(), nV = before.GetNumberOfColumns();
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      // The 4 by 3 inner poles take their grid entries unchanged; the other 18 stay, corners
      // included.
      const bool inner = i > 0 && i < nU - 1 && j > 0 && j < nV - 1;
      const QelMathPoint expected = inner ? before(i, j) + grid(i, j) : before(i, j);
      EXPECT_LT(s->GetOneControlPoint(i + 1, j + 1).DistanceTo(expected), 1e-12) << i << " " << j;
    }
  }
}

// A value below -1 frees its border as -1 does, and one past the poles keeps every row: neither
// reaches past the net, however far out of range.
TEST_F(SurfaceVertexG2Test, BorderValuesOutOfRangeActAsTheNearestInRange) {
  const int huge = std::numeric_limits<int>::max(), low = std::numeric_limits<int>::min() + 1;
  // The 5 in the last case is the number of poles across V, so the largest int acts like a demand
  // for the whole net. Adding 1 to that int would overflow, which is why such a value has to be
  // limited before rows are counted with it.
  const struct {
    std::array<int, 4> given, acting;
  } cases[] = {
      {{1, 2, 0, -117440511}, {1, 2, 0, -1}},
      {{low, 1, 2, low}, {-1, 1, 2, -1}},
      {{0, huge, -5, 1}, {0, 5, -1, 1}},
  };
  for (const auto& c : cases) {
    // Both surfaces start equal and get the same grid, so a difference can only come from the
    // border values, and exact equality can be asked.
    QelNurbsSurface* given = Bicubic();
    QelNurbsSurface* acting = Bicubic();
    const QelMathGridOfVectors grid = UnevenGrid(*given);
    Run(given, c.given[0], c.given[1], c.given[2], c.given[3], grid);
    Run(acting, c.acting[0], c.acting[1], c.acting[2], c.acting[3], grid);
    for (int i = 1; i <= given->GetNumberOfControlPointsU(); ++i) {
      for (int j = 1; j <= given->GetNumberOfControlPointsV(); ++j) {
        EXPECT_EQ(given->GetOneControlPoint(i, j), acting->GetOneControlPoint(i, j))
            << c.given[0] << " " << c.given[3] << " at " << i << " " << j;
      }
    }
  }
}

// The corner rules at (v min, u min) and (v min, u max) are mirror images: a surface and its
// mirror in u give mirrored results.
TEST_F(SurfaceVertexG2Test, CornersOfBothUEndsAreMirrorImages) {
  // mirrored is borders with the last two values swapped, since u min and u max change places
  // under the mirror.
  struct Case {
    int borders[4];
    int mirrored[4];
    int pole[2];       // the pole the corner rule moves on S, 1-based
    int neighbour[2];  // placed on this one, so that D is null
  };
  const Case cases[] = {
      {{1, 0, 2, 0}, {1, 0, 0, 2}, {3, 2}, {3, 1}},
      {{2, 0, 1, 0}, {2, 0, 0, 1}, {2, 3}, {1, 3}},
  };
  for (const Case& c : cases) {
    QelNurbsSurface* s = Bicubic();
    const int nU = s->GetNumberOfControlPointsU(), nV = s->GetNumberOfControlPointsV();
    // Done before the mirror is built, so that the coincident poles are in both surfaces.
    s->SetOneControlPoint(c.pole[0], c.pole[1],
                          s->GetOneControlPoint(c.neighbour[0], c.neighbour[1]));
    // Walking backwards keeps the mirrored knots ascending: 0, 0.3, 0.45, 1 become 0, 0.55, 0.7,
    // 1.
    const QelKnotVector& knotsU = *s->GetKnotVectorU();
    std::vector<double> reversed;
    for (int k = knotsU.GetNumberOfKnots(); k >= 1; --k)
      reversed.push_back(1 - knotsU.GetKnotValue(k));
    const QelKnotVector mirrorU = QelKnotVector::CreateClamped(3, reversed, 1);
    // Flips x only. It takes vectors, so poles pass through it as differences from the origin.
    const auto reflect = [](QelMathVector v) { return QelMathVector(-v[0], v[1], v[2]); };
    QelMathGridOfPoints poles(nU, nV);
    for (int i = 0; i < nU; ++i)
      for (int j = 0; j < nV; ++j)
        poles.SetPoint(
            QelMathPoint() + reflect(s->GetOneControlPoint(nU - i, j + 1) - QelMathPoint()), i, j);
    QelNurbsSurface* mirror =
        factory->CreateNurbsSurface(mirrorU, *s->GetKnotVectorV(), false, poles);
    const QelMathGridOfVectors grid = UnevenGrid(*s);
    QelMathGridOfVectors mirroredGrid(nU, nV);
    // Both indices count from 0 here, hence nU - 1 - i, where the poles above, read from the
    // surface, needed nU - i.
    for (int i = 0; i < nU; ++i)
      for (int j = 0; j < nV; ++j) mirroredGrid.SetVector(reflect(grid(nU - 1 - i, j)), i, j);
    const QelMathPoint corner = s->GetOneControlPoint(c.pole[0], c.pole[1]);

    Run(s, c.borders[0], c.borders[1], c.borders[2], c.borders[3], grid);
    Run(mirror, c.mirrored[0], c.mirrored[1], c.mirrored[2], c.mirrored[3], mirroredGrid);
    // Two surfaces that stood still would be mirror images too, so the corner pole has to have
    // moved for the comparison to mean anything.
    EXPECT_GT(s->GetOneControlPoint(c.pole[0], c.pole[1]).DistanceTo(corner), 1e-3)
        << "the corner pole moves";
    for (int i = 1; i <= nU; ++i) {
      for (int j = 1; j <= nV; ++j) {
        const QelMathVector image =
            reflect(mirror->GetOneControlPoint(nU + 1 - i, j) - QelMathPoint());
        EXPECT_LT((s->GetOneControlPoint(i, j) - QelMathPoint() - image).Norm(), 1e-12)
            << i << " " << j;
      }
    }
  }
}

TEST_F(SurfaceVertexG2Test, RunningTwiceAddsTheGridTwice) {
  QelNurbsSurface* s = Bicubic();
  const QelMathGridOfPoints before = s->GetControlPoints();
  const QelMathGridOfVectors grid = UnevenGrid(*s);
  // This creator takes no skill and does not run by itself: the two calls of Run add the grid
  // twice, not three times. Each run starts from the poles as they stand, so a second call is not
  // harmless.
  std::unique_ptr<QelSurVertexG2Modification> op(
      QelCreateSurVertexG2Modification(factory, config, s, 0, 0, 0, 0, &grid));
  op->Run();
  op->Run();
  EXPECT_LT(s->GetOneControlPoint(3, 3).DistanceTo(before(2, 2) + grid(2, 2) * 2.0), 1e-12);
}

TEST_F(SurfaceVertexG2Test, ADirectOperatorDumpsItsOwnScales) {
  QelNurbsSurface* s = Bicubic();
  const QelMathGridOfVectors grid = UnevenGrid(*s);
  std::unique_ptr<QelSurVertexG2Modification> op(
      QelCreateSurVertexG2Modification(factory, config, s, 1, 0, 0, 0, &grid));
  std::ostringstream text;
  // The output writes into text through its address, so text is declared first and outlives it.
  QelVyrOutput out(&text);
  // Dump is called without any Run, so the scales and the pole count are known from creation on.
  op->Dump(out);
  EXPECT_NE(text.str().find("XScale: RecordedScale = 1 LoadedFromReplay ? (0/1) 0 "
                            "LoadScalingFactor = 1 Scale = 1"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("NbCpU       6"), std::string::npos);
}

TEST_F(SurfaceVertexG2Test, ReplaysGiveTheRecordedPolesAtAnyScale) {
  QelNurbsSurface* s = Bicubic();
  const QelMathGridOfVectors grid = UnevenGrid(*s);
  // Recording has to be on before the operator is created inside Run.
  QelVyrReplayRecord::Start();
  // The values give each border another rule and still fit the net: 2 + 2 + 1 = 5 rows of 5 in V
  // and 2 + 0 + 3 = 5 of 6 in U.
  Run(s, 2, 1, 0, 3, grid);
  const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
  // An assertion rather than an expectation, since records[0] is read next.
  ASSERT_EQ(records.size(), 1u);
  QelVyrOutput silent;
  // The displacements follow the surface to the scale of the replay.
  for (double ratio : {1.0, 10.0})
    EXPECT_EQ(QelReplay(records[0], silent, ratio), QelReplayResult::Same) << ratio;
}

}  // namespace
}  // namespace galvorn
