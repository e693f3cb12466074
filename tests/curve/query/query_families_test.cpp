/*
 * Puts the least-distance and intersection queries between composite curves to the test on
 * generated curve families. The curve of a row is cut into three NURBS and joined again as a
 * chain, so an answer has to be found on the right piece and can still be checked against the
 * uncut curve. The other chain is cut from a second, moved curve for the distance, and made of
 * line segments through known points for the intersection. Both queries answer with chain
 * parameters, which are evaluated to points and judged by distances.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/query/distance_chain_chain.h"
#include "galvorn/curve/query/intersection_chain_chain.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "support/curve_checks.h"
#include "support/curve_families.h"

// The least distance between chains cut from generated curves, against dense sampling.

namespace galvorn {
namespace {

class QueryFamilies : public testing::TestWithParam<CurveFamily> {
 protected:
  // The chain references are locals of the test bodies and are gone before this runs, so the
  // container is closed after the last use of what the factory made.
  ~QueryFamilies() override { QelCloseVyrContainer(factory); }

  /// The curve cut into three NURBS.
  std::vector<QelCurve*> Pieces(const QelNurbsCurve& whole) const {
    const QelCrvLimits range = whole.GetLimits();
    const double cuts[4] = {0.0, 0.29, 0.66, 1.0};
    std::vector<QelCurve*> pieces;
    for (int i = 0; i < 3; ++i) {
      // Neighbouring pieces compute their common bound by the same expression, so piece 0 ends
      // exactly where piece 1 starts, at ratio 0.29 of the range.
      const QelCrvLimits piece(QelCrvParam(cuts[i], range), QelCrvParam(cuts[i + 1], range));
      const QelFrFNurbsMultiForm form(config, &whole, &piece, factory->GetTolerance());
      pieces.push_back(form.ConvertToNurbsCurve(factory));
    }
    return pieces;
  }

  /// A second curve of the row, of another degree, turned and moved by `shift` model units.
  QelNurbsCurve* Other(double shift) const {
    CurveFamily other = family;
    // The partner's degree differs from the row's: 2 becomes 3, 3 becomes 2, 5 becomes 4. Degree 2
    // goes up because one less would give a partner of degree 1.
    other.degree = family.degree == 2 ? 3 : family.degree - 1;
    other.reversed = !family.reversed;
    other.periodic = false;
    QelNurbsCurve* const moved = MakeFamilyCurve(factory, other);
    // The direction is about 0.995 long, so `shift` is nearly the distance moved in units of the
    // scale: shift 6 at scale 10 moves the curve by about 59.7.
    const QelMathVector offset = QelMathVector(0.3, 0.9, -0.3) * (shift * family.scale);
    // Poles are numbered from 1, and the shear grows with the number: the tenth pole is raised by
    // 0.2 times the scale on top of the offset.
    for (int k = 1; k <= moved->GetNumberOfControlPoints(); ++k) {
      const QelMathPoint pole = moved->GetOneControlPoint(k);
      // a shear too, so that the nearest points lie inside the curves
      moved->SetOneControlPoint(k, pole + offset + QelMathVector(0, 0, 0.02 * k * family.scale));
    }
    return moved;
  }

  // Members are initialised in the order they are declared: the factory needs `family`, and
  // `curve` needs both, so this order must stay.
  const CurveFamily& family = GetParam();
  QelGeoFactory* const factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* const config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  QelNurbsCurve* const curve = MakeFamilyCurve(factory, family);
};

TEST_P(QueryFamilies, LeastDistanceOfChainsIsTheDenseOne) {
  for (const double shift : {0.7, 6.0, 40.0}) {
    SCOPED_TRACE(testing::Message() << "shift " << shift);
    std::vector<QelCurve*> first = Pieces(*curve);
    QelNurbsCurve* const other = Other(shift);
    std::vector<QelCurve*> second = Pieces(*other);
    QelChainRef a = QelChainRef::Adopt(CreateCompositeCurve(3, first.data()));
    QelChainRef b = QelChainRef::Adopt(CreateCompositeCurve(3, second.data()));
    QelFrFDistanceMinCcvCcv distance(factory, a.Get(), b.Get(), config);
    try {
      distance.Run();
    } catch (const QelError& error) {
      // A throwing query is recorded as a failure of this shift only, and the remaining shifts
      // still run.
      ADD_FAILURE() << error.what();
      continue;
    }
    // The truth: the least distance from dense points of one curve to the other, refined.
    double truth = QeldoubleMax;
    const QelCrvLimits range = curve->GetLimits();
    // 801 samples, both ends included. Each one measures from a real point of the curve, so
    // `truth` can lie slightly above the least distance but not below it.
    for (int s = 0; s <= 800; ++s) {
      truth =
          std::min(truth, DenseDistance(curve->EvalPoint(QelCrvParam(s / 800.0, range)), *other));
    }
    const double found = distance.GetMinDist();
    const QelMathPoint p1 = a->EvalPoint(*distance.GetResultingCCVParam(1));
    const QelMathPoint p2 = b->EvalPoint(*distance.GetResultingCCVParam(2));
    // The tolerance grows with the size of the curve and with its distance from the origin: an
    // `origin` of 10000 doubles it.
    const double scale = family.scale * (1 + 1e-4 * family.origin);
    // This ties the reported distance to two real points of the chains, so a value that is too
    // small fails here. One that is too large fails in the next check, which is why that one can
    // be one-sided.
    EXPECT_NEAR(p1.DistanceTo(p2), found, 1e-9 * scale);
    EXPECT_LE(found, truth + 1e-6 * scale) << "the dense distance is " << truth;
  }
}

// A chain of segments through points of the curve, and across it: every crossing is found, on
// both chains, and lies on both.
TEST_P(QueryFamilies, IntersectionsOfChainsAreFoundAndLieOnBoth) {
  std::vector<QelCurve*> first = Pieces(*curve);
  QelChainRef a = QelChainRef::Adopt(CreateCompositeCurve(3, first.data()));
  const QelCrvLimits range = curve->GetLimits();
  const double ratios[] = {0.13, 0.52, 0.81};
  std::vector<QelMathPoint> crossings;
  std::vector<QelCurve*> segments;
  const QelMathVector across = QelMathVector(0.2, 0.9, -0.4) * (3 * family.scale);
  for (const double ratio : ratios) {
    const QelMathPoint on = curve->EvalPoint(QelCrvParam(ratio, range));
    crossings.push_back(on);
    // The crossing divides the segment 1 to 1.3, so it lies at about 0.43 of its length and not at
    // the middle or an end.
    segments.push_back(factory->CreateLine(on - across, on + across * 1.3));
  }
  QelChainRef b = QelChainRef::Adopt(CreateCompositeCurve(3, segments.data()));
  std::unique_ptr<QelFrFIntersectionCCvCCv> intersection(
      QelCreateFrFIntersectionCCvCCv(factory, a.Get(), b.Get(), QelSkillBasic, config));
  const int count = intersection->GetNumberOfSolutions();
  QelFrFCCvParam* onFirst = nullptr;
  QelFrFCCvParam* onSecond = nullptr;
  // The chains are numbered 0 and 1 here, while the distance query above numbers them 1 and 2.
  intersection->GetSolutions(onFirst, 0);
  intersection->GetSolutions(onSecond, 1);
  // The arrays belong to the caller. They are taken over before the ASSERT below, which leaves the
  // test at once when it fails.
  const std::unique_ptr<QelFrFCCvParam[]> heldFirst(onFirst), heldSecond(onSecond);
  const double resolution = factory->GetResolution(0);
  // More than three solutions are allowed, since a segment may meet the curve again elsewhere. The
  // last loop checks those extra ones too.
  ASSERT_GE(count, 3);
  for (const QelMathPoint& crossing : crossings) {
    double nearestFirst = QeldoubleMax, nearestSecond = QeldoubleMax;
    for (int k = 0; k < count; ++k) {
      nearestFirst = std::min(nearestFirst, a->EvalPoint(onFirst[k]).DistanceTo(crossing));
      nearestSecond = std::min(nearestSecond, b->EvalPoint(onSecond[k]).DistanceTo(crossing));
    }
    EXPECT_LE(nearestFirst, resolution);
    EXPECT_LE(nearestSecond, resolution);
  }
  // The converse of the loop above: no solution may lie off the other chain. Which segment a
  // solution belongs to is not known, so the nearest of the three counts.
  for (int k = 0; k < count; ++k) {
    double toSegments = QeldoubleMax;
    for (const QelCurve* segment : segments) {
      toSegments = std::min(toSegments, DenseDistance(a->EvalPoint(onFirst[k]), *segment));
    }
    EXPECT_LE(toSegments, resolution) << "solution " << k;
    EXPECT_LE(DenseDistance(b->EvalPoint(onSecond[k]), *curve), resolution) << "solution " << k;
  }
}

// GoogleTest wants the generated names to be unique and made of letters, digits and underscores,
// which `FamilyTestName` has to respect for every row.
INSTANTIATE_TEST_SUITE_P(Generated, QueryFamilies, testing::ValuesIn(CurveFamilies()),
                         [](const auto& row) { return FamilyTestName(row.param); });

}  // namespace
}  // namespace galvorn
