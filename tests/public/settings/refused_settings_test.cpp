// The settings that a caller hands the sweep, surface and deformation objects: an axis, a plane,
// a point, a direction, a weight or a tolerance that is no number (NaN, +inf, -inf) is refused with
// 0x20008 before anything is stored. Small objects only: the runs of whole operators on broken
// input are in the bad-input program.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/mix.h"
#include "galvorn/curve/fitting/curve_fit.h"
#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/frame/profile_motion.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deformation.h"
#include "galvorn/sweep/spine/implicit_spine.h"

namespace galvorn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// A factory of scale 1 and the newest behaviour; the model lies some 200 units from the origin.
class RefusedSetting : public testing::Test {
 protected:
  ~RefusedSetting() override { QelCloseVyrContainer(factory); }

  QelCurve* Segment(const QelMathPoint& from, const QelMathPoint& to) const {
    return factory->CreateLine(from, to);
  }

  /// A cubic through uneven knots, rising and turning, from `start`.
  QelNurbsCurve* Cubic(const QelMathPoint& from) const {
    const QelKnotVector knots =
        QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.3, 1.7, 2}, 1);
    std::vector<QelMathPoint> poles;
    for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
      poles.push_back(from + QelMathVector(7.0 * i, 2.0 * std::sin(i), 0.5 * i * i));
    }
    return factory->CreateNurbsCurve(knots, false, poles);
  }

  QelChainRef Chain(QelCurve* curve) const { return QelMakeForwardChain({curve}, newest); }

  /// A bicubic patch on uneven knots, waving, far from the origin.
  QelNurbsSurface* Patch() const {
    const QelKnotVector u = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.2, 0.7, 1}, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.35, 1}, 1);
    QelMathGridOfPoints poles(u.GetNumberOfControlPoints(), v.GetNumberOfControlPoints());
    for (int i = 0; i < u.GetNumberOfControlPoints(); ++i) {
      for (int j = 0; j < v.GetNumberOfControlPoints(); ++j) {
        poles.SetPoint(start + QelMathVector(13.0 * i, 9.0 * j + 0.4 * i, std::sin(i + 2.0 * j)), i,
                       j);
      }
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathPoint start{200, -40, 15};
};

/// The code of the operators' input error that the call raised, or 0 when it raised none.
unsigned Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const QelFrFOpeInputError& error) {
    return error.GetId();
  }
  return 0;
}

struct Row {
  const char* name;
  std::function<void(double bad)> call;  ///< makes its object and hands it the bad number
};

/// Two guides and a profile for the sweeps, and the axes and planes that carry a bad number.
class RefusedSweepSetting : public RefusedSetting {
 protected:
  QelMathAxis AxisAt(double bad) const { return QelMathAxis(QelMathPoint(bad, 1, 2), x, y, z); }
  QelMathPlane PlaneAt(double bad) const { return QelMathPlane(QelMathPoint(3, bad, 2), x, y); }

  /// The options of the sweep operators and their checks.
  std::vector<Row> OperatorRows() {
    return {
        {"bi-rail profile position",
         [&](double bad) {
           const std::unique_ptr<QelBiRailSweep> sweep(
               CreateBiRailSweep(factory, guides, profile.Get(), 1, QelSkillAdvanced));
           QelMathAxis axis = AxisAt(bad);
           sweep->SetProfilePosition(&axis);
         }},
        {"curve-unspecified profile position",
         [&](double bad) {
           const std::unique_ptr<QelCrvUnspecSweep> sweep(
               CreateCrvUnspecSweep(factory, first.Get(), profile.Get(), 1, QelSkillAdvanced));
           QelMathAxis axis = AxisAt(bad);
           sweep->SetProfilePosition(&axis);
         }},
        {"bi-rail anchor points",
         [&](double bad) {
           const std::unique_ptr<QelBiRailSweep> sweep(
               CreateBiRailSweep(factory, guides, profile.Get(), 1, QelSkillAdvanced));
           sweep->SetAnchorPoints(start, QelMathPoint(bad, 0, 0));
         }},
        {"curve-curve ordering tolerance",
         [&](double bad) {
           const std::unique_ptr<QelCrvCrvSweep> sweep(
               CreateCrvCrvSweep(factory, guides, 2, profiles, 1, QelSkillAdvanced));
           sweep->SetOrderingTolerance(bad);
         }},
        {"sweep tolerances and angles",
         [&](double bad) {
           const std::unique_ptr<QelCrvUnspecSweep> sweep(
               CreateCrvUnspecSweep(factory, first.Get(), profile.Get(), 1, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { sweep->SetResultTolerance(bad); }), 0x20008u);
           EXPECT_EQ(Raised([&] { sweep->SetProfileApproxTolerance(bad); }), 0x20008u);
           EXPECT_EQ(Raised([&] { sweep->SetSmoothAngleThreshold(bad); }), 0x20008u);
           sweep->SetCleanOption(1, 1e-3, bad);
         }},
        {"border transition tolerances",
         [&](double bad) {
           QelBorderTransitionChecker checker(factory, newest, first.Get(), second.Get());
           EXPECT_EQ(Raised([&] { checker.SetDistanceTolerance(bad); }), 0x20008u);
           checker.SetAngleTolerance(bad);
         }},
        {"sweep mesh warning distance",
         [&](double bad) {
           QelFrFSweepMesh mesh(factory, profiles, 1, guides, 2, nullptr, newest);
           mesh.SetDistanceForWarning(bad);
         }},
        {"curve-curve profile continuity plane",
         [&](double bad) {
           const std::unique_ptr<QelCrvCrvSweep> sweep(
               CreateCrvCrvSweep(factory, guides, 2, profiles, 1, QelSkillAdvanced));
           const QelMathPlane plane = PlaneAt(bad);
           sweep->SetProfileContinuity(1, 0, &plane);
         }},
        {"curve-curve guide continuity plane",
         [&](double bad) {
           const std::unique_ptr<QelCrvCrvSweep> sweep(
               CreateCrvCrvSweep(factory, guides, 2, profiles, 1, QelSkillAdvanced));
           const QelMathPlane plane = PlaneAt(bad);
           sweep->SetGuideContinuity(0, 1, &plane);
         }},
    };
  }

  /// The profiles, constraints, base curves, spines and motion analyses of the sweeps.
  std::vector<Row> InputRows() {
    return {
        {"profile axis",
         [&](double bad) {
           QelCurve* curves[] = {Cubic(start)};
           QelFrFProfileCx2 explicitProfile(factory, newest, 1, curves, nullptr);
           const double tolerances[3] = {1e-3, bad, 0.01};
           EXPECT_EQ(Raised([&] { explicitProfile.SetTolerances(tolerances); }), 0x20008u);
           const QelMathAxis axis = AxisAt(bad);
           explicitProfile.SetAxis(&axis);
         }},
        {"relimiting planes",
         [&](double bad) {
           QelFrFShapeConstraintCx2 constraint;
           QelMathPlane plane = PlaneAt(bad);
           try {
             constraint.SetRelimitingPlane1(&plane);
           } catch (const QelError&) {
             EXPECT_EQ(constraint.GetRelimitingPlane1(), nullptr);
             constraint.SetRelimitingPlane2(&plane);
           }
         }},
        {"end directions of the base curves",
         [&](double bad) {
           QelFrFObject model(factory, newest);
           const QelChainRef other = Chain(Cubic(start + QelMathVector(1, 30, 0)));
           QelFrFCompositeCurve* chains[] = {first.Get(), other.Get()};
           QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, -1);
           const QelMathVector direction(0, bad, 1);
           const auto poles = [&] {
             std::vector<QelMathPoint> all;
             for (int i = 0; i < set->GetNumberOfProfiles(); ++i) {
               const QelFrFNurbsMultiForm* form = set->GetProfile(i)->GetMultiForm(0);
               for (int k = 1; k <= form->GetNumberOfCPs(); ++k) {
                 all.push_back(form->GetOneControlPoint(k));
               }
             }
             return all;
           };
           // The start condition as a form on other knots, which the profiles would take on.
           const QelKnotVector knots =
               QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.45, 0.6, 1}, 1);
           std::vector<QelMathPoint> formPoles;
           for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
             formPoles.push_back(start + QelMathVector(6.0 * i, 1 + 0.3 * i, 0.4 * i * i));
           }
           QelFrFNurbsMultiForm* startForms[] = {
               new QelFrFNurbsMultiForm(newest, formPoles.data(), 0, knots, 3, 1)};
           const std::vector<QelMathPoint> before = poles();
           const unsigned code = Raised(
               [&] { set->SetEndConditions(1, 1, nullptr, &direction, startForms, nullptr, -1); });
           EXPECT_EQ(poles(), before) << "the profiles changed";
           Remove(set);
           if (code != 0) throw QelFrFOpeInputError(code, "end direction");
         }},
        {"implicit spine start point",
         [&](double bad) {
           QelMathPlane planes[] = {QelMathPlane(start, x), QelMathPlane(start + 60 * x, x)};
           int orders[] = {1, 2};
           QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, newest, 0, nullptr, nullptr, 2,
                                                            planes, orders, QelSkillAdvanced);
           const unsigned code = Raised([&] { spine->SetInitPoint(QelMathPoint(1, bad, 0), 1); });
           const QelMathPlane tangent = PlaneAt(bad);
           const unsigned tangentCode = Raised([&] { spine->SetExtremityTangent(1, &tangent); });
           Remove(spine);
           EXPECT_EQ(tangentCode, 0x20008u);
           if (code != 0) throw QelFrFOpeInputError(code, "init point");
         }},
        {"profile motion in a frame",
         [&](double bad) {
           const std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(
               CreateQelAnalyzeProfileMotionInFrame());
           const QelMathPoint centre(1, bad, 0);
           const QelMathVector vector(0, bad, 1);
           EXPECT_EQ(Raised([&] { analyser->SetTranslationDirections(&vector, nullptr); }),
                     0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetFramePosition(&centre, nullptr); }), 0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetFrameKinematics(&z, &z, &vector, &z); }), 0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetTrackedPoints(start, centre, start); }), 0x20008u);
           analyser->SetRotationAxis(&centre, &z);
         }},
    };
  }

  /// The surface editors, the net objects and the deformations.
  std::vector<Row> SurfaceRows() {
    return {
        {"net support derivatives",
         [&](double bad) {
           QelFrFNetSupport support(2, 3);
           const QelMathVector vector(bad, 0, 1);
           EXPECT_EQ(Raised([&] { support.SetMainNormal(1, 2, vector); }), 0x20008u);
           EXPECT_EQ(Raised([&] { support.SetMainD1(1, 2, vector); }), 0x20008u);
           EXPECT_EQ(Raised([&] { support.SetMainD2(1, 2, vector); }), 0x20008u);
           EXPECT_EQ(support.GetMainNormal(1, 2).SquareNorm(), 0);
           support.SetMainDerivOnSupport(1, 2, 0, vector);
         }},
        {"coupling point parameter",
         [&](double bad) {
           QelFrFCouplingPts point(3);
           const QelCrvParam param(bad);
           QelCrvParam kept(0.75);
           point.SetAllParCouplingPts(2, 4, 5, kept, 2);
           QelCrvParam refused = param;
           EXPECT_EQ(Raised([&] { point.SetAllParCouplingPts(2, 4, 5, refused, 2); }), 0x20008u);
           EXPECT_EQ(point.GetParamCouplingPts(2)->GetParam(), 0.75);
           QelFrFCouplingVectors vectors;
           auto* inserted = new QelFrFCouplingPts(2);
           inserted->SetCurveLinearParam(0.5);
           const unsigned code =
               Raised([&] { vectors.InsertMappingCouplingPt(bad, inserted, nullptr); });
           EXPECT_TRUE(vectors._CouplingPts.IsEmpty());
           if (vectors._CouplingPts.IsEmpty()) delete inserted;
           if (code != 0) throw QelFrFOpeInputError(code, "tolerance");
         }},
        {"one-arc fitting tolerance",
         [&](double bad) {
           delete QelCreateCrvFittingToNupbsArc(factory, newest, Cubic(start), nullptr, 3, bad, 5,
                                                QelSkillAdvanced);
         }},
        {"one-arc projection tolerance and direction",
         [&](double bad) {
           QelCurve* curve = Cubic(start);
           QelPlane* plane = factory->CreatePlane(QelMathPlane(start, x, y));
           const QelMathDirection direction = QelMathDirection::FromRaw(QelMathVector(0, bad, 1));
           EXPECT_EQ(Raised([&] {
                       delete CreateCrvOneArcProjection(factory, newest, curve, nullptr, plane,
                                                        nullptr, 1e-3, 5, &direction,
                                                        QelSkillAdvanced);
                     }),
                     0x20008u);
           delete CreateCrvOneArcProjection(factory, newest, curve, nullptr, plane, nullptr, bad, 5,
                                            nullptr, QelSkillAdvanced);
         }},
        {"curve extension ratio",
         [&](double bad) {
           QelNurbsCurve* curve = Cubic(start);
           const std::unique_ptr<QelCrvParametricExtend> extension(QelCreateCrvParametricExtend(
               newest, curve, curve->GetEndLimit(), 0.2, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { extension->SetParam(QelCrvParam(bad)); }), 0x20008u);
           delete QelCreateCrvParametricExtend(newest, curve, curve->GetEndLimit(), bad,
                                               QelSkillAdvanced);
         }},
        {"surface extension parameter",
         [&](double bad) {
           QelNurbsSurface* surface = Patch();
           const std::unique_ptr<QelSurParametricExtend> extension(QelCreateSurParametricExtend(
               newest, surface, QelSurParam(1, 0.5), 0.2, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { extension->SetParam(QelSurParam(0.5, bad)); }), 0x20008u);
           delete QelCreateSurParametricExtend(newest, surface, QelSurParam(bad, 0.5), 0.2,
                                               QelSkillAdvanced);
         }},
        {"deformation axis",
         [&](double bad) {
           const QelMathAxis good(start, x, y, z);
           QelTkvAxis frame(factory, newest, &good);
           const QelMathAxis axis = AxisAt(bad);
           frame.SetOtherAxis(&axis);
         }},
        {"surface tuning tolerances",
         [&](double bad) {
           // The tangent tolerance is read by nothing: it passes.
           EXPECT_EQ(Raised([&] { delete QelCreateTkvOptimizeSurf(newest, 3, 1e-3, bad); }), 0u);
           delete QelCreateTkvOptimizeSurf(newest, 3, bad, 0.01);
         }},
    };
  }

  /// The helpers of the sweep shapes.
  std::vector<Row> ShapeRows() {
    return {
        {"section deformation frame plane",
         [&](double bad) {
           QelSectionDeformation deformation(factory, newest, 2, 1);
           // Only the normal is read: an origin that is no number passes.
           EXPECT_EQ(Raised([&] { deformation.SetMovingFramePlane(PlaneAt(bad)); }), 0u);
           QelMathPlane plane(start, x, y);
           plane.SetRawDirections(x, QelMathVector(0, 1, bad));
           deformation.SetMovingFramePlane(plane);
         }},
        {"break tangent plane",
         [&](double bad) {
           QelBreakInfo info(GetKqfVyrLevel());
           auto* kept = new QelMathPlane(start, x, y);
           info.SetTangentOnGuidePoint(kept);
           const unsigned code =
               Raised([&] { info.SetTangentOnGuidePoint(new QelMathPlane(PlaneAt(bad))); });
           EXPECT_EQ(info.TransversalTgt(), kept);  // the refused plane is deleted, not kept
           if (code != 0) throw QelFrFOpeInputError(code, "plane");
         }},
    };
  }

  struct Samples {
    std::vector<double> params;
    std::vector<QelMathPoint> points;
    std::vector<QelMathVector> vectors;
  };

  /// Points and first derivatives of the curve at twelve uneven parameters over its knots.
  static Samples Sampled(const QelCurve& curve) {
    Samples samples;
    for (int i = 0; i < 12; ++i) {
      const double t = 2.0 * std::pow(i / 11.0, 1.3);
      samples.params.push_back(t);
      samples.points.push_back(curve.EvalPoint(curve.CreateParam(t)));
      samples.vectors.push_back(curve.EvalFirstDeriv(curve.CreateParam(t)));
    }
    return samples;
  }

  /// The curve editors and fits that sweeps and surfaces call.
  std::vector<Row> CurveRows() {
    return {
        {"blend curve parameters and end normals",
         [&](double bad) {
           QelCurve* one = Cubic(start);
           QelCurve* two = Cubic(start + QelMathVector(30, 10, 0));
           EXPECT_EQ(Raised([&] {
                       delete QelCreateBlendCurve(factory, one, QelCrvParam(bad), two,
                                                  two->GetStartLimit(), QelSkillAdvanced);
                     }),
                     0x20008u);
           const std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
               factory, one, one->GetEndLimit(), two, two->GetStartLimit(), QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { blend->SetParameter(1, QelCrvParam(bad)); }), 0x20008u);
           const double normals[6] = {0, 0, 1, 0, bad, 1};
           blend->SetEndNormals(1, normals);
         }},
        {"curve match target parameter",
         [&](double bad) {
           QelNurbsCurve* curve = Cubic(start);
           QelNurbsCurve* target = Cubic(start + QelMathVector(0, 15, 3));
           QelPointOnCurve* end = factory->CreatePointOnCurve(curve, curve->GetEndLimit());
           EXPECT_EQ(Raised([&] {
                       delete QelCreateMatchCurve(factory, newest, end, curve, target,
                                                  QelCrvParam(bad), QelSkillAdvanced);
                     }),
                     0x20008u);
           const std::unique_ptr<QelMatchCurve> match(QelCreateMatchCurve(
               factory, newest, end, curve, target, target->GetStartLimit(), QelSkillAdvanced));
           match->SetTargetParam(QelCrvParam(bad));
         }},
        {"curve mix coefficients",
         [&](double bad) {
           QelNurbsCurve* a = Cubic(start);
           QelNurbsCurve* b = Cubic(start + QelMathVector(0, 15, 3));
           EXPECT_EQ(Raised([&] { delete CreateMixCurves(factory, a, b, 0.5, bad); }), 0x20008u);
           delete CreateMixCurves(factory, a, b, bad);
         }},
        {"fit derivative weights",
         [&](double bad) {
           const Samples data = Sampled(*Cubic(start));
           QelNurbsCurve* curve = Cubic(start);
           const QelKnotVector* knots = curve->GetKnotVector();
           const int n = static_cast<int>(data.params.size());
           const std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(CreateQelFitCurveToPtsAndDeriv(
               data.points.data(), data.vectors.data(), 1, knots, n, data.params.data(), curve));
           EXPECT_EQ(Raised([&] { fit->SetDerivativeWeight(bad); }), 0x20008u);
           EXPECT_EQ(Raised([&] {
                       delete CreateQelFitCurveToPtsAndDeriv(data.points.data(),
                                                             data.vectors.data(), bad, knots, n,
                                                             data.params.data(), curve);
                     }),
                     0x20008u);
           const std::unique_ptr<QelFitToPtsAndDeriv> repeated(CreateQelFitToPtsAndDeriv(
               QelGetDefaultTolerance(), data.points.data(), data.vectors.data(), 1, knots, n,
               data.params.data(), curve));
           // The v weight of a curve is read by nothing: it passes.
           repeated->SetDerivativeWeights(1, bad);
           repeated->SetDerivativeWeights(bad, 1);
         }},
    };
  }

  /// The net objects that take points.
  std::vector<Row> NetRows() {
    return {
        {"net mesh imposed points",
         [&](double bad) {
           const std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
               factory, newest, 2, guides, 1, 1, profiles, 1, 3, QelSkillAdvanced));
           QelListValQelMathPoint points{start, QelMathPoint(start.GetX(), bad, 0)};
           mesh->SetImposedPoints(points, 2);
         }},
    };
  }

  const QelChainRef first = Chain(Cubic(start));
  const QelChainRef second = Chain(Cubic(start + QelMathVector(0, 20, 1)));
  const QelChainRef profile = Chain(Segment(start, start + QelMathVector(0, 20, 1)));
  QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
  QelFrFCompositeCurve* profiles[1] = {profile.Get()};
  const QelMathVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

TEST_F(RefusedSweepSetting, ANonFiniteSettingIsRefusedBeforeItIsStored) {
  std::vector<Row> rows = OperatorRows();
  for (std::vector<Row> more : {InputRows(), SurfaceRows(), NetRows(), CurveRows(), ShapeRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  for (const Row& row : rows) {
    for (const double bad : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(bad));
      EXPECT_EQ(Raised([&] { row.call(bad); }), 0x20008u);
    }
  }
}

/// 1 + t/2, but no number past `from`: a caller's own function, which the law copies as it is.
class BrokenScale : public QelMathFunctionX {
 public:
  explicit BrokenScale(double from, double bad) : _From(from), _Bad(bad) {}
  double Eval(const double& t) const override { return t < _From ? 1 + t / 2 : _Bad; }
  double EvalFirstDeriv(const double& t) const override { return t < _From ? 0.5 : _Bad; }
  double EvalSecondDeriv(const double& t) const override { return t < _From ? 0 : _Bad; }
  QelMathFunctionX* DeepDuplicate() const override { return new BrokenScale(_From, _Bad); }

 private:
  double _From;
  double _Bad;
};

bool FiniteSurface(const QelSurface& surface) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      const double u = std::lerp(limits.GetULow(), limits.GetUHigh(), i / 20.0);
      const double v = std::lerp(limits.GetVLow(), limits.GetVHigh(), j / 20.0);
      const QelMathPoint p = surface.EvalPoint(surface.CreateParam(u, v));
      if (!std::isfinite(p.GetX()) || !std::isfinite(p.GetY()) || !std::isfinite(p.GetZ())) {
        return false;
      }
    }
  }
  return true;
}

// A law that answers no number on part of its domain is a valid-looking object: the sweep that
// reads it must refuse, never hand out a surface made of it.
TEST_F(RefusedSetting, ASweepRefusesALawThatGivesNoNumber) {
  const QelChainRef guide = Chain(Cubic(start));
  const QelChainRef profile = Chain(Segment(start, start + QelMathVector(0, 3, 5)));
  // The same law with a number in place of the broken values makes a surface: the refusal is
  // the law's, not the fixture's.
  for (const double bad : {1.3, kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    const BrokenScale scale(0.6, bad);
    QelLaw* law = factory->CreateFunctionLaw(&scale, 0, 1);
    const std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(newest);
    sweep->SetScalingLaw(law);
    int surfaces = 0;
    bool finite = true;
    try {
      sweep->Run();
      sweep->BeginningExtrudedSweep();
      while (sweep->NextExtrudedSweep()) {
        for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i, ++surfaces) {
          finite = finite && FiniteSurface(*sweep->GetExtrudedSurfaces()[i]->GetExtrudedSurface());
        }
      }
      sweep->BeginningSweep();
      while (sweep->NextSweep()) {
        for (int i = 0; i < sweep->GetNumberOfSurfaces(); ++i, ++surfaces) {
          finite = finite && FiniteSurface(*sweep->GetSurfaces()[i]);
        }
      }
    } catch (const QelError&) {
      surfaces = 0;
    }
    EXPECT_TRUE(finite) << surfaces << " surfaces";
    if (std::isfinite(bad)) {
      EXPECT_GT(surfaces, 0);
    } else {
      EXPECT_EQ(surfaces, 0) << "answered success";
    }
  }
}

}  // namespace
}  // namespace galvorn
