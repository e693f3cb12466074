/*
 * Compares what the two operator builders make with a reference: the direct creator, a sibling
 * entry, or the geometry the result should reproduce. The fixture creates both builders through
 * the dictionary for each test, and the inputs come from the factory and configuration it
 * inherits. An interface is checked on two levels, the wrapper by its metaclass and the operator
 * behind it by its class name. Interfaces are given up with Release, plain operators with delete
 * or Remove. Operators that edit a curve in place get one fresh curve per path, so both outcomes
 * can be laid side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/wrappers/curve_wrappers.h"
#include "component/wrappers/object_wrappers.h"
#include "galvorn/component/object_builders.h"
#include "galvorn/curve/cleaning/improvement/curves_improvement.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/point_interpolation.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/similar_curve.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/platform/base/dictionary.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "support/curves.h"
#include "support/geometry_fixture.h"
#include "support/surfaces.h"

namespace galvorn {
namespace {

// GoogleTest builds a new fixture for each test, so every test here starts with builders of its
// own, and a reference count changed by one test cannot disturb the next.
class BuilderTest : public GeometryTest {
 protected:
  // The destructor of a derived class runs before that of its base, so both builders go while
  // whatever GeometryTest holds still exists. Each came from its own Create call and needs its own
  // Release.
  ~BuilderTest() override {
    first->Release();
    second->Release();
  }

  /// The handled object of an interface made by an entry.
  static QelVyrVirtual* Behind(QelVyrVirtualItf* itf) {
    // Two interfaces over one operator give the same pointer here, which is how the tests tell a
    // shared operator from a second one. The tests only look at the result and do not delete it.
    return QelVyrItfProtectedServices::GetHandledObject(itf);
  }

  // Both builders are created under one dictionary name; the interface given as template argument
  // decides which set of entries comes back.
  QelIPGMGalvornOpeItfBldr1* const first =
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr1>("QelVyrObjectBuilder");
  QelIPGMGalvornOpeItfBldr2* const second =
      QelDictionary::Create<QelIPGMGalvornOpeItfBldr2>("QelVyrObjectBuilder");
};

// A quarter circle of radius 10 about (3, -4, 5) fitted through the first builder: the result, read
// through the wrapper, stays within the tolerance of the circle, and the operator goes once.
TEST_F(BuilderTest, FitsACircleThroughTheWrapperAndDeletesTheOperatorOnce) {
  // The three coordinates of the centre differ and none is zero, so an offset that is dropped or
  // swapped shows. The plane is spanned by x and y, so each point of the arc has z = 5.
  const QelMathPoint center(3, -4, 5);
  const QelMathPlane plane(center, QelMathVector(1, 0, 0), QelMathVector(0, 1, 0));
  QelCircle* circle = factory->CreateCircle(10, plane, 0, M_PI / 2);
  // Made after the circle, so the circle belongs to the starting count and the allowance of 1 is
  // left for the fitted curve.
  ObjectCountCheck unchanged(factory, 1);  // the result stays in the factory

  QelIPGMCrvFittingToNurbsCrv* fitting = first->QelPGMCreateCrvFittingToNurbsCrv(
      factory, config, circle, circle->GetLimits(), 0.001, 0, QelSkillBasic);
  ASSERT_NE(fitting, nullptr);
  // Metaclasses are compared by address, so this asks for exactly this wrapper class, while
  // IsAKindOf below asks the operator itself by name.
  EXPECT_EQ(&fitting->GetMetaClass(),
            &QelIPGMCrvFittingToNurbsCrvImpl::QelIPGMCrvFittingToNurbsCrv_MetaClass());
  EXPECT_TRUE(Behind(fitting)->IsAKindOf("QelCrvFittingToNurbsCrv"));
  // ForceFitting has to come before Run, and the curve and its deviation are read only after Run.
  fitting->ForceFitting();
  fitting->Run();
  const QelNurbsCurve* curve = fitting->GetNurbsCurve();
  ASSERT_NE(curve, nullptr);
  // This is the deviation the operator reports about itself; the loop below measures the curve
  // independently.
  EXPECT_LE(fitting->GetMaxDeviation(), 0.001);
  double largest = 0;
  // Dividing by 199 makes the 200 samples run from ratio 0 to ratio 1 inclusive, so both ends of
  // the arc are tested.
  for (int i = 0; i < 200; ++i) {
    const QelMathPoint point = curve->EvalPoint(QelCrvParam(i / 199.0, curve->GetLimits()));
    // The distance to the centre barely notices a shift out of the plane: 0.01 in z changes a
    // radius of 10 by about 0.000005. That is why z has a check of its own with a much tighter
    // bound.
    largest = std::max(largest, std::abs((point - center).Norm() - 10));
    EXPECT_NEAR(point.GetZ(), 5, 1e-9);
  }
  EXPECT_LE(largest, 0.001);

  // AddRef answering 2 shows that the entry handed over exactly one reference; the Release after
  // it restores that state.
  EXPECT_EQ(fitting->AddRef(), 2u);
  EXPECT_EQ(fitting->Release(), 1u);
  void* older = nullptr;
  ASSERT_EQ(fitting->QueryInterface(IID_QelIVyrCrvFittingToNurbsCrv, &older), kQelSuccess);
  // The void pointer is first turned back into the base interface pointer and only then cast down.
  // Casting straight from void to the derived type would skip any pointer adjustment between the
  // two.
  auto* olderItf = static_cast<QelIVyrCrvFittingToNurbsCrv*>(static_cast<QelVyrVirtualItf*>(older));
  // The older interface is a second wrapper on the same operator, so the deviations below can be
  // compared exactly, without a tolerance.
  EXPECT_EQ(Behind(olderItf), Behind(fitting));
  EXPECT_EQ(olderItf->GetMaxDeviation(), fitting->GetMaxDeviation());
  // Both calls answer 0 because each wrapper keeps its own count. The first wrapper goes while the
  // older one still uses the operator, and the operator must survive until the second Release.
  EXPECT_EQ(fitting->Release(), 0u);
  EXPECT_EQ(olderItf->Release(), 0u);
}

TEST_F(BuilderTest, ACreatorsRefusalPassesUnchangedAndMakesNoWrapper) {
  const QelCrvLimits limits(0, 1);
  // RaisesCode runs the callable and checks both the error type and its code, so an entry that
  // caught the error and raised another would fail here.
  EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(0x20002, [&] {
    first->QelPGMCreateCrvFittingToNurbsCrv(factory, config, nullptr, limits, 0.001, 0,
                                            QelSkillBasic);
  }));
  // Typed, so that overload resolution sees a curve pointer and not a bare nullptr.
  QelCurve* const noCurve = nullptr;
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"older fitting of a curve",
       [&] {
         first->QelVyrCreateCrvFittingToNurbsCrv(factory, config, nullptr, limits, 0.1, 0,
                                                 QelSkillBasic);
       }},
      {"older degree change",
       [&] {
         first->QelVyrCreateCrvDegreeModification(factory, config, noCurve, 3, QelSkillBasic);
       }},
      {"chain of curves",
       [&] {
         // The array has the announced length of 1 and its element is null, so the refusal
         // concerns the curve and not an empty chain.
         QelCurve* curves[1] = {nullptr};
         first->QelPGMInternalCreateCompositeCurve(1, curves);
       }},
      {"concatenation",
       [&] { first->QelPGMCreateConcatenationCurve(nullptr, config, {}, {}, {}); }},
      {"mirror match",
       [&] {
         first->QelPGMCreateAnalyticMirrorMatch(factory, config, nullptr, nullptr, nullptr,
                                                QelSkillBasic);
       }},
      {"analytic match",
       [&] {
         first->QelPGMCreateAnalyticMatchSurface(factory, config, nullptr, nullptr, limits,
                                                 QelSkillBasic);
       }},
      {"geometric match",
       [&] {
         second->QelPGMCreateGeometricMatchSurface(config, factory, nullptr, nullptr,
                                                   QelSkillBasic);
       }},
  };
  // Matched to the refusals by position: the degree change at index 1 expects 0x2000c, the
  // concatenation at index 3 expects 0x20008. The loop runs over the refusals, so a new row needs
  // its code at the same index.
  const unsigned codes[] = {0x20002, 0x2000c, 0x20003, 0x20008, 0x20003, 0x20003, 0x20003};
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    SCOPED_TRACE(refusals[i].first);
    EXPECT_TRUE(RaisesCode<QelFrFOpeInputError>(codes[i], refusals[i].second));
  }
  // These two entries refuse without raising: the answer is simply null, with no error to catch.
  EXPECT_EQ(first->QelPGMNullCreator(factory, config, 1.5), nullptr);
  EXPECT_EQ(first->QelPGMCreateCurvesImprovement(config, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

// The obsolete entry writes its banner once, also when it then makes nothing, and creates what the
// configured entry creates without a configuration.
TEST_F(BuilderTest, TheObsoleteImprovementEntryWritesItsBannerOnce) {
  const std::string rule(60, '=');
  // The text is compared exactly, so spacing, the two rules of 60 signs and the final line end all
  // count.
  const std::string banner = rule +
                             "\nQelPGMCreateCurvesImprovement :: Obsolete creator please use "
                             "the creatorwith QelSoftwareConfiguration instead !\n" +
                             rule + "\n";
  QelListPtrQelCurve curves{MakeSegment(factory)};
  {
    // The inner block ends this capture before the next one starts, so each holds the banner of a
    // single call. The null factory makes the entry answer null, and the banner must appear all
    // the same.
    QelTraceCapture trace;
    EXPECT_EQ(first->QelPGMCreateCurvesImprovement(nullptr, &curves, nullptr, nullptr), nullptr);
    EXPECT_EQ(trace.GetText(), banner);
  }
  QelTraceCapture trace;
  QelCurvesImprovement* obsolete =
      first->QelPGMCreateCurvesImprovement(factory, &curves, nullptr, nullptr);
  // Read before the configured entry is called, because this capture is still open then and would
  // take in its output too.
  EXPECT_EQ(trace.GetText(), banner);
  QelCurvesImprovement* configured =
      first->QelPGMCreateCurvesImprovement(nullptr, factory, &curves, nullptr, nullptr);
  ASSERT_NE(obsolete, nullptr);
  ASSERT_NE(configured, nullptr);
  EXPECT_STREQ(obsolete->IsA(), configured->IsA());
  // The improvement entries answer plain operators and not interfaces, so the test deletes them
  // itself.
  delete obsolete;
  delete configured;
}

// Entries that add a null configuration or move it make what the direct creator makes.
TEST_F(BuilderTest, EntriesThatMoveOrAddTheConfigurationMatchTheDirectCreator) {
  QelMathSetOfPointsND points(3);
  for (int i = 0; i < 6; ++i) {
    // The points bend in space, which keeps the comparison from passing on a straight line; for i
    // = 2 the point is about (4, 1.985, -2.6).
    points.AddPoint(QelMathPoint(2.0 * i, std::sin(0.7 * i) + 1, 0.1 * i * i - 3));
  }
  QelInterpolPtToNurbsCrv* viaEntry =
      second->QelPGMCreateInterpolPtToNurbsCrv(factory, &points, 0, 1, 2, QelSkillBasic);
  // The direct creator takes the configuration as its second argument, and null there is what the
  // entry is expected to supply.
  QelInterpolPtToNurbsCrv* direct =
      QelCreateInterpolPtToNurbsCrv(factory, nullptr, &points, 0, 1, 2, QelSkillBasic);
  ASSERT_NE(viaEntry, nullptr);
  ASSERT_NE(direct, nullptr);
  const QelNurbsCurve* a = viaEntry->GetNurbsCurve();
  const QelNurbsCurve* b = direct->GetNurbsCurve();
  // Both curves are evaluated at the same ratios of their own limits, ends included, before the
  // operators are deleted.
  for (int i = 0; i <= 10; ++i) {
    const QelMathPoint pa = a->EvalPoint(QelCrvParam(i / 10.0, a->GetLimits()));
    const QelMathPoint pb = b->EvalPoint(QelCrvParam(i / 10.0, b->GetLimits()));
    EXPECT_LT((pa - pb).Norm(), 1e-12);
  }
  delete viaEntry;
  delete direct;

  // The similar curve: the configuration reaches the operator in either place.
  QelListPtrQelCurve curves{MakeSegment(factory)};
  // These lists count from 1, so curves[1] is the only segment. The limits are copied into a local
  // because the list below stores its address, which must stay valid through both calls.
  QelCrvLimits limits = curves[1]->GetLimits();
  QelListPtrQelCrvLimits allLimits{&limits};
  QelRawCollint orientations{1};
  // The two calls differ only in where the configuration stands, after the orientations or right
  // after the factory, and that position selects the overload.
  QelIPGMFrFSimilarCurve* moved =
      second->QelPGMCreateFrFSimilarCurve(factory, curves, allLimits, orientations, config, 0);
  QelIPGMFrFSimilarCurve* inPlace =
      second->QelPGMCreateFrFSimilarCurve(factory, config, curves, allLimits, orientations, 0);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(inPlace, nullptr);
  EXPECT_EQ(moved->GetSoftwareConfiguration(), config);
  EXPECT_EQ(inPlace->GetSoftwareConfiguration(), config);
  EXPECT_TRUE(Behind(moved)->IsAKindOf("QelFrFSimilarCurve"));
  moved->Release();
  inPlace->Release();
}

// The orthogonal frame made on the object behind an interface is the one the factory makes on the
// object itself.
TEST_F(BuilderTest, TheFrameEntriesWorkOnTheObjectBehindTheInterface) {
  QelFrFObject model(factory, config);
  // The model lives on the stack, so the wrapper is told to keep its object: its last Release must
  // not delete the model.
  auto* modelItf = new QelIPGMFrFObjectImpl(&model, QelVyrItfKeepObject);
  // The spine runs 40 units along z from z = 3, so at ratio w the frame's origin has z = 3 + 40w,
  // for instance 21 at w = 0.45. This checks the frame against geometry as well as against the
  // other frame.
  QelCurve* line = factory->CreateLine(QelMathPoint(1, 2, 3), QelMathPoint(1, 2, 43));
  QelFrFCompositeCurve* spine = CreateCompositeCurve(line);

  QelIPGMFrFMovingFrame* frame = second->QelPGMCreateOrthoMovingFrame(modelItf, spine, 1);
  ASSERT_NE(frame, nullptr);
  QelFrFMovingFrame* truth = CreateOrthoMovingFrame(model, spine, 1);
  EXPECT_EQ(frame->GetType(), truth->GetType());
  for (const double w : {0.0, 0.2, 0.45, 0.8, 1.0}) {
    QelMathAxis got, expected;
    frame->GetAxisSystem(w, got);
    truth->GetAxisSystem(w, expected);
    EXPECT_LT((got.GetOrigin() - expected.GetOrigin()).Norm(), 1e-12);
    EXPECT_LT((got.GetFirstDirection() - expected.GetFirstDirection()).Norm(), 1e-12);
    EXPECT_LT((got.GetThirdDirection() - expected.GetThirdDirection()).Norm(), 1e-12);
    EXPECT_NEAR(got.GetOrigin().GetZ(), 3 + 40 * w, 1e-9);
  }
  // The directly made frame is removed as an object, the other released as an interface, both
  // before the wrapper is cut off from the model.
  Remove(truth);
  frame->Release();

  // Without an object behind the interface: one null report, and nothing made.
  QelVyrItfProtectedServices::Disown(modelItf);
  QelReportCounter reports;
  EXPECT_EQ(second->QelPGMCreateMovingFrame(modelItf, spine, QelMovingFrameStruct{2}), nullptr);
  // Counted before the call with a null interface, so that call's reports cannot enter the count.
  EXPECT_EQ(reports.GetCount(QelReportKind::kNull), 1);
  EXPECT_EQ(second->QelPGMCreateOrthoMovingFrame(nullptr, spine, 1), nullptr);
  modelItf->Release();
  Remove(spine);
}

/// The largest distance between two curves over their own limits, at the same relative parameters.
double CurveGap(const QelCurve& a, const QelCurve& b) {
  double largest = 0;
  // The gap is measured at 21 samples only. Since the ratios are relative, curves of the same
  // shape but different parametrisation also show a gap.
  for (int i = 0; i <= 20; ++i) {
    const QelMathPoint pa = a.EvalPoint(QelCrvParam(i / 20.0, a.GetLimits()));
    const QelMathPoint pb = b.EvalPoint(QelCrvParam(i / 20.0, b.GetLimits()));
    largest = std::max(largest, (pa - pb).Norm());
  }
  return largest;
}

// The match entries without a configuration move the curve as the direct creator does with none.
TEST_F(BuilderTest, TheMatchEntriesWithoutConfigurationMatchTheDirectCreator) {
  QelCircle* arc = MakeArc(factory);
  QelPoint* target = factory->CreateCartesianPoint(QelMathPoint(40, -7, 3));
  // Each row runs one match either through the entry or through the direct creator, chosen by the
  // flag, so the two paths share the same arguments.
  const std::vector<
      std::pair<const char*, std::function<QelMatchCurve*(QelPointOnCurve*, QelNurbsCurve*, bool)>>>
      rows = {
          {"onto a curve",
           [&](QelPointOnCurve* start, QelNurbsCurve* curve, bool viaEntry) {
             return viaEntry
                        ? second->QelPGMCreateMatchCurve(factory, start, curve, arc,
                                                         arc->GetLimits().GetHigh(), QelSkillBasic)
                        : QelCreateMatchCurve(factory, nullptr, start, curve, arc,
                                              arc->GetLimits().GetHigh(), QelSkillBasic);
           }},
          {"onto a point",
           [&](QelPointOnCurve* start, QelNurbsCurve* curve, bool viaEntry) {
             return viaEntry ? second->QelPGMCreateMatchCurve(factory, start, curve, target,
                                                              QelSkillBasic)
                             : QelCreateMatchCurve(factory, nullptr, start, curve, target,
                                                   QelSkillBasic);
           }},
      };
  for (const auto& [name, match] : rows) {
    SCOPED_TRACE(name);
    // Matching edits the curve it is given, so each path gets its own curve from the same maker.
    // Index 0 goes through the entry, index 1 through the direct creator.
    QelNurbsCurve* curves[2] = {MakeTwistedNurbs(factory), MakeTwistedNurbs(factory)};
    for (const bool viaEntry : {true, false}) {
      QelNurbsCurve* curve = curves[viaEntry ? 0 : 1];
      QelPointOnCurve* start = factory->CreatePointOnCurve(curve, curve->GetLimits().GetHigh());
      // The operator is deleted at the end of each pass; its effect stays in the control points,
      // which are compared afterwards.
      std::unique_ptr<QelMatchCurve> op(match(start, curve, viaEntry));
      ASSERT_NE(op, nullptr);
    }
    // An assertion, because the loop below uses one index for both curves. Control points count
    // from 1 up to and including their number.
    ASSERT_EQ(curves[0]->GetNumberOfControlPoints(), curves[1]->GetNumberOfControlPoints());
    for (int i = 1; i <= curves[0]->GetNumberOfControlPoints(); ++i) {
      EXPECT_LT(curves[0]->GetOneControlPoint(i).DistanceTo(curves[1]->GetOneControlPoint(i)),
                1e-12);
    }
    // Two curves left untouched would agree as well, so the result is also compared with a fresh
    // curve to prove that the match did something.
    EXPECT_GT(CurveGap(*curves[0], *MakeTwistedNurbs(factory)), 1e-3) << "the curve moved";
  }
}

// The break along one p-curve is the break along the list that holds it alone.
TEST_F(BuilderTest, TheOnePCurveBreakIsTheBreakOfItsOneElementList) {
  QelNurbsSurface* surface = sample_surfaces::Nurbs(*factory);
  const QelSurLimits& box = surface->GetLimits();
  // A straight line in parameter space at 0.6 of the u range, across the whole v range, so the
  // break has to give two pieces.
  QelPLine* line =
      factory->CreatePLine(QelSurParam(0.6, 0, box), QelSurParam(0.6, 1, box), surface);
  QelBreakSurface* viaEntry = first->QelPGMCreateBreakSurface(factory, config, line, QelSkillBasic);
  QelListPtrQelPCurve list{line};
  QelBreakSurface* direct = first->QelPGMCreateBreakSurface(factory, config, list, QelSkillBasic);
  ASSERT_NE(viaEntry, nullptr);
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(viaEntry->GetNumberOfSurfaces(), 2);
  ASSERT_EQ(direct->GetNumberOfSurfaces(), 2);
  // Pieces count from 0, unlike control points. Each is evaluated over its own limits, on a grid
  // of three by three ratios that includes the corners.
  for (int piece = 0; piece < 2; ++piece) {
    QelSurface* a = viaEntry->GetSurface(piece);
    QelSurface* b = direct->GetSurface(piece);
    for (double u : {0.0, 0.3, 1.0}) {
      for (double v : {0.0, 0.55, 1.0}) {
        const QelMathPoint pa = a->EvalPoint(QelSurParam(u, v, a->GetLimits()));
        const QelMathPoint pb = b->EvalPoint(QelSurParam(u, v, b->GetLimits()));
        EXPECT_LT((pa - pb).Norm(), 1e-12);
      }
    }
    // The pieces belong to the factory, so they are removed one by one besides the operators.
    factory->Remove(a);
    factory->Remove(b);
  }
  Remove(viaEntry);
  Remove(direct);
}

// A repeated deformation entry deforms as the entry it repeats.
TEST_F(BuilderTest, ARepeatedDeformationEntryDeformsAsItsOriginal) {
  QelMathAxis reference(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0),
                        QelMathVector(0, 0, 1));
  // The target frame is the reference turned by 90 degrees about z and shifted. Coordinates (x, y,
  // z) taken in it stand for the point (5 - y, x - 2, z + 1), so (1, 0, 0) gives (5, -1, 1).
  QelMathAxis target(QelMathPoint(5, -2, 1), QelMathVector(0, 1, 0), QelMathVector(-1, 0, 0),
                     QelMathVector(0, 0, 1));
  QelNurbsCurve* viaRepeat = MakeTwistedNurbs(factory);
  QelNurbsCurve* viaOriginal = MakeTwistedNurbs(factory);
  // Taken before the deformation, which edits the curve in place, so that the displacement can be
  // measured afterwards.
  const QelMathPoint before = viaRepeat->EvalPoint(QelCrvParam(0.3, viaRepeat->GetLimits()));
  QelGeometry* repeated[1] = {viaRepeat};
  QelGeometry* original[1] = {viaOriginal};
  QelGlobalDeformation* a = second->QelPGMCreateGlobalDeformationBis(factory, &reference, &target,
                                                                     1, repeated, QelSkillBasic);
  QelGlobalDeformation* b = second->QelPGMCreateGlobalDeformation(factory, &reference, &target, 1,
                                                                  original, QelSkillBasic);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetResult(), 1);
  EXPECT_EQ(b->GetResult(), 1);
  EXPECT_LT(CurveGap(*viaRepeat, *viaOriginal), 1e-12);
  const QelMathPoint after = viaRepeat->EvalPoint(QelCrvParam(0.3, viaRepeat->GetLimits()));
  EXPECT_GT((after - before).Norm(), 1) << "the curve moved";
  delete a;
  delete b;

  // The cast selects the overload that takes a general curve.
  QelFrFCompositeCurve* chain = CreateCompositeCurve(static_cast<QelCurve*>(viaRepeat));
  QelFrFCompositeCurveMapping* mapping = second->QelPGMCreatePreciseCompositeCurveMapping(chain);
  ASSERT_NE(mapping, nullptr);
  // The entry takes the pointer by reference and resets it, which the next line checks.
  second->QelPGMPrivRemoveBis(mapping);
  EXPECT_EQ(mapping, nullptr);
  Remove(chain);
}

// Each wrapping entry answers the wrapper of its row over an operator of its class.
TEST_F(BuilderTest, WrappingEntriesAnswerTheWrapperOfTheirRow) {
  QelNurbsCurve* nurbs = MakeTwistedNurbs(factory);
  QelCircle* arc = MakeArc(factory);
  QelMathSetOfPointsND points(3);
  for (int i = 0; i < 12; ++i) {
    points.AddPoint(QelMathPoint(i, std::sin(0.4 * i), 0.05 * i * i));
  }
  const double tolerance = 0.01;
  QelListPtrQelCurve curves{MakeSegment(factory)};
  QelCrvLimits segmentLimits = curves[1]->GetLimits();
  QelListPtrQelCrvLimits limits{&segmentLimits};
  QelRawCollint orientations{1};

  // The wrapper is held as a reference to the metaclass object itself, so that the loop can
  // compare addresses.
  struct Row {
    const char* entry;
    std::function<QelVyrVirtualItf*()> make;
    const QelVyrItfMetaClass& wrapper;
    const char* handled;
  };
  const std::vector<Row> rows = {
      {"older fitting over the limits of the curve",
       [&] {
         return first->QelVyrCreateCrvFittingToNurbsCrv(factory, *arc, 0.01, 0, QelSkillBasic);
       },
       QelIVyrCrvFittingToNurbsCrvImpl::QelIVyrCrvFittingToNurbsCrv_MetaClass(),
       "QelCrvFittingToNurbsCrv"},
      {"newer fitting over the limits of the curve",
       [&] {
         return first->QelPGMCreateCrvFittingToNurbsCrv(factory, *arc, 0.01, 0, QelSkillBasic);
       },
       QelIPGMCrvFittingToNurbsCrvImpl::QelIPGMCrvFittingToNurbsCrv_MetaClass(),
       "QelCrvFittingToNurbsCrv"},
      {"older smoothing of points",
       [&] { return first->QelVyrCreateLiss(factory, config, &points, tolerance, QelSkillBasic); },
       QelIVyrLissImpl::QelIVyrLiss_MetaClass(), "QelLiss"},
      {"newer smoothing of points",
       [&] { return first->QelPGMCreateLiss(factory, &points, tolerance, QelSkillBasic); },
       QelIPGMLissImpl::QelIPGMLiss_MetaClass(), "QelLiss"},
      {"older degree change",
       [&] {
         return first->QelVyrCreateCrvDegreeModification(factory, config, nurbs, 4,
                                                         QelSkillValue(1));
       },
       QelIVyrCrvDegreeModificationImpl::QelIVyrCrvDegreeModification_MetaClass(),
       "QelCrvDegreeModification"},
      {"newer degree change",
       [&] {
         return first->QelPGMCreateCrvDegreeModification(factory, config, nurbs, 4,
                                                         QelSkillValue(1));
       },
       QelIPGMCrvDegreeModificationImpl::QelIPGMCrvDegreeModification_MetaClass(),
       "QelCrvDegreeModification"},
      {"concatenation without configuration",
       [&] { return first->QelPGMCreateConcatenationCurve(factory, curves, limits, orientations); },
       QelIPGMConcatenationCurveImpl::QelIPGMConcatenationCurve_MetaClass(),
       "QelConcatenationCurve"},
      {"continuity check",
       [&] {
         return second->QelPGMCreateFrFCheckGeometricContinuity(
             factory, nurbs, arc, nurbs->GetLimits(), arc->GetLimits(), config);
       },
       QelIPGMFrFCheckGeometricContinuityImpl::QelIPGMFrFCheckGeometricContinuity_MetaClass(),
       "QelFrFCheckGeometricContinuity"},
      {"older scan smoothing",
       [&] { return second->QelVyrCreateSmoothingOper(factory, config, &points); },
       QelIVyrFrFSmoothingOperImpl::QelIVyrFrFSmoothingOper_MetaClass(), "QelFrFSmoothingOper"},
      {"newer scan smoothing",
       [&] { return second->QelPGMCreateSmoothingOper(factory, config, &points); },
       QelIPGMFrFSmoothingOperImpl::QelIPGMFrFSmoothingOper_MetaClass(), "QelFrFSmoothingOper"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    QelVyrVirtualItf* itf = row.make();
    ASSERT_NE(itf, nullptr);
    EXPECT_EQ(&itf->GetMetaClass(), &row.wrapper);
    EXPECT_TRUE(Behind(itf)->IsAKindOf(row.handled));
    // An answer of 0 shows that the entry handed over a single reference and that nothing else
    // keeps the wrapper alive.
    EXPECT_EQ(itf->Release(), 0u);
  }
}

}  // namespace
}  // namespace galvorn
