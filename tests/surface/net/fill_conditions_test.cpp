#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "support/geometry_fixture.h"
#include "support/sweep_doubles.h"
#include "surface/net/fill/coupled_frame.h"
#include "surface/net/fill/fill_data.h"
#include "surface/net/fill/fill_steps.h"

namespace galvorn {
namespace {

/// Nets of cubic Bézier curves whose parameter is their x (guides) or y (profiles) coordinate on
/// [0, 100], filled in the frame parallel to the plane x = 0 of the first guide.
class FillConditionsTest : public GeometryTest {
 protected:
  /// The cubic through (x, y, z(x, y)) along one coordinate; z is quadratic along it, so its
  /// poles are exact.
  QelFrFCompositeCurve* Cubic(const QelMathPoint poles[4], double end = 100) {
    const double values[] = {0, end};
    const int multiplicities[] = {4, 4};
    const QelKnotVector knots(3, 0, 2, values, multiplicities);
    QelMathSetOfPoints points(4);
    for (int i = 0; i < 4; ++i) points[i] = poles[i];
    QelFrFCompositeCurve* chain =
        CreateCompositeCurve(factory->CreateNurbsCurve(knots, false, points));
    _Chains.push_back(chain);
    return chain;
  }

  /// Along x at y, and along y at x, on z = a x² + b y² (Bézier poles of s² on [0, 100]: 0, 0,
  /// 10000/3, 10000).
  QelFrFCompositeCurve* Guide(double y) {
    const double q[] = {0, 0, 1e4 / 3, 1e4};
    QelMathPoint poles[4];
    for (int i = 0; i < 4; ++i) poles[i] = {100.0 * i / 3, y, a * q[i] + b * y * y};
    return Cubic(poles);
  }
  QelFrFCompositeCurve* Profile(double x, double scale = 1.0) {
    const double q[] = {0, 0, 1e4 / 3, 1e4};
    QelMathPoint poles[4];
    for (int i = 0; i < 4; ++i) poles[i] = {x, 100.0 * i / 3, scale * (a * x * x + b * q[i])};
    return Cubic(poles);
  }

  /// The support data and curves must be set before `Prepare`.
  void SetGuideSupports(QelFrFCompositeCurve** curves, QelFrFNetSupport* support) {
    data.guideSupports = curves;
    data.guideSupportData = support;
  }

  /// The net's data up to the conditions step: homogenisation, tables, common point, frame, laws.
  void Prepare(int fillMode, bool uExtremity, std::vector<double> guideY,
               std::vector<double> profileParameters, std::vector<double> guideParameters,
               std::vector<int> weights) {
    _ProfileParameters = std::move(profileParameters);
    _GuideParameters = std::move(guideParameters);
    for (const int weight : weights) _Weights.push_back(QelFrFLoftWeightFunctionDef(weight));
    for (const double y : guideY) _Guides.push_back(Guide(y));
    data.factory = factory;
    data.configuration = config;
    data.nbGuides = static_cast<int>(_Guides.size());
    data.guides = _Guides.data();
    data.nbProfiles = static_cast<int>(_Profiles.size());
    data.profiles = _Profiles.data();
    data.profileParameters = _ProfileParameters.data();
    data.guideParameters = _GuideParameters.data();
    data.firstGuideArcs = 1;
    data.parameterThreshold = 1e-6;
    data.squaredResolution = 1e-8;
    data.fillMode = fillMode;
    data.uExtremity = uExtremity;
    data.weights = _Weights.data();
    data.linearLaw = _Linear = factory->CreateLinearLaw(0, 0, 1, 1);
    data.sTypeLaw = _SType = factory->CreateSTypeLaw(0, 0, 1, 1, 1, 1);
    HomogeniseGuides(data);
    HomogeniseProfiles(data);
    ComputeRankTables(data);
    ComputeCommonPoint(data);
    data.controlPoints.assign(static_cast<size_t>(data.countU) * data.countV, QelMathPoint());

    _Breakpoints = ChainedBreakpoints(*_Guides[0]);
    _Coupling = CreateCCVParametricCoupling(_Owner, data.guides, data.nbGuides, 1,
                                            _Breakpoints.data(), data.squaredResolution);
    const QelMathDirection x(1, 0, 0), z(0, 0, 1);
    data.frame = CreateCoupledNetFrame(_Owner, 1, _Guides[0], _Coupling, &x, 1, &z);
    ASSERT_NE(data.frame, nullptr);
  }

  /// The grid as a bipar on the fill's knots.
  QelFrFNurbsBipar Grid() const {
    return QelFrFNurbsBipar(config, data.controlPoints.data(), 0, *data.knotsU, *data.knotsV,
                            data.countU, data.countV);
  }

  void TearDown() override {
    if (data.frame) Remove(data.frame);
    if (_Coupling) Remove(_Coupling);
    for (QelFrFCompositeCurve* chain : _Chains) Remove(chain);
    if (_Linear) factory->Remove(_Linear);
    if (_SType) factory->Remove(_SType);
  }

  double a = 1.0 / 200;
  double b = 1.0 / 400;
  QelFrFObject _Owner{factory, config};
  std::vector<QelFrFCompositeCurve*> _Guides, _Profiles, _Chains;
  std::vector<double> _ProfileParameters, _GuideParameters, _Breakpoints;
  std::vector<QelFrFLoftWeightFunctionDef> _Weights;
  QelFrFCoupling* _Coupling = nullptr;
  const QelLaw* _Linear = nullptr;
  const QelLaw* _SType = nullptr;
  NetFillData data;
};

struct ModeCase {
  const char* name;
  int fillMode;
  bool uExtremity;
  std::vector<double> profileX;
  std::vector<double> profileParameters;
  std::vector<double> guideParameters;
};

/// By name: the printer of raw bytes would read the padding, which a memory checker reports.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class FillConditionsByMode : public FillConditionsTest,
                             public testing::WithParamInterface<ModeCase> {};

/// Every section of the paraboloid in the frame is the same curve, shifted along z by the guides'
/// height: whatever the mode, the rows blended, adapted and placed are the paraboloid's own poles.
TEST_P(FillConditionsByMode, TheParaboloidIsReproduced) {
  const ModeCase& c = GetParam();
  for (const double x : c.profileX) _Profiles.push_back(Profile(x));
  Prepare(c.fillMode, c.uExtremity, {0, 50, 100}, c.profileParameters, c.guideParameters,
          std::vector<int>(c.profileX.size(), 1));
  ComputeConditions(data);
  const QelFrFNurbsBipar grid = Grid();
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const double u = 5.0 * i, v = 5.0 * j;
      EXPECT_LT(grid.EvalPoint(u, v).DistanceTo({u, v, a * u * u + b * v * v}), 1e-6)
          << u << ' ' << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FillConditionsByMode,
    testing::Values(
        ModeCase{"General", 0, true, {0, 40, 100}, {0, 40, 100}, {0, 50, 100}},
        // Rows before the first profile and after the last come from one section each.
        ModeCase{"GeneralOpenEnds", 0, false, {15, 40, 80}, {0, 15, 40, 80, 100}, {0, 50, 100}},
        ModeCase{"Translated", 1, true, {0, 40, 100}, {0, 0, 40, 100, 100}, {0, 0, 50, 100, 100}},
        ModeCase{"OneProfile", 2, true, {40}, {0, 40, 100}, {0, 0, 50, 100, 100}},
        ModeCase{"Mixed", 3, true, {15, 40, 80}, {0, 15, 40, 80, 100}, {0, 0, 50, 100, 100}}),
    [](const testing::TestParamInfo<ModeCase>& param) { return param.param.name; });

class FillConditionsByWeight : public FillConditionsTest,
                               public testing::WithParamInterface<int> {};

/// One guide along x and two profiles starting on it, (0, y, 0) and a wave (100, y, 5 sin(πy/20))
/// on y in [0, 20]: the rows of mode 1 are the blends m(w) of the two, w by Greville abscissae.
TEST_P(FillConditionsByWeight, RowsTakeTheWeightLawOfTheirInterval) {
  const int weight = GetParam();
  a = b = 0;
  // Quintic Bézier curves on [0, 20], so that the profiles are already compatible.
  const auto chain = [&](const QelMathSetOfPoints& poles) {
    const double knots[] = {0, 20};
    const int multiplicities[] = {6, 6};
    QelFrFCompositeCurve* curve = CreateCompositeCurve(
        factory->CreateNurbsCurve(QelKnotVector(5, 0, 2, knots, multiplicities), false, poles));
    _Chains.push_back(curve);
    return curve;
  };
  QelMathSetOfPoints line(6), wave(6);
  for (int i = 0; i < 6; ++i) {
    line[i] = {0, 4.0 * i, 0};
    wave[i] = {100, 4.0 * i, 5 * std::sin(std::numbers::pi * i / 5)};
  }
  _Profiles = {chain(line), chain(wave)};
  Prepare(1, true, {0}, {0, 0, 100, 100}, {0, 0, 20}, {weight});
  ComputeConditions(data);

  ASSERT_EQ(data.countV, 6);
  const QelFrFNurbsMultiForm& target = data.ProfileForm(1);
  const std::vector<double>& g = data.greville;
  for (int k = 0; k < data.countU; ++k) {
    const double w = (g[k] - g.front()) / (g.back() - g.front());
    const double s = 3 * w * w - 2 * w * w * w;
    // The last row is the second profile's own; no law reaches it.
    const double m = k == data.countU - 1 ? 1.0 : weight == 1 ? w : weight == 2 ? s * s * s : 0.0;
    for (int l = 0; l < data.countV; ++l) {
      const double z = target.GetOneControlPoint(l + 1, 1).GetZ();
      EXPECT_NEAR(data.controlPoints[k * data.countV + l].GetZ(), m * z, 1e-9) << k << ' ' << l;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Weights, FillConditionsByWeight, testing::Values(1, 2, 3));

/// The surface (x, y, c y²) with profiles at x = 15, 40, 80 on y in [0, 50], guides y = 0 and 50,
/// and the first guide on the plane z = 0 with a tangency: the conditions are met, so the rows,
/// those before the first profile and after the last included, stay on the surface and tangent to
/// the plane. (With c varying along x the similarity that takes each section onto the two guides
/// turns it, and the rows leave the surface by some 1e-3 whatever the supports.)
TEST_F(FillConditionsTest, SupportConditionsAlreadyMetMoveNothing) {
  const auto c = [](double) { return 0.01; };
  for (const double x : {15.0, 40.0, 80.0}) {
    const double q[] = {0, 0, 2500.0 / 3, 2500};
    QelMathPoint poles[4];
    for (int i = 0; i < 4; ++i) poles[i] = {x, 50.0 * i / 3, c(x) * q[i]};
    _Profiles.push_back(Cubic(poles, 50));
  }
  QelPlane* plane = factory->CreatePlane(
      QelMathPlane(QelMathPoint(0, 0, 0), QelMathVector(1, 0, 0), QelMathVector(0, 1, 0)));
  QelFrFCompositeCurve* onPlane =
      CreateCompositeCurve(factory->CreatePLine(QelSurParam(-10, 0), QelSurParam(110, 0), plane));
  _Chains.push_back(onPlane);
  QelFrFCompositeCurve* supportCurves[] = {onPlane, nullptr};
  QelFrFNetSupport support(2, 3);
  support.SetOrders(0, 1);
  support.SetOrders(1, -1);
  for (int k = 0; k < 3; ++k) {
    support.SetMainNormal(k, 0, QelMathVector(0, 0, 1));
    support.SetMainD1(k, 0, QelMathVector(0, 1, 0));
  }
  support.SetLeftFirstDerIsComputed(true);
  support.SetRigthFirstDerIsComputed(true);
  support.SetAdaptation(true);
  SetGuideSupports(supportCurves, &support);

  a = b = 0;
  _Guides.push_back(Guide(0));
  QelMathPoint far[4];
  for (int i = 0; i < 4; ++i) far[i] = {100.0 * i / 3, 50, 2500 * c(100.0 * i / 3)};
  _Guides.push_back(Cubic(far));
  Prepare(0, false, {}, {0, 15, 40, 80, 100}, {0, 50}, {1, 1});
  ASSERT_NE(data.supports, nullptr);
  ComputeConditions(data);

  const QelFrFNurbsBipar grid = Grid();
  for (int i = 0; i <= 20; ++i) {
    const double u = 5.0 * i;
    for (int j = 0; j <= 10; ++j) {
      const double v = 5.0 * j;
      EXPECT_LT(grid.EvalPoint(u, v).DistanceTo({u, v, c(u) * v * v}), 1e-6) << u << " " << v;
    }
    QelBiparDerivatives at;
    grid.Eval(u, 0, 1, at);
    EXPECT_LT(std::abs(at.du.Cross(at.dv).Normalized().Dot(QelMathVector(1, 0, 0))) +
                  std::abs(at.du.Cross(at.dv).Normalized().Dot(QelMathVector(0, 1, 0))),
              1e-8)
        << u;
  }
}

/// A frame that moves along x and steps up by 1 at w = 50, where the reference guide's arcs meet.
class SteppingFrame : public sweep_doubles::NullFrame {
 public:
  using NullFrame::NullFrame;
  QelMathTransformation* CreateTransformationFromAxis(double w) override {
    return new QelMathTransformation(-Origin(w));
  }
  QelMathTransformation* CreateTransformationToAxis(double w) override {
    return new QelMathTransformation(Origin(w));
  }

 private:
  static QelMathVector Origin(double w) { return QelMathVector(w, 0, w < 50 ? 0.0 : 1.0); }
};

/// A net of one guide along x, its poles (g, 0, 0) at the Greville abscissae g of `knotsU`, and
/// profiles along y in [0, 20] with two poles, at x with heights z at their ends, built directly
/// with their ranks (`uRanks`) for one weight law per interval.
void MakeLineNet(NetFillData& data, const QelKnotVector& knotsU, const QelKnotVector& knotsV,
                 const std::vector<QelMathPoint>& profileEnds, std::vector<int> uRanks) {
  data.nbGuides = 1;
  data.nbProfiles = static_cast<int>(profileEnds.size());
  data.countU = knotsU.GetNumberOfControlPoints();
  data.countV = 2;
  data.knotsU = &knotsU;
  data.knotsV = &knotsV;
  data.parameterThreshold = 1e-6;
  data.squaredResolution = 1e-8;
  for (int k = 0; k < data.countU; ++k) {
    data.greville.push_back(knotsU.ParameterAssociatedToVertexRank(k + 1));
    data.guidePoles.emplace_back(data.greville.back(), 0, 0);
  }
  data.guideEvaluations = data.guidePoles;
  for (const QelMathPoint& end : profileEnds) {
    QelMathSetOfPoints poles(2);
    poles[0] = {end.GetX(), 0, 0};
    poles[1] = end;
    data.profileForms.push_back(
        std::make_unique<QelFrFNurbsMultiForm>(data.configuration, poles, 0, knotsV, 3, 1));
  }
  data.uRanks = std::move(uRanks);
  data.controlPoints.assign(static_cast<size_t>(data.countU) * data.countV, QelMathPoint());
}

/// Mode 1 between two flat profiles at x = 0 and 100, one guide: the row at the junction is the
/// mean of the rows just before and just after it, where the frame differs by its step.
TEST_F(FillConditionsTest, TheRowAtAnArcJunctionIsTheMeanOfItsTwoSides) {
  const double uValues[] = {0, 50, 100};
  const int uMultiplicities[] = {4, 1, 4};
  const QelKnotVector knotsU(3, 0, 3, uValues, uMultiplicities);  // Greville 50 at rank 2
  const double vValues[] = {0, 20};
  const int vMultiplicities[] = {2, 2};
  const QelKnotVector knotsV(1, 0, 2, vValues, vMultiplicities);
  data.factory = factory;
  data.configuration = config;
  data.fillMode = 1;
  MakeLineNet(data, knotsU, knotsV, {{0, 20, 0}, {100, 20, 0}}, {0, 0, 4, 4});
  _ProfileParameters = {0, 0, 100, 100};
  data.profileParameters = _ProfileParameters.data();
  _Weights = {QelFrFLoftLinearWeight};
  data.weights = _Weights.data();
  data.linearLaw = _Linear = factory->CreateLinearLaw(0, 0, 1, 1);
  SteppingFrame frame(_Owner);
  data.frame = &frame;

  for (const bool junction : {false, true}) {
    SCOPED_TRACE(junction);
    data.junctionPoles = junction ? std::vector<int>{2} : std::vector<int>{};
    ComputeConditions(data);
    // The second profile lies 1 below in its own frame; the rows take m = w of it.
    const double w = 0.5;
    const double plain = 1.0 - w;
    const double mean = 0.5 * (-w + (1.0 - w));
    for (int l = 0; l < 2; ++l) {
      const QelMathPoint& row = data.controlPoints[2 * data.countV + l];
      EXPECT_NEAR(row.GetX(), 50, 1e-9);
      EXPECT_NEAR(row.GetZ(), junction ? mean : plain, 1e-6);
    }
  }
  data.frame = nullptr;
}

/// A frame that moves along x.
class SlidingFrame : public sweep_doubles::NullFrame {
 public:
  using NullFrame::NullFrame;
  QelMathTransformation* CreateTransformationFromAxis(double w) override {
    return new QelMathTransformation(QelMathVector(-w, 0, 0));
  }
  QelMathTransformation* CreateTransformationToAxis(double w) override {
    return new QelMathTransformation(QelMathVector(w, 0, 0));
  }
};

/// Mode 3 closed along U with profiles at x = 0 and 40 (ends lifted to 0 and 6): the rows after
/// the last profile blend it linearly, over the period, into the first, and the closing row is the
/// first row again.
TEST_F(FillConditionsTest, AClosedNetBlendsItsLastProfileIntoItsFirst) {
  const double uValues[] = {0, 40, 100};
  const int uMultiplicities[] = {4, 3, 4};
  // Greville abscissae 0, 40/3, 80/3, 40, 60, 80, 100.
  const QelKnotVector knotsU(3, 0, 3, uValues, uMultiplicities);
  const double vValues[] = {0, 20};
  const int vMultiplicities[] = {2, 2};
  const QelKnotVector knotsV(1, 0, 2, vValues, vMultiplicities);
  data.factory = factory;
  data.configuration = config;
  data.fillMode = 3;
  data.uClosure = 1;
  MakeLineNet(data, knotsU, knotsV, {{0, 20, 0}, {40, 20, 6}}, {0, 0, 3, 6});
  _ProfileParameters = {0, 0, 40, 100};
  _GuideParameters = {0, 0, 20};
  data.profileParameters = _ProfileParameters.data();
  data.guideParameters = _GuideParameters.data();
  _Weights = {QelFrFLoftLinearWeight};
  data.weights = _Weights.data();
  data.linearLaw = _Linear = factory->CreateLinearLaw(0, 0, 1, 1);
  SlidingFrame frame(_Owner);
  data.frame = &frame;
  ComputeConditions(data);

  const double expected[] = {0, 2, 4, 6, 4, 2};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(data.controlPoints[k * 2].DistanceTo(data.guidePoles[k]), 0, 1e-9) << k;
    EXPECT_NEAR(data.controlPoints[k * 2 + 1].GetZ(), expected[k], 1e-9) << k;
  }
  EXPECT_EQ(data.controlPoints[12], data.controlPoints[0]);
  EXPECT_EQ(data.controlPoints[13], data.controlPoints[1]);
  data.frame = nullptr;
}

}  // namespace
}  // namespace galvorn
