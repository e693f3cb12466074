#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/default_topology_call_backs.h"
#include "galvorn/platform/base/diagnosis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using sample_chains::Polyline;

struct OrderingRemover {
  void operator()(QelSweepOrdering* ordering) const { Remove(ordering); }
};
using OrderingPtr = std::unique_ptr<QelSweepOrdering, OrderingRemover>;

// Guides along y at x = 0, 5, 10 and profiles of two segments along x at y = 0, 8, 20, given out
// of order and some of them reversed.
class SweepOrderingTest : public GeometryTest {
 protected:
  void MakeNet(double middleLift) {
    guides = {Polyline(factory, config, {{10, -1, 0}, {10, 21, 0}}),
              Polyline(factory, config, {{0, 21, 0}, {0, -1, 0}}),
              Polyline(factory, config, {{5, -1, middleLift}, {5, 21, middleLift}})};
    profiles = {Polyline(factory, config, {{10, 8, 0}, {5, 8, 0}, {0, 8, 0}}),
                Polyline(factory, config, {{0, 20, 0}, {5, 20, 0}, {10, 20, 0}}),
                Polyline(factory, config, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}})};
    for (auto& chain : guides) guidePointers.push_back(chain.Get());
    for (auto& chain : profiles) profilePointers.push_back(chain.Get());
  }

  OrderingPtr Order(double* tolerance) {
    return OrderingPtr(CreateSweepOrdering(factory, 3, guidePointers.data(), 3,
                                           profilePointers.data(), QelSkillBasic, tolerance,
                                           config));
  }

  std::vector<QelChainRef> guides, profiles;
  std::vector<QelFrFCompositeCurve*> guidePointers, profilePointers;
  const double guideX[3] = {10, 0, 5};
  const double profileY[3] = {8, 20, 0};
};

TEST_F(SweepOrderingTest, FamiliesAreSortedAndOrientedAlongTheOtherFamily) {
  MakeNet(0.0);
  double tolerance = 0.001;
  OrderingPtr ordering = Order(&tolerance);
  // Along the first guide (x = 10, rising y) and the first profile (falling x).
  const int guideRanks[] = {0, 2, 1}, profileRanks[] = {1, 2, 0};
  const int guideSenses[] = {1, -1, 1}, profileSenses[] = {1, -1, -1};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ordering->GetRankOfFirst(k), guideRanks[k]) << k;
    EXPECT_EQ(ordering->GetRankOfSecond(k), profileRanks[k]) << k;
    EXPECT_EQ(ordering->GetOrientationOfFirst(k), guideSenses[k]) << k;
    EXPECT_EQ(ordering->GetOrientationOfSecond(k), profileSenses[k]) << k;
  }
  int gapGuide = -1, gapProfile = -1;
  EXPECT_LT(ordering->GetLargestGap(&gapGuide, &gapProfile), 1e-7);
  EXPECT_GE(gapGuide, 0);
  EXPECT_GE(gapProfile, 0);
  std::vector<QelFrFCCvParam> onGuides(9), onProfiles(9);
  ordering->GetParamsOnFirst(onGuides.data());
  ordering->GetParamsOnSecond(onProfiles.data());
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const QelMathPoint crossing(guideX[i], profileY[j], 0);
      EXPECT_THAT(guides[i]->EvalPoint(onGuides[i * 3 + j]), IsNear(crossing, 1e-7));
      EXPECT_THAT(profiles[j]->EvalPoint(onProfiles[j * 3 + i]), IsNear(crossing, 1e-7));
    }
}

// A guide that crosses the profiles within the tolerance of their inner vertex meets them at the
// vertex once the shift on the best vertex exists, and where it crosses them before.
TEST_F(SweepOrderingTest, AMeetingNearAnInnerVertexSnapsOntoItByLevel) {
  const double offset = 0.0004;
  const struct {
    short level;
    double meetingX;
  } cases[] = {
      {GetKqfVyrLevel(), 5.0},
      {QelVyrVersionLevel_Sweep_OrderingWithShiftOnBestVertex - 1, 5.0 + offset},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(each.level);
    QelChainRef net[] = {
        Polyline(factory, configuration, {{0, -1, 0}, {0, 21, 0}}),
        Polyline(factory, configuration, {{5 + offset, -1, 0}, {5 + offset, 21, 0}}),
        Polyline(factory, configuration, {{10, -1, 0}, {10, 21, 0}}),
        Polyline(factory, configuration, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}),
        Polyline(factory, configuration, {{0, 8, 0}, {5, 8, 0}, {10, 8, 0}})};
    QelFrFCompositeCurve* crossing[] = {net[0].Get(), net[1].Get(), net[2].Get()};
    QelFrFCompositeCurve* along[] = {net[3].Get(), net[4].Get()};
    double tolerance = 0.001;
    OrderingPtr ordering(CreateSweepOrdering(factory, 3, crossing, 2, along, QelSkillBasic,
                                             &tolerance, configuration));
    std::vector<QelFrFCCvParam> onProfiles(6);
    ordering->GetParamsOnSecond(onProfiles.data());
    for (int j = 0; j < 2; ++j) {
      const QelMathPoint meeting = along[j]->EvalPoint(onProfiles[j * 3 + 1]);
      EXPECT_NEAR(meeting.GetX(), each.meetingX, 1e-9) << j;
      EXPECT_NEAR(meeting.GetY(), 8.0 * j, 1e-9) << j;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ordering->GetRankOfFirst(k), k);
  }
}

// Profiles 100 long on the parameter range [0, 1], met 30 and 70 along by two guides: the way to
// the nearer end is 30 in length but 0.3 in parameter, below the tolerance of 0.5. From the level
// that measures it by arc length the meetings stay where the curves cross; before it they snapped
// onto the profiles' start, 30 from the guide they met.
TEST_F(SweepOrderingTest, AMeetingSnapsOntoAProfileEndByItsArcLength) {
  const auto slowLine = [&](const QelMathPoint& a, const QelMathPoint& b) {
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < 4; ++i) poles.push_back(a + (i / 3.0) * (b - a));
    return QelMakeForwardChain(
        {factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
                                   false, poles)},
        config);
  };
  const struct {
    short level;
    double meetingX;
  } cases[] = {
      {GetKqfVyrLevel(), 30.0},
      {QelVyrVersionLevel_Sweep_OrderingSnapsByArcLength - 1, 0.0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.level);
    QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(each.level);
    QelChainRef net[] = {Polyline(factory, configuration, {{30, -1, 0}, {30, 21, 0}}),
                         Polyline(factory, configuration, {{70, -1, 0}, {70, 21, 0}}),
                         slowLine({0, 0, 0}, {100, 0, 0}), slowLine({0, 8, 0}, {100, 8, 0})};
    QelFrFCompositeCurve* crossing[] = {net[0].Get(), net[1].Get()};
    QelFrFCompositeCurve* along[] = {net[2].Get(), net[3].Get()};
    double tolerance = 0.5;
    OrderingPtr ordering(CreateSweepOrdering(factory, 2, crossing, 2, along, QelSkillBasic,
                                             &tolerance, configuration));
    std::vector<QelFrFCCvParam> onProfiles(4);
    ordering->GetParamsOnSecond(onProfiles.data());
    EXPECT_LT(ordering->GetLargestGap(nullptr, nullptr), 1e-9);
    for (int j = 0; j < 2; ++j)
      EXPECT_NEAR(along[j]->EvalPoint(onProfiles[j * 2]).GetX(), each.meetingX, 1e-9) << j;
  }
}

TEST_F(SweepOrderingTest, CreationRefusesMissingInputs) {
  MakeNet(0.0);
  std::vector<QelFrFCompositeCurve*> withNull = {guidePointers[0], nullptr};
  const struct {
    const char* name;
    QelGeoFactory* factory;
    int nG;
    QelFrFCompositeCurve** guides;
  } cases[] = {
      {"no factory", nullptr, 3, guidePointers.data()},
      {"no array", factory, 3, nullptr},
      {"null entry", factory, 2, withNull.data()},
      {"no guide", factory, 0, guidePointers.data()},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
      CreateSweepOrdering(each.factory, each.nG, each.guides, 3, profilePointers.data(),
                          QelSkillBasic, nullptr, config);
    }));
  }
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    QelFrFSweepMesh(factory, nullptr, 0, guidePointers.data(), 3, nullptr, config);
  }));
}

// A profile through the seams of two closed guides, the second run the other way: the meeting
// ranks nowhere, the profile comes first, and its meeting goes to the start of the guide that
// runs along the reference and to the end of the other.
TEST_F(SweepOrderingTest, AMeetingAtTheSeamOfAClosedGuideGoesToItsEndByOrientation) {
  std::vector<QelChainRef> loops = {
      Polyline(factory, config, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true),
      Polyline(factory, config, {{0, 0, 0.5}, {0, 10, 0.5}, {10, 10, 0.5}, {10, 0, 0.5}}, true)};
  std::vector<QelChainRef> crossing = {Polyline(factory, config, {{5, 0, -1}, {5, 0, 1}}),
                                       Polyline(factory, config, {{0, 0, -1}, {0, 0, 1}}),
                                       Polyline(factory, config, {{10, 5, -1}, {10, 5, 1}})};
  std::vector<QelFrFCompositeCurve*> guideChains = {loops[0].Get(), loops[1].Get()};
  std::vector<QelFrFCompositeCurve*> chains;
  for (auto& chain : crossing) chains.push_back(chain.Get());
  OrderingPtr ordering(CreateSweepOrdering(factory, 2, guideChains.data(), 3, chains.data(),
                                           QelSkillBasic, nullptr, config));
  EXPECT_EQ(ordering->GetOrientationOfFirst(1), -1);
  EXPECT_EQ(ordering->GetRankOfSecond(0), 1);
  EXPECT_EQ(ordering->GetRankOfSecond(1), 0);
  EXPECT_EQ(ordering->GetRankOfSecond(2), 2);
  std::vector<QelFrFCCvParam> onGuides(6);
  ordering->GetParamsOnFirst(onGuides.data());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    QelFrFCCvParam start, end;
    loops[i]->GetLimits(start, end);
    const QelFrFCCvParam& seam = onGuides[i * 3 + 1];
    EXPECT_EQ(seam.GetCurveIndex(), (i == 0 ? start : end).GetCurveIndex());
    EXPECT_TRUE(loops[i]->IsEqual(seam, i == 0 ? start : end));
  }
}

// One guide along y: profiles along x that meet it at their start, at their end (drawn the other
// way) and inside. The ranks of a single meeting orient nothing; the end met does, from the level
// that reads it, and the profile met inside keeps 1.
TEST_F(SweepOrderingTest, WithOneGuideAProfileMetAtItsOtherEndRunsTheOtherWay) {
  QelChainRef guide = Polyline(factory, config, {{0, -1, 0}, {0, 21, 0}});
  std::vector<QelChainRef> chains = {Polyline(factory, config, {{0, 0, 0}, {4, 0, 1}, {9, 0, 0}}),
                                     Polyline(factory, config, {{9, 8, 0}, {4, 8, 2}, {0, 8, 0}}),
                                     Polyline(factory, config, {{-3, 14, 0}, {6, 14, 0}}),
                                     Polyline(factory, config, {{0, 20, 0}, {8, 20, -1}})};
  QelFrFCompositeCurve* single[] = {guide.Get()};
  std::vector<QelFrFCompositeCurve*> pointers;
  for (auto& chain : chains) pointers.push_back(chain.Get());
  double tolerance = 0.001;
  const struct {
    int level;
    int senses[4];
  } rows[] = {{GetKqfVyrLevel(), {1, -1, 1, 1}},
              {QelVyrVersionLevel_Loft_ProfileEnds - 1, {1, 1, 1, 1}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    OrderingPtr ordering(CreateSweepOrdering(factory, 1, single, 4, pointers.data(), QelSkillBasic,
                                             &tolerance, GetVyrSoftwareConfiguration(row.level)));
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(ordering->GetOrientationOfSecond(k), row.senses[k]) << k;
      EXPECT_EQ(ordering->GetRankOfSecond(k), k);
    }
  }
}

class SweepMeshTest : public SweepOrderingTest {
 protected:
  /// The mesh over the chains listed in the ordering's order, oriented as it says.
  std::unique_ptr<QelFrFSweepMesh> MeshInOrder(QelSweepOrdering* ordering) {
    ordered.assign(3, nullptr);
    orderedGuides.assign(3, nullptr);
    orientations.assign(3, 0);
    for (int k = 0; k < 3; ++k) {
      ordered[ordering->GetRankOfSecond(k)] = profilePointers[k];
      orientations[ordering->GetRankOfSecond(k)] = ordering->GetOrientationOfSecond(k);
      orderedGuides[ordering->GetRankOfFirst(k)] = guidePointers[k];
    }
    auto mesh = std::make_unique<QelFrFSweepMesh>(factory, ordered.data(), 3, orderedGuides.data(),
                                                  3, orientations.data(), config);
    // The profile that runs like the reference, y = 8 reversed.
    mesh->SetMasterProfileIndex(ordering->GetRankOfSecond(0));
    return mesh;
  }

  std::vector<QelFrFCompositeCurve*> ordered, orderedGuides;
  std::vector<int> orientations;
};

TEST_F(SweepMeshTest, OrderingAndDirectMatchingGiveTheGuidesAlongTheVertices) {
  MakeNet(0.0);
  double tolerance = 0.001;
  OrderingPtr ordering = Order(&tolerance);
  for (const bool throughOrdering : {true, false}) {
    SCOPED_TRACE(throughOrdering ? "ordering" : "direct");
    std::unique_ptr<QelFrFSweepMesh> mesh = MeshInOrder(ordering.get());
    if (throughOrdering) mesh->SetSweepOrdering(ordering.get());
    mesh->SetTolerance(tolerance);
    QelRawCollint numbers;
    mesh->GetGuideNumbersAlongProfiles(numbers);
    EXPECT_EQ(numbers, (QelRawCollint{1, 2, 3}));
    // The profile y = 0 runs the other way: its curve 0 starts at the last vertex.
    EXPECT_EQ(mesh->GetGuideIndex(0, 0, 0), 3);
    EXPECT_EQ(mesh->GetGuideIndex(0, 1, 1), 1);
    // The guide point counts vertices as the master does: vertex 0 lies on x = 10.
    QelFrFCCvParam onGuide;
    mesh->GetGuidePoint(0, 0, 0, onGuide);
    EXPECT_THAT(orderedGuides[0]->EvalPoint(onGuide), IsNear(QelMathPoint(10, 0, 0), 1e-7));
    QelMathPoint point;
    QelMathVector tangent;
    mesh->GetProfilePoint(0, 0, 1, point, &tangent);
    EXPECT_THAT(point, IsNear(QelMathPoint(5, 0, 0), 1e-12));
    EXPECT_THAT(tangent.Normalized(), IsNear(QelMathI, 1e-12));
    mesh->Run();  // a second run starts afresh
    EXPECT_EQ(mesh->GetGuideIndex(1, 1, 0), 2);
  }
}

TEST_F(SweepMeshTest, AGuideAboveTheToleranceIsAnErrorWithinItAWarning) {
  MakeNet(0.01);
  double tolerance = 0.001;
  OrderingPtr ordering = Order(&tolerance);
  QelDefaultTopologyCallBacks callBacks;
  {
    std::unique_ptr<QelFrFSweepMesh> mesh = MeshInOrder(ordering.get());
    mesh->SetSweepOrdering(ordering.get());
    mesh->SetTolerance(0.001);
    mesh->SetFrFTopologyCallBacks(&callBacks);
    try {
      mesh->Run();
      ADD_FAILURE() << "no error";
    } catch (const QelTopOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "TopOpInLoftNoIntersection_ERR_7052");
      ASSERT_EQ(error.GetDiagnosisList().size(), 1u);
      const QelVyrDiagnosis& diagnosis = error.GetDiagnosisList()[0];
      ASSERT_EQ(diagnosis.GetFirstLocation().Size(), 1);
      ASSERT_EQ(diagnosis.GetSecondLocation().Size(), 1);
      EXPECT_EQ(QelBodyGetName(diagnosis.GetFirstLocation()[1]), "GuideNotIntersectingProfile");
      EXPECT_EQ(QelBodyGetName(diagnosis.GetSecondLocation()[1]), "ProfileNotIntersectingGuide");
    }
    mesh->SetFrFTopologyCallBacks(nullptr);
  }
  {
    std::unique_ptr<QelFrFSweepMesh> mesh = MeshInOrder(ordering.get());
    mesh->SetSweepOrdering(ordering.get());
    mesh->SetTolerance(0.02);
    mesh->SetDistanceForWarning(0.005);
    mesh->SetFrFTopologyCallBacks(&callBacks);
    mesh->Run();
    ASSERT_EQ(callBacks.GetDiagnoses().size(), 1u);
    EXPECT_STREQ(callBacks.GetDiagnoses()[0].GetMsgId(),
                 "GeoOpInLoft_MayExceedUsersDeviation_WAR_3043");
    mesh->SetFrFTopologyCallBacks(nullptr);
  }
}

TEST_F(SweepMeshTest, DirectMatchingRefusesAGuideThatMissesTheProfiles) {
  MakeNet(0.01);
  double tolerance = 0.001;
  OrderingPtr ordering = Order(&tolerance);
  std::unique_ptr<QelFrFSweepMesh> mesh = MeshInOrder(ordering.get());
  mesh->SetTolerance(0.001);
  try {
    mesh->Run();
    ADD_FAILURE() << "no error";
  } catch (const QelGeoOpInError& error) {
    EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftNoIntersection_ERR_3008");
  }
}

// A curve shorter than the tolerance on the master profile leaves the guide at its ends
// ambiguous between two vertices; the other profile, without it, settles the vertex.
TEST_F(SweepMeshTest, AnotherProfileSettlesAVertexLeftAmbiguousByAShortCurve) {
  std::vector<QelChainRef> lines = {Polyline(factory, config, {{0, -1, 0}, {0, 21, 0}}),
                                    Polyline(factory, config, {{5, -1, 0}, {5, 21, 0}}),
                                    Polyline(factory, config, {{10, -1, 0}, {10, 21, 0}})};
  std::vector<QelChainRef> sections = {
      Polyline(factory, config, {{0, 0, 0}, {4.9999, 0, 0}, {5, 0, 0}, {10, 0, 0}}),
      Polyline(factory, config, {{0, 10, 0}, {5, 10, 0}, {8, 10, 0}, {10, 10, 0}})};
  std::vector<QelFrFCompositeCurve*> guideChains, profileChains;
  for (auto& chain : lines) guideChains.push_back(chain.Get());
  for (auto& chain : sections) profileChains.push_back(chain.Get());
  double tolerance = 0.001;
  OrderingPtr ordering(CreateSweepOrdering(factory, 3, guideChains.data(), 2, profileChains.data(),
                                           QelSkillBasic, &tolerance, config));
  for (int k = 0; k < 3; ++k) ASSERT_EQ(ordering->GetRankOfFirst(k), k);
  for (int k = 0; k < 2; ++k) ASSERT_EQ(ordering->GetRankOfSecond(k), k);
  const int forward[] = {1, 1};
  QelFrFSweepMesh mesh(factory, profileChains.data(), 2, guideChains.data(), 3, forward, config);
  mesh.SetSweepOrdering(ordering.get());
  mesh.SetTolerance(tolerance);
  QelRawCollint numbers;
  mesh.GetGuideNumbersAlongProfiles(numbers);
  EXPECT_EQ(numbers, (QelRawCollint{1, 2, 0, 3}));
}

// A guide meets a profile only at a vertex, where one of its curves starts or ends; one that
// crosses it inside a curve has no vertex to go to, through the ordering as in direct matching.
TEST_F(SweepMeshTest, AGuideMeetsAProfileAtAVertexOnly) {
  QelChainRef section = Polyline(factory, config, {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}});
  QelFrFCompositeCurve* profileChains[] = {section.Get()};
  const int forward[] = {1};
  struct Row {
    double x;
    QelRawCollint numbers;  // empty: refused
  } rows[] = {{0, {1, 0, 0}}, {4, {0, 1, 0}}, {10, {0, 0, 1}}, {7, {}}};
  for (const Row& row : rows) {
    QelChainRef line = Polyline(factory, config, {{row.x, -1, 0}, {row.x, 1, 0}});
    QelFrFCompositeCurve* guideChains[] = {line.Get()};
    double tolerance = 0.001;
    OrderingPtr ordering(CreateSweepOrdering(factory, 1, guideChains, 1, profileChains,
                                             QelSkillBasic, &tolerance, config));
    for (const bool throughOrdering : {true, false}) {
      SCOPED_TRACE(testing::Message() << "x = " << row.x << (throughOrdering ? " ordering" : ""));
      QelFrFSweepMesh mesh(factory, profileChains, 1, guideChains, 1, forward, config);
      if (throughOrdering) mesh.SetSweepOrdering(ordering.get());
      mesh.SetTolerance(tolerance);
      QelRawCollint numbers;
      try {
        mesh.GetGuideNumbersAlongProfiles(numbers);
        EXPECT_EQ(numbers, row.numbers);
      } catch (const QelGeoOpInError& error) {
        EXPECT_TRUE(row.numbers.IsEmpty()) << error.what();
        EXPECT_STREQ(error.GetMsgId(), "GeoOpInLoftNoIntersection_ERR_3008");
      }
    }
  }
}

}  // namespace
}  // namespace galvorn
