#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/platform/geometry/temporary.h"

namespace galvorn {
namespace {

using namespace deformation_test;

class TuningTest : public GeometryTest {};

// The flat bicubic at z = 3 over [10, 90]^2, one span each way.
QelNurbsSurface* FlatBicubic(const QelGeoFactory& factory) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  QelMathGridOfPoints poles(4, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) poles(i, j) = QelMathPoint(10 + 80.0 * i / 3, 10 + 80.0 * j / 3, 3);
  }
  return factory.CreateNurbsSurface(knots, knots, false, poles);
}

/// A caller's own field D = (0, 0, 0.004 x^2).
class Parabolic final : public QelMapFunctionXYZ {
 public:
  bool IsAKindOf(const char* /*name*/) const override { return false; }
  bool IsALinearMap() const override { return false; }
  int GetMathTransformation(QelMathTransformation&) const override { return 1; }
  int Eval(const QelMathPoint& x, QelMathPoint& d) override {
    d = QelMathPoint(0, 0, 0.004 * x.GetX() * x.GetX());
    return 0;
  }
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    dx = QelMathVector(0, 0, 0.008 * x.GetX());
    dy = dz = QelMathVector();
    return 0;
  }
  int EvalSecondDeriv(const QelMathPoint&, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override {
    dxx = QelMathVector(0, 0, 0.008);
    dyy = dzz = dxy = dxz = dyz = QelMathVector();
    return 0;
  }
};

// Runs the tuning and compares the result with the closed form at the sample parameters.
void ExpectTuned(QelTkvOptimizeSurf& tuning, QelNurbsSurface* source,
                 const std::function<QelMathPoint(const QelMathPoint&)>& closedForm) {
  tuning.SetSurface(source, nullptr, nullptr);
  ASSERT_EQ(tuning.Run(), 1);
  QelNurbsSurface* result = nullptr;
  ASSERT_EQ(tuning.GetResult(result), 1);
  ASSERT_NE(result, nullptr);
  int all = 0, none = 0, count = 0, nu = 0, nv = 0;
  const unsigned *analysed = nullptr, *synthesised = nullptr;
  const double *us = nullptr, *vs = nullptr;
  tuning.Diagnosis(all, none, count, analysed, synthesised, nu, us, nv, vs);
  EXPECT_EQ(all, 1);
  EXPECT_EQ(none, 0);
  ASSERT_EQ(count, nu * nv);
  double worst = 0;
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      const QelMathPoint original = source->EvalPoint(source->CreateParam(us[i], vs[j]));
      const QelMathPoint tuned = result->EvalPoint(result->CreateParam(us[i], vs[j]));
      worst = std::max(worst, tuned.DistanceTo(closedForm(original)));
    }
  }
  EXPECT_LT(worst, 1e-3);
  double deviation = -1;
  tuning.GetMaxDeviation(deviation);
  EXPECT_LE(deviation, 1e-3);
}

TEST_F(TuningTest, FramesOfThePatchPair) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  const QelTemporary<QelNurbsSurface> source(FlatBicubic(*factory));
  QelTkvPatch analysis(factory, config, flat.Get());
  QelTkvPatch synthesis(factory, config, bent.Get());
  QelTkvBase* frames[1] = {&synthesis};
  std::unique_ptr<QelTkvOptimizeSurf> tuning(
      QelCreateTkvOptimizeSurf(config, &analysis, 1, frames, 0, 1e-3, 0.01, 5));
  tuning->SetFactory(factory);
  ExpectTuned(*tuning, source.Get(), [](const QelMathPoint& p) {
    const double u = p.GetX() / 100;
    const QelMathVector normal = QelMathVector(-80 * u, 0, 100).Normalized();
    return QelMathPoint(p.GetX(), p.GetY(), 40 * u * u) + normal * p.GetZ();
  });
  QelNurbsSurface* result = nullptr;
  tuning->GetResult(result);
  factory->Remove(result);
}

TEST_F(TuningTest, CallersOwnMapThroughASpatialTransformation) {
  const QelTemporary<QelNurbsSurface> source(FlatBicubic(*factory));
  Parabolic map;
  map.AddRef();  // held on the stack: the count never reaches 0
  std::unique_ptr<QelTkvOptimizeSurf> tuning(QelCreateTkvOptimizeSurf(config, &map, 1e-3, 0.01, 5));
  tuning->SetFactory(factory);
  ExpectTuned(*tuning, source.Get(), [](const QelMathPoint& p) {
    return QelMathPoint(p.GetX(), p.GetY(), p.GetZ() + 0.004 * p.GetX() * p.GetX());
  });
  // Without frames there are no statuses.
  int all = 0, none = 1, count = 0, nu = 0, nv = 0;
  const unsigned *analysed = nullptr, *synthesised = nullptr;
  const double *us = nullptr, *vs = nullptr;
  tuning->Diagnosis(all, none, count, analysed, synthesised, nu, us, nv, vs);
  EXPECT_EQ(analysed, nullptr);
  EXPECT_EQ(all, 1);
  EXPECT_EQ(none, 0);
  QelNurbsSurface* result = nullptr;
  tuning->GetResult(result);
  factory->Remove(result);
}

TEST_F(TuningTest, ValidFramesThatDeformNothing) {
  // The reference patch lies far from the source and is flat and limited: every analysis falls
  // beyond it, yet the frames are valid.
  const QelTemporary<QelNurbsSurface> away(FlatGuide(*factory, 0, 1000, 1100, 1000, 1100));
  const QelTemporary<QelNurbsSurface> source(FlatBicubic(*factory));
  QelTkvPatch analysis(factory, config, away.Get());
  QelTkvPatch synthesis(factory, config, away.Get());
  QelTkvBase* frames[1] = {&synthesis};
  std::unique_ptr<QelTkvOptimizeSurf> tuning(
      QelCreateTkvOptimizeSurf(config, &analysis, 1, frames, 0, 1e-3, 0.01, 5));
  QelNurbsSurface* result = nullptr;
  EXPECT_EQ(tuning->GetResult(result), 0);
  tuning->SetSurface(source.Get(), nullptr, nullptr);
  EXPECT_EQ(tuning->Run(), 1);
  EXPECT_EQ(tuning->GetResult(result), 0);
}

}  // namespace
}  // namespace galvorn
