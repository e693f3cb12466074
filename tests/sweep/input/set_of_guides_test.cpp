/*
 * Checks how a set of guide chains is built, edited and destroyed. A creator called with curves
 * wraps each one in a chain that the set owns, while a creator called with chains stores the
 * caller's pointers, and this decides whether a replacement is copied. Reference counts and the
 * factory's object count make the ownership visible. The last two tests cover input that the
 * creators refuse by throwing QelFrFOpeInputError.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/sweep/input/set_of_guides.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

using SetOfGuidesTest = GeometryTest;

TEST_F(SetOfGuidesTest, OwningSetKeepsCopiesAndRemovesOnlyWhatItReplaces) {
  QelFrFObject owner(factory, config);
  QelCurve* c1 = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(0, 10, 0));
  QelCurve* c2 = factory->CreateLine(QelMathPoint(5, 0, 0), QelMathPoint(5, 10, 1));
  QelCurve* guides[] = {c1, nullptr, c2};
  // Adopt takes over the reference from creation, so the count is 1 here, and the last check of
  // the test builds on that.
  QelChainRef given = QelChainRef::Adopt(CreateCompositeCurve(c2));

  // The 3 counts array entries, the null one included. Skipping it moves c2 from entry 2 of the
  // array to guide 1.
  QelFrFSetOfGuides* set = CreateSetOfGuides(owner, 3, 0, 0, guides, nullptr, nullptr);
  ASSERT_EQ(set->GetNbGuides(), 2);  // the null curve is skipped
  EXPECT_EQ(set->GetNbSecondGuides(), 0);
  EXPECT_EQ(set->GetGuideCurve(0), c1);
  EXPECT_EQ(set->GetGuideCurve(1), c2);
  EXPECT_EQ(set->GetGuide(0)->GetSoftwareConfiguration(), config);

  QelFrFCompositeCurve* second = set->GetGuide(1);
  second->AddRef();  // watch the chain that must survive the replacement
  set->ReplaceGuide(0, given.Get());
  EXPECT_EQ(set->GetNbGuides(), 2);
  EXPECT_NE(set->GetGuide(0), given.Get());  // a copy
  EXPECT_EQ(set->GetGuideCurve(0), c2);
  EXPECT_EQ(set->GetGuide(1), second);
  // Release returns what is left: the set's reference and the test's make 2, minus this one gives
  // 1. Had the replacement dropped the wrong chain, the result would be 0.
  EXPECT_EQ(second->Release(), 1);  // only the set holds it still

  // The counter must exist before the bad read. Index 2 is one past the end of a set with guides 0
  // and 1, and it gives null and one report, not an exception.
  QelReportCounter reports;
  EXPECT_EQ(set->GetGuide(set->GetNbGuides()), nullptr);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  Remove(set);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(given->AddRef(), 2);  // the caller's chain was never taken
  given->Release();
}

TEST_F(SetOfGuidesTest, ReferringSetStoresTheCallersChains) {
  QelFrFObject owner(factory, config);
  QelChainRef a = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(1, 0, 0))));
  QelChainRef b = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(0, 1, 0), QelMathPoint(1, 1, 0))));
  QelChainRef c = QelChainRef::Adopt(
      CreateCompositeCurve(factory->CreateLine(QelMathPoint(0, 2, 0), QelMathPoint(1, 2, 0))));
  QelFrFCompositeCurve* guides[] = {a.Get(), b.Get()};
  QelGeometry* geometries[] = {a->GetCurve(0)};
  // Taken once the chains exist, so that an equal count later shows that creating, replacing and
  // inserting copied no geometry.
  const int objects = factory->GetNumberOfObjects();

  QelFrFSetOfGuides* set = CreateSetOfGuides(owner, 2, 0, 1, guides, nullptr, geometries);
  set->ReplaceGuide(0, c.Get());
  EXPECT_EQ(set->GetNbGuides(), 2);
  EXPECT_EQ(set->GetGuide(0), c.Get());
  EXPECT_EQ(set->GetGuide(1), b.Get());
  // The second list is empty, so index 0 is also its end, and the chain added next lands at index
  // 1. Chain b then stands in both lists.
  set->InsertSecondGuide(0, a.Get());
  set->AddSecondGuide(b.Get());
  EXPECT_EQ(set->GetSecondGuide(1), b.Get());
  EXPECT_EQ(set->GetGuideGeometry(0), a->GetCurve(0));
  EXPECT_EQ(factory->GetNumberOfObjects(), objects);
  Remove(set);
  // The count was 1 before this call. A higher result would mean that the set had kept a reference
  // after its removal.
  EXPECT_EQ(a->AddRef(), 2);
  a->Release();
}

TEST_F(SetOfGuidesTest, CreatorsRefuseThreeNullArrays) {
  QelFrFObject owner(factory, config);
  // The counts are not zero, yet the missing arrays decide. The cast picks the overload, for a
  // bare nullptr fits curves and chains alike.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSetOfGuides(owner, 1, 1, 1, static_cast<QelCurve**>(nullptr), nullptr, nullptr);
  }));
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20003, [&] {
    CreateSetOfGuides(owner, 1, 1, 1, static_cast<QelFrFCompositeCurve**>(nullptr), nullptr,
                      nullptr);
  }));
  // Geometries alone give two empty lists.
  QelGeometry* geometries[] = {nullptr};
  QelFrFSetOfGuides* set =
      CreateSetOfGuides(owner, 0, 0, 1, static_cast<QelCurve**>(nullptr), nullptr, geometries);
  EXPECT_EQ(set->GetNbGuides(), 0);
  EXPECT_EQ(set->GetNbSecondGuides(), 0);
  // A null geometry still counts as an entry, unlike a null curve, which is skipped.
  EXPECT_EQ(set->GetNbGeometries(), 1);
  Remove(set);
}

TEST_F(SetOfGuidesTest, CreatorsRefuseACurveThatReachesPastTheModel) {
  QelFrFObject owner(factory, config);
  // A line, then a cubic with one pole past the infinite length 1e12 of the factory.
  QelCurve* line = factory->CreateLine(QelMathPoint(0, 0, 0), QelMathPoint(10, 0, 0));
  // The first pole is the end of the line, so the two curves join. Only the third pole is out of
  // range, with y = -2e12 at twice the limit.
  const std::vector<QelMathPoint> poles = {QelMathPoint(10, 0, 0), QelMathPoint(20, 3, 0),
                                           QelMathPoint(30, -2e12, 1), QelMathPoint(40, 0, 0)};
  QelCurve* far = factory->CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1), false, poles);
  QelChainRef near = QelChainRef::Adopt(CreateCompositeCurve(line));
  QelChainRef chain = sample_chains::Of({line, far}, config);
  // The good entry stands first, so a refusal proves that the check goes on past entry 0.
  QelFrFCompositeCurve* chains[] = {near.Get(), chain.Get()};
  QelCurve* curves[] = {line, far};
  const ObjectCountCheck unchanged(factory);
  // Each call is wrapped in a function, so that it throws inside RaisesCode and not while the
  // table is built.
  const struct {
    const char* name;
    std::function<void()> create;
  } cases[] = {
      {"the second chain of the guides",
       [&] { CreateSetOfGuides(owner, 2, 0, 0, chains, nullptr, nullptr); }},
      {"a second guide, in the front-ends' order",
       [&] { CreateSetOfGuides(owner, 1, chains, 2, chains, 0, nullptr); }},
      {"the second of the curves",
       [&] { CreateSetOfGuides(owner, 2, 0, 0, curves, nullptr, nullptr); }},
      {"a second guide curve",
       [&] { CreateSetOfGuides(owner, 0, 2, 0, nullptr, curves, nullptr); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20008, each.create));
  }
  // The same chains within the model are taken.
  QelFrFSetOfGuides* set = CreateSetOfGuides(owner, 1, 0, 0, chains, nullptr, nullptr);
  EXPECT_EQ(set->GetNbGuides(), 1);
  Remove(set);
}

}  // namespace
}  // namespace galvorn
