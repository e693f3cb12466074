/*
 * Checks that the curves of a sweep section are bent at their breaks as the break records ask:
 * made tangent, given one curvature, straightened or left alone. The engine gets whole sections
 * with their parameters, makes its laws in InitializeSections and then deforms a section at a
 * parameter; the deformation is also driven directly, with effectivities written into the records
 * by hand. Both work through raw pointers to curves and records that the tests own, so the owners
 * must outlive the calls. A section of n curves needs n + 1 records, and record k lies between
 * curve k - 1 and curve k.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/eval_command.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deform_engine.h"
#include "galvorn/sweep/shape/section_deformation.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Radians in one degree, so that corners can be written in degrees.
constexpr double kDegree = std::numbers::pi / 180.0;

std::unique_ptr<QelFrFNurbsMultiForm> ArcOfPoles(const std::vector<QelMathPoint>& poles) {
  // The degree is one less than the number of poles: two poles give a segment, four a cubic, six a
  // quintic. The domain is fixed to [0, 1], on which CurvatureAt relies when it evaluates the ends
  // at 0.0 and 1.0.
  const QelKnotVector knots =
      QelKnotVector::CreateOneArc(static_cast<int>(poles.size()) - 1, 0.0, 1.0);
  return std::make_unique<QelFrFNurbsMultiForm>(nullptr, poles.data(), 0, knots, 3, 1);
}

/// The angle between the last leg of `left` and the first leg of `right`.
double BreakAngle(const QelFrFNurbsMultiForm& left, const QelFrFNurbsMultiForm& right) {
  // Both curves need at least two poles, since l[n - 2] and r[1] are read without a check. Only
  // directions count, so legs of different lengths can still give the angle 0.
  const QelMathPoint* l = left.GetControlPoints();
  const QelMathPoint* r = right.GetControlPoints();
  const int n = left.GetNumberOfCPs();
  return (l[n - 1] - l[n - 2]).GetAngleTo(r[1] - r[0]);
}

/// Two cubics of a section meeting at (10, 0, z); the right one's first leg turned by `corner`
/// about the z axis, the section scaled by `size`.
struct TwoCubics {
  TwoCubics(double z, double size, double corner) {
    const QelMathPoint joint(10 * size, 0, z);
    left = ArcOfPoles({QelMathPoint(0, 0, z), QelMathPoint(3 * size, 4 * size, z),
                       QelMathPoint(6 * size, 0.5 * size, z), joint});
    // The last left leg at 0.8 of its length. With size 1 it is (4, -0.5, 0) and becomes (3.2,
    // -0.4, 0), so a corner of 0 gives one tangent direction but two leg lengths at the joint.
    const QelMathVector leg = (joint - QelMathPoint(6 * size, 0.5 * size, z)) * 0.8;
    // A rotation in the xy plane is enough, because all poles of a section have the same z and its
    // legs have no z part.
    const QelMathVector turned(leg.GetX() * std::cos(corner) - leg.GetY() * std::sin(corner),
                               leg.GetX() * std::sin(corner) + leg.GetY() * std::cos(corner), 0);
    right = ArcOfPoles({joint, joint + turned, QelMathPoint(17 * size, -3 * size, z),
                        QelMathPoint(21 * size, 1 * size, z)});
    // The array lends the curves out while left and right keep owning them. It is part of the
    // object, so an address taken from forms holds only as long as the object stays where it is.
    forms[0] = left.get();
    forms[1] = right.get();
  }
  std::unique_ptr<QelFrFNurbsMultiForm> left, right;
  QelFrFNurbsMultiForm* forms[2];
};

class SectionDeformationTest : public GeometryTest {
 protected:
  /// Break informations for `count` curves of an open section, none on a guide.
  void MakeBreakInfos(int count) {
    // The loop includes count: two curves get three records, the outer ones for the ends of the
    // section and infos[1] for the break between the curves.
    for (int k = 0; k <= count; ++k) infos.push_back(std::make_unique<QelBreakInfo>(0));
    // This appends a pointer to each record held, so infos and pointers must both be cleared
    // before a second call; otherwise the earlier records would be listed twice.
    for (auto& info : infos) pointers.push_back(info.get());
  }
  std::vector<std::unique_ptr<QelBreakInfo>> infos;
  std::vector<QelBreakInfo*> pointers;
};

// The given sections decide what happens, not the one evaluated: where they are aligned, a kink of
// 2 degrees is closed to 0, and where they have a corner of 30 degrees, the same corner comes
// through unchanged.
TEST_F(SectionDeformationTest, EngineMakesAKinkedBreakTangentAndKeepsCorners) {
  struct Case {
    double sectionCorner;  // the corner of the given sections
    double kink;           // the corner of the section evaluated
    double expected;       // the corner after
    double tolerance;
  };
  for (const Case& c :
       {Case{0, 2 * kDegree, 0, 1e-9}, Case{30 * kDegree, 30 * kDegree, 30 * kDegree, 1e-9}}) {
    MakeBreakInfos(2);
    // Each section has its own allocation because rows keeps the address of its forms array;
    // sections held by value would move when the vector grows.
    std::vector<std::unique_ptr<TwoCubics>> sections;
    std::vector<QelFrFNurbsMultiForm**> rows;
    // The sections lie at z = 0, 10 and 20 with the sizes 1, 1.3 and 1.6. The parameter 0.2
    // evaluated below is half way between the first two, which is why the kinked section is put at
    // z = 5.
    const double parameters[3] = {0.0, 0.4, 1.0};
    for (int s = 0; s < 3; ++s) {
      sections.push_back(std::make_unique<TwoCubics>(10.0 * s, 1.0 + 0.3 * s, c.sectionCorner));
      rows.push_back(sections.back()->forms);
    }
    QelSectionDeformEngine engine(factory, config, pointers.data(), 3);
    engine.InitializeSections(3, parameters, 2, rows.data(), 0);
    EXPECT_FALSE(engine.HasG2Failure());

    TwoCubics kinked(5.0, 1.2, c.kink);
    // The outer ends are copied now, because EvalSection gets one array as both input and output
    // and the poles change in place.
    const QelMathPoint start = kinked.left->GetControlPoints()[0];
    const QelMathPoint end = kinked.right->GetControlPoints()[3];
    engine.EvalSection(0.2, QelMathPlane(), kinked.forms, kinked.forms);
    EXPECT_NEAR(BreakAngle(*kinked.left, *kinked.right), c.expected, c.tolerance);
    // Closing the break must leave the ends of the section where they were: the first pole of the
    // left cubic and the last pole, index 3, of the right one.
    EXPECT_LT(kinked.left->GetControlPoints()[0].DistanceTo(start), 1e-10);
    EXPECT_LT(kinked.right->GetControlPoints()[3].DistanceTo(end), 1e-10);
    infos.clear();
    pointers.clear();
  }
}

TEST_F(SectionDeformationTest, EngineRefusesSectionsItHasNoBreakInformationFor) {
  // Two curves need three records: none, too few, or a null one among them is the null fault,
  // raised before any law is made and before a section is read out of range.
  MakeBreakInfos(2);
  // A copy, so that the hole does not reach pointers, which the second case and the complete
  // engine still use.
  std::vector<QelBreakInfo*> withHole = pointers;
  withHole[1] = nullptr;
  struct Case {
    QelBreakInfo** infos;
    int count;
  };
  std::vector<std::unique_ptr<TwoCubics>> sections;
  std::vector<QelFrFNurbsMultiForm**> rows;
  const double parameters[2] = {0.0, 1.0};
  for (int s = 0; s < 2; ++s) {
    // The same sections serve the refused engines and the accepted one, so the records alone make
    // the difference.
    sections.push_back(std::make_unique<TwoCubics>(10.0 * s, 1.0, 2 * kDegree));
    rows.push_back(sections.back()->forms);
  }
  for (const Case& c : {Case{nullptr, 0}, Case{pointers.data(), 2}, Case{withHole.data(), 3}}) {
    // Declared before the engine, so it is destroyed after it and spans the engine's whole life.
    ObjectCountCheck unchanged(factory);
    QelSectionDeformEngine engine(factory, config, c.infos, c.count);
    EXPECT_THROW(engine.InitializeSections(2, parameters, 2, rows.data(), 0), QelVyrNullError)
        << c.count;
    // A refused call must leave no laws behind, not even some of them.
    EXPECT_EQ(engine.GetNbLaws(), 0);
  }
  // With all three records the same sections are accepted. Two curves have one inner break, hence
  // one law.
  QelSectionDeformEngine complete(factory, config, pointers.data(), 3);
  complete.InitializeSections(2, parameters, 2, rows.data(), 0);
  EXPECT_EQ(complete.GetNbLaws(), 1);
}

TEST_F(SectionDeformationTest, LawsFollowDecreasingParametersAndSegmentsOnAGuide) {
  // Sections at decreasing parameters: a corner at 1 and 0.5, aligned at 0.
  MakeBreakInfos(2);
  std::vector<std::unique_ptr<TwoCubics>> sections;
  std::vector<QelFrFNurbsMultiForm**> rows;
  const double parameters[3] = {1.0, 0.5, 0.0};
  // corners[s] belongs to parameters[s], so the aligned section comes last in the list but has the
  // lowest parameter.
  const double corners[3] = {30 * kDegree, 30 * kDegree, 0};
  for (int s = 0; s < 3; ++s) {
    sections.push_back(std::make_unique<TwoCubics>(10.0 * s, 1.0, corners[s]));
    rows.push_back(sections.back()->forms);
  }
  QelSectionDeformEngine engine(factory, config, pointers.data(), 3);
  engine.InitializeSections(3, parameters, 2, rows.data(), 0);
  ASSERT_EQ(engine.GetNbLaws(), 1);
  // The G1 law is 0 where the section has a corner and 1 where it is aligned. A law that took the
  // sections in list order, without regard to the falling parameters, would swap the values at 1.0
  // and 0.0.
  EXPECT_NEAR(engine.GetG1Law(0)->Eval(1.0), 0.0, 1e-12);
  EXPECT_NEAR(engine.GetG1Law(0)->Eval(0.5), 0.0, 1e-12);
  EXPECT_NEAR(engine.GetG1Law(0)->Eval(0.0), 1.0, 1e-12);

  // Two segments meeting on a guide: nothing to make tangent there, the correction shared.
  infos.clear();
  pointers.clear();
  MakeBreakInfos(2);
  infos[1]->SetIsOnGuide(1);
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> segments;
  std::vector<QelFrFNurbsMultiForm*> forms;
  std::vector<QelFrFNurbsMultiForm**> segmentRows(2);
  std::vector<QelFrFNurbsMultiForm*> row0, row1;
  for (int s = 0; s < 2; ++s) {
    const double z = 5.0 * s;
    segments.push_back(ArcOfPoles({QelMathPoint(0, 0, z), QelMathPoint(4, 3, z)}));
    segments.push_back(ArcOfPoles({QelMathPoint(4, 3, z), QelMathPoint(9, 1, z)}));
  }
  // Each row holds the two curves of one section: segments 0 and 1 at z = 0, segments 2 and 3 at z
  // = 5.
  row0 = {segments[0].get(), segments[1].get()};
  row1 = {segments[2].get(), segments[3].get()};
  segmentRows = {row0.data(), row1.data()};
  const double two[2] = {0.0, 1.0};
  QelSectionDeformEngine onGuide(factory, config, pointers.data(), 3);
  onGuide.InitializeSections(2, two, 2, segmentRows.data(), 0);
  // The value 0.3 lies between the two sections, so the laws are checked along the way and not
  // only at the given parameters. A balance of 0.5 gives each side half of the correction.
  for (double t : {0.0, 0.3, 1.0}) {
    EXPECT_EQ(onGuide.GetG1Law(0)->Eval(t), 0.0);
    EXPECT_EQ(onGuide.GetG2Law(0)->Eval(t), 0.0);
    EXPECT_NEAR(onGuide.GetBalanceLaw(0)->Eval(t), 0.5, 1e-12);
  }
}

TEST_F(SectionDeformationTest, RunOfSegmentsBecomesStraightInTheRatioOfItsLengths) {
  MakeBreakInfos(4);
  // Only the inner records 1 to 3 ask for full tangency; 0 and 4 belong to the ends of the run,
  // which must stay put.
  for (int k = 1; k < 4; ++k) infos[k]->SetDeformG1Effectivity(1.0);
  const std::vector<QelMathPoint> corners = {QelMathPoint(0, 0, 0), QelMathPoint(2, 1, 0),
                                             QelMathPoint(5, -1, 1), QelMathPoint(6, 2, 0),
                                             QelMathPoint(11, 0, 2)};
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> curves;
  std::vector<QelFrFNurbsMultiForm*> forms;
  std::vector<double> lengths;
  for (int c = 0; c < 4; ++c) {
    curves.push_back(ArcOfPoles({corners[c], corners[c + 1]}));
    forms.push_back(curves.back().get());
    // Measured before any deformation, since the joints are expected in the ratio of the original
    // lengths.
    lengths.push_back(corners[c + 1].DistanceTo(corners[c]));
  }
  const double total = lengths[0] + lengths[1] + lengths[2] + lengths[3];
  // The curves are not rebuilt between the rounds, so the second one starts from the straight run
  // of the first. Its segments already have the ratio of the original lengths, and the same joints
  // are expected again.
  for (int noSimilar : {0, 1}) {
    QelSectionDeformation deformation(factory, config, 4, noSimilar);
    deformation.SetDeformationContinuity(1);
    deformation.DeformSection(forms.data(), pointers.data());
    double along = 0;
    for (int c = 0; c < 3; ++c) {
      along += lengths[c];
      // Each joint lies at its share of the chord. The lengths are about 2.236, 3.742, 3.317 and
      // 5.745, in all 15.039, so the first joint is at 0.1487 of the way to (11, 0, 2), near
      // (1.636, 0, 0.297).
      const QelMathPoint expected = corners[0] + (corners[4] - corners[0]) * (along / total);
      EXPECT_LT(forms[c]->GetControlPoints()[1].DistanceTo(expected), 1e-12) << c;
      // Exact equality: both neighbours must hold the very same joint, as even a rounding
      // difference would open a gap in the section.
      EXPECT_EQ(forms[c]->GetControlPoints()[1], forms[c + 1]->GetControlPoints()[0]);
    }
    EXPECT_EQ(forms[0]->GetControlPoints()[0], corners[0]);
    EXPECT_EQ(forms[3]->GetControlPoints()[1], corners[4]);
  }
}

TEST_F(SectionDeformationTest, DirectModeMovesTheArcOntoTheSegmentLine) {
  MakeBreakInfos(2);
  infos[1]->SetDeformG1Effectivity(1.0);
  auto segment = ArcOfPoles({QelMathPoint(0, 0, 0), QelMathPoint(4, 2, 0)});
  auto cubic = ArcOfPoles({QelMathPoint(4, 2, 0), QelMathPoint(6, 5, 0), QelMathPoint(9, 4, 1),
                           QelMathPoint(12, 1, 0)});
  // A second cubic with the same poles serves as reference, since the deformation changes the
  // given one in place.
  const std::unique_ptr<QelFrFNurbsMultiForm> before =
      ArcOfPoles({QelMathPoint(4, 2, 0), QelMathPoint(6, 5, 0), QelMathPoint(9, 4, 1),
                  QelMathPoint(12, 1, 0)});
  QelFrFNurbsMultiForm* forms[2] = {segment.get(), cubic.get()};
  QelSectionDeformation deformation(factory, config, 2, 1);
  deformation.SetDeformationContinuity(1);
  deformation.DeformSection(forms, pointers.data());
  // Only the arc's second pole moves, to its foot on the segment's line.
  const QelMathVector direction = QelMathVector(4, 2, 0).Normalized();
  const QelMathPoint moved = cubic->GetControlPoints()[1];
  // Before the move this offset is (2, 3, 0). Its part along (2, 1, 0) is 7/5 of that vector, so
  // the foot is (6.8, 3.4, 0).
  const QelMathVector offset = moved - QelMathPoint(4, 2, 0);
  EXPECT_LT((offset - direction * offset.Dot(direction)).Norm(), 1e-12);
  const QelMathVector original = QelMathPoint(6, 5, 0) - QelMathPoint(4, 2, 0);
  // Lying on the line is not enough. The part along the line must also be the former one, which
  // rules out a pole that has slid to another place on it.
  EXPECT_NEAR(offset.Dot(direction), original.Dot(direction), 1e-12);
  for (int k : {0, 2, 3})
    EXPECT_EQ(cubic->GetControlPoints()[k], before->GetControlPoints()[k]) << k;
  EXPECT_EQ(segment->GetControlPoints()[0], QelMathPoint(0, 0, 0));
}

TEST_F(SectionDeformationTest, HalfEffectiveCuspKeepsTheArcsOwnDirection) {
  // A segment and a cubic that turns straight back along it, half made tangent.
  MakeBreakInfos(2);
  infos[1]->SetDeformG1Effectivity(0.5);
  auto segment = ArcOfPoles({QelMathPoint(0, 0, 0), QelMathPoint(0, 4, 0)});
  auto cubic = ArcOfPoles(
      {QelMathPoint(0, 4, 0), QelMathPoint(0, 2, 0), QelMathPoint(3, 1, 0), QelMathPoint(5, 3, 0)});
  QelFrFNurbsMultiForm* forms[2] = {segment.get(), cubic.get()};
  QelSectionDeformation deformation(factory, config, 2, 0);
  deformation.SetDeformationContinuity(1);
  deformation.DeformSection(forms, pointers.data());
  // The directions (0, 1, 0) and (0, -1, 0) cancel when averaged, so a target built that way would
  // have no length, and normalising it would put NaN or infinity into the poles.
  for (int k = 0; k < 4; ++k) {
    const QelMathPoint& pole = cubic->GetControlPoints()[k];
    EXPECT_TRUE(std::isfinite(pole.GetX()) && std::isfinite(pole.GetY())) << k;
  }
  // The arc's own direction is its target: it leaves the joint along the segment, backwards.
  const QelMathVector leg = cubic->GetControlPoints()[1] - cubic->GetControlPoints()[0];
  EXPECT_LT(leg.Normalized().Cross(QelMathVector(0, -1, 0)).Norm(), 1e-9);
}

/// The curvature vector of a multiform at its start (end 0) or end.
QelMathVector CurvatureAt(const QelFrFNurbsMultiForm& curve, int end) {
  QelMathVector d1, d2;
  curve.EvalAtParameter(end == 0 ? 0.0 : 1.0, QelCrvEvalCommand::EvalUpToSecondDerivative, nullptr,
                        &d1, &d2);
  // The first derivative at the chosen end must not be zero, as its square is the divisor twice
  // below.
  const double speed2 = d1.SquareNorm();
  // Takes away the part of d2 along d1 and divides by the squared speed, so the result does not
  // depend on the parametrisation. For a cubic ending in (4, 1), (8, 0), (10, 0), d1 is (6, 0) and
  // d2 is (-12, 6), which leaves (0, 6) / 36, a curvature of 1/6 along y.
  return (d2 - d1 * (d2.Dot(d1) / speed2)) / speed2;
}

TEST_F(SectionDeformationTest, DirectModeTurnsTheEndLegIntoTheGuidesTangencyPlane) {
  MakeBreakInfos(2);
  // The section's start on a guide, whose tangency plane is x = 0.
  infos[0]->SetIsOnGuide(1);
  infos[0]->SetGuideRank(1);
  infos[0]->SetReferenceContinuity(1);
  infos[0]->SetTangentOnGuidePoint(
      new QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(0, 1, 0), QelMathVector(0, 0, 1)));
  TwoCubics section(0.0, 1.0, 0.0);
  // Copies from before the deformation. The first leg runs from the origin to (3, 4, 0) and is 5
  // long.
  const QelMathPoint second = section.left->GetControlPoints()[1];
  const QelMathPoint third = section.left->GetControlPoints()[2];
  QelSectionDeformation deformation(factory, config, 2, 1);
  deformation.SetDeformationContinuity(1);
  deformation.DeformSection(section.forms, pointers.data());
  const QelMathPoint moved = section.left->GetControlPoints()[1];
  // Dropping the leg onto the plane x = 0 would give (0, 4, 0), which is too short. The checks
  // want its length of 5 kept, as at (0, 5, 0).
  EXPECT_NEAR(moved[0], 0.0, 1e-12);
  EXPECT_NEAR(moved.DistanceTo(QelMathPoint(0, 0, 0)), second.DistanceTo(QelMathPoint(0, 0, 0)),
              1e-12);
  EXPECT_GT(moved[1], 0.0);                               // turned towards its former side
  EXPECT_EQ(section.left->GetControlPoints()[2], third);  // four poles: the next stays
}

TEST_F(SectionDeformationTest, G2BreakGetsOneCurvatureOnQuinticsOnly) {
  // The six poles of a quintic give each end three of its own, for point, tangent and curvature. A
  // cubic has four, so the third pole from one end is already the tangent pole of the other.
  for (int degree : {5, 3}) {
    MakeBreakInfos(2);
    infos[1]->SetDeformG1Effectivity(1.0);
    infos[1]->SetDeformG2Effectivity(1.0);
    infos[1]->SetDeformBalance(0.5);
    // Two arcs with a common tangent at (10, 0, 0) and different curvatures.
    const std::vector<QelMathPoint> left =
        degree == 5 ? std::vector<QelMathPoint>{QelMathPoint(0, 3, 0),   QelMathPoint(2, 2, 0),
                                                QelMathPoint(4, 1.2, 0), QelMathPoint(6, 0.5, 0),
                                                QelMathPoint(8, 0, 0),   QelMathPoint(10, 0, 0)}
                    : std::vector<QelMathPoint>{QelMathPoint(0, 3, 0), QelMathPoint(4, 1, 0),
                                                QelMathPoint(8, 0, 0), QelMathPoint(10, 0, 0)};
    const std::vector<QelMathPoint> right =
        degree == 5
            ? std::vector<QelMathPoint>{QelMathPoint(10, 0, 0),      QelMathPoint(12, 0, 0),
                                        QelMathPoint(14, -0.5, 0.3), QelMathPoint(16, -1, 0.5),
                                        QelMathPoint(18, -2, 0.6),   QelMathPoint(22, -3, 1)}
            : std::vector<QelMathPoint>{QelMathPoint(10, 0, 0), QelMathPoint(12, 0, 0),
                                        QelMathPoint(16, -1, 0.5), QelMathPoint(22, -3, 1)};
    auto a = ArcOfPoles(left), b = ArcOfPoles(right);
    // The quintics start with the curvatures (0, 0.1, 0) on the left and (0, -0.1, 0.06) on the
    // right, so the break is tangent but bends two ways.
    const QelMathVector before = CurvatureAt(*a, 1);
    QelFrFNurbsMultiForm* forms[2] = {a.get(), b.get()};
    QelSectionDeformation deformation(factory, config, 2, 0);
    deformation.SetDeformationContinuity(2);
    deformation.DeformSection(forms, pointers.data());
    const QelMathVector kl = CurvatureAt(*a, 1), kr = CurvatureAt(*b, 0);
    if (degree == 5) {
      // The bound is relative to the curvature and strict, so two curves flattened to zero
      // curvature would not pass either.
      EXPECT_LT((kl - kr).Norm(), 1e-9 * kl.Norm());
    } else {
      // Below degree 5 the similar curve refuses curvature targets: nothing changes.
      EXPECT_LT((kl - before).Norm(), 1e-12);
    }
    infos.clear();
    pointers.clear();
  }
}

TEST_F(SectionDeformationTest, BalanceSlopeGoesToTheLawPointOfItsSection) {
  // Sections at decreasing parameters, whose first has a degenerate left curve.
  struct Case {
    std::vector<double> parameters;
    int tangentEnd;    // which end carries a tangency condition
    int imposedPoint;  // the balance law point that gets a zero slope
  };
  // With falling parameters the expected point runs against the section order: end 0 belongs to
  // point 2 and end 1 to point 0. A lone section is expected to carry the slope of end 1 at point
  // 1.
  for (const Case& c :
       {Case{{1.0, 0.5, 0.0}, 0, 2}, Case{{1.0, 0.5, 0.0}, 1, 0}, Case{{0.0}, 1, 1}}) {
    MakeBreakInfos(2);
    const int n = static_cast<int>(c.parameters.size());
    std::vector<std::unique_ptr<TwoCubics>> sections;
    std::vector<QelFrFNurbsMultiForm**> rows;
    // One flag for each of the two curves of each section, all set. flagRows keeps addresses
    // inside the inner vectors, so flags gets its full size here and is not resized afterwards.
    std::vector<std::vector<int>> flags(static_cast<std::size_t>(n), std::vector<int>{1, 1});
    std::vector<int*> flagRows;
    for (int s = 0; s < n; ++s) {
      sections.push_back(std::make_unique<TwoCubics>(10.0 * s, 1.0, 0));
      rows.push_back(sections.back()->forms);
      flagRows.push_back(flags[s].data());
    }
    QelSectionDeformEngine engine(factory, config, pointers.data(), 3);
    // The tangency and the flags are given first, because InitializeSections makes the laws and
    // has to find them already there.
    engine.SetTangentInfo(c.tangentEnd, 1);
    engine.InitializeSections_Loft(flagRows.data());
    engine.InitializeSections(n, c.parameters.data(), 2, rows.data(), 0);
    // The imposed slopes are read through the spline law type; if the law is of another type, the
    // cast gives null and the assertion ends the test before the pointer is used.
    auto* balance = dynamic_cast<QelSplineLaw*>(engine.GetBalanceLaw(0));
    ASSERT_TRUE(balance);
    // Every point of the law is asked, so a slope imposed at a wrong point fails just as a missing
    // one does.
    for (int point = 0; point < balance->GetNumberOfPoints(); ++point) {
      double slope = 1;
      EXPECT_EQ(balance->GetImposedFirstDeriv(point, slope), point == c.imposedPoint)
          << "end " << c.tangentEnd << " point " << point;
    }
    infos.clear();
    pointers.clear();
  }
}

}  // namespace
}  // namespace galvorn
