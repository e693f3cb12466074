#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/net/composite_conversions.h"
#include "galvorn/surface/net/homogenization.h"
#include "support/geometry_fixture.h"
#include "support/multiforms.h"
#include "surface/net/homogenization/family_rows.h"
#include "surface/net/homogenization/homogenization_tools.h"
#include "surface/net/tools/release_helpers.h"

namespace galvorn {
namespace {

/// Families of chains on the parameter of the Bezier P of poles (0,0,0), (30,20,10), (70,-10,5),
/// (100,10,0) on [0, 1], and the straight chains that cross them along y.
class HomogenizationToolsTest : public GeometryTest {
 protected:
  ~HomogenizationToolsTest() override {
    for (QelFrFCompositeCurve*& chain : family)
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    for (QelFrFCompositeCurve*& chain : crossing) {
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    }
  }

  static QelFrFNurbsMultiForm Form(const std::vector<QelMathPoint>& poles, QelMathVector shift) {
    std::vector<QelMathPoint> moved;
    for (const QelMathPoint& pole : poles) moved.push_back(pole + shift);
    const int degree = static_cast<int>(poles.size()) - 1;
    const QelKnotVector knots = test::Knots(degree, {0, 1}, {degree + 1, degree + 1});
    return QelFrFNurbsMultiForm(nullptr, moved.data(), 0, knots, 3, 1);
  }
  static QelFrFNurbsMultiForm P(QelMathVector shift) {
    return Form({{0, 0, 0}, {30, 20, 10}, {70, -10, 5}, {100, 10, 0}}, shift);
  }

  /// The chain of the form cut at the values, with knots of multiplicity `multiplicity` first; the
  /// family owns it.
  QelFrFCompositeCurve* Chain(QelFrFNurbsMultiForm form, const std::vector<double>& knots,
                              const std::vector<double>& cuts, int multiplicity = 1) {
    for (double t : knots) form.KnotInsertion(t, multiplicity);
    std::vector<double> ends = {0.0};
    ends.insert(ends.end(), cuts.begin(), cuts.end());
    ends.push_back(1.0);
    std::vector<QelCurve*> curves;
    for (size_t k = 0; k + 1 < ends.size(); ++k) {
      curves.push_back(form.CopyRange(ends[k], ends[k + 1]).ConvertToNurbsCurve(factory));
    }
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(static_cast<int>(curves.size()), curves.data());
    chain->SetSoftwareConfiguration(config);
    family.push_back(chain);
    return chain;
  }

  /// The straight chain along y through P(t), across every chain of the family.
  void CrossAt(double t) {
    const QelMathPoint at = P({0, 0, 0}).EvalPoint(t);
    const QelMathPoint ends[2] = {at + QelMathVector(0, -50, 0), at + QelMathVector(0, 170, 0)};
    const QelKnotVector knots = test::Knots(1, {0, 1}, {2, 2});
    QelCurve* line =
        QelFrFNurbsMultiForm(nullptr, ends, 0, knots, 3, 1).ConvertToNurbsCurve(factory);
    QelFrFCompositeCurve* chain = CreateCompositeCurve(1, &line);
    chain->SetSoftwareConfiguration(config);
    crossing.push_back(chain);
  }

  /// Runs the tool in `mode` and answers the row parameters, one per coupling row.
  void Run(int mode, int endsOnCrossCurves, int nSingle = 1, int firstSingle = 0,
           int crossIndex = 0) {
    results.assign(family.size(), nullptr);
    QelFrFCompositeCurve** out = results.data();
    QelFrFCompositeCurve** chains = family.data();
    const int n = static_cast<int>(family.size());
    const int nCross = static_cast<int>(crossing.size());
    if (crossIndex == 0) {
      HomogenizeASetOfCCVs(mode, false, endsOnCrossCurves, factory, n, chains, 1, nCross,
                           crossing.data(), nSingle, firstSingle, homogenization, out, config, 0,
                           nullptr);
    } else {
      HomogenizeASetOfCCVsOnCrossCurve(mode, false, endsOnCrossCurves, factory, n, chains, 1,
                                       nCross, crossing.data(), nSingle, firstSingle,
                                       homogenization, out, crossIndex, config, 0, nullptr);
    }
  }

  /// The row parameters of the operator, `count` of them.
  std::vector<double> RowParameters(int count) const {
    const double* values = homogenization->GetRowParameters();
    return std::vector<double>(values, values + count);
  }

  static void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                         double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance);
  }

  /// The point of a chain at a global parameter, its curves laid end to end.
  static QelMathPoint AtGlobal(const QelFrFCompositeCurve& chain, double g) {
    double start = chain.GetCurveLimits(0).GetLow().GetParam();
    const int count = chain.GetNumberOfCurves();
    for (int j = 0; j < count; ++j) {
      const QelCrvLimits limits = chain.GetCurveLimits(j);
      const double span = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
      if (g <= start + span || j == count - 1) {
        return chain.EvalPoint(
            QelFrFCCvParam(j, QelCrvParam(limits.GetLow().GetParam() + (g - start))));
      }
      start += span;
    }
    return {};
  }

  std::vector<QelFrFCompositeCurve*> family;
  std::vector<QelFrFCompositeCurve*> crossing;
  std::vector<QelFrFCompositeCurve*> results;
  std::unique_ptr<QelFrFCCVHomogenization> homogenization;
};

TEST_F(HomogenizationToolsTest, TheCrossingsBecomeCommonParameters) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {0.3}, {});
  Chain(P({0, 120, 0}), {}, {0.55});
  for (double t : {0.2, 0.5, 0.8}) CrossAt(t);
  Run(1, 0);
  // No chain starts or ends on a crossing: a start row and an end row frame the three crossings.
  ExpectNear(RowParameters(5), {0, 0.2, 0.5, 0.8, 1}, 1e-9);
  const QelKnotVector first =
      *std::unique_ptr<QelFrFNurbsMultiForm>(
           QelFrFConvertCCVToNurbsMultiForm(factory, config, results[0]).GetResult())
           ->GetKnotVector();
  for (size_t i = 0; i < family.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(results[i], nullptr);
    EXPECT_EQ(results[i]->GetNumberOfCurves(), results[0]->GetNumberOfCurves());
    const std::unique_ptr<QelFrFNurbsMultiForm> form(
        QelFrFConvertCCVToNurbsMultiForm(factory, config, results[i]).GetResult());
    const QelKnotVector& knots = *form->GetKnotVector();
    ASSERT_EQ(knots.GetNumberOfKnots(), first.GetNumberOfKnots());
    for (int k = 1; k <= knots.GetNumberOfKnots(); ++k) {
      EXPECT_EQ(knots.GetKnotValue(k), first.GetKnotValue(k));
    }
    // Exact data on one parametrisation: the results are their inputs, parameter for parameter.
    for (int k = 0; k <= 200; ++k) {
      const double t = k / 200.0;
      EXPECT_LT(AtGlobal(*results[i], t).DistanceTo(AtGlobal(*family[i], t)), 1e-8) << t;
    }
    EXPECT_LE(homogenization->GetMaxDeviation(static_cast<int>(i)), 1e-8);
  }
}

TEST_F(HomogenizationToolsTest, EndRowsOnlyWhereNoChainEndsOnACrossing) {
  struct Case {
    std::vector<double> crossings;
    int endsOnCrossCurves;
    int crossIndex;
    std::vector<double> rows;
  };
  // The operator reports its first and last coupling rows at the ends of the dominant, so each
  // case has an inner crossing row that only the right rows before it put in place.
  const Case cases[] = {
      // The first crossing passes through the starts: it is the start row.
      {{0.0, 0.5, 0.8}, 0, 0, {0, 0.5, 0.8, 1}},
      {{0.3, 0.5, 0.6}, 0, 0, {0, 0.3, 0.5, 0.6, 1}},
      // Without the test the first and last crossings stand for the ends.
      {{0.3, 0.5, 0.6}, 1, 0, {0, 0.5, 1}},
      // On one designated crossing that holds neither end, only the end row is added.
      {{0.3, 0.5, 0.6}, 0, 1, {0, 0.5, 0.6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crossings[0] << " " << c.endsOnCrossCurves);
    for (QelFrFCompositeCurve*& chain : family)
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    for (QelFrFCompositeCurve*& chain : crossing)
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    family.clear();
    crossing.clear();
    Chain(P({0, 0, 0}), {}, {});
    Chain(P({0, 60, 0}), {}, {0.45});
    for (double t : c.crossings) CrossAt(t);
    Run(1, c.endsOnCrossCurves, 1, 0, c.crossIndex);
    ExpectNear(RowParameters(static_cast<int>(c.rows.size())), c.rows, 1e-9);
  }
}

TEST_F(HomogenizationToolsTest, OneCrossingGivesTheChosenRowsOfThree) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {0.7}, {});
  CrossAt(0.4);
  struct Case {
    int nSingle;
    int first;
    std::vector<double> rows;
  };
  // Two rows report the ends of the dominant whichever two they are.
  for (const Case& c : {Case{1, 0, {0, 0.4, 1}}, Case{0, 1, {0, 1}}, Case{0, 0, {0, 1}}}) {
    SCOPED_TRACE(testing::Message() << c.nSingle << " from " << c.first);
    homogenization.reset();
    Run(1, 1, c.nSingle, c.first);
    ExpectNear(RowParameters(static_cast<int>(c.rows.size())), c.rows, 1e-9);
  }
}

TEST_F(HomogenizationToolsTest, TheVertexModeAddsTheCommonKnots) {
  // Both chains have one curve of two arcs, the knot at 0.35 on each: one extra row there.
  Chain(P({0, 0, 0}), {0.35}, {});
  Chain(P({0, 60, 0}), {0.35}, {});
  CrossAt(0.6);
  Run(kHomogenizeWithVertices, 1, 1, 0);
  ASSERT_NE(results[0], nullptr);
  const std::unique_ptr<QelFrFNurbsMultiForm> form(
      QelFrFConvertCCVToNurbsMultiForm(factory, config, results[1]).GetResult());
  bool found = false;
  for (int k = 1; k <= form->GetKnotVector()->GetNumberOfKnots(); ++k) {
    found |= std::fabs(form->GetKnotVector()->GetKnotValue(k) - 0.35) < 1e-9;
  }
  EXPECT_TRUE(found);
  EXPECT_LT(AtGlobal(*results[1], 0.35).DistanceTo(AtGlobal(*family[1], 0.35)), 1e-8);
}

TEST_F(HomogenizationToolsTest, TheCouplingModeRebuildsTheDominant) {
  Chain(P({0, 0, 0}), {}, {0.3});
  Chain(P({0, 60, 0}), {}, {0.7});
  for (double t : {0.2, 0.5, 0.8}) CrossAt(t);
  QelFrFCompositeCurve* before = family[0];
  const QelMathPoint onBefore = AtGlobal(*before, 0.65);
  Run(kHomogenizeWithCouplings, 0);
  // The dominant is replaced, but across three crossings no coupling row reaches the merge.
  EXPECT_NE(family[0], before);
  EXPECT_LT(AtGlobal(*family[0], 0.65).DistanceTo(onBefore), 1e-8);
  ExpectNear(RowParameters(5), {0, 0.2, 0.5, 0.8, 1}, 1e-6);
}

// The coupling mode and the knot rows of the vertex mode replace the dominant: curves the caller
// names as its own stay alive and unchanged; the others, made for the family, leave the factory
// with the old dominant.
TEST_F(HomogenizationToolsTest, TheReplacedDominantKeepsTheCallersCurves) {
  for (int mode : {kHomogenizeWithCouplings, kHomogenizeWithVertices}) {
    for (bool callers : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (callers ? ", caller's" : ", made"));
      for (QelFrFCompositeCurve*& chain : family)
        ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
      for (QelFrFCompositeCurve*& chain : crossing)
        ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
      family.clear();
      crossing.clear();
      homogenization.reset();
      if (mode == kHomogenizeWithCouplings) {
        Chain(P({0, 0, 0}), {}, {0.3});
        Chain(P({0, 60, 0}), {}, {0.7});
        for (double t : {0.2, 0.5, 0.8}) CrossAt(t);
      } else {
        // A C1 knot of the other chain lowers the dominant, which is then rebuilt.
        Chain(P({0, 0, 0}), {0.35}, {});
        Chain(P({0, 60, 0}), {0.35}, {}, 2);
      }
      QelFrFCompositeCurve* before = family[0];
      // By tag: a removed curve's place may be taken by a new one.
      std::vector<unsigned> tags;
      std::vector<std::vector<QelMathPoint>> poles;
      for (int k = 0; k < before->GetNumberOfCurves(); ++k) {
        const auto* curve = dynamic_cast<const QelNurbsCurve*>(before->GetCurve(k));
        tags.push_back(curve->GetPersistentTag());
        const auto& own = curve->GetControlPoints().GetElements();
        poles.emplace_back(own.begin(), own.end());
      }
      NetCallerCurves named;
      for (QelFrFCompositeCurve* chain : family)
        for (int k = 0; k < chain->GetNumberOfCurves(); ++k)
          if (callers || chain != before) named.insert(chain->GetCurve(k));
      QelFrFCompositeCurve** chains = family.data();
      if (mode == kHomogenizeWithCouplings) {
        results.assign(family.size(), nullptr);
        QelFrFCompositeCurve** out = results.data();
        HomogenizeASetOfCCVs(mode, false, 0, factory, 2, chains, 1, 3, crossing.data(), 1, 0,
                             homogenization, out, config, 0, nullptr, &named);
      } else {
        int nRows = 1;
        QelFrFCCvParam** rows = NewRowArray(1, 2);
        KnotRowsForASetOfCCVs(factory, config, 2, chains, 1, nRows, rows, &named);
        DeleteRowArray(nRows, rows);
      }
      ASSERT_NE(family[0], before);
      std::vector<QelCurve*> alive;
      for (size_t k = 0; k < tags.size(); ++k) {
        auto* curve = dynamic_cast<QelNurbsCurve*>(factory->FindObjectFromTag(tags[k]));
        if (!curve) continue;
        alive.push_back(curve);
        const auto& now = curve->GetControlPoints().GetElements();
        EXPECT_EQ(std::vector<QelMathPoint>(now.begin(), now.end()), poles[k]);
      }
      EXPECT_EQ(alive.size(), callers ? tags.size() : 0u);
      for (QelCurve* curve : alive) factory->Remove(curve);
    }
  }
}

TEST_F(HomogenizationToolsTest, ImposedPointsBecomeRowsOfTheCouplingMode) {
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {}, {0.45});
  for (double t : {0.2, 0.5, 0.8}) CrossAt(t);
  std::vector<std::vector<QelMathPoint>> store;
  for (double t : {0.35, 0.65})
    store.push_back({P({0, 0, 0}).EvalPoint(t), P({0, 60, 0}).EvalPoint(t)});
  QelMathPoint* points[2] = {store[0].data(), store[1].data()};
  results.assign(2, nullptr);
  QelFrFCompositeCurve** out = results.data();
  QelFrFCompositeCurve** chains = family.data();
  HomogenizeASetOfCCVs(kHomogenizeWithCouplings, false, 0, factory, 2, chains, 1, 3,
                       crossing.data(), 1, 0, homogenization, out, config, 2, points);
  // The imposed rows join the merge; the coupling rows stay the crossings.
  ExpectNear(RowParameters(5), {0, 0.2, 0.5, 0.8, 1}, 1e-9);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(results[i], nullptr);
    for (int k = 0; k <= 20; ++k) {
      const double t = k / 20.0;
      EXPECT_LT(AtGlobal(*results[i], t).DistanceTo(P({0, 60.0 * i, 0}).EvalPoint(t)), 1e-8) << t;
    }
  }
}

/// Rows on straight chains along x, from x = 0 to 100 on [0, 1], a chain per row entry.
class MergeRowsTest : public HomogenizationToolsTest {
 protected:
  MergeRowsTest() {
    Chain(P({0, 0, 0}), {}, {});
    Chain(P({0, 60, 0}), {}, {});
  }
  static std::vector<QelFrFCCvParam> Row(double a, double b) {
    return {QelFrFCCvParam(0, QelCrvParam(a)), QelFrFCCvParam(0, QelCrvParam(b))};
  }
};

TEST_F(MergeRowsTest, ExtraRowsThatClashOrGoBackAreDropped) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> extra;
    std::vector<double> kept;  // the first entries of the merged rows, in order
  };
  const Case cases[] = {
      {"advancing rows slot in", {{0.3, 0.3}, {0.6, 0.6}}, {0, 0.3, 0.5, 0.6, 1}},
      {"on a crossing row on the dominant", {{0.5, 0.4}}, {0, 0.5, 1}},
      {"before a row on the dominant, after it on the other", {{0.4, 0.6}}, {0, 0.5, 1}},
      {"back on one chain", {{0.3, 0.3}, {0.7, 0.2}}, {0, 0.3, 0.5, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<QelFrFCCvParam>> crossStore = {Row(0, 0), Row(0.5, 0.5), Row(1, 1)};
    std::vector<QelFrFCCvParam*> crossRows;
    for (auto& row : crossStore) crossRows.push_back(row.data());
    std::vector<std::vector<QelFrFCCvParam>> extraStore;
    for (const auto& values : c.extra) extraStore.push_back(Row(values[0], values[1]));
    std::vector<QelFrFCCvParam*> extraRows;
    for (auto& row : extraStore) extraRows.push_back(row.data());
    int nMerged = 0;
    QelFrFCCvParam** merged = nullptr;
    MergeAndOrderRows(factory, 2, family.data(), 1, 3, crossRows.data(),
                      static_cast<int>(extraRows.size()), extraRows.data(), nMerged, merged);
    std::vector<double> firsts;
    for (int k = 0; k < nMerged; ++k) firsts.push_back(merged[k][0].GetCrvParam().GetParam());
    ExpectNear(firsts, c.kept, 0.0);
    DeleteRowArray(nMerged, merged);
  }
  int nMerged = 0;
  QelFrFCCvParam** merged = nullptr;
  MergeAndOrderRows(factory, 2, family.data(), 1, 0, nullptr, 0, nullptr, nMerged, merged);
  EXPECT_EQ(nMerged, 0);
  EXPECT_EQ(merged, nullptr);
}

TEST_F(HomogenizationToolsTest, StructuresOfAFamily) {
  struct Case {
    const char* name;
    std::vector<double> knots0, cuts0, knots1, cuts1;
    bool sameCurves, sameArcs;
    int nCurves, nArcs;
  };
  const Case cases[] = {
      {"two curves each", {}, {0.4}, {}, {0.6}, true, true, 2, 2},
      {"two and three curves", {}, {0.4}, {}, {0.3, 0.6}, false, false, 0, 0},
      {"same curves, other arcs", {0.2}, {0.4}, {}, {0.6}, true, false, 2, 0},
      {"one arc", {}, {}, {}, {}, true, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (QelFrFCompositeCurve*& chain : family)
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    family.clear();
    Chain(P({0, 0, 0}), c.knots0, c.cuts0);
    Chain(P({0, 60, 0}), c.knots1, c.cuts1);
    bool sameCurves = false;
    bool sameArcs = false;
    int nCurves = -1;
    int nArcs = -1;
    CompareStructuresOfCCVs(2, family.data(), sameCurves, sameArcs, nCurves, nArcs);
    EXPECT_EQ(sameCurves, c.sameCurves);
    EXPECT_EQ(sameArcs, c.sameArcs);
    EXPECT_EQ(nCurves, c.nCurves);
    EXPECT_EQ(nArcs, c.nArcs);
    int nRows = -1;
    QelFrFCCvParam** rows = nullptr;
    QelFrFCompositeCurve** chains = family.data();
    VertexRowsForASetOfCCVs(factory, config, 2, chains, 1, sameArcs, nRows, rows);
    // Joint rows where only the curves agree, knot rows where the arcs do.
    EXPECT_EQ(nRows, c.sameArcs ? c.nArcs - 1 : (c.sameCurves ? c.nCurves - 1 : 0));
    if (nRows > 0 && !c.sameArcs) {
      EXPECT_EQ(rows[0][0].GetCurveIndex(), 1);
      EXPECT_DOUBLE_EQ(rows[0][1].GetCrvParam().GetParam(), 0.6);
    }
    DeleteRowArray(nRows, rows);
  }
}

TEST_F(HomogenizationToolsTest, AC1KnotOfAnotherChainLowersTheDominant) {
  for (int multiplicity : {1, 2}) {
    SCOPED_TRACE(multiplicity);
    for (QelFrFCompositeCurve*& chain : family)
      ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
    family.clear();
    Chain(P({0, 0, 0}), {0.35}, {});
    Chain(P({0, 60, 0}), {0.35}, {}, multiplicity);
    QelFrFCompositeCurve* before = family[0];
    const QelMathPoint point = AtGlobal(*before, 0.6);
    int nRows = 1;
    QelFrFCCvParam** rows = NewRowArray(1, 2);
    QelFrFCompositeCurve** chains = family.data();
    KnotRowsForASetOfCCVs(factory, config, 2, chains, 1, nRows, rows);
    EXPECT_NEAR(rows[0][0].GetCrvParam().GetParam(), 0.35, 1e-9);
    EXPECT_NEAR(rows[0][1].GetCrvParam().GetParam(), 0.35, 1e-9);
    DeleteRowArray(nRows, rows);
    if (multiplicity == 1) {
      EXPECT_EQ(family[0], before);  // the other chain is C2 there
      continue;
    }
    ASSERT_NE(family[0], before);
    // The C1 knot splits the rebuilt dominant into two C2 curves on the same shape.
    EXPECT_EQ(family[0]->GetNumberOfCurves(), 2);
    EXPECT_LT(AtGlobal(*family[0], 0.6).DistanceTo(point), 1e-9);
  }
}

TEST_F(HomogenizationToolsTest, CouplingRowsOfAFamily) {
  // One curve each: the start and the end only, and no knot in the rebuilt dominant.
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {}, {});
  QelFrFCompositeCurve** chains = family.data();
  int nRows = 0;
  QelFrFCCvParam** rows = nullptr;
  QelFrFCompositeCurve* dominant = nullptr;
  CouplingsForASetOfCCVs(factory, config, 2, chains, 1, nRows, rows, dominant, 0, nullptr);
  EXPECT_EQ(nRows, 2);
  ASSERT_NE(dominant, nullptr);
  EXPECT_EQ(dominant->GetNumberOfCurves(), 1);
  DeleteRowArray(nRows, rows);
  ReleaseNetCCV(factory, kNetReleaseWithCurves, dominant);

  // Joints at 0.3 and 0.7: four rows, and the dominant rebuilt with a full knot at each joint.
  for (QelFrFCompositeCurve*& chain : family) ReleaseNetCCV(factory, kNetReleaseWithCurves, chain);
  family.clear();
  Chain(P({0, 0, 0}), {}, {0.3});
  Chain(P({0, 120, 0}), {}, {0.7});
  chains = family.data();
  CouplingsForASetOfCCVs(factory, config, 2, chains, 1, nRows, rows, dominant, 0, nullptr);
  EXPECT_EQ(nRows, 4);
  ASSERT_NE(dominant, nullptr);
  EXPECT_EQ(dominant->GetNumberOfCurves(), 3);
  for (int k = 0; k < nRows; ++k) {
    // Each row's dominant entry lies on the rebuilt dominant where the old one had it.
    const QelMathPoint onNew = dominant->EvalPoint(rows[k][0]);
    const QelMathPoint onOther = family[1]->EvalPoint(rows[k][1]);
    EXPECT_NEAR(onNew.GetX(), onOther.GetX(), 20.0) << k;  // the same row, roughly across
  }
  DeleteRowArray(nRows, rows);
  ReleaseNetCCV(factory, kNetReleaseWithCurves, dominant);

  // With imposed points the vertices make no row: one row per imposed point.
  const QelFrFNurbsMultiForm p0 = P({0, 0, 0});
  const QelFrFNurbsMultiForm p1 = P({0, 120, 0});
  std::vector<QelMathPoint> row0 = {p0.EvalPoint(0.25), p1.EvalPoint(0.25)};
  std::vector<QelMathPoint> row1 = {p0.EvalPoint(0.5), p1.EvalPoint(0.5)};
  QelMathPoint* imposed[2] = {row0.data(), row1.data()};
  CouplingsForASetOfCCVs(factory, config, 2, chains, 1, nRows, rows, dominant, 2, imposed);
  EXPECT_EQ(nRows, 2);
  ASSERT_NE(dominant, nullptr);
  EXPECT_LT(dominant->EvalPoint(rows[1][0]).DistanceTo(row1[0]), 1e-8);
  EXPECT_LT(family[1]->EvalPoint(rows[1][1]).DistanceTo(row1[1]), 1e-8);
  DeleteRowArray(nRows, rows);
  ReleaseNetCCV(factory, kNetReleaseWithCurves, dominant);
}

TEST_F(HomogenizationToolsTest, CloseCouplingRowsFoldIntoTheRowBefore) {
  // The dominant's length tolerance is a fiftieth of its one arc, some 2.4: the rows at 0.3 and
  // 0.31 are close, the others not.
  Chain(P({0, 0, 0}), {}, {});
  Chain(P({0, 60, 0}), {}, {});
  const std::vector<double> at = {0, 0.3, 0.31, 0.7, 1};
  struct Case {
    const char* name;
    std::vector<double> knots;  // of the dominant form
    std::vector<double> dominantEntries, otherEntries;
    std::vector<int> noKnot;
  };
  const Case cases[] = {
      {"off a knot: the kept row takes the other positions",
       {},
       {0, 0.3, 0.7, 1},
       {0, 0.31, 0.7, 1},
       {0, 0, 1, 0, 0}},
      {"on a knot: the kept row takes the dominant position",
       {0.31},
       {0, 0.31, 0.7, 1},
       {0, 0.3, 0.7, 1},
       {0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<QelFrFCCvParam>> store;
    for (double t : at)
      store.push_back({QelFrFCCvParam(0, QelCrvParam(t)), QelFrFCCvParam(0, QelCrvParam(t))});
    std::vector<QelFrFCCvParam*> rows;
    for (auto& row : store) rows.push_back(row.data());
    std::vector<double> parameters = at;
    QelFrFNurbsMultiForm form = P({0, 0, 0});
    for (double t : c.knots) form.KnotInsertion(t, 1);
    int nKept = 0;
    QelFrFCCvParam** kept = nullptr;
    int* noKnot = nullptr;
    MergeCloseCouplingRows(factory, config, 2, family.data(), 1, &form, 5, rows.data(),
                           parameters.data(), nKept, kept, noKnot);
    ASSERT_EQ(nKept, 4);
    for (int k = 0; k < nKept; ++k) {
      EXPECT_EQ(kept[k][0].GetCrvParam().GetParam(), c.dominantEntries[k]) << k;
      EXPECT_EQ(kept[k][1].GetCrvParam().GetParam(), c.otherEntries[k]) << k;
    }
    EXPECT_EQ(std::vector<int>(noKnot, noKnot + 5), c.noKnot);
    DeleteRowArray(nKept, kept);
    delete[] noKnot;
  }
}

}  // namespace
}  // namespace galvorn
