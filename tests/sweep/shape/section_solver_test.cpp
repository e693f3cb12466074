/*
 * Checks what the section solver's base engine and its data record provide by themselves: settings
 * that start at zero or null and come back as they were set, and a record that starts empty. Two
 * stub classes fill in the operations a concrete class must have, so that the objects can be
 * created; no section is solved here.
 */
#include "galvorn/sweep/shape/section_solver.h"

#include <gtest/gtest.h>

namespace galvorn {
namespace {

// The least engine a caller can write: the pure operations only.
class PlainEngine : public QelSectionSolverEngine {
 public:
  // The bodies stay empty because the tests use only the getters and setters inherited from the
  // base.
  void InitializeSections(int, const double*, int, QelFrFNurbsMultiForm***,
                          unsigned char) override {}
  void SetMovingFrame(QelFrFMovingFrame*) override {}
  void SetTangents(const QelMathVector*, const QelMathVector*) override {}
  void EvalSection(double, const QelMathPlane&, QelFrFNurbsMultiForm**,
                   QelFrFNurbsMultiForm**) override {}
};

// Serves only as an address to store and read back; the tests call none of its operations.
class NullSweepSolver : public QelSweepSolverEngine {
 public:
  void SetContext(QelSoftwareConfiguration*, QelGeoFactory*) override {}
  void SetFrame(QelFrFMovingFrame*, QelFrFCoupling*, int) override {}
  void SetReferenceNormal(QelFrFSmoothedComb*, int) override {}
  void SetSections(int, const double*, QelFrFNurbsMultiForm***, int, int) override {}
  bool GetInfo(int, double*&, int&) override { return false; }
  void SetValue(QelRawColldouble&) override {}
  void Solve(int& code) override { code = 0; }
  QelFrFCompositeCurve* SolveAt(double) override { return nullptr; }
  QelRawCollint GetSamplingFlags() override { return {}; }
};

TEST(SectionSolverEngineTest, StoredSettingsStartEmptyAndKeepWhatIsSet) {
  PlainEngine engine;
  QelSweepSolverEngine* held = nullptr;
  engine.GetSweepSolverEngine(held);
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(engine.GetEvalMode(), 0);
  EXPECT_EQ(engine.GetOverSampling(), 0);
  EXPECT_EQ(engine.NeedFastEval(), 0);
  EXPECT_EQ(engine.GetVersionNumber(), 0);
  EXPECT_EQ(engine.GetOperatorId(), nullptr);

  NullSweepSolver solver;
  // The solver is a local object, so the test relies on the engine keeping the bare pointer
  // without ever deleting it.
  engine.SetSweepSolverEngine(&solver);
  engine.ForceEvalMode(600);
  engine.SetOverSampling(3);
  engine.GetSweepSolverEngine(held);
  EXPECT_EQ(held, &solver);
  EXPECT_EQ(engine.GetEvalMode(), 600);
  EXPECT_EQ(engine.GetOverSampling(), 3);
  // PlainEngine gives no type name of its own, so the base's name is the answer.
  EXPECT_STREQ(engine.IsA(), "QelSectionSolverEngine");
}

TEST(SectionSolverEngineTest, TheRecordStartsEmpty) {
  // A const object without an initializer compiles only if the record's own defaults set it up,
  // and these are the values checked.
  const QelSectionSolverData data;
  EXPECT_EQ(data.NbSketchSegments, 0);
  EXPECT_TRUE(data.CurveCounts.IsEmpty());
  EXPECT_EQ(data.Sections, nullptr);
  EXPECT_EQ(data.ResultCurve, nullptr);
  EXPECT_EQ(data.AnswerIsForms, 0);
}

}  // namespace
}  // namespace galvorn
