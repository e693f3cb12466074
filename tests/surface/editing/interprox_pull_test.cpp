#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/interprox.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// A bicubic of 6 x 6 poles on uneven knots, of unit size, curved, away from the origin.
QelNurbsSurface* PullPatch(QelGeoFactory& factory) {
  const double knotsU[] = {0, 0.22, 0.61, 1};
  const double knotsV[] = {0, 0.4, 0.7, 1};
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  QelMathGridOfPoints poles(6, 6);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      const double x = u.ParameterAssociatedToVertexRank(i + 1);
      const double y = v.ParameterAssociatedToVertexRank(j + 1);
      poles.SetPoint(
          QelMathPoint(5 + x + 0.1 * y, -1 + 0.8 * y, 0.2 * std::sin(2.5 * x) * y + 0.1 * x * x), i,
          j);
    }
  }
  return factory.CreateNurbsSurface(u, v, false, poles);
}

// The distance from a point to a surface: the least over a grid of 41 x 41 (u, v), refined by the
// platform's nearest point where it finds one nearer.
double DistanceToSurface(QelGeoFactory* factory, const QelSurface& s, const QelMathPoint& p) {
  double best = 1e300;
  for (int a = 0; a <= 40; ++a) {
    for (int b = 0; b <= 40; ++b) {
      best = std::min(best, s.EvalPoint(QelSurParam(a / 40.0, b / 40.0)).DistanceTo(p));
    }
  }
  const std::unique_ptr<QelDistanceMinPtSur> distance(QelCreateDistanceMin(factory, p, &s));
  if (distance->HasSolution()) best = std::min(best, distance->GetDistance());
  return best;
}

double RootMeanSquare(QelGeoFactory* factory, const QelSurface& s,
                      const QelMathSetOfPointsND& points) {
  double sum = 0;
  for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
    const double* c = points.GetPoint(k);
    const double d = DistanceToSurface(factory, s, QelMathPoint(c[0], c[1], c[2]));
    sum += d * d;
  }
  return std::sqrt(sum / points.GetNumberOfPoints());
}

bool SamePoles(const QelNurbsSurface& a, const QelNurbsSurface& b) {
  if (a.GetNumberOfControlPointsU() != b.GetNumberOfControlPointsU() ||
      a.GetNumberOfControlPointsV() != b.GetNumberOfControlPointsV()) {
    return false;
  }
  for (int i = 1; i <= a.GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= a.GetNumberOfControlPointsV(); ++j) {
      if (!(a.GetOneControlPoint(i, j) == b.GetOneControlPoint(i, j))) return false;
    }
  }
  return true;
}

// The largest distance a pole moved, and the diagonal of the box of the poles.
double LargestPoleMove(const QelNurbsSurface& a, const QelNurbsSurface& b) {
  double move = 0;
  for (int i = 1; i <= a.GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= a.GetNumberOfControlPointsV(); ++j) {
      move = std::max(move, (a.GetOneControlPoint(i, j) - b.GetOneControlPoint(i, j)).Norm());
    }
  }
  return move;
}

double PoleBoxDiagonal(const QelNurbsSurface& s) {
  QelMathPoint low = s.GetOneControlPoint(1, 1), high = low;
  for (int i = 1; i <= s.GetNumberOfControlPointsU(); ++i) {
    for (int j = 1; j <= s.GetNumberOfControlPointsV(); ++j) {
      const QelMathPoint p = s.GetOneControlPoint(i, j);
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], p[c]);
        high[c] = std::max(high[c], p[c]);
      }
    }
  }
  return (high - low).Norm();
}

// Five points: (u, v) on the patch in hundredths, and a height above it along z in thousandths of
// the patch's size.
struct PullPoints {
  const char* name;
  int uvh[5][3];
};

const PullPoints kPullPoints[] = {
    {"scattered", {{20, 30, 45}, {70, 20, -30}, {50, 50, 60}, {30, 80, -24}, {80, 70, 36}}},
    {"corners", {{2, 3, 60}, {97, 4, -45}, {3, 96, 30}, {98, 98, 75}, {50, 50, -30}}},
    {"near_v_min", {{10, 4, 30}, {30, 5, 45}, {50, 3, 60}, {70, 6, 45}, {90, 5, 30}}},
    {"diagonal", {{10, 10, 15}, {30, 30, 30}, {50, 50, 45}, {70, 70, 30}, {90, 90, 15}}},
    {"far_above", {{25, 25, 240}, {75, 25, 180}, {50, 50, 300}, {25, 75, 180}, {75, 75, 240}}},
    {"centre", {{45, 45, 30}, {55, 45, 36}, {50, 50, 45}, {45, 55, 24}, {55, 55, 33}}},
};

class InterproxPullTest : public ::testing::TestWithParam<PullPoints> {};

// The patch pulled through five points, by nearest points or along z, with energy weights 0, 1e-3
// or 0.1, each of its four sides holding none, one or two rows (81 holdings), at three levels: the
// newest and the two it is measured against. Over the six sets of points: below the thinning's
// free row and the measure, 952 of 2808 successes ended farther from their points than the patch
// began (weights 0.1 outweigh five points on a patch of this size, and with no energy the unit
// weights the solve fell back on shrank it). Below the level that ends a pull nearer, 2475
// answered, 24 of them no nearer, and 441 were refused, among them pulls with no energy or weights
// 1e-3 whose correction of the contact across two held rows dropped the pull of the third row along
// the normal, and the pulls holding two rows at every side, which that correction left no pole to
// move. Now 2654 answer, every pull with weights 0 or 1e-3 among them, and each ends nearer by the
// nearest points of a grid and of the platform; only weights 0.1 may still take the patch farther,
// and such a pull is refused with both figures and leaves the patch as it was. Of the 2475 former
// successes 2409 still answer, nearer; those lost hold two rows somewhere with weights 0.1, and
// ended nearer, or no farther, only because the former correction dropped most of their pull.
TEST_P(InterproxPullTest, APullEndsNearerItsPointsOrIsRefused) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const QelNurbsSurface* reference = PullPatch(*factory);
  QelMathSetOfPointsND points(3);
  for (const auto& p : GetParam().uvh) {
    const QelMathPoint on = reference->EvalPoint(QelSurParam(p[0] / 100.0, p[1] / 100.0));
    points.AddPoint(QelMathPoint(on[0], on[1], on[2] + p[2] / 1000.0));
  }
  const double before = RootMeanSquare(factory.get(), *reference, points);
  const QelMathDirection up(0, 0, 1);
  // Oldest first: a former run goes before the newest, which is measured against both.
  const short levels[] = {QelVyrVersionLevel_Interprox_ThinningLeavesAFreeRow - 1,
                          QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints - 1,
                          GetKqfVyrLevel()};
  int fartherAtTheOldest = 0, formerSuccesses = 0, kept = 0;
  for (const bool alongZ : {false, true}) {
    for (const double weight : {0.0, 1e-3, 0.1}) {
      for (int holding = 0; holding < 81; ++holding) {
        const int hold[4] = {holding % 3, holding / 3 % 3, holding / 9 % 3, holding / 27};
        bool nearerBefore[2] = {false, false};
        for (int column = 0; column < 3; ++column) {
          const bool newest = column == 2;
          SCOPED_TRACE(std::string(alongZ ? "along z" : "nearest") + " weight " +
                       std::to_string(weight) + " held " + std::to_string(hold[0]) +
                       std::to_string(hold[1]) + std::to_string(hold[2]) + std::to_string(hold[3]) +
                       " level " + std::to_string(levels[column]));
          QelNurbsSurface* s = PullPatch(*factory);
          QelListPtrQelSurface surfaces;
          surfaces.Append(s);
          try {
            delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(levels[column]),
                                         surfaces, &points, nullptr, weight, weight, 0.01, hold,
                                         alongZ ? &up : nullptr);
          } catch (const QelError& error) {
            ASSERT_EQ(error.GetId(), 0x20008u) << error.what();
            if (!newest) continue;
            EXPECT_TRUE(SamePoles(*s, *reference)) << "a refused patch is left as it was";
            // Only the energy asked for takes the patch farther, which is said with both figures.
            EXPECT_EQ(weight, 0.1) << error.what();
            EXPECT_STREQ(error.GetParameter(1), "QelPoints");
            EXPECT_NE(std::string(error.GetParameter(2)).find("after the pull"), std::string::npos);
            EXPECT_NE(std::string(error.GetParameter(3)).find("before it"), std::string::npos);
            continue;
          }
          const double after = RootMeanSquare(factory.get(), *s, points);
          if (!newest) {
            formerSuccesses += column == 1;
            nearerBefore[column] = after < before;
            fartherAtTheOldest += column == 0 && after > before;
            continue;
          }
          EXPECT_LT(after, before);
          kept += nearerBefore[1];
          // With no energy asked, fewer points than free poles and no row held, the patch passes
          // through the points.
          if (weight == 0 && holding == 0) {
            EXPECT_LT(after, 0.1 * before);
          }
          // Two rows held at every side leave four free poles to five points, which near the
          // corners, a border or along the diagonal barely bear on some of them: their least
          // squares flung poles 17 to 1654 away from a patch 1.2 across. No pole moves that far.
          if (weight == 0 && holding == 80) {
            EXPECT_LT(LargestPoleMove(*s, *reference), PoleBoxDiagonal(*reference));
          }
        }
      }
    }
  }
  EXPECT_GT(fartherAtTheOldest, 0);
  // At least 94 of every 108 former successes still answer, nearer.
  EXPECT_GE(kept * 108, formerSuccesses * 94) << kept << " of " << formerSuccesses;
}

INSTANTIATE_TEST_SUITE_P(FivePoints, InterproxPullTest, ::testing::ValuesIn(kPullPoints),
                         [](const ::testing::TestParamInfo<PullPoints>& row) {
                           return std::string(row.param.name);
                         });

// A surface of the given degree on uneven knots, 10 across and 1e3 out, waving by a unit,
// and points spread over it at random, `perPole` a pole, within 0.05 of it.
struct WaveCase {
  int degree, arcs, perPole;
  double weight;
  bool refusedBefore;
  int multiplicity = 1;  ///< of the inner knots
};

QelNurbsSurface* WavePatch(QelGeoFactory& factory, const WaveCase& c) {
  std::vector<double> knots{0};
  for (int a = 0; a < c.arcs; ++a) knots.push_back(knots.back() + 1 + 0.8 * std::sin(1.3 * a));
  for (double& knot : knots) knot /= knots.back();
  const QelKnotVector u = QelKnotVector::CreateClamped(c.degree, knots, c.multiplicity);
  const int n = u.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = u.ParameterAssociatedToVertexRank(i + 1);
      const double y = u.ParameterAssociatedToVertexRank(j + 1);
      poles.SetPoint(QelMathPoint(1000 + 10 * x, 2000 + 10 * y, std::sin(3 * x) * std::cos(2 * y)),
                     i, j);
    }
  }
  return factory.CreateNurbsSurface(u, u, false, poles);
}

// A bicubic of 8 x 8 poles on uneven knots, 10 across and 1e3 out, pulled with no energy through
// 192 points spread over it within 0.05, one row held at every side: the points are three times
// the free poles, yet some free poles near the held rows are barely borne on, and the least
// squares moved one 9.99, the patch's size. It now takes the retry energy and ends nearer.
TEST(InterproxOpenPullTest, ManyPointsThatLeaveFreePolesOpen) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const WaveCase c{3, 5, 3, 0.0, false};
  const QelNurbsSurface* reference = WavePatch(*factory, c);
  const int n = reference->GetNumberOfControlPointsU();
  QelMathSetOfPointsND points(3);
  unsigned seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1 << 24);
  };
  for (int k = 0; k < 3 * n * n; ++k) {
    const double a = next();
    const QelMathPoint on = reference->EvalPoint(QelSurParam(a, next()));
    points.AddPoint(QelMathPoint(on[0], on[1], on[2] + 0.05 * std::sin(7 * on[0])));
  }
  const int hold[4] = {1, 1, 1, 1};
  for (const short level :
       {short(QelVyrVersionLevel_InterproxSur_OpenFitsTakeTheRetryEnergy - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelNurbsSurface* s = WavePatch(*factory, c);
    QelListPtrQelSurface surfaces;
    surfaces.Append(s);
    delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(level), surfaces,
                                 &points, nullptr, 0.0, 0.0, 0.01, hold, nullptr);
    const double move = LargestPoleMove(*s, *reference);
    if (level < GetKqfVyrLevel()) {
      EXPECT_GT(move, 5.0);
      continue;
    }
    EXPECT_LT(move, 0.5);
    EXPECT_LT(RootMeanSquare(factory.get(), *s, points),
              RootMeanSquare(factory.get(), *reference, points));
  }
}

// Points at random (u, v) of [0, 1]^2, or, given `sparse` below 1, the first `sparseCount` of them
// in [0, sparse]^2 and the rest in [sparse, 1]^2.
QelMathSetOfPointsND WavePoints(const QelNurbsSurface& reference, int count, double sparse = 1,
                                int sparseCount = 0) {
  QelMathSetOfPointsND points(3);
  unsigned seed = 4242u + unsigned(count);
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1 << 24);
  };
  const auto place = [sparse](double t, bool inSparse) {
    if (sparse >= 1) return t;
    return inSparse ? sparse * t : sparse + (1 - sparse) * t;
  };
  for (int k = 0; k < count; ++k) {
    const bool inSparse = k < sparseCount;
    const double a = place(next(), inSparse);
    const QelMathPoint on = reference.EvalPoint(QelSurParam(a, place(next(), inSparse)));
    points.AddPoint(QelMathPoint(on[0], on[1], on[2] + 0.05 * std::sin(7 * on[0] - 3 * on[1])));
  }
  return points;
}

// Pulls of such surfaces through one to three points a pole with no row held: the thinning kept
// an arc only where it held (d + 1)^2 points a patch across the surface, so the fit fell to an
// arc or two, could not follow the wave and ended farther than it began, and was refused. An arc
// now stays where it holds as many points as the poles across it: the pull answers, nearer.
TEST(InterproxThinningTest, AWellSampledPullWithNoRowHeldEndsNearer) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const int hold[4] = {0, 0, 0, 0};
  for (const WaveCase c : {WaveCase{3, 10, 1, 0.0, true}, WaveCase{3, 17, 3, 0.0, true},
                           WaveCase{3, 10, 3, 1e-3, true}, WaveCase{5, 8, 2, 0.0, false}}) {
    const QelNurbsSurface* reference = WavePatch(*factory, c);
    const int n = reference->GetNumberOfControlPointsU();
    const QelMathSetOfPointsND points = WavePoints(*reference, c.perPole * n * n);
    const double before = RootMeanSquare(factory.get(), *reference, points);
    for (const short level :
         {short(QelVyrVersionLevel_InterproxSur_ThinningCountsThePolesAcross - 1),
          GetKqfVyrLevel()}) {
      SCOPED_TRACE("degree " + std::to_string(c.degree) + " poles " + std::to_string(n) +
                   " level " + std::to_string(level));
      QelNurbsSurface* s = WavePatch(*factory, c);
      QelListPtrQelSurface surfaces;
      surfaces.Append(s);
      if (level < GetKqfVyrLevel()) {
        if (c.refusedBefore) {
          EXPECT_THROW(delete QelCreateInterproxSur(
                           factory.get(), GetVyrSoftwareConfiguration(level), surfaces, &points,
                           nullptr, c.weight, c.weight, 0.01, hold, nullptr),
                       QelError);
        }
        continue;
      }
      delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(level), surfaces,
                                   &points, nullptr, c.weight, c.weight, 0.01, hold, nullptr);
      EXPECT_LT(RootMeanSquare(factory.get(), *s, points), 0.9 * before);
      EXPECT_LT(LargestPoleMove(*s, *reference), 1.0);
    }
  }
}

// Pulls a quintic wave patch with no energy and nothing held through 60 points, `onFirstArcs` of
// them on its first arcs, at the level just below `from` and at the newest. Below, `former` checks
// what came back; at the newest the pull keeps the patch's own knots and ends nearer its points.
template <typename Former>
void ExpectAThinnedPullKeepsItsKnotsFrom(const WaveCase& c, int onFirstArcs, short from,
                                         Former former) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const QelNurbsSurface* reference = WavePatch(*factory, c);
  const double knot = reference->GetKnotVectorU()->GetKnotValue(2);
  const QelMathSetOfPointsND points = WavePoints(*reference, 60, knot, onFirstArcs);
  const int hold[4] = {0, 0, 0, 0};
  for (const short level : {short(from - 1), GetKqfVyrLevel()}) {
    SCOPED_TRACE(level);
    QelNurbsSurface* s = WavePatch(*factory, c);
    QelListPtrQelSurface surfaces;
    surfaces.Append(s);
    delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(level), surfaces,
                                 &points, nullptr, 0.0, 0.0, 0.01, hold, nullptr);
    if (level < GetKqfVyrLevel()) {
      former(*s, *reference);
      continue;
    }
    EXPECT_TRUE(*s->GetKnotVectorU() == *reference->GetKnotVectorU());
    EXPECT_TRUE(*s->GetKnotVectorV() == *reference->GetKnotVectorV());
    EXPECT_LT(RootMeanSquare(factory.get(), *s, points),
              RootMeanSquare(factory.get(), *reference, points));
  }
}

// A quintic of 7 x 7 poles on one simple inner knot, four points on its first arcs: the thinning
// merges the two arcs of each direction, and the knot went back with multiplicity d - 2, so the
// surface came back 9 x 9 and C2 where it was C4. It now comes back on its own knots.
TEST(InterproxThinningTest, AThinnedPullKeepsTheKnotsItWasGiven) {
  ExpectAThinnedPullKeepsItsKnotsFrom(WaveCase{5, 2, 2, 0.0, false}, 4,
                                      QelVyrVersionLevel_InterproxSur_ThinningKeepsTheKnots,
                                      [](const QelNurbsSurface& s, const QelNurbsSurface&) {
                                        EXPECT_EQ(s.GetNumberOfControlPointsU(), 9);
                                      });
}

// A quintic of 12 x 12 poles on triple knots, C2, two points on its first arcs: the thinning
// merges those arcs and, the points being fewer than the poles, the solve is made at degree 3. The
// removed knot went back with three knots at degree 3, which raising the degree made five: the
// surface came back C0 there, with more poles.
TEST(InterproxThinningTest, ALoweredPullPutsTheKnotsBackAtTheirContinuity) {
  ExpectAThinnedPullKeepsItsKnotsFrom(
      WaveCase{5, 3, 0, 0.0, false, 3}, 2, QelVyrVersionLevel_InterproxSur_KnotsBackAtTheirDegree,
      [](const QelNurbsSurface& s, const QelNurbsSurface& reference) {
        EXPECT_GT(s.GetNumberOfControlPointsU(), reference.GetNumberOfControlPointsU());
      });
}

// A rational bicubic of 13 x 13 poles on uneven knots, weights 0.2 to 5, 10 across, pulled along z
// with no row held through one point a pole raised by a bump of 0.4. The merge that would thin the
// arcs about one holding a single foot fits rows whose weights change sign, so the thinning stops
// and leaves that arc; its one foot could not be stretched over it, and the pull was refused "Fit".
// The arc now keeps its foot, and the pull ends far nearer its points.
TEST(InterproxThinningTest, AnArcLeftWithOneFootKeepsIt) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const int n = 13;
  std::vector<double> knotsU{0}, knotsV{0};
  for (int a = 0; a < n - 3; ++a) {
    knotsU.push_back(knotsU.back() + 1 + 0.8 * std::sin(1.3 * a + 0.4));
    knotsV.push_back(knotsV.back() + 1 + 0.7 * std::cos(0.9 * a + 0.2));
  }
  for (double& knot : knotsU) knot /= knotsU.back();
  for (double& knot : knotsV) knot /= knotsV.back();
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  QelMathGridOfPoints poles(n, n);
  std::vector<double> weights;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double x = u.ParameterAssociatedToVertexRank(i + 1);
      const double y = v.ParameterAssociatedToVertexRank(j + 1);
      poles.SetPoint(QelMathPoint(10 * x, 10 * y, std::sin(3 * x) * std::cos(2 * y)), i, j);
      weights.push_back(std::exp(1.6 * std::sin(1.1 * i + 0.7 * j)));
    }
  }
  const QelNurbsSurface* reference = factory->CreateNurbsSurface(u, v, true, poles, weights.data());
  QelMathSetOfPointsND points(3);
  unsigned seed = 12920;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) / double(1 << 24);
  };
  for (int k = 0; k < n * n; ++k) {
    const double a = next(), b = next();
    const QelMathPoint on = reference->EvalPoint(QelSurParam(a, b));
    const double bump = 0.4 * std::exp(-12 * ((a - 0.55) * (a - 0.55) + (b - 0.45) * (b - 0.45)));
    points.AddPoint(QelMathPoint(on[0], on[1], on[2] + bump));
  }
  const double before = RootMeanSquare(factory.get(), *reference, points);
  const QelMathDirection up(0, 0, 1);
  const int hold[4] = {0, 0, 0, 0};
  for (const double weight : {0.0, 1e-3, 0.1}) {
    for (const short level :
         {short(QelVyrVersionLevel_InterproxSur_NarrowArcKeepsItsFeet - 1), GetKqfVyrLevel()}) {
      SCOPED_TRACE("weight " + std::to_string(weight) + " level " + std::to_string(level));
      QelNurbsSurface* s = factory->CreateNurbsSurface(u, v, true, poles, weights.data());
      QelListPtrQelSurface surfaces;
      surfaces.Append(s);
      const auto pull = [&] {
        delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(level), surfaces,
                                     &points, nullptr, weight, weight, 0.01, hold, &up);
      };
      if (level < GetKqfVyrLevel()) {
        try {
          pull();
          ADD_FAILURE() << "answered";
        } catch (const QelError& error) {
          EXPECT_STREQ(error.GetParameter(1), "Fit") << error.what();
        }
        continue;
      }
      pull();
      EXPECT_LT(RootMeanSquare(factory.get(), *s, points), 0.25 * before);
    }
  }
}

// Points lying on a surface of the input's own space, three a pole at random over it, pulled with
// no energy along z: the least squares gives that surface back. A basis of degree 7, or of degree 5
// holding one row, bears weakly on some inner poles however densely it is sampled, and the retry
// energy that such a basis took at its former level left poles 0.26 to 12.4 off on a patch 10
// across.
TEST(InterproxOpenPullTest, PointsOnASurfaceOfItsSpaceGiveItBack) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  struct Case {
    int degree, arcs, held;
  };
  for (const Case c : {Case{7, 1, 1}, Case{7, 2, 2}, Case{7, 4, 1}, Case{5, 2, 1}}) {
    std::vector<double> knots;
    for (int a = 0; a <= c.arcs; ++a) knots.push_back(double(a) / c.arcs);
    const QelKnotVector u = QelKnotVector::CreateClamped(c.degree, knots, 1);
    const int n = u.GetNumberOfControlPoints();
    QelMathGridOfPoints flat(n, n), raised(n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const double x = 10 * u.ParameterAssociatedToVertexRank(i + 1);
        const double y = 10 * u.ParameterAssociatedToVertexRank(j + 1);
        const bool free = i >= c.held && i < n - c.held && j >= c.held && j < n - c.held;
        flat.SetPoint(QelMathPoint(x, y, 0), i, j);
        raised.SetPoint(QelMathPoint(x, y, free ? 1 + 0.3 * std::sin(i + 2.0 * j) : 0), i, j);
      }
    }
    const QelNurbsSurface* target = factory->CreateNurbsSurface(u, u, false, raised);
    QelMathSetOfPointsND points(3);
    unsigned seed = 777u + c.degree + 13 * c.arcs;
    const auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) / double(1 << 24);
    };
    for (int k = 0; k < 3 * n * n; ++k) {
      const double a = next();
      points.AddPoint(target->EvalPoint(QelSurParam(a, next())));
    }
    const QelMathDirection up(0, 0, 1);
    const int hold[4] = {c.held, c.held, c.held, c.held};
    for (const short level :
         {short(QelVyrVersionLevel_InterproxSur_OpenFitsJudgedByThePolesMoves - 1),
          GetKqfVyrLevel()}) {
      SCOPED_TRACE("degree " + std::to_string(c.degree) + " arcs " + std::to_string(c.arcs) +
                   " level " + std::to_string(level));
      QelNurbsSurface* s = factory->CreateNurbsSurface(u, u, false, flat);
      QelListPtrQelSurface surfaces;
      surfaces.Append(s);
      delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(level), surfaces,
                                   &points, nullptr, 0.0, 0.0, 0.01, hold, &up);
      const double error = LargestPoleMove(*s, *target);
      if (level < GetKqfVyrLevel()) {
        EXPECT_GT(error, 0.1);
        continue;
      }
      EXPECT_LT(error, 1e-6);
    }
  }
}

// The definition of a NURBS surface, bit for bit: knots, poles, weights and limits.
struct Definition {
  QelKnotVector u, v;
  QelMathGridOfPoints poles;
  std::vector<double> weights;
  double limits[4];
  explicit Definition(const QelNurbsSurface& s)
      : u(*s.GetKnotVectorU()), v(*s.GetKnotVectorV()), poles(s.GetControlPoints()) {
    const int count = s.GetNumberOfControlPointsU() * s.GetNumberOfControlPointsV();
    if (s.IsRational()) weights.assign(s.GetWeights(), s.GetWeights() + count);
    s.GetLimits().GetExtremities(limits[0], limits[1], limits[2], limits[3]);
  }
  bool operator==(const Definition& other) const {
    if (!(u == other.u) || !(v == other.v) || weights != other.weights) return false;
    if (!std::equal(limits, limits + 4, other.limits)) return false;
    if (poles.GetNumberOfRows() != other.poles.GetNumberOfRows() ||
        poles.GetNumberOfColumns() != other.poles.GetNumberOfColumns()) {
      return false;
    }
    for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
      for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
        const QelMathPoint& a = poles(i, j);
        const QelMathPoint& b = other.poles(i, j);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
      }
    }
    return true;
  }
};

// A refused surface is given back whole: a rational bicubic on uneven knots, limited inside its
// knots, keeps its knots, poles, weights and limits bit for bit, whether it is refused as farther
// (energy weights 1 against points far above it), for the rows it holds (two at every side, which
// the correction of their contact could not move below the level that keeps only the contact they
// hold), or as a set of no points (the border rows held): refused at creation, and below that
// level at the run as a pull that no point can judge, which before its own level was answered and
// moved the surface.
TEST(InterproxRefusedPullTest, ARefusedSurfaceIsGivenBackWhole) {
  QelGeoFactoryPtr factory(VyrCreateRootContainer());
  const double knotsU[] = {0, 0.22, 0.61, 1};
  const double knotsV[] = {0, 0.4, 0.7, 1};
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  const int nU = u.GetNumberOfControlPoints(), nV = v.GetNumberOfControlPoints();
  QelMathGridOfPoints poles(nU, nV);
  std::vector<double> weights;
  for (int i = 0; i < nU; ++i) {
    for (int j = 0; j < nV; ++j) {
      const double x = u.ParameterAssociatedToVertexRank(i + 1);
      const double y = v.ParameterAssociatedToVertexRank(j + 1);
      poles.SetPoint(QelMathPoint(2 + x, 3 + 0.9 * y, 0.3 * std::sin(2 * x + y)), i, j);
      weights.push_back(1 + 0.4 * std::sin(1.7 * i + 0.6 * j) * std::sin(0.9 * i + 2.1 * j));
    }
  }
  struct Case {
    const char* name;
    double height, weight;
    int hold[4];
    const char* reason;
    bool noPoints = false;
    short level = GetKqfVyrLevel();
  };
  const Case cases[] = {
      {"farther", 0.3, 1.0, {1, 1, 1, 1}, "QelPoints"},
      {"held rows",
       0.05,
       0.0,
       {2, 2, 2, 2},
       nullptr,
       false,
       QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints - 1},
      {"no points", 0, 1e-3, {1, 1, 1, 1}, "QelPoints", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QelNurbsSurface* s = factory->CreateNurbsSurface(u, v, true, poles, weights.data());
    s->SetLimits(QelSurLimits(0.04, 0.1, 0.93, 0.97));
    QelMathSetOfPointsND points(3);
    for (const double t : {0.2, 0.35, 0.5, 0.65, 0.8}) {
      const QelMathPoint on = s->EvalPoint(QelSurParam(t, 1 - 0.8 * t));
      if (!c.noPoints) points.AddPoint(QelMathPoint(on[0], on[1], on[2] + c.height));
    }
    const Definition before(*s);
    QelListPtrQelSurface surfaces;
    surfaces.Append(s);
    try {
      delete QelCreateInterproxSur(factory.get(), GetVyrSoftwareConfiguration(c.level), surfaces,
                                   &points, nullptr, c.weight, c.weight, 0.01, c.hold, nullptr);
      ADD_FAILURE() << "answered";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
      if (c.reason) {
        EXPECT_STREQ(error.GetParameter(1), c.reason) << error.what();
      }
      if (c.noPoints) {
        EXPECT_STREQ(error.GetParameter(2), "0 points is not at least 1, the least a pull needs");
      }
    }
    EXPECT_TRUE(Definition(*s) == before);
    if (!c.noPoints) continue;
    // Taken at creation before the level that refuses it there, the pull is refused at the run,
    // unmeasured; before the level that refuses that, it was answered.
    try {
      delete QelCreateInterproxSur(
          factory.get(),
          GetVyrSoftwareConfiguration(QelVyrVersionLevel_Interprox_TooFewPointsRefusedAtCreation -
                                      1),
          surfaces, &points, nullptr, c.weight, c.weight, 0.01, c.hold, nullptr);
      ADD_FAILURE() << "answered";
    } catch (const QelError& error) {
      EXPECT_STREQ(error.GetParameter(2), "none of the 0 points has a nearest point");
    }
    EXPECT_TRUE(Definition(*s) == before);
    EXPECT_NO_THROW(delete QelCreateInterproxSur(
        factory.get(),
        GetVyrSoftwareConfiguration(QelVyrVersionLevel_Interprox_UnmeasuredPullRefused - 1),
        surfaces, &points, nullptr, c.weight, c.weight, 0.01, c.hold, nullptr));
    EXPECT_FALSE(Definition(*s) == before) << "the former pull moved the surface unjudged";
  }
}

}  // namespace
}  // namespace galvorn
