/*
 * Deletes a stub blend through a pointer to each of two base types and checks, from a counter the
 * stub shares with the test, that its destructor ran once each time. The counter lives in the test
 * body and goes up only in the destructor, so it can still be read after the object is gone.
 */
#include <gtest/gtest.h>

#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"

namespace galvorn {
namespace {

// A blend that only counts its destruction, to see that `Remove` goes through the virtual
// destructor of the base and leaves a null pointer behind.
class CountingBlend : public QelGeometricBlendSurface {
 public:
  // Keeps a reference to the caller's counter, so that variable must outlive the blend.
  explicit CountingBlend(int& destroyed) : _Destroyed(destroyed) {}
  ~CountingBlend() override { ++_Destroyed; }

  // The test calls none of the overrides from here down. `override` still makes the compiler
  // reject one whose signature no longer matches a virtual of the base.
  void Run() override {}
  void SetGenerationLevel(int) override {}
  // Leaves its output arguments unwritten, so a caller would read back whatever it had put in
  // them.
  void SetDefaultConfiguration(int&, int&, int&, int&) override {}
  void SetDefaultConfigurationWithRefDir(int&, int&, int&, int&, int&, QelMathVector&,
                                         QelMathVector&) override {}
  void InvertCurveOrientation(int) override {}
  void SetCurveOrientation(int, int) override {}
  void SetContinuity(int, int) override {}
  void SetSupportOrientation(int, int) override {}
  void SetTension(int, double) override {}
  void SetCurvatureOffset(int, double) override {}
  int GetNumberOfSurfaces() override { return 0; }
  void BeginningSurface() override {}
  // Agrees with the count of 0 and the null surface: a loop over the results ends before its first
  // pass.
  bool NextSurface() override { return false; }
  QelNurbsSurface* GetSurface() override { return nullptr; }
  int ClearResults() override { return 0; }
  void SetTwistCheck(int) override {}
  int GetTwistCheck() override { return 0; }
  int GetQualityStatus() override { return -1; }
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks*) override {}
  void EvalSection(double, int, QelMathSetOfPoints&, double*) override {}
  void DisableShapeSmoothing() override {}
  void SetCurve(int, QelFrFCompositeCurve*) override {}
  void SetDomains(int, QelMathInterval*, int*, int*) override {}
  void ComputeSmoothedShapes(int, const int*, const int* const*) override {}
  void SetSideDirections(int, const QelList<double>&, const QelList<int>&,
                         const QelList<double>&) override {}
  void SetLimits(const QelFrFCCvLimits*) override {}
  void SetImposedPoints(int, QelFrFCCvParam**) override {}
  void ResetCoupling() override {}
  void SetCouplingOption(int) override {}
  void SetAngularLawPhi(int, QelLaw*) override {}
  void SetAngularLawTheta(int, QelLaw*) override {}
  void SetTensionLawDsDu(int, QelLaw*) override {}
  void SetTensionLawD2sDu2(int, QelLaw*) override {}
  void SetRadiusLaw(QelLaw*) override {}
  void SetPolesVisualisation(int) override {}
  int GetPolesVisualisation() override { return 0; }
  void ComputeSideOrientation(const double*, const double*, int&) override {}
  void SetToleranceMode(int) override {}
  void SetTolerance(double) override {}
  void SetShapeOption(int) override {}
  void SetIgnoreIntersections(int) override {}
  void SetDomainFlags(int, const int*) override {}
  QelFrFNurbsMultiForm* GetMultiForm() override { return nullptr; }

 private:
  int& _Destroyed;
};

TEST(BlendSurfaceTest, RemoveDestroysThroughEitherBaseAndNullsThePointer) {
  int destroyed = 0;
  QelGeometricBlendSurface* geometric = new CountingBlend(destroyed);
  Remove(geometric);
  EXPECT_EQ(destroyed, 1);
  // Holds only if `Remove` changes the caller's own variable, not a copy of the pointer.
  EXPECT_EQ(geometric, nullptr);

  // The same counter carries on from 1, so one more destruction must bring it to exactly 2; a
  // skipped destructor would leave 1.
  QelBlendSurface* blend = new CountingBlend(destroyed);
  Remove(blend);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(blend, nullptr);

  Remove(blend);  // a null pointer is left alone
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace galvorn
