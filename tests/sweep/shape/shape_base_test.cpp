/*
 * Checks the common part of all sweep shapes: domains, chains of shapes, ownership of inputs,
 * error reports, curves made from evaluated sections and the parameters of tangent breaks. Doubles
 * stand in for the frame, the coupling and the concrete shape; they record the calls they get or
 * write the parameter and domain of an evaluation into the poles, so a result shows where it was
 * evaluated. Current domain is state that many operations share: several of them switch it for an
 * evaluation, and the tests check which value is left afterwards. The last tests use a real frame
 * and coupling.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/shape/shape_factories.h"
#include "galvorn/sweep/shape/sweep_shape_base.h"
#include "support/chains.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"

namespace galvorn {
namespace {

using sweep_doubles::NullCoupling;
using sweep_doubles::NullFrame;

// Counts what the shape tells the frame and the coupling.
class CountingFrame : public NullFrame {
 public:
  using NullFrame::NullFrame;
  // Keeps only the number of domains; that this is set at all shows that the index tables were
  // passed on.
  void SetDomains(const QelMathInterval*, int n, const int*, const int*) override {
    domainsSet = n;
  }
  void SetCurrentDomain(int i) override { currents.push_back(i); }
  // An unusual length, so that a shape which takes its parameter scale from the frame can be told
  // from one that keeps the default of 1.0.
  double GetParameterLength() override { return 7.5; }
  int domainsSet = 0;
  std::vector<int> currents;
};

class CountingCoupling : public NullCoupling {
 public:
  explicit CountingCoupling(int guides) : _Guides(guides) {}
  int GetNbGuides() const override { return _Guides; }
  int SetDomains(const QelMathInterval*, int, const QelRawCollint& low,
                 const QelRawCollint&) override {
    // The size of the table shows whether the shape took the spine entries off before passing it
    // on: one entry should remain per domain and guide.
    guideEntries = low.Size();
    return 1;
  }
  void SetCurrentDomain(int d) override { currents.push_back(d); }
  int guideEntries = 0;
  std::vector<int> currents;

 private:
  int _Guides;
};

// The least concrete shape: no section.
class PlainShape : public QelFrFSweepShapeCx2 {
 public:
  // Without an owner, for tests of plain state. A previous shape links the new one behind it in a
  // chain.
  PlainShape(QelFrFMovingFrame* frame, QelFrFCoupling* coupling, PlainShape* previous, int owns = 0)
      : QelFrFSweepShapeCx2(nullptr, nullptr, nullptr, frame, coupling, nullptr, 0, previous,
                            owns) {}
  PlainShape(const QelFrFObject* owner, QelFrFMovingFrame* frame, PlainShape* previous,
             QelFrFObject* profile)
      : QelFrFSweepShapeCx2(owner, nullptr, profile, frame, nullptr, nullptr, 0, previous, 0) {}
  int GetNbOfArcs() override { return 0; }
  QelFrFNurbsMultiForm** EvalArcs(double) override { return nullptr; }
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND*) override { return nullptr; }
  void EvalPoints(double, double*) override {}
  void EvalPointSet(double, QelMathSetOfPoints*) override {}
  // Counts the updates the base asks for, which the tests compare with the number of real changes
  // of domain.
  void OnCurrentDomainChanged() override { ++updates; }
  int updates = 0;
};

TEST(SweepShapeBaseTest, ANewShapeHasOneDomainAndItsDefaults) {
  PlainShape shape(nullptr, nullptr, nullptr);
  ASSERT_EQ(shape.GetNbDomains(), 1);
  EXPECT_EQ(shape.GetDomain(0)->GetStart(), 0.0);
  EXPECT_EQ(shape.GetDomain(0)->GetEnd(), 1.0);
  // An index outside the domains gives null on either side, not the nearest domain.
  EXPECT_EQ(shape.GetDomain(1), nullptr);
  EXPECT_EQ(shape.GetDomain(-1), nullptr);
  EXPECT_EQ(shape.GetCurrentDomain(), 0);
  EXPECT_EQ(shape.GetParameterScale(), 1.0);
  EXPECT_EQ(shape.GetShapeConstraint(0), nullptr);
  EXPECT_EQ(shape.GetRealOptionB(), -1.0);
  EXPECT_EQ(shape.GetRealOptionA(), -1.0);
  EXPECT_EQ(shape.GetIntOptionC(), 0);
  EXPECT_DOUBLE_EQ(shape.GetLengthTolerance(), 0.0005);
  EXPECT_DOUBLE_EQ(shape.GetAngularTolerance(), 0.1 * 3.14159265358979323846 / 180.0);
  EXPECT_EQ(shape.GetThirdTolerance(), -1.0);

  // Of these five, -0.5 and 1.2 lie outside the domain [0, 1] and are left out on reading; the
  // values on its ends, 0.0 and 1.0, stay.
  shape.SetBreakParams(QelRawColldouble{-0.5, 0.0, 0.4, 1.0, 1.2});
  QelRawColldouble inside;
  shape.GetBreakParameters(inside);
  EXPECT_EQ(inside, (QelRawColldouble{0.0, 0.4, 1.0}));

  // Starting values that differ from the expected ones, so that a call which writes nothing would
  // be noticed.
  int flag = 0;
  double step = 9.0;
  shape.GetDiscernment(flag, step);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(step, 0.0);
  const double tolerances[3] = {0.01, 0.02, 0.03};
  // The result false does not mean that the values were dropped: the third tolerance, -1 until
  // now, is 0.03 afterwards.
  EXPECT_FALSE(shape.SetTolerances(tolerances));
  EXPECT_EQ(shape.GetThirdTolerance(), 0.03);
}

TEST(SweepShapeBaseTest, DomainChangesReachFrameAndCouplingOnlyWithIndexTables) {
  QelFrFObject model(nullptr, nullptr);
  CountingFrame frame(model);
  CountingCoupling coupling(2);
  PlainShape shape(&frame, &coupling, nullptr);
  EXPECT_EQ(shape.GetParameterScale(), 7.5);

  const QelMathInterval intervals[3] = {{0.0, 0.2}, {0.2, 0.7}, {0.7, 1.0}};
  // Intervals alone carry no curve indices, so the frame and the coupling are not told of the
  // domain change that follows, while the shape itself is still updated.
  shape.SetDomainIntervals(intervals, 3);
  EXPECT_EQ(shape.GetNbDomains(), 3);
  shape.SetCurrentDomain(1);
  EXPECT_TRUE(frame.currents.empty());
  EXPECT_TRUE(coupling.currents.empty());
  EXPECT_EQ(shape.updates, 1);

  // Three domains, two guides: 3 spine entries, then entry 3 + d x 2 + g.
  const int first[9] = {0, 1, 2, 2, 0, 1, 1, 0, 2};
  // The tables are equal, so each domain covers just one curve of the spine and of each guide.
  // Guide 0 has the entries 3, 5 and 7 with the curves 2, 1, 0; guide 1 has 4, 6 and 8 with 0, 1,
  // 2.
  const int last[9] = {0, 1, 2, 2, 0, 1, 1, 0, 2};
  shape.SetDomains(3, intervals, first, last);
  EXPECT_EQ(frame.domainsSet, 3);
  // Three domains times two guides; the three spine entries are not part of what the coupling
  // gets.
  EXPECT_EQ(coupling.guideEntries, 6);
  // New domains make the first one current, although 1 was current before, and this counts as a
  // change for all three.
  EXPECT_EQ(shape.GetCurrentDomain(), 0);
  EXPECT_EQ(frame.currents, std::vector<int>{0});
  EXPECT_EQ(coupling.currents, std::vector<int>{0});
  EXPECT_EQ(shape.updates, 2);

  shape.SetCurrentDomain(2);
  shape.SetCurrentDomain(2);  // the same index again: told again, no update
  EXPECT_EQ(frame.currents, (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(coupling.currents, (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(shape.updates, 3);

  int signs[3] = {0, 0, 0};
  // One sign is needed for the spine and one for each guide, so an array of two is refused and one
  // of three is filled.
  EXPECT_FALSE(shape.GetGuideOrientations(signs, 2));
  ASSERT_TRUE(shape.GetGuideOrientations(signs, 3));
  EXPECT_EQ(signs[0], 1);   // spine: domain 0 starts at curve 0
  EXPECT_EQ(signs[1], -1);  // guide 0: domain 0 starts at curve 2
  EXPECT_EQ(signs[2], 1);
}

TEST(SweepShapeBaseTest, AChainKnowsItsEndsAndRanks) {
  PlainShape first(nullptr, nullptr, nullptr);
  PlainShape second(nullptr, nullptr, &first);
  PlainShape third(nullptr, nullptr, &second);
  // Each shape of the chain must give the same answers, no matter which one is asked.
  for (PlainShape* shape : {&first, &second, &third}) {
    EXPECT_EQ(shape->GetFirstShape(), &first);
    EXPECT_EQ(shape->GetLastShape(), &third);
    EXPECT_EQ(shape->GetNbShapesInChain(), 3);
  }
  EXPECT_EQ(first.GetChainRank(), 1);
  EXPECT_EQ(second.GetChainRank(), 2);
  EXPECT_EQ(third.GetChainRank(), 3);
  int n = 0;
  // The caller gets a new array and has to free it. The array form of unique_ptr releases only the
  // array; the shapes in it are locals of the test.
  std::unique_ptr<QelFrFSweepShape*[]> chain(second.GetShapesInChain(n));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(chain[0], &first);
  EXPECT_EQ(chain[1], &second);
  EXPECT_EQ(chain[2], &third);
}

TEST(SweepShapeBaseTest, AShapeDestroysOnlyTheInputsItOwns) {
  QelFrFObject model(nullptr, nullptr);
  int frames = 0;
  int couplings = 0;
  {
    // On the heap, because the owning shape below deletes them. The counters live outside, so they
    // can still be read once the objects are gone.
    auto* frame = new NullFrame(model);
    auto* coupling = new NullCoupling();
    frame->destructions.count = &frames;
    coupling->destructions.count = &couplings;
    { PlainShape borrowing(frame, coupling, nullptr, 0); }
    EXPECT_EQ(frames + couplings, 0);
    {
      PlainShape owning(frame, coupling, nullptr, 1);
      // A setter releases an owned input it replaces, and the new one is borrowed.
      owning.SetCoupling(nullptr);
      EXPECT_EQ(couplings, 1);
    }
    // The frame was not replaced, so it goes with the shape itself, at the end of the scope.
    EXPECT_EQ(frames, 1);
  }
}

TEST(SweepShapeBaseTest, ASweepErrorIsNeverLeftEmpty) {
  QelFrFObject model(nullptr, nullptr);
  NullFrame frame(model);
  PlainShape shape(&frame, nullptr, nullptr);
  struct Case {
    const char* name;
    int withBody;
    const char* messageId;
    const char* expected;
  } cases[] = {
      {"default message", 0, nullptr, "TopOpInSweepInternalError_ERR_7504"},
      {"given message", 1, "TopOpInSweepC0Point_ERR_7053", "TopOpInSweepC0Point_ERR_7053"},
  };
  // With a null message the default identifier is used, so the caller finds an error that has a
  // text in both cases.
  for (const Case& each : cases) {
    std::unique_ptr<QelError> error;
    shape.CreateSweepError(each.withBody, each.messageId, 0.5, error);
    ASSERT_TRUE(error) << each.name;
    EXPECT_STREQ(error->IsA(), "QelTopOpInError") << each.name;
    EXPECT_STREQ(error->GetMsgId(), each.expected) << each.name;
  }
  // Without a body an error already held stays.
  std::unique_ptr<QelError> held =
      std::make_unique<QelGeoOpInError>("Kept", "QelGeometricOperators");
  // The address is compared, as an equal error newly made in its place would also be wrong.
  const QelError* before = held.get();
  shape.CreateSweepError(0, 0.5, held);
  EXPECT_EQ(held.get(), before);
}

// A spine of three curves whose curve i, parameter p in [0, 1], is the frame parameter (i + p) / 3.
class ThirdsFrame : public CountingFrame {
 public:
  using CountingFrame::CountingFrame;
  int GetFrameParam(const QelFrFCCvParam& position, double& w) override {
    // Curve indices count from 0: the position 0.4 on curve 1 becomes 1.4 / 3, about 0.467.
    w = (position.GetCurveIndex() + position.GetCrvParam().GetParam()) / 3.0;
    return 1;
  }
};

// Two rational quadratic arcs whose poles tell the frame parameter and the current domain of the
// evaluation: arc k runs from (w, k, 10 d) through (w + 1, k + 1, 10 d) to (w + 2, k, 10 d), with
// the middle weight 0.5. It places its profile by the translation (w, 0, 0).
class SectionShape : public PlainShape {
 public:
  SectionShape(const QelFrFObject* owner, QelFrFMovingFrame* frame, SectionShape* previous,
               QelFrFObject* profile = nullptr)
      : PlainShape(owner, frame, previous, profile) {}
  int GetNbOfArcs() override { return 2; }
  QelFrFNurbsMultiForm** EvalArcs(double w) override {
    // Recorded before the throw, so that a failing evaluation is listed too, with the domain that
    // was current at that moment.
    evaluations.push_back({w, GetCurrentDomain()});
    if (throwing) throw QelGeoOpInError("Refused", "QelGeometricOperators");
    // Array and arcs are newly allocated and pass to the caller. nullArc leaves one place empty,
    // as when a single arc cannot be computed.
    auto** arcs = new QelFrFNurbsMultiForm*[2];
    for (int k = 0; k < 2; ++k) arcs[k] = k == nullArc ? nullptr : Arc(w, k);
    return arcs;
  }
  QelFrFShapeResult* EvalArcsAtParameters(const QelMathSetOfPointsND* parameters) override {
    // Only the first parameter of the set is used, which is enough for sets of one point.
    QelFrFNurbsMultiForm* arcs[2] = {Arc(parameters->GetPoint(0)[0], 0),
                                     Arc(parameters->GetPoint(0)[0], 1)};
    return new QelFrFMultiFormResult(arcs, 2);
  }
  bool ComputeTransformation(double w, QelMathTransformation& placement,
                             const QelMathPoint*) override {
    // A negative parameter stands for a failed placement; the output is then left untouched.
    if (w < 0.0) return false;
    placement = QelMathTransformation(QelMathVector(w, 0, 0));
    return true;
  }

  QelFrFNurbsMultiForm* Arc(double w, int k) const {
    // The domain goes into z, so a pole at z = 10 tells that domain 1 was current when the arc was
    // made.
    const double z = 10.0 * GetCurrentDomain();
    const QelMathPoint poles[3] = {{w, double(k), z}, {w + 1, k + 1.0, z}, {w + 2, double(k), z}};
    const double weights[3] = {1.0, 0.5, 1.0};
    return new QelFrFNurbsMultiForm(nullptr, poles, 1, QelKnotVector::CreateOneArc(2, 0.0, 1.0), 3,
                                    1, weights);
  }

  struct Evaluation {
    double w;
    int domain;
  };
  std::vector<Evaluation> evaluations;
  int nullArc = -1;
  bool throwing = false;
};

/// Expects the curve to carry the arc's knots, poles and weights.
void ExpectCurveOfArc(const QelCurve* curve, const QelFrFNurbsMultiForm& arc, const char* what) {
  const auto* nurbs = dynamic_cast<const QelNurbsCurve*>(curve);
  // A failed assertion leaves only this helper, not the calling test; the text in what tells which
  // curve it was.
  ASSERT_TRUE(nurbs) << what;
  ASSERT_TRUE(nurbs->IsRational()) << what;
  ASSERT_EQ(nurbs->GetNumberOfControlPoints(), arc.GetNumberOfCPs()) << what;
  for (int i = 0; i < arc.GetNumberOfCPs(); ++i) {
    const int rank = i + 1;  // curve poles count from 1
    // The distance must be exactly zero, since the poles are to be carried over and not computed
    // anew.
    EXPECT_EQ(nurbs->GetOneControlPoint(rank).DistanceTo(arc.GetControlPoints()[i]), 0.0) << what;
    EXPECT_EQ(nurbs->GetOneWeight(rank), arc.GetWeights()[i]) << what;
  }
}

class SectionCurvesTest : public GeometryTest {
 protected:
  // Declared before the frame, which is built from it: members are initialised in this order.
  QelFrFObject owner{factory, config};
  ThirdsFrame frame{owner};
};

TEST_F(SectionCurvesTest, SectionCurvesAreTheEvaluatedArcsInTheFactory) {
  SectionShape shape(&owner, &frame, nullptr);
  {
    // Two curves for the whole section and one for the single arc make the three new objects. The
    // inner scope ends the check before the failing calls below.
    ObjectCountCheck count(factory, 3);
    QelCurve** curves = shape.CreateSectionArcs(0.3, factory);
    ASSERT_TRUE(curves);
    QelCurve* second = shape.CreateSectionArc(1, 0.7, factory);
    ASSERT_TRUE(second);
    for (int k = 0; k < 2; ++k) {
      std::unique_ptr<QelFrFNurbsMultiForm> arc(shape.Arc(0.3, k));
      ExpectCurveOfArc(curves[k], *arc, "arc of the section");
    }
    std::unique_ptr<QelFrFNurbsMultiForm> arc(shape.Arc(0.7, 1));
    ExpectCurveOfArc(second, *arc, "one arc");
    // Only the array belongs to the caller here; the curves remain in the factory, where they are
    // counted.
    delete[] curves;
  }
  // The section has the arcs 0 and 1, so index 2 is past the end and gives null.
  EXPECT_EQ(shape.CreateSectionArc(2, 0.3, factory), nullptr);

  // A missing arc gives no curves and leaves nothing in the factory.
  shape.nullArc = 1;
  // Arc 0 is still valid, so a call that turned arcs into curves one by one would leave a curve
  // behind before it met the missing one.
  ObjectCountCheck none(factory);
  QelReportCounter reports;
  EXPECT_EQ(shape.CreateSectionArcs(0.3, factory), nullptr);
  EXPECT_EQ(shape.CreateSectionArc(1, 0.3, factory), nullptr);
  // One null report for each of the two calls.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 2);
}

TEST_F(SectionCurvesTest, TheTransformationIsANewCopyOfThePlacement) {
  SectionShape shape(&owner, &frame, nullptr);
  std::unique_ptr<QelMathTransformation> placement(shape.CreateTransformation(0.25));
  ASSERT_TRUE(placement);
  EXPECT_EQ(*placement, QelMathTransformation(QelMathVector(0.25, 0, 0)));
  // When the placement cannot be computed there is no object at all, rather than an identity that
  // could be taken for a result.
  EXPECT_EQ(shape.CreateTransformation(-1.0), nullptr);
  QelMathTransformation at;
  ASSERT_TRUE(shape.ComputeTransformationAt(0.5, at));
  EXPECT_EQ(at, QelMathTransformation(QelMathVector(0.5, 0, 0)));
  // The base places nothing.
  PlainShape plain(nullptr, nullptr, nullptr);
  EXPECT_EQ(plain.CreateTransformation(0.25), nullptr);
}

// Three chained shapes, each with one domain on one spine curve: the chain shape that holds the
// curve evaluates, with its chain position as current domain, and keeps its own current domain.
TEST_F(SectionCurvesTest, ASpinePositionEvaluatesOnTheChainShapeThatHoldsIt) {
  SectionShape first(&owner, &frame, nullptr);
  SectionShape second(&owner, &frame, &first);
  SectionShape third(&owner, &frame, &second);
  const QelMathInterval domain[1] = {{0.0, 1.0}};
  SectionShape* shapes[3] = {&first, &second, &third};
  for (int k = 0; k < 3; ++k) {
    // First and last curve are the same, so shape k holds spine curve k and no other.
    const int curve[1] = {k};
    shapes[k]->SetDomains(1, domain, curve, curve);
  }
  ObjectCountCheck count(factory, 2);
  // Asked of the third shape, although curve 1 belongs to the second: the search has to cover the
  // whole chain.
  QelCurve** curves =
      third.CreateSectionArcsAtGuideParam(QelFrFCCvParam(1, QelCrvParam(0.4)), factory);
  ASSERT_TRUE(curves);
  ASSERT_EQ(second.evaluations.size(), 1u);
  EXPECT_TRUE(first.evaluations.empty() && third.evaluations.empty());
  EXPECT_DOUBLE_EQ(second.evaluations[0].w, 1.4 / 3.0);
  EXPECT_EQ(second.evaluations[0].domain, 1);
  EXPECT_EQ(second.GetCurrentDomain(), 0);
  // The first pole at z = 10 confirms in the curve itself that the evaluation ran with domain 1.
  EXPECT_DOUBLE_EQ(dynamic_cast<QelNurbsCurve*>(curves[0])->GetOneControlPoint(1)[2], 10.0);
  delete[] curves;
  // The spine has the curves 0 to 2, so no shape holds curve 3.
  EXPECT_EQ(first.CreateSectionArcsAtGuideParam(QelFrFCCvParam(3, QelCrvParam(0.4)), factory),
            nullptr);
}

// One shape: the lowest domain whose curve range holds the position is made current.
TEST_F(SectionCurvesTest, ASpinePositionOfALoneShapeUsesItsLowestCoveringDomain) {
  SectionShape shape(&owner, &frame, nullptr);
  const QelMathInterval domains[3] = {{0.0, 0.3}, {0.3, 0.8}, {0.8, 1.0}};
  // Domains 1 and 2 both cover the curves 1 and 2, so a position on curve 2 leaves a choice.
  const int first[3] = {0, 1, 1};
  const int last[3] = {0, 2, 2};
  shape.SetDomains(3, domains, first, last);
  shape.SetCurrentDomain(2);
  ObjectCountCheck count(factory, 2);
  QelCurve** curves =
      shape.CreateSectionArcsAtGuideParam(QelFrFCCvParam(2, QelCrvParam(0.5)), factory);
  ASSERT_TRUE(curves);
  delete[] curves;
  ASSERT_EQ(shape.evaluations.size(), 1u);
  // The curve range decides, not the interval: the parameter 2.5 / 3, about 0.833, lies in the
  // interval of domain 2, yet domain 1 is used because it is the first whose curves include 2.
  EXPECT_EQ(shape.evaluations[0].domain, 1);
  EXPECT_DOUBLE_EQ(shape.evaluations[0].w, 2.5 / 3.0);
  EXPECT_EQ(shape.GetCurrentDomain(), 2);
}

// A failing evaluation is raised again; from the restoring level on the current domain comes back.
TEST_F(SectionCurvesTest, AFailureAtASpinePositionRestoresTheDomainFromItsLevel) {
  const struct Case {
    int level;
    // The position on curve 0 makes domain 0 current before the evaluation throws. With restoring,
    // the former domain 2 comes back; one level below that, 0 stays.
    int domainAfter;
  } cases[] = {{GetKqfVyrLevel(), 2}, {QelVyrVersionLevel_Sweep_RestoreDomainsIfErrorV1 - 1, 0}};
  for (const Case& each : cases) {
    QelFrFObject levelled(factory, GetVyrSoftwareConfiguration(each.level));
    SectionShape shape(&levelled, &frame, nullptr);
    const QelMathInterval domains[3] = {{0.0, 0.3}, {0.3, 0.8}, {0.8, 1.0}};
    const int curves[3] = {0, 1, 2};
    shape.SetDomains(3, domains, curves, curves);
    shape.SetCurrentDomain(2);
    shape.throwing = true;
    EXPECT_THROW(shape.CreateSectionArcsAtGuideParam(QelFrFCCvParam(0, QelCrvParam(0.5)), factory),
                 QelGeoOpInError)
        << each.level;
    EXPECT_EQ(shape.GetCurrentDomain(), each.domainAfter) << each.level;
  }
}

TEST_F(SectionCurvesTest, TheSectionsOfAllDomainsFollowTheDomainsWithoutChangingTheCurrent) {
  QelFrFObject profile(factory, config);
  SectionShape shape(&owner, &frame, nullptr, &profile);
  const QelMathInterval domains[2] = {{0.0, 0.4}, {0.4, 1.0}};
  shape.SetDomainIntervals(domains, 2);
  // Not the first domain, so a loop over the domains that forgot to restore its starting point, or
  // reset it to 0, would be more easily seen.
  shape.SetCurrentDomain(1);
  QelMathSetOfPointsND first(1);
  first.AddPoint(0.1);
  QelMathSetOfPointsND second(1);
  second.AddPoint(0.6);
  // One set of parameters for each domain, in domain order.
  QelMathSetOfPointsND* perDomain[2] = {&first, &second};
  std::unique_ptr<QelFrFMultiFormResult> result(shape.EvalArcsForDomains(perDomain));
  ASSERT_TRUE(result);
  EXPECT_EQ(shape.GetCurrentDomain(), 1);
  // Result i belongs to domain i / 2 and arc i % 2. The first pole shows both inputs: its x is the
  // parameter and its y the arc number.
  const double expected[4] = {0.1, 0.1, 0.6, 0.6};  // arcs 0 and 1 of domain 0, then of domain 1
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(result->GetNurbsMultiForm(i)) << i;
    EXPECT_EQ(result->GetNurbsMultiForm(i)->GetControlPoints()[0][0], expected[i]) << i;
    EXPECT_EQ(result->GetNurbsMultiForm(i)->GetControlPoints()[0][1], i % 2) << i;
  }
  // The forms in the result are released separately, and this must happen while unique_ptr still
  // holds the result.
  result->DeletePointedObject(factory);
  // Without a profile there is nothing to evaluate.
  SectionShape bare(&owner, &frame, nullptr);
  EXPECT_EQ(bare.EvalArcsForDomains(perDomain), nullptr);
}

TEST(SweepShapeBaseTest, OperationsOfOtherShapesAreReported) {
  PlainShape shape(nullptr, nullptr, nullptr);
  QelReportCounter reports;
  int data[2] = {1, 5};
  // The base does not handle this call and answers with an error report instead of an exception.
  shape.SetEvalData(data);  // only the curve-curve shape takes evaluation data
  EXPECT_EQ(reports.GetCount(QelReportKind::kError), 1);
  double h = 0.0;
  QelMathTransformation first;
  QelMathTransformation second;
  // This shape has neither frame nor profile, so there is nothing to place and a null report is
  // made.
  shape.GetEndProfileTransformations(1, h, &first, &second);
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  // Without a profile of its own, a spine parameter maps to itself.
  const QelFrFCCvParam in(2, QelCrvParam(0.75));
  QelFrFCCvParam out;
  shape.MapProfileParam(in, out);
  EXPECT_EQ(out, in);
}

class C1ParametersTest : public GeometryTest {
 protected:
  /// A quadratic from `start` along x with a tangent break at `kink` (of [0, 1]).
  QelCurve* Kinked(double start, double kink) {
    // The inner knot is double, equal to the degree, so the curve passes through the middle pole
    // and may have a corner there. The legs around it are (2, 0) and (2, 2), a turn of 45 degrees.
    const QelKnotVector knots = QelKnotVector::CreateClamped(2, std::vector<double>{0, kink, 1}, 2);
    const std::vector<QelMathPoint> poles = {
        {start, 0, 0}, {start + 2, 1, 0}, {start + 4, 1, 0}, {start + 6, 3, 0}, {start + 10, 0, 0}};
    return factory->CreateNurbsCurve(knots, false, std::span<const QelMathPoint>(poles));
  }
};

TEST_F(C1ParametersTest, EachBreakKeepsItsCurveIndexInOrderOfFrameParameter) {
  factory->SetC1Modeler(true);
  // The first curve ends at (10, 0, 0), where the second starts. The chain turns at this joint as
  // well, but only the two breaks inside the curves are expected below.
  QelChainRef support = sample_chains::Of({Kinked(0, 0.4), Kinked(10, 0.7)}, config);
  QelFrFObject owner(factory, config);
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, support.Get(), 1);
  PlainShape shape(frame, nullptr, nullptr);
  shape.SetFactory(factory);
  // Old contents on purpose: the call must replace them, not add to them.
  QelRawColldouble params{9.0};
  QelRawCollint curves{9};
  shape.ComputeC1Parameters(nullptr, support.Get(), frame, params, curves);
  ASSERT_EQ(params.Size(), 2);
  ASSERT_EQ(curves.Size(), 2);
  const double breaks[2] = {0.4, 0.7};
  for (int i = 0; i < 2; ++i) {
    const QelCrvLimits limits = support->GetCurveLimits(i);
    // The break is given as a fraction of [0, 1] and is mapped to the limits that the curve has in
    // the chain.
    const double p =
        limits.GetLowValue() + breaks[i] * (limits.GetHighValue() - limits.GetLowValue());
    double w = 0.0;
    frame->GetFrameParam(QelFrFCCvParam(i, QelCrvParam(p)), w);
    // These collections count from 1, the curves of the chain from 0.
    EXPECT_NEAR(params[i + 1], w, 1e-12) << i;
    EXPECT_EQ(curves[i + 1], i);
  }
  // With the setting off, the same call has to empty both lists that the first call filled. This
  // also puts the factory back.
  factory->SetC1Modeler(false);
  shape.ComputeC1Parameters(nullptr, support.Get(), frame, params, curves);
  EXPECT_TRUE(params.IsEmpty());
  EXPECT_TRUE(curves.IsEmpty());
  Remove(frame);
}

// The support is the frame's guide and runs against its spine, so the later curve breaks at the
// smaller frame parameter: each parameter must stay with its own curve.
TEST_F(C1ParametersTest, ASupportAgainstTheFrameKeepsEachBreakWithItsCurve) {
  factory->SetC1Modeler(true);
  QelChainRef support = sample_chains::Of({Kinked(0, 0.4), Kinked(10, 0.7)}, config);
  // The spine runs from x = 20 to x = 0 while the support runs from 0 to 20. The kinks at x = 4
  // and x = 14 are therefore 16 and 6 along the spine, so the later curve comes first.
  QelChainRef spine = sample_chains::Of(
      {factory->CreateLine(QelMathPoint(20, -5, 0), QelMathPoint(0, -5, 0))}, config);
  QelFrFObject owner(factory, config);
  QelFrFMovingFrame* frame = CreateOrthoMovingFrame(owner, spine.Get(), 1);
  QelList<QelFrFCompositeCurve*> guides{support.Get()};
  QelFrFCoupling* coupling = CreateIntersectCoupling(owner, &guides, frame, 1);
  // The coupling is made from the frame and then handed back to it, before the frame is told which
  // guide leads.
  frame->SetCoupling(coupling);
  frame->SetDominantGuideIndex(1);
  PlainShape shape(frame, nullptr, nullptr);
  shape.SetFactory(factory);
  QelRawColldouble params;
  QelRawCollint curves;
  shape.ComputeC1Parameters(nullptr, support.Get(), frame, params, curves);
  ASSERT_EQ(params.Size(), 2);
  ASSERT_EQ(curves.Size(), 2);
  const double breaks[2] = {0.4, 0.7};
  double w[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    const QelCrvLimits limits = support->GetCurveLimits(i);
    const double p =
        limits.GetLowValue() + breaks[i] * (limits.GetHighValue() - limits.GetLowValue());
    frame->GetFrameParam(QelFrFCCvParam(i, QelCrvParam(p)), w[i]);
  }
  // Makes sure that the case is really reversed; otherwise the swapped order expected below would
  // prove nothing.
  ASSERT_GT(w[0], w[1]);  // the support runs against the frame
  for (int k = 0; k < 2; ++k) {
    // The parameters come in rising order, so entry 1 belongs to curve 1 and entry 2 to curve 0.
    // Sorting the parameters without their curves would break this pairing.
    const int curve = 1 - k;
    EXPECT_NEAR(params[k + 1], w[curve], 1e-12) << k;
    EXPECT_EQ(curves[k + 1], curve) << k;
  }
  factory->SetC1Modeler(false);
  // The coupling was created from the frame, so it is removed first.
  Remove(coupling);
  Remove(frame);
}

}  // namespace
}  // namespace galvorn
