#include "galvorn/surface/editing/interprox.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/replay/record.h"
#include "galvorn/platform/replay/replayer.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "support/geometry_fixture.h"
#include "surface/editing/interprox/interprox_one.h"

namespace galvorn {
namespace {

class InterproxSurTest : public GeometryTest {
 protected:
  // The flat patch: a bicubic, U knots 0, 0.3, 1 and V knots 0, 0.25, 0.6, 1 (5 x 6 poles), each
  // pole at (1000 + 100 xi, 60 eta, 0) for its Greville abscissae, so that it is affine in (u, v).
  QelNurbsSurface* FlatPatch() {
    const double knotsU[] = {0, 0.3, 1};
    const double knotsV[] = {0, 0.25, 0.6, 1};
    const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
    QelMathGridOfPoints poles(5, 6);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 6; ++j) {
        poles.SetPoint(QelMathPoint(1000 + 100 * u.ParameterAssociatedToVertexRank(i + 1),
                                    60 * v.ParameterAssociatedToVertexRank(j + 1), 0),
                       i, j);
      }
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  // The flat patch with the poles (i, j) that `raised` accepts (1-based) lifted by uneven heights.
  template <class Raised>
  QelNurbsSurface* RaisedCopy(Raised raised) {
    QelNurbsSurface* copy = FlatPatch();
    for (int i = 1; i <= 5; ++i) {
      for (int j = 1; j <= 6; ++j) {
        if (!raised(i, j)) continue;
        QelMathPoint p = copy->GetOneControlPoint(i, j);
        p[2] = 2 + 0.7 * i - 0.3 * j + 0.1 * i * j;
        copy->SetOneControlPoint(i, j, p);
      }
    }
    return copy;
  }

  // 41 x 41 points of a surface at a grid of (u, v).
  static QelMathSetOfPointsND Points(const QelSurface& s) {
    QelMathSetOfPointsND points(3);
    for (int a = 0; a <= 40; ++a) {
      for (int b = 0; b <= 40; ++b) {
        const QelMathPoint p = s.EvalPoint(QelSurParam(a / 40.0, b / 40.0));
        points.AddPoint(p);
      }
    }
    return points;
  }

  static double PoleDistance(const QelNurbsSurface& a, const QelNurbsSurface& b, int fromJ = 1,
                             int toJ = 6) {
    double worst = 0;
    for (int i = 1; i <= 5; ++i) {
      for (int j = fromJ; j <= toJ; ++j) {
        worst = std::max(worst, a.GetOneControlPoint(i, j).DistanceTo(b.GetOneControlPoint(i, j)));
      }
    }
    return worst;
  }
};

TEST_F(InterproxSurTest, RecoversASurfaceOfItsOwnSpace) {
  const QelNurbsSurface* copy =
      RaisedCopy([](int i, int j) { return i > 1 && i < 5 && j > 1 && j < 6; });
  const QelMathSetOfPointsND points = Points(*copy);
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {1, 1, 1, 1};
  struct Case {
    const char* name;
    const QelMathDirection* direction;
    bool setTolerance;
  };
  const Case cases[] = {
      {"along the direction", &up, false},
      {"after SetTolerance", &up, true},
      {"by least distance", nullptr, false},
  };
  for (const Case& c : cases) {
    QelListPtrQelSurface surfaces;
    QelNurbsSurface* flat = FlatPatch();
    surfaces.Append(flat);
    std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(factory, config, surfaces, &points,
                                                              nullptr, 0.0, 0.0, 0.01, impositions,
                                                              c.direction, QelSkillAdvanced));
    if (c.setTolerance) op->SetTolerance(1.0);
    op->Run();
    EXPECT_LT(PoleDistance(*flat, *copy), 1e-8) << c.name;
  }
}

// Two rows held at v min keep the tangent plane across it; the correction of that contact then
// moves every other pole once, by its displacement, so that the patch reaches the raised copy it
// was pulled towards. Below the level the correction kept the normal curvature too: the third row
// lost the normal part of its displacement, all of it here, and stayed flat.
TEST_F(InterproxSurTest, TheG2CorrectionMovesEveryPoleOnce) {
  const QelNurbsSurface* copy = RaisedCopy([](int i, int j) { return i >= 2 && i <= 4 && j >= 3; });
  const QelNurbsSurface* former = FlatPatch();
  const QelMathSetOfPointsND points = Points(*copy);
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {2, 0, 0, 0};
  for (const bool below : {false, true}) {
    SCOPED_TRACE(below ? "below the level" : "newest");
    QelListPtrQelSurface surfaces;
    QelNurbsSurface* flat = FlatPatch();
    surfaces.Append(flat);
    std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(
        factory,
        below
            ? GetVyrSoftwareConfiguration(QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints - 1)
            : config,
        surfaces, &points, nullptr, 0.0, 0.0, 0.01, impositions, &up));
    EXPECT_LT(PoleDistance(*flat, *former, 1, 2), 1e-8);
    EXPECT_LT(PoleDistance(*flat, below ? *former : *copy, 3, 3), 1e-8);
    EXPECT_LT(PoleDistance(*flat, *copy, 4, 6), 1e-8);
  }
}

// Where the border values the G2 correction is given leave no row free between the rows they
// constrain, it could move no pole: the surface came back as before its solve, answered a success
// however far from the points (here 2 to 5 units off points its solve reaches exactly). Each
// surface either reaches its points, measured by their nearest points on it, or is refused and left
// as it was; below the level the former answer stands.
TEST_F(InterproxSurTest, ACorrectionWithNoRowFreeIsRefused) {
  const QelMathDirection up(0, 0, 1);
  struct Case {
    const char* name;
    int impositions[4];
  };
  const Case cases[] = {
      {"two rows held at every side", {2, 2, 2, 2}},
      {"three rows held at v min", {3, 1, 1, 2}},
  };
  for (const Case& c : cases) {
    const int* imp = c.impositions;
    // Raise the poles the solve is free to move, so that it reaches the points exactly.
    const QelNurbsSurface* copy = RaisedCopy([imp](int i, int j) {
      return i > imp[1] && i <= 5 - imp[3] && j > imp[0] && j <= 6 - imp[2];
    });
    const QelMathSetOfPointsND points = Points(*copy);
    for (const bool former : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (former ? " below the level" : ""));
      QelSoftwareConfiguration* at =
          former ? GetVyrSoftwareConfiguration(
                       QelVyrVersionLevel_Interprox_CorrectionWithoutFreeRowRefused - 1)
                 : config;
      QelListPtrQelSurface surfaces;
      QelNurbsSurface* flat = FlatPatch();
      surfaces.Append(flat);
      try {
        delete QelCreateInterproxSur(factory, at, surfaces, &points, nullptr, 0.0, 0.0, 0.01, imp,
                                     &up);
        double gap = 0;
        for (int k = 0; k < points.GetNumberOfPoints(); ++k) {
          const double* p = points.GetPoint(k);
          const QelMathPoint target(p[0], p[1], p[2]);
          QelSurParam foot;
          flat->GetParam(target, foot);
          gap = std::max(gap, flat->EvalPoint(foot).DistanceTo(target));
        }
        if (former) {
          // The input back, to the rounding of the solve's knot thinning.
          EXPECT_LT(PoleDistance(*flat, *FlatPatch()), 1e-9);
          EXPECT_GT(gap, 1.0);
        } else {
          EXPECT_LT(gap, 1e-8);
        }
      } catch (const QelError& error) {
        EXPECT_FALSE(former) << error.GetMsgId();
        EXPECT_EQ(error.GetId(), 0x20008u);
        EXPECT_STREQ(error.GetParameter(1), "Bipar's Degree is not high enough");
        EXPECT_LT(PoleDistance(*flat, *FlatPatch()), 1e-9);
      }
    }
  }
}

TEST_F(InterproxSurTest, RefusesWhatItCannotFit) {
  QelNurbsSurface* flat = FlatPatch();
  const QelMathSetOfPointsND points = Points(*flat);
  // Above the patch: no line along x meets it.
  const QelMathSetOfPointsND above = Points(*RaisedCopy([](int, int) { return true; }));
  const int free[] = {0, 0, 0, 0};
  const int tooMany[] = {3, 0, 3, 0};  // six poles across V: none left free
  QelListPtrQelSurface one, none, far;
  one.Append(flat);
  // A pole whose coordinate rounds to more than the resolution.
  QelNurbsSurface* farPole = FlatPatch();
  farPole->SetOneControlPoint(3, 3, QelMathPoint(1000, 4e107, 0));
  far.Append(farPole);
  const QelMathDirection sideways(1, 0, 0);  // parallel to the patch: no point has a foot
  struct Case {
    const char* name;
    QelGeoFactory* factory;
    QelListPtrQelSurface* surfaces;
    const QelMathSetOfPointsND* points;
    const int* impositions;
    const QelMathDirection* direction;
    unsigned code;
    const char* parameter;
  };
  const Case cases[] = {
      {"no points, no surface", factory, &none, nullptr, free, nullptr, 0x20003, "QelPoints"},
      {"no surface", factory, &none, &points, free, nullptr, 0x20003, "NbSurface"},
      {"no factory", nullptr, &one, &points, free, nullptr, 0x20003, "iFactory"},
      {"no free row", factory, &one, &points, tooMany, nullptr, 0x20008,
       "Bipar's Degree is not high enough|3 rows held at v min and 3 at v max, of 6 poles along v"},
      {"no foot", factory, &one, &above, free, &sideways, 0x20008,
       "QelPoints|0 of the 1681 points reach, along the direction, surface 1, not at least 1"},
      {"a pole past the model size", factory, &far, &points, free, &sideways, 0x20008,
       "past the model size"},
  };
  for (const Case& c : cases) {
    const QelMathPoint pole = flat->GetOneControlPoint(3, 3);
    try {
      delete QelCreateInterproxSur(c.factory, config, *c.surfaces, c.points, nullptr, 0.0, 0.0,
                                   0.01, c.impositions, c.direction);
      ADD_FAILURE() << c.name << ": raised nothing";
    } catch (const QelError& error) {
      EXPECT_EQ(error.GetId(), c.code) << c.name;
      const std::string all =
          std::string(error.GetParameter(1)) + "|" + error.GetParameter(2) + "|" + error.GetMsgId();
      EXPECT_NE(all.find(c.parameter), std::string::npos) << c.name << ": " << all;
    }
    EXPECT_EQ(flat->GetOneControlPoint(3, 3), pole) << c.name;
  }
}

// A set too small for the pull, one that reaches no surface of the list (no points at all, or
// none that meets a surface along the direction), is refused at creation from its level, with
// the count and the least a pull needs, whatever the energy and before anything is pulled. Before
// the level it was taken, and the run failed (no energy) or pulled by the energy alone.
TEST_F(InterproxSurTest, APointSetThatReachesNoSurfaceIsRefusedAtCreation) {
  const QelMathSetOfPointsND none(3);
  const QelMathSetOfPointsND points = Points(*RaisedCopy([](int, int) { return true; }));
  const QelMathDirection up(0, 0, 1), sideways(1, 0, 0);
  struct Case {
    const char* name;
    const QelMathSetOfPointsND* points;
    const QelMathDirection* direction;
    bool uprightSecond;  ///< a second surface, standing upright: no line along z meets it
    const char* detail;
  };
  const Case cases[] = {
      {"no points", &none, nullptr, false, "0 points is not at least 1, the least a pull needs"},
      {"none along the direction", &points, &sideways, false,
       "0 of the 1681 points reach, along the direction, surface 1, not at least 1"},
      {"none on the second surface", &points, &up, true,
       "0 of the 1681 points reach, along the direction, surface 2, not at least 1"},
  };
  const int held[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (const Case& c : cases) {
    for (const double weight : {0.0, 1e-3}) {
      for (const bool former : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", weights " << weight << (former ? ", below the level" : ""));
        QelListPtrQelSurface surfaces;
        QelNurbsSurface* first = FlatPatch();
        surfaces.Append(first);
        if (c.uprightSecond) {
          QelNurbsSurface* upright = FlatPatch();
          for (int i = 1; i <= 5; ++i) {
            for (int j = 1; j <= 6; ++j) {
              const QelMathPoint p = upright->GetOneControlPoint(i, j);
              upright->SetOneControlPoint(i, j, QelMathPoint(5000, p[1], p[0] - 1000));
            }
          }
          surfaces.Append(upright);
        }
        QelSoftwareConfiguration* at =
            former ? GetVyrSoftwareConfiguration(
                         QelVyrVersionLevel_Interprox_TooFewPointsRefusedAtCreation - 1)
                   : config;
        const auto create = [&] {
          return QelCreateInterproxSur(factory, at, surfaces, c.points, nullptr, weight, weight,
                                       0.01, held, c.direction, QelSkillAdvanced);
        };
        if (!former) {
          try {
            delete create();
            ADD_FAILURE() << "created";
          } catch (const QelError& error) {
            EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
            EXPECT_STREQ(error.GetParameter(1), "QelPoints");
            EXPECT_NE(std::string(error.GetParameter(2)).find(c.detail), std::string::npos)
                << error.GetParameter(2);
          }
          EXPECT_EQ(PoleDistance(*first, *FlatPatch()), 0.0);
          continue;
        }
        // Taken; with no energy the run fails for want of points, with some an empty set is
        // refused unmeasured and a set that misses a surface is answered.
        std::unique_ptr<QelInterproxSur> op(create());
        if (weight == 0.0) {
          EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] { op->Run(); }));
        } else if (c.points->GetNumberOfPoints() == 0) {
          EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, [&] { op->Run(); }));
        } else {
          EXPECT_NO_THROW(op->Run());
        }
      }
    }
  }
}

// The second of three surfaces fails at the run: it holds two rows at every side, which left its
// correction no pole to move (below the level at which the correction keeps only the contact the
// rows hold), or no point reaches it along the direction (below the level that refuses that at
// creation). The first is pulled, the third untouched, and
// the error reaches the caller. From that level a surface no point reaches is refused at
// creation instead, every surface left as it was.
TEST_F(InterproxSurTest, AFailingSurfaceStopsTheRunThere) {
  const QelNurbsSurface* copy =
      RaisedCopy([](int i, int j) { return i > 1 && i < 5 && j > 1 && j < 6; });
  const QelMathSetOfPointsND points = Points(*copy);
  const QelMathDirection up(0, 0, 1);
  struct Case {
    const char* name;
    short level;
    bool upright;  ///< the second patch stands upright: no line along z meets it
    int held;      ///< rows held at every side of the second patch
    unsigned code;
    bool pulled;  ///< whether the first surface was pulled
  };
  const short before = QelVyrVersionLevel_Interprox_TooFewPointsRefusedAtCreation - 1;
  const Case cases[] = {
      {"no free pole", QelVyrVersionLevel_Interprox_PullEndsNearerItsPoints - 1, false, 2, 0x20008,
       true},
      {"no foot", before, true, 0, 0x20003, true},
      {"no foot, refused at creation", GetKqfVyrLevel(), true, 0, 0x20008, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto secondPatch = [&] {
      QelNurbsSurface* patch = FlatPatch();
      for (int i = 1; i <= 5 && c.upright; ++i) {
        for (int j = 1; j <= 6; ++j) {
          const QelMathPoint p = patch->GetOneControlPoint(i, j);
          patch->SetOneControlPoint(i, j, QelMathPoint(5000, p[1], p[0] - 1000));
        }
      }
      return patch;
    };
    QelNurbsSurface* second = secondPatch();
    QelNurbsSurface* first = FlatPatch();
    QelNurbsSurface* third = FlatPatch();
    QelListPtrQelSurface surfaces;
    surfaces.Append(first);
    surfaces.Append(second);
    surfaces.Append(third);
    const int impositions[12] = {1, 1, 1, 1, c.held, c.held, c.held, c.held, 1, 1, 1, 1};
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(c.code, [&] {
      delete QelCreateInterproxSur(factory, GetVyrSoftwareConfiguration(c.level), surfaces, &points,
                                   nullptr, 0.0, 0.0, 0.01, impositions, &up);
    }));
    if (c.pulled) {
      EXPECT_LT(PoleDistance(*first, *copy), 1e-8);
    } else {
      EXPECT_EQ(PoleDistance(*first, *FlatPatch()), 0.0);
    }
    EXPECT_EQ(PoleDistance(*second, *secondPatch()), 0.0);
    EXPECT_EQ(PoleDistance(*third, *FlatPatch()), 0.0);
  }
}

TEST_F(InterproxSurTest, FewPointsOnAFreeQuinticAreFittedAtDegreeThree) {
  const QelKnotVector quintic = QelKnotVector::CreateOneArc(5, 0, 1);
  QelMathGridOfPoints poles(6, 6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) poles.SetPoint(QelMathPoint(300 + 10.0 * i, 8.0 * j, 0), i, j);
  QelNurbsSurface* s = factory->CreateNurbsSurface(quintic, quintic, false, poles);
  // 25 points, fewer than the 36 poles, on a bicubic bump.
  QelMathSetOfPointsND points(3);
  for (int a = 0; a <= 4; ++a) {
    for (int b = 0; b <= 4; ++b) {
      const double u = 0.1 + 0.2 * a, v = 0.1 + 0.2 * b;
      const QelMathPoint p(300 + 50 * u, 40 * v, 3 * u * (1 - u) * v);
      points.AddPoint(p);
    }
  }
  const int free[] = {0, 0, 0, 0};
  const QelMathDirection up(0, 0, 1);
  QelListPtrQelSurface surfaces;
  surfaces.Append(s);
  // The former path: from its level a pull with no energy moves the poles at the feet instead.
  QelSoftwareConfiguration* former = GetVyrSoftwareConfiguration(
      QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet - 1);
  std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(factory, former, surfaces, &points,
                                                            nullptr, 0.0, 0.0, 0.01, free, &up));
  EXPECT_EQ(s->GetKnotVectorU()->GetDegree(), 5);
  EXPECT_EQ(s->GetKnotVectorV()->GetDegree(), 5);
  EXPECT_EQ(s->GetNumberOfControlPointsU(), 6);
  // Both weights were 0 with too few points: the energy took a weight of its own, weighed against
  // the points, every pole is a number and the patch rose towards the points.
  double height = 0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) {
      const QelMathPoint p = s->GetOneControlPoint(i, j);
      EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2]));
    }
  }
  height = s->EvalPoint(QelSurParam(0.5, 0.5))[2];
  EXPECT_GT(height, 0.2);
  // The solve ran at degree 3, raised back exactly: fourth differences along u and v vanish.
  const auto z = [s](double u, double v) { return s->EvalPoint(QelSurParam(u, v))[2]; };
  for (double t : {0.05, 0.33, 0.7}) {
    double du = 0, dv = 0;
    const double w[] = {1, -4, 6, -4, 1};
    for (int k = 0; k < 5; ++k) {
      du += w[k] * z(0.1 + 0.2 * k, t);
      dv += w[k] * z(t, 0.1 + 0.2 * k);
    }
    EXPECT_LT(std::abs(du) + std::abs(dv), 1e-9) << t;
  }
}

TEST_F(InterproxSurTest, ReplaysGiveTheRecordedSurfaces) {
  const QelNurbsSurface* copy = RaisedCopy([](int i, int j) { return i >= 2 && i <= 4 && j >= 3; });
  const QelMathSetOfPointsND points = Points(*copy);
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {2, 0, 1, 0};
  for (const char* keep : {"QelInterproxSur", static_cast<const char*>(nullptr)}) {
    QelListPtrQelSurface surfaces;
    surfaces.Append(FlatPatch());
    QelVyrReplayRecord::Start(keep);
    std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(
        factory, config, surfaces, &points, nullptr, 0.1, 0.01, 0.01, impositions, &up));
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    // Without a keep name the solver and the G2 correction record themselves.
    ASSERT_EQ(records.size(), keep ? 1u : 2u);
    EXPECT_EQ(records[0].operatorId, QelString(keep ? "QelInterproxSur" : "QelInterproxSurOne"));
    for (const QelVyrRecord& record : records) {
      QelVyrOutput silent;
      EXPECT_EQ(QelReplay(record, silent), QelReplayResult::Same) << record.operatorId.str();
    }
    // At another scale the G2 correction follows the surface. A fit with energy replayed at
    // scale 10 comes back near the recorded surface scaled, a tenth of a unit off on this
    // patch a thousand out, not on it: only its inputs are compared here.
    for (const QelVyrRecord& record : records) {
      std::ostringstream text;
      QelVyrOutput out(&text);
      const QelReplayResult result = QelReplay(record, out, 10.0);
      if (record.operatorId == QelString("QelSurVertexG2Modification")) {
        EXPECT_EQ(result, QelReplayResult::Same);
      } else {
        EXPECT_NE(text.str().find("TolApprox     0.1\n"), std::string::npos) << text.str();
      }
    }
  }
}

// Without energy the fit is pure least squares, which scales with its points: a replay at
// another scale then gives the recorded surfaces scaled, through the fixed rows and the points.
TEST_F(InterproxSurTest, ReplaysWithoutEnergyFollowTheScale) {
  const QelNurbsSurface* copy = RaisedCopy([](int i, int j) { return i >= 2 && i <= 4 && j >= 3; });
  const QelMathSetOfPointsND points = Points(*copy);
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {1, 0, 1, 0};
  for (const char* keep : {"QelInterproxSur", "QelInterproxSurOne"}) {
    QelListPtrQelSurface surfaces;
    surfaces.Append(FlatPatch());
    QelVyrReplayRecord::Start(keep);
    std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(
        factory, config, surfaces, &points, nullptr, 0.0, 0.0, 0.01, impositions, &up));
    const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
    ASSERT_EQ(records.size(), 1u) << keep;
    QelVyrOutput silent;
    EXPECT_EQ(QelReplay(records[0], silent, 10.0), QelReplayResult::Same) << keep;
  }
}

// A record holds the weights of the run, given at creation or by the setters after it, and its
// replay creates the operator with them: the run must answer alike whichever way they came. Points
// over v from 0.4 leave the first v arc empty, which a pull asked for energy thins away where no
// held side runs along v, and a pull asked for none holding rows keeps. Below the level that moves
// the poles at the feet the preparation followed the weights given at creation, and a pull created
// with none and given energy by the setters held its knots where its replay thinned them.
TEST_F(InterproxSurTest, RecordsReplayTheWeightsOfTheRun) {
  QelMathSetOfPointsND points(3);
  for (int a = 0; a <= 20; ++a) {
    for (int b = 0; b <= 12; ++b) {
      const double u = a / 20.0, v = 0.4 + 0.6 * b / 12;
      points.AddPoint(QelMathPoint(1000 + 100 * u, 60 * v, 1 + 2 * u * v));
    }
  }
  struct Case {
    const char* name;
    double created, run;  ///< both weights, given at creation and at the run
    int impositions[4];
  };
  const Case cases[] = {
      {"no energy", 0.0, 0.0, {1, 0, 1, 0}},
      {"no energy by the setters", 0.1, 0.0, {1, 0, 1, 0}},
      {"energy by the setters", 0.0, 1e-3, {1, 0, 1, 0}},
      {"nothing held, no energy by the setters", 0.1, 0.0, {0, 0, 0, 0}},
      {"nothing held, energy by the setters", 0.0, 1e-3, {0, 0, 0, 0}},
  };
  int differentBefore = 0;
  for (const short level :
       {short(QelVyrVersionLevel_InterproxSur_NoEnergyMovesThePolesAtTheFeet - 1),
        GetKqfVyrLevel()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level));
      QelListPtrQelSurface surfaces;
      surfaces.Append(FlatPatch());
      QelVyrReplayRecord::Start("QelInterproxSur");
      std::unique_ptr<QelInterproxSur> op(QelCreateInterproxSur(
          factory, GetVyrSoftwareConfiguration(level), surfaces, &points, nullptr, c.created,
          c.created, 0.01, c.impositions, nullptr, QelSkillAdvanced));
      op->SetTension(c.run);
      op->SetSmoothness(c.run);
      op->Run();
      const std::vector<QelVyrRecord> records = QelVyrReplayRecord::Stop().records;
      ASSERT_EQ(records.size(), 1u);
      QelVyrOutput silent;
      const QelReplayResult result = QelReplay(records[0], silent);
      if (level < GetKqfVyrLevel()) {
        differentBefore += result != QelReplayResult::Same;
        continue;
      }
      EXPECT_EQ(result, QelReplayResult::Same);
    }
  }
  EXPECT_GT(differentBefore, 0);
}

// A target border replaces a row of the working bipar, whose knots the thinning changes: with
// no point on the first U arc, its inner knot goes and the row holds 4 poles, not the surface's 5.
// Below the level that keeps held rows, where a held side's direction is still thinned.
TEST_F(InterproxSurTest, ATargetBorderHasThePolesOfTheThinnedRow) {
  QelSoftwareConfiguration* former =
      GetVyrSoftwareConfiguration(QelVyrVersionLevel_Interprox_ThinningKeepsHeldRows - 1);
  QelNurbsSurface* s = FlatPatch();
  QelMathSetOfPointsND points(3);
  for (int a = 0; a <= 40; ++a) {
    for (int b = 0; b <= 40; ++b) {
      const double u = 0.4 + 0.6 * a / 40, v = b / 40.0;
      points.AddPoint(QelMathPoint(1000 + 100 * u, 60 * v, 1 + u * v));
    }
  }
  const QelMathDirection up(0, 0, 1);
  const int impositions[] = {1, 0, 0, 0};
  std::unique_ptr<QelError> error;
  QelInterproxSurOne op(factory, former, s, &points, nullptr, 0.1, 0.01, 0.01, impositions, &up,
                        error, 0);
  ASSERT_FALSE(error);
  const auto target = [&](int count) {
    QelMathSetOfPoints poles(count);
    for (int k = 0; k < count; ++k)
      poles[k] = QelMathPoint(1000 + 100.0 * k / (count - 1), 0, 5 + k * (3 - k));
    return factory->CreateNurbsCurve(QelKnotVector::CreateOneArc(count - 1, 0, 1), false, poles);
  };
  const QelNurbsCurve* surfaceRow = target(5);
  EXPECT_FALSE(op.SetTarget(0, QelFrFNurbsMultiForm(config, surfaceRow, nullptr, nullptr)));
  const QelNurbsCurve* workingRow = target(4);
  ASSERT_TRUE(op.SetTarget(0, QelFrFNurbsMultiForm(config, workingRow, nullptr, nullptr)));
  op.Run();
  ASSERT_EQ(s->GetNumberOfControlPointsU(), 5);  // the knot is back
  for (double u : {0.0, 0.15, 0.3, 0.62, 1.0}) {
    EXPECT_LT(s->EvalPoint(QelSurParam(u, 0)).DistanceTo(workingRow->EvalPoint(QelCrvParam(u))),
              1e-9)
        << u;
  }
}

}  // namespace
}  // namespace galvorn
