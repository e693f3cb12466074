#include "sweep/operator/engine/sweep_shape_function.h"

#include <gtest/gtest.h>

#include "galvorn/core/overrides.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {
namespace {

/// A multi-shape whose first domain may be missing and whose sections are never evaluated.
class UnevaluatedShape : public sweep_doubles::NullBlextShape {
 public:
  UnevaluatedShape(const QelFrFObject* model, bool withDomain)
      : NullBlextShape(model), _WithDomain(withDomain) {}
  int GetNbDomains() const override { return _WithDomain ? 1 : 0; }
  const QelMathInterval* GetDomain(int i) const override {
    return _WithDomain && i == 0 ? &_Domain : nullptr;
  }
  int GetNbOfArcs() override { return 1; }

 private:
  bool _WithDomain;
  QelMathInterval _Domain{2.0, 7.0};
};

// Nothing to fit is a failure of the fitting, never a success with no surface, so that the engine
// raises instead of handing out null sweep surfaces.
class SweepShapeFunctionTest : public GeometryTest {};

TEST_F(SweepShapeFunctionTest, AMissingDomainOrSectionIsAFailure) {
  const QelFrFObject model(factory, config);
  QelFrFOpeZAP* record = CreateFrFOpeZAP();
  record->sweepEngineNumber = 1;
  QelScopeExit deleteRecord([] { DeleteCurrentFrFOpeZAP(); });
  for (const bool withDomain : {false, true}) {
    UnevaluatedShape shape(&model, withDomain);
    QelSweepShapeFunction fitting(factory, &shape, 1, nullptr);
    EXPECT_EQ(fitting.Run(), 1) << "domain " << withDomain;
    EXPECT_EQ(fitting.GetSurface(0, 0), nullptr);

    ObjectCountCheck nothingLeft(factory);
    QelGeneralizedSweepSurfaceCx2 engine(factory, nullptr, nullptr);
    engine.SetSoftwareConfiguration(config);
    engine.SetMultiShape(&shape);
    try {
      engine.Run();
      ADD_FAILURE() << "no error, domain " << withDomain;
    } catch (const QelGeoOpInError& error) {
      EXPECT_STREQ(error.GetMsgId(), "GeoOpIntSweepInvalidError_ERR_3500");
    }
  }
}

/// Two domains, [0, 1] and [1, 3], of a profile segment of two poles, (0, w, 0) and
/// (4, 2w, 1) at w, on a frame of the given scale.
class SegmentShape : public sweep_doubles::NullBlextShape {
 public:
  SegmentShape(const QelFrFObject* model, double scale) : NullBlextShape(model), _Scale(scale) {}
  double GetParameterScale() override { return _Scale; }
  int GetNbDomains() const override { return 2; }
  const QelMathInterval* GetDomain(int i) const override {
    return i >= 0 && i < 2 ? &_Domains[i] : nullptr;
  }
  void SetCurrentDomain(int i) override { _Current = i; }
  int GetCurrentDomain() const override { return _Current; }
  int GetNbOfArcs() override { return 1; }
  int GetNbOfPoints() override { return 2; }
  QelFrFNurbsMultiForm** EvalArcs(double w) override {
    const QelMathPoint poles[2] = {Pole(0, w), Pole(1, w)};
    auto* form = new QelFrFNurbsMultiForm();
    form->Set(poles, 0, QelKnotVector(1), 3, 1);
    return new QelFrFNurbsMultiForm* [1] { form };
  }
  void EvalPoints(double w, double* values) override {
    for (int k = 0; k < 2; ++k) Pole(k, w).GetCoord(values + 3 * k);
  }
  static QelMathPoint Pole(int k, double w) {
    return k == 0 ? QelMathPoint(0, w, 0) : QelMathPoint(4, 2 * w, 1);
  }

 private:
  double _Scale;
  QelMathInterval _Domains[2] = {{0.0, 1.0}, {1.0, 3.0}};
  int _Current = 0;
};

// A canonical first domain keeps its entry null; the second domain's surface is its own, at its
// own entry, and runs through the shape's poles from the start to the end of that domain, whatever
// the scale of the frame parameter that the fitting runs in.
TEST_F(SweepShapeFunctionTest, FittedSurfacesStandAtTheEntryOfTheirDomain) {
  const QelFrFObject model(factory, config);
  for (const double scale : {1.0, 5.0}) {
    SegmentShape shape(&model, scale);
    const int types[2] = {1, 0};
    QelSweepShapeFunction fitting(factory, &shape, 2, types);
    fitting.SetSoftwareConfiguration(config);
    ASSERT_EQ(fitting.Run(), 0);
    EXPECT_EQ(fitting.GetSurface(0, 0), nullptr);
    QelNurbsSurface* surface = fitting.GetSurface(1, 0);
    ASSERT_NE(surface, nullptr);
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    for (const double fraction : {0.0, 0.3, 1.0}) {
      const double w = 1.0 + 2.0 * fraction, u = u0 + (u1 - u0) * fraction;
      EXPECT_LT(surface->EvalPoint({u, v0}).DistanceTo(SegmentShape::Pole(0, w)), 1e-9)
          << scale << " " << w;
      EXPECT_LT(surface->EvalPoint({u, v1}).DistanceTo(SegmentShape::Pole(1, w)), 1e-9)
          << scale << " " << w;
    }
    fitting.RemoveSurfaces();
  }
}

}  // namespace
}  // namespace galvorn
