#include <cmath>
#include <memory>

#include "deformation_fixture.h"
#include "galvorn/curve/conversion/surface_evaluator.h"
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

// Only the offset along the deformation's direction is kept, carried along the source's normal
// (here (0, 0, 1)): with the frames of the patch pair the height becomes 40u^2 + 3 n_z, and with
// the caller's map 3 + 0.004x^2, whose derivatives need the offset's exact derivative.
TEST_F(TuningTest, NormalOffset) {
  const QelTemporary<QelNurbsSurface> flat(FlatPatch(*factory));
  const QelTemporary<QelNurbsSurface> bent(BentPatch(*factory));
  const QelTemporary<QelNurbsSurface> source(FlatBicubic(*factory));
  QelTkvPatch analysis(factory, config, flat.Get());
  QelTkvPatch synthesis(factory, config, bent.Get());
  QelTkvBase* frames[1] = {&synthesis};
  std::unique_ptr<QelTkvOptimizeSurf> byFrames(
      QelCreateTkvOptimizeSurf(config, &analysis, 1, frames, 0, 1e-3, 0.01, 5));
  byFrames->SetFactory(factory);
  byFrames->SetNormalOffset(1, 1, factory);
  ExpectTuned(*byFrames, source.Get(), [](const QelMathPoint& p) {
    const double u = p.GetX() / 100;
    return QelMathPoint(p.GetX(), p.GetY(), 40 * u * u + 3 / std::sqrt(1 + 0.64 * u * u));
  });
  QelNurbsSurface* result = nullptr;
  byFrames->GetResult(result);
  factory->Remove(result);

  Parabolic map;
  map.AddRef();
  std::unique_ptr<QelTkvOptimizeSurf> byMap(QelCreateTkvOptimizeSurf(config, &map, 1e-3, 0.01, 5));
  byMap->SetFactory(factory);
  byMap->SetNormalOffset(1, 1, factory);
  ExpectTuned(*byMap, source.Get(), [](const QelMathPoint& p) {
    return QelMathPoint(p.GetX(), p.GetY(), p.GetZ() + 0.004 * p.GetX() * p.GetX());
  });
  byMap->GetResult(result);
  factory->Remove(result);
}

/// The surface (u, v, u^2 v + 2) with its exact derivatives.
class Evaluator final : public QelEvalCrvSurf {
 public:
  int Eval(double u, double v, QelMathPoint& point, QelMathVector& du, QelMathVector& dv,
           QelMathVector& duv) override {
    point = QelMathPoint(10 * u, 10 * v, u * u * v + 2);
    du = QelMathVector(10, 0, 2 * u * v);
    dv = QelMathVector(0, 10, u * u);
    duv = QelMathVector(0, 0, 2 * u);
    return 1;
  }
};

TEST_F(TuningTest, CurveSurfaceMode) {
  const QelTemporary<QelNurbsSurface> surface(FlatBicubic(*factory));
  Evaluator evaluator;
  std::unique_ptr<QelTkvOptimizeSurf> tuning(QelCreateTkvOptimizeSurf(config, 3, 1e-4, 0.01));
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1);
  EXPECT_EQ(tuning->SetMakeCrvSur(1, &evaluator, &knots, &knots, surface.Get()), 1);
  ASSERT_EQ(tuning->Run(), 1);
  QelNurbsSurface* result = nullptr;
  ASSERT_EQ(tuning->GetResult(result), 1);
  EXPECT_EQ(result, surface.Get());  // redefined in place without a factory
  for (double u : {0.0, 0.3, 0.77, 1.0}) {
    for (double v : {0.1, 0.5, 0.9}) {
      const QelMathPoint point = result->EvalPoint(result->CreateParam(u, v));
      EXPECT_LT(point.DistanceTo(QelMathPoint(10 * u, 10 * v, u * u * v + 2)), 1e-4) << u << v;
    }
  }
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

/// A caller's field D = (0, 0, a exp(-r^2 / w^2)) of a narrow bump about (cx, cy).
class Bump final : public QelMapFunctionXYZ {
 public:
  Bump(double cx, double cy, double a, double w) : _Cx(cx), _Cy(cy), _A(a), _W(w) {}
  bool IsAKindOf(const char* /*name*/) const override { return false; }
  bool IsALinearMap() const override { return false; }
  int GetMathTransformation(QelMathTransformation&) const override { return 1; }
  double Height(const QelMathPoint& x) const {
    const double dx = x.GetX() - _Cx, dy = x.GetY() - _Cy;
    return _A * std::exp(-(dx * dx + dy * dy) / (_W * _W));
  }
  int Eval(const QelMathPoint& x, QelMathPoint& d) override {
    d = QelMathPoint(0, 0, Height(x));
    return 0;
  }
  int EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                     QelMathVector& dz) override {
    const double h = Height(x), k = -2 / (_W * _W);
    dx = QelMathVector(0, 0, h * k * (x.GetX() - _Cx));
    dy = QelMathVector(0, 0, h * k * (x.GetY() - _Cy));
    dz = QelMathVector();
    return 0;
  }
  int EvalSecondDeriv(const QelMathPoint& x, QelMathVector& dxx, QelMathVector& dyy,
                      QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                      QelMathVector& dyz) override {
    const double h = Height(x), k = -2 / (_W * _W);
    const double ex = x.GetX() - _Cx, ey = x.GetY() - _Cy;
    dxx = QelMathVector(0, 0, h * (k + k * k * ex * ex));
    dyy = QelMathVector(0, 0, h * (k + k * k * ey * ey));
    dxy = QelMathVector(0, 0, h * k * k * ex * ey);
    dzz = dxz = dyz = QelMathVector();
    return 0;
  }

 private:
  double _Cx, _Cy, _A, _W;
};

// A bump between the lines that the knot adaptation fits: the adaptation accepts the knots as
// they are, and only the final fit, which sees every sample, asks for more. Its parameter grid is
// then full, so refining it moves it to larger arrays even where it adds no parameter, and the
// fit must take the new ones: it read the freed grid.
TEST_F(TuningTest, BumpBetweenTheFittedLines) {
  const QelTemporary<QelNurbsSurface> source(FlatBicubic(*factory));
  Bump bump(25, 25, 2, 5);
  bump.AddRef();  // held on the stack: the count never reaches 0
  std::unique_ptr<QelTkvOptimizeSurf> tuning(
      QelCreateTkvOptimizeSurf(config, &bump, 1e-3, 0.01, 5));
  tuning->SetFactory(factory);
  tuning->SetNbLines(1, 1);  // the middle line of each direction, which misses the bump
  ExpectTuned(*tuning, source.Get(), [&](const QelMathPoint& p) {
    return QelMathPoint(p.GetX(), p.GetY(), p.GetZ() + bump.Height(p));
  });
  QelNurbsSurface* result = nullptr;
  tuning->GetResult(result);
  factory->Remove(result);
}

}  // namespace
}  // namespace galvorn
