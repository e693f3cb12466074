/*
 * Checks a debugging solver that wraps another section solver engine: evaluations have to reach
 * the wrapped engine, be counted and be traced. A stub engine records the parameters it receives,
 * and the fixture supplies one small form as the section. The second test runs without a wrapped
 * engine and covers solver data, copying and assignment.
 */
#include "galvorn/sweep/shape/debug_section_solver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"

namespace galvorn {
namespace {

// Counts what reaches the wrapped engine.
class CountingEngine : public QelSectionSolverEngine {
 public:
  void InitializeSections(int, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  void EvalSection(double t, const QelMathPlane&, QelFrFNurbsMultiForm**,
                   QelFrFNurbsMultiForm**) override {
    parameters.push_back(t);
  }
  std::vector<double> parameters;
};

class SweepDebugTest : public GeometryTest {
 protected:
  SweepDebugTest() {
    // Degree 2 on the single span from 0 to 1 needs 2 + 1 = 3 poles: (0, 0, 1), (1, 2, 1) and (2,
    // 4, 1).
    QelMathSetOfPoints poles(3);
    for (int k = 0; k < 3; ++k) poles.SetPoint(QelMathPoint(k, 2.0 * k, 1), k);
    arc = std::make_unique<QelFrFNurbsMultiForm>(
        config, poles, 0, QelKnotVector::CreateClamped(2, std::vector<double>{0, 1}, 1), 3, 1);
  }
  std::unique_ptr<QelFrFNurbsMultiForm> arc;
};

TEST_F(SweepDebugTest, EvaluationsAreForwardedCountedTracedAndColoured) {
  struct Colour {
    double t;
    int red, green, blue;
  } colours[] = {{0.0, 15, 8, 0}, {0.5, 8, 8, 8}, {1.0, 0, 8, 15}};
  for (const Colour& each : colours) {
    int red = -1, green = -1, blue = -1;
    QelSweepDebug::GetColour(each.t, red, green, blue);
    EXPECT_EQ(red, each.red) << each.t;
    EXPECT_EQ(green, each.green) << each.t;
    EXPECT_EQ(blue, each.blue) << each.t;
  }

  CountingEngine wrapped;
  QelSweepDebug debug(factory, 2);
  debug.SetSectionSolverEngine(&wrapped);
  EXPECT_EQ(debug.NeedFastEval(), 2);
  QelFrFNurbsMultiForm* forms[1] = {arc.get()};
  QelFrFNurbsMultiForm** sections[1] = {forms};
  const double parameters[1] = {0.25};
  debug.InitializeSections(1, parameters, 1, sections, 0);
  QelFrFNurbsMultiForm* copies[1] = {nullptr};
  std::string text;
  {
    QelTraceCapture capture;
    debug.EvalSection(0.25, QelMathPlane(), forms, copies);
    text = capture.GetText();
  }
  // Before the first evaluation the previous parameter stands at -1, so the traced delta is 0.25 -
  // (-1) = 1.25.
  EXPECT_NE(text.find("QelSweepDebug::EvalSection num 1 param:0.25 delta:1.25  previous:-1"),
            std::string::npos)
      << text;
  // The output slot receives the very pointer that was passed in, not a duplicate; the fixture
  // still owns the form.
  EXPECT_EQ(copies[0], arc.get());
  EXPECT_EQ(wrapped.parameters, std::vector<double>{0.25});
  EXPECT_EQ(debug.GetSectionCounter(), 1);

  QelString library;
  debug.GetSharedlib(library);
  EXPECT_GT(std::string(library.c_str()).size(), 0u);
  EXPECT_STREQ(debug.GetOperatorId(), "QelSweepDebug");
}

TEST_F(SweepDebugTest, SolverDataSwitchTheModeAndACopyReleasesNothingOfItsSource) {
  QelSweepDebug debug(factory, 0);
  EXPECT_EQ(debug.GetEvalMode(), 0);
  QelSectionSolverData stored;
  stored.FirstInfo = 4;
  EXPECT_EQ(debug.SetSolverData(&stored), 0);
  // Storing solver data overrides the mode given at construction: 0 becomes -1.
  EXPECT_EQ(debug.GetEvalMode(), -1);
  QelSectionSolverData other;
  debug.SetSolverData(&other);  // refused: the first stays
  QelFrFNurbsMultiForm* forms[1] = {arc.get()};
  QelFrFNurbsMultiForm** sections[1] = {forms};
  debug.InitializeSections(1, nullptr, 1, sections, 0);
  {
    QelTraceCapture quiet;
    debug.EvalSection(0.5, QelMathPlane(), forms, nullptr);  // makes the debug plane
    QelSectionSolverData data;
    data.Sections = forms;
    data.NbSections = 1;
    debug.EvalSectionData(0.75, QelMathPlane(), &data);
    // The 4 comes from the stored data, as this local object never sets it; the number of sections
    // travels the other way, into the stored object.
    EXPECT_EQ(data.FirstInfo, 4);
    EXPECT_EQ(data.AnswerIsForms, 1);
    EXPECT_EQ(data.ResultSections, forms);
    EXPECT_EQ(stored.NbSections, 1);
  }
  {
    // The inner scope destroys the copy while its source is still in use, so a copy that released
    // shared objects would break the assignment below or the source's own destruction.
    const QelSweepDebug copy(debug);
    EXPECT_EQ(copy.GetEvalMode(), -1);
    EXPECT_EQ(copy.GetSectionCounter(), debug.GetSectionCounter());
  }
  QelSweepDebug assigned(factory, 1);
  assigned = debug;
  // The assigned solver was built with 1 and now reports the 0 of its source.
  EXPECT_EQ(assigned.NeedFastEval(), 0);
}

}  // namespace
}  // namespace galvorn
