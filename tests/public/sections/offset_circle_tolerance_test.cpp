// Circles about a path offset from a centre curve across a leant reference plane, swept without a
// positive result tolerance: the marching then keeps just under half the resolution, and the checks
// of the sweep compare with that. The spines run at degrees 2 to 5, rational, reversed, far out in
// a turned frame, in factories of scale 1e-6 to 1e3, and one of the size of a model of scale 1 in a
// factory of scale 1e-3. Every success is measured from its surfaces against the exact circles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "public/sections/offset_tube.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

/// A spine and where it stands: its degree, its kind, the size of the model it is drawn for and
/// the scale of the factory (that size where 0), and whether the result tolerance is set to 0 or
/// left unset.
struct ForceRow {
  std::string what;
  int degree = 3;
  bool rational = false, reversed = false, far = false;
  double scale = 1, factoryScale = 0;
  bool zero = false;
};

std::vector<ForceRow> ForceRows() {
  std::vector<ForceRow> rows;
  const auto add = [&](std::string what, int degree) -> ForceRow& {
    ForceRow& row = rows.emplace_back();
    row.what = std::move(what);
    row.degree = degree;
    return row;
  };
  add("cubic", 3);
  add("cubic, tolerance 0", 3).zero = true;
  ForceRow* row = &add("rational quartic far out, scale 1e-6", 4);
  row->rational = row->far = true;
  row->scale = 1e-6;
  row = &add("reversed quintic, scale 1e3, tolerance 0", 5);
  row->reversed = row->zero = true;
  row->scale = 1e3;
  row = &add("rational reversed quadratic far out, scale 1e-3", 2);
  row->rational = row->reversed = row->far = true;
  row->scale = 1e-3;
  // The resolution is a seven-millionth of the spine here: the exact measure must go on to the
  // rounding of the circles, where 12 golden sections read up to 20 times the tolerance.
  row = &add("quadratic far out of size 1 in a factory of scale 1e-3", 2);
  row->far = true;
  row->factoryScale = 1e-3;
  row = &add("rational reversed quadratic of size 1 in a factory of scale 1e-3, tolerance 0", 2);
  row->rational = row->reversed = row->zero = true;
  row->factoryScale = 1e-3;
  return rows;
}

void PrintTo(const ForceRow& row, std::ostream* out) { *out << row.what; }

/// The frame a row's spine is drawn in.
struct SpineFrame {
  QelMathPoint origin{0, 0, 0};
  QelMathVector e1{1, 0, 0}, e2{0, 1, 0}, e3{0, 0, 1};
};

SpineFrame FrameOf(const ForceRow& row) {
  SpineFrame frame;
  if (!row.far) return frame;
  frame.origin = QelMathPoint(3e4 * row.scale, -2e4 * row.scale, 1e4 * row.scale);
  frame.e1 = QelMathVector(1, 2, 2) / 3;
  frame.e2 = QelMathVector(-2, -1, 2) / 3;
  frame.e3 = frame.e1.Cross(frame.e2);
  return frame;
}

/// A spine 7 long arching 3 high in the plane of e1 and e3: one span at degree 2, else degree + 3
/// poles on uneven knots, so that it is curvature-continuous and its offset path kinks nowhere.
QelCurve* Spine(const QelGeoFactory& factory, const ForceRow& row) {
  const SpineFrame frame = FrameOf(row);
  const int p = row.degree, count = p == 2 ? 3 : p + 3;
  std::vector<double> knots(p + 1, 0.0);
  const int inner = count - p - 1;
  for (int i = 1; i <= inner; ++i)
    knots.push_back((i + 0.13 * std::sin(3.1 * i + p)) / (inner + 1));
  knots.insert(knots.end(), p + 1, 1.0);
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < count; ++i) {
    const double s = double(i) / (count - 1);
    const double x = 7 * s + 0.3 * std::sin(5 * s), z = 3 * std::sin(0.85 * QelPI * s);
    poles.push_back(frame.origin + (frame.e1 * x + frame.e3 * z) * row.scale);
    weights.push_back(row.rational ? 1 + 0.35 * std::sin(1.7 * i + 0.3) : 1);
  }
  if (row.reversed) {
    std::reverse(knots.begin(), knots.end());
    for (double& knot : knots) knot = 1 - knot;
    std::reverse(poles.begin(), poles.end());
    std::reverse(weights.begin(), weights.end());
  }
  return factory.CreateNurbsCurve(QelKnotVector::CreateFromFlatKnots(p, knots), row.rational, poles,
                                  row.rational ? weights.data() : nullptr);
}

constexpr double kRadius = 1.5, kOffset = 3, kPhi = 0.4, kLean = 0.5;

/// One sweep of a row at a level: its refusal's message and cause, empty on success.
struct ForceSweep {
  explicit ForceSweep(QelGeoFactory* owner) : factory(owner) {}
  ~ForceSweep() {
    sweep.reset();
    planar.reset();
    for (QelLaw* law : laws) factory->Remove(law);
  }
  QelGeoFactory* factory;
  std::unique_ptr<QelFrFRefElement> planar;
  std::unique_ptr<QelCanonicProfileSweep> sweep;
  std::vector<QelLaw*> laws;
  std::string refusal;
};

void RunForceSweep(QelGeoFactory* factory, QelCurve* spine, QelPlane* plane, const ForceRow& row,
                   int level, ForceSweep& run) {
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(level);
  const QelChainRef centre = QelMakeForwardChain({spine}, config);
  run.planar.reset(CreateGeomRefElement(factory, config, plane));
  run.sweep.reset(
      CreateCanonicProfileSweep(factory, centre.Get(), 2, nullptr, 0, QelSkillAdvanced));
  const auto law = [&](double value) {
    run.laws.push_back(factory->CreateConstantLaw(0, 1, value));
    return run.laws.back();
  };
  QelLaw* phi = law(kPhi);
  run.sweep->SetSoftwareConfiguration(config);
  run.sweep->SetCenterCurve(centre.Get());
  run.sweep->SetFirstValueLaw(law(kRadius * row.scale));
  run.sweep->SetSecondValueLaw(law(kOffset * row.scale));
  run.sweep->SetSideLaws(&phi, 1);
  run.sweep->SetReferenceElement(run.planar.get());
  if (row.zero) run.sweep->SetResultTolerance(0);
  try {
    run.sweep->Run();
  } catch (const QelError& error) {
    run.refusal = error.GetMsgId();
    if (error.GetNbParameters() > 0) run.refusal += std::string(" ") + error.GetParameter(1);
  }
}

class OffsetCircleToleranceInForce : public testing::TestWithParam<ForceRow> {};

// The checks of the sweep compared the parting of the circles where the centre's curves end with
// the result tolerance as it was set, -1 unset and 0 at 0, which no parting passes, not even the
// rounding of a circle made twice: every such sweep was refused "OffsetCirclesPartAtJoint". They
// compare with the tolerance the marching keeps, and the sweep answers within it.
TEST_P(OffsetCircleToleranceInForce, KeepsTheMarchedToleranceWithoutOneSet) {
  const ForceRow& row = GetParam();
  const double factoryScale = row.factoryScale > 0 ? row.factoryScale : row.scale;
  QelGeoFactory* factory =
      VyrCreateRootContainer("QelGeoFactory", ConvertScaleToScaleCategory(factoryScale));
  {
    QelCurve* spine = Spine(*factory, row);
    const SpineFrame frame = FrameOf(row);
    const QelMathVector n = frame.e1 * std::cos(kLean) + frame.e2 * std::sin(kLean);
    QelPlane* plane = factory->CreatePlane(QelMathPlane(frame.origin, frame.e3.Cross(n), frame.e3));
    const test::OffsetTube tube(*spine, n, kRadius * row.scale, kOffset * row.scale, kPhi);
    const double kept = 0.49999999 * factory->GetResolution(0);
    {
      ForceSweep former(factory);
      RunForceSweep(factory, spine, plane, row,
                    QelVyrVersionLevel_Sweep_Circle_OffsetToleranceInForce - 1, former);
      EXPECT_EQ(former.refusal, "GeoOpIntSweepInvalidError_ERR_3500 OffsetCirclesPartAtJoint");
    }
    ForceSweep run(factory);
    RunForceSweep(factory, spine, plane, row, GetKqfVyrLevel(), run);
    ASSERT_EQ(run.refusal, "");
    const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*run.sweep);
    ASSERT_FALSE(surfaces.empty());
    EXPECT_LE(test::OffsetTubeDeviation(tube, surfaces, 0.05 * row.scale), kept);
    factory->Remove(plane);
  }
  QelCloseVyrContainer(factory);
}

INSTANTIATE_TEST_SUITE_P(Rows, OffsetCircleToleranceInForce, testing::ValuesIn(ForceRows()),
                         [](const testing::TestParamInfo<ForceRow>& made) {
                           std::string name = made.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace galvorn
