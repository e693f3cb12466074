// The settings that a caller hands the sweep, surface and deformation objects: an axis, a plane,
// a point, a direction, a weight or a tolerance that is no number (NaN, +inf, -inf) is refused with
// 0x20008 before anything is stored. Small objects only: the runs of whole operators on broken
// input are in the bad-input program.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "galvorn/comb/extruded_comb.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/curve/editing/match_end.h"
#include "galvorn/curve/editing/mix.h"
#include "galvorn/curve/fitting/curve_fit.h"
#include "galvorn/curve/fitting/repeated_fit.h"
#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/curve_on_surface_frame.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/global_deformation.h"
#include "galvorn/deformation/modulation.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/deformation/surface_projections.h"
#include "galvorn/deformation/surface_tuning.h"
#include "galvorn/extrusion/extruder_factories.h"
#include "galvorn/extrusion/linear_extruder.h"
#include "galvorn/extrusion/revolution_extruder.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/math/transformation.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"
#include "galvorn/surface/blend/analytic_extrapolation.h"
#include "galvorn/surface/blend/analytic_match_surface.h"
#include "galvorn/surface/blend/connect_rows.h"
#include "galvorn/surface/blend/geometric_blend_factories.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/surface/blend/geometric_match_surface.h"
#include "galvorn/surface/development/curve_transfer.h"
#include "galvorn/surface/development/revolution_mappings.h"
#include "galvorn/surface/development/surface_flattener.h"
#include "galvorn/surface/editing/bipar_match.h"
#include "galvorn/surface/editing/degree_modification.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/one_arc.h"
#include "galvorn/surface/editing/parametric_extension.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/surface/fill/comb_strip.h"
#include "galvorn/surface/fill/fill_surface.h"
#include "galvorn/surface/fill/multiform_utilities.h"
#include "galvorn/surface/fill/surface_clamping.h"
#include "galvorn/surface/net/coupling_points.h"
#include "galvorn/surface/net/multi_smoothing.h"
#include "galvorn/surface/net/net_fill.h"
#include "galvorn/surface/net/net_frame.h"
#include "galvorn/surface/net/net_mesh.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/check/border_transition_checker.h"
#include "galvorn/sweep/coupling/coupling_factories.h"
#include "galvorn/sweep/coupling/optimization.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/frame/profile_motion.h"
#include "galvorn/sweep/input/blend_profile.h"
#include "galvorn/sweep/input/explicit_profile.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/input/reference_element.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/input/shape_constraint.h"
#include "galvorn/sweep/input/sweep_mesh.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/canonic_profile_sweep.h"
#include "galvorn/sweep/operator/curve_curve_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/extruded_sweep_factories.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "galvorn/sweep/shape/break_info.h"
#include "galvorn/sweep/shape/section_deformation.h"
#include "galvorn/sweep/shape/spine_curvature_equation.h"
#include "galvorn/sweep/spine/implicit_spine.h"
#include "refused_rows.h"

namespace galvorn {
namespace {

using refused_rows::ExpectEveryRowRefused;
using refused_rows::kInfinity;
using refused_rows::kNaN;
using refused_rows::Raised;
using refused_rows::Row;

/// A factory of scale 1 and the newest behaviour; the model lies some 200 units from the origin.
class RefusedSetting : public testing::Test {
 protected:
  // The body closes the factory before the members of this class are destroyed. Members of derived
  // fixtures, such as their chains, are destroyed earlier still, while the factory is open.
  ~RefusedSetting() override { QelCloseVyrContainer(factory); }

  QelCurve* Segment(const QelMathPoint& from, const QelMathPoint& to) const {
    return factory->CreateLine(from, to);
  }

  /// A cubic through uneven knots, rising and turning, from `start`.
  QelNurbsCurve* Cubic(const QelMathPoint& from) const {
    // The shared helper builds the same shape for any origin, so two cubics differ by a pure
    // shift. The rows use this to get guides that run side by side and samples that lie on a
    // second, equal curve.
    return refused_rows::RisingCubic(*factory, from);
  }

  // The result is a counted handle, so a caller has to keep it as long as it uses the raw pointer
  // that `Get` gives.
  QelChainRef Chain(QelCurve* curve) const { return QelMakeForwardChain({curve}, newest); }

  /// A bicubic patch on uneven knots, waving, far from the origin.
  QelNurbsSurface* Patch() const {
    // The two directions have different knots and different numbers of inner knots, so the numbers
    // of poles in u and v differ as well. The loops below therefore ask each knot vector for its
    // own count.
    const QelKnotVector u = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.2, 0.7, 1}, 1);
    const QelKnotVector v = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.35, 1}, 1);
    QelMathGridOfPoints poles(u.GetNumberOfControlPoints(), v.GetNumberOfControlPoints());
    for (int i = 0; i < u.GetNumberOfControlPoints(); ++i) {
      for (int j = 0; j < v.GetNumberOfControlPoints(); ++j) {
        // Pole (i, j) is `start` plus (13i, 9j + 0.4i, sin(i + 2j)); the 0.4i shears the net so
        // that its rows are not parallel to x. For i = 2, j = 1 the pole is (226, -30.2, 15 + sin
        // 4), about (226, -30.2, 14.24).
        poles.SetPoint(start + QelMathVector(13.0 * i, 9.0 * j + 0.4 * i, std::sin(i + 2.0 * j)), i,
                       j);
      }
    }
    return factory->CreateNurbsSurface(u, v, false, poles);
  }

  // These come first because the derived fixtures build their curves, chains and surfaces in
  // member initialisers, which run after the base class is complete. All of them go through
  // `factory`, `newest` and `start`.
  QelGeoFactory* const factory = VyrCreateRootContainer();
  QelSoftwareConfiguration* const newest = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const QelMathPoint start{200, -40, 15};
};

/// Two guides and a profile for the sweeps, and the axes and planes that carry a bad number.
class RefusedSweepSetting : public RefusedSetting {
 protected:
  // The bad number sits in the origin only and the three directions stay good. A receiver that
  // reads nothing but directions lets such an axis or plane pass, which the section deformation
  // row shows for `PlaneAt`.
  QelMathAxis AxisAt(double bad) const { return QelMathAxis(QelMathPoint(bad, 1, 2), x, y, z); }
  QelMathPlane PlaneAt(double bad) const { return QelMathPlane(QelMathPoint(3, bad, 2), x, y); }

  /// The options of the sweep operators and their checks.
  std::vector<Row> OperatorRows() {
    // Each row ends with a call whose error escapes, and the test reads its code; refusals before
    // it are checked on the spot with `Raised`. The sweeps are held by owners, so they are deleted
    // while the error unwinds the row.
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
           // The first anchor is good and the second is spoiled, so a check of the first point
           // alone would not be enough to refuse this.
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
           // The sweep stays usable after a refused setter, so one object serves all four calls.
           // In the last one the option and the first tolerance are good and only the final number
           // is bad.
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
           // The mesh is built from the fixture's good guides and profile, so creation passes and
           // the setter is the first to see the bad number.
           QelFrFSweepMesh mesh(factory, profiles, 1, guides, 2, nullptr, newest);
           mesh.SetDistanceForWarning(bad);
         }},
        {"curve-curve profile continuity plane",
         [&](double bad) {
           const std::unique_ptr<QelCrvCrvSweep> sweep(
               CreateCrvCrvSweep(factory, guides, 2, profiles, 1, QelSkillAdvanced));
           // The plane is a local handed over by address. It is destroyed together with the row,
           // so nothing may go on pointing at it after a refusal.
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

  /// The profiles, constraints and base curves of the sweeps.
  std::vector<Row> ProfileRows() {
    return {
        {"profile axis",
         [&](double bad) {
           QelCurve* curves[] = {Cubic(start)};
           QelFrFProfileCx2 explicitProfile(factory, newest, 1, curves, nullptr);
           // The bad number is in the middle of the three, between two good ones, so a check of
           // the first element would miss it. The array is refused inside the row, and the axis
           // then gives the error that leaves it.
           const double tolerances[3] = {1e-3, bad, 0.01};
           EXPECT_EQ(Raised([&] { explicitProfile.SetTolerances(tolerances); }), 0x20008u);
           const QelMathAxis axis = AxisAt(bad);
           explicitProfile.SetAxis(&axis);
         }},
        {"relimiting planes",
         [&](double bad) {
           QelFrFShapeConstraintCx2 constraint;
           QelMathPlane plane = PlaneAt(bad);
           // The first refusal is caught here to look at the constraint: the getter must still
           // answer null, which shows that nothing was stored. The second plane then raises the
           // error that the test reads. If the first plane were accepted, the catch would be
           // skipped, no error would leave the row, and the code 0 would fail it.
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
           // The second chain is local to the row, so it must stay in scope until the set built on
           // it has been removed below.
           const QelChainRef other = Chain(Cubic(start + QelMathVector(1, 30, 0)));
           QelFrFCompositeCurve* chains[] = {first.Get(), other.Get()};
           QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, -1);
           const QelMathVector direction(0, bad, 1);
           // Collects the control points of the first form of every profile, in order, so that two
           // calls can be compared as plain vectors. Profiles and forms count from 0 here, while
           // control points count from 1.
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
           // The form has one pole for every control point of its knots, lying on a curve that
           // starts near `start`. It is finite, so the direction is the only thing in the call
           // that can be refused.
           std::vector<QelMathPoint> formPoles;
           for (int i = 0; i < knots.GetNumberOfControlPoints(); ++i) {
             formPoles.push_back(start + QelMathVector(6.0 * i, 1 + 0.3 * i, 0.4 * i * i));
           }
           QelFrFNurbsMultiForm* startForms[] = {
               new QelFrFNurbsMultiForm(newest, formPoles.data(), 0, knots, 3, 1)};
           // The state is taken before the call, because the set works on its own profiles: a
           // refusal that came after the profiles had taken the new knots would show up as a
           // different list of poles.
           const std::vector<QelMathPoint> before = poles();
           // The code is kept instead of letting the error escape, since the poles must be
           // compared and the set removed whatever happens. The error is then raised again with
           // the same code for the outer check. Its text carries no number, which is enough here
           // because this test leaves `NumberInPlay` empty and `Raised` then skips the message.
           const unsigned code = Raised(
               [&] { set->SetEndConditions(1, 1, nullptr, &direction, startForms, nullptr, -1); });
           EXPECT_EQ(poles(), before) << "the profiles changed";
           Remove(set);
           if (code != 0) throw QelFrFOpeInputError(code, "end direction");
         }},
    };
  }

  /// The implicit spines and the motion analyses of the profiles.
  std::vector<Row> SpineAndMotionRows() {
    return {
        {"implicit spine start point",
         [&](double bad) {
           // Two planes with normal x, 60 units apart, give the spine a good start, so creation
           // succeeds and only the setters meet bad numbers.
           QelMathPlane planes[] = {QelMathPlane(start, x), QelMathPlane(start + 60 * x, x)};
           int orders[] = {1, 2};
           QelFrFImplicitSpine* spine = CreateImplicitSpine(factory, newest, 0, nullptr, nullptr, 2,
                                                            planes, orders, QelSkillAdvanced);
           // Both codes are stored and the spine is removed before either is acted upon. An error
           // that escaped from the first setter would skip both `Remove` and the try of the
           // tangent plane.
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
           // The five setters take points and vectors by address, by reference or as one of
           // several arguments, and the bad number is placed in a different one each time. The
           // remaining arguments are `z`, `start` or null, so one argument explains each refusal.
           EXPECT_EQ(Raised([&] { analyser->SetTranslationDirections(&vector, nullptr); }),
                     0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetFramePosition(&centre, nullptr); }), 0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetFrameKinematics(&z, &z, &vector, &z); }), 0x20008u);
           EXPECT_EQ(Raised([&] { analyser->SetTrackedPoints(start, centre, start); }), 0x20008u);
           analyser->SetRotationAxis(&centre, &z);
         }},
    };
  }

  /// The net's supports and coupling points.
  std::vector<Row> NetSupportRows() {
    return {
        {"net support derivatives",
         [&](double bad) {
           QelFrFNetSupport support(2, 3);
           const QelMathVector vector(bad, 0, 1);
           EXPECT_EQ(Raised([&] { support.SetMainNormal(1, 2, vector); }), 0x20008u);
           EXPECT_EQ(Raised([&] { support.SetMainD1(1, 2, vector); }), 0x20008u);
           EXPECT_EQ(Raised([&] { support.SetMainD2(1, 2, vector); }), 0x20008u);
           // The normal was refused three lines above, so it must still have length 0. This is the
           // proof that the check runs before the store, which a code of 0x20008 alone would not
           // give.
           EXPECT_EQ(support.GetMainNormal(1, 2).SquareNorm(), 0);
           support.SetMainDerivOnSupport(1, 2, 0, vector);
         }},
        {"coupling point parameter",
         [&](double bad) {
           QelFrFCouplingPts point(3);
           const QelCrvParam param(bad);
           QelCrvParam kept(0.75);
           // A good parameter of 0.75 is stored first. The same slot is then offered the bad one,
           // and reading back 0.75 shows that the refusal did not overwrite what was there.
           point.SetAllParCouplingPts(2, 4, 5, kept, 2);
           QelCrvParam refused = param;
           EXPECT_EQ(Raised([&] { point.SetAllParCouplingPts(2, 4, 5, refused, 2); }), 0x20008u);
           EXPECT_EQ(point.GetParamCouplingPts(2)->GetParam(), 0.75);
           QelFrFCouplingVectors vectors;
           auto* inserted = new QelFrFCouplingPts(2);
           inserted->SetCurveLinearParam(0.5);
           // The error is held back, because the ownership of `inserted` has to be settled before
           // the row ends.
           const unsigned code =
               Raised([&] { vectors.InsertMappingCouplingPt(bad, inserted, nullptr); });
           EXPECT_TRUE(vectors._CouplingPts.IsEmpty());
           // The point belongs to whoever holds it: after a refusal the list is empty and the row
           // deletes it. If the list had taken the point, deleting it here would leave a dangling
           // pointer in the list, so the delete depends on the list and not on the code.
           if (vectors._CouplingPts.IsEmpty()) delete inserted;
           if (code != 0) throw QelFrFOpeInputError(code, "tolerance");
         }},
    };
  }

  /// The one-arc fits and the parametric extensions.
  std::vector<Row> EditingRows() {
    return {
        {"one-arc fitting tolerance",
         [&](double bad) {
           // The curve is made inside the call and stays in the factory after the refusal. That is
           // allowed in this table, whose test does not count the objects.
           delete QelCreateCrvFittingToNupbsArc(factory, newest, Cubic(start), nullptr, 3, bad, 5,
                                                QelSkillAdvanced);
         }},
        {"one-arc projection tolerance and direction",
         [&](double bad) {
           QelCurve* curve = Cubic(start);
           QelPlane* plane = factory->CreatePlane(QelMathPlane(start, x, y));
           const QelMathDirection direction = QelMathDirection::FromRaw(QelMathVector(0, bad, 1));
           // First the direction is bad and the tolerance is 1e-3; then the direction is null and
           // the tolerance is bad. So the two refusals cannot stand in for each other.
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
           // The ratio 0.2 and the end limit of the curve are good, which gives an object for the
           // setter. The creation at the end of the row repeats them with the ratio spoiled.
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
           // The setter gets a bad v and the creator below a bad u, so both coordinates of a
           // surface parameter are covered by the two calls.
           EXPECT_EQ(Raised([&] { extension->SetParam(QelSurParam(0.5, bad)); }), 0x20008u);
           delete QelCreateSurParametricExtend(newest, surface, QelSurParam(bad, 0.5), 0.2,
                                               QelSkillAdvanced);
         }},
    };
  }

  /// The deformations' frames and tunings.
  std::vector<Row> DeformationRows() {
    return {
        {"deformation axis",
         [&](double bad) {
           // The frame needs a reference axis when it is made, so it starts from a good one, and
           // the bad axis arrives through the setter for the other axis.
           const QelMathAxis good(start, x, y, z);
           QelTkvAxis frame(factory, newest, &good);
           const QelMathAxis axis = AxisAt(bad);
           frame.SetOtherAxis(&axis);
         }},
        {"surface tuning tolerances",
         [&](double bad) {
           // The tangent tolerance is read by nothing: it passes.
           EXPECT_EQ(Raised([&] { delete QelCreateTkvOptimizeSurf(newest, 3, 1e-3, bad); }), 0u);
           // The same two settings in the other order of good and bad: the first tolerance is the
           // one that is refused, and that refusal gives the row its code.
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
           // A second plane is needed, because spoiling the origin has no effect on this setter.
           // It starts good and then gets a raw second direction (0, 1, bad). The cross product of
           // x with that direction has -bad in y, so the normal is no longer finite, while the
           // origin still is.
           QelMathPlane plane(start, x, y);
           plane.SetRawDirections(x, QelMathVector(0, 1, bad));
           deformation.SetMovingFramePlane(plane);
         }},
        {"break tangent plane",
         [&](double bad) {
           QelBreakInfo info(GetKqfVyrLevel());
           // This plane is handed to the record for good, and the local pointer is kept only to
           // compare addresses later. Equality of the pointers shows that the old plane was
           // neither replaced nor copied.
           auto* kept = new QelMathPlane(start, x, y);
           info.SetTangentOnGuidePoint(kept);
           const unsigned code =
               Raised([&] { info.SetTangentOnGuidePoint(new QelMathPlane(PlaneAt(bad))); });
           EXPECT_EQ(info.TransversalTgt(), kept);  // the refused plane is deleted, not kept
           if (code != 0) throw QelFrFOpeInputError(code, "plane");
         }},
    };
  }

  // Three parallel lists: entry i of each belongs to the same sample. The fits read them as plain
  // arrays with one common count, so they must have the same length.
  struct Samples {
    std::vector<double> params;
    std::vector<QelMathPoint> points;
    std::vector<QelMathVector> vectors;
  };

  /// Points and first derivatives of the curve at twelve uneven parameters over its knots.
  static Samples Sampled(const QelCurve& curve) {
    Samples samples;
    for (int i = 0; i < 12; ++i) {
      // The parameter is 2(i / 11)^1.3, which starts at 0, ends at 2 and crowds the samples
      // towards the start; i = 5 gives about 0.72 where even steps would give 0.91. The factor 2
      // is the end of the knots of `RisingCubic`, so the curve passed in must run from 0 to 2.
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
           // The blend is made at the end of one curve and the start of the other, both good, so
           // that its setters can be reached after the creation with a bad parameter was refused.
           const std::unique_ptr<QelBlendCurve> blend(QelCreateBlendCurve(
               factory, one, one->GetEndLimit(), two, two->GetStartLimit(), QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { blend->SetParameter(1, QelCrvParam(bad)); }), 0x20008u);
           // Six numbers for two vectors of three: the first is (0, 0, 1) and the second is (0,
           // bad, 1). A check that stopped after three numbers would accept them.
           const double normals[6] = {0, 0, 1, 0, bad, 1};
           blend->SetEndNormals(1, normals);
         }},
        {"curve match target parameter",
         [&](double bad) {
           QelNurbsCurve* curve = Cubic(start);
           QelNurbsCurve* target = Cubic(start + QelMathVector(0, 15, 3));
           // The point on the curve ties the match to the far end of `curve`. It is used by both
           // creations, so the first refusal must leave it as it was for the second one to work.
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
           // The first coefficient is good and the second is bad; then the first is bad and the
           // second is left to its default. Either way one number is responsible for the refusal.
           EXPECT_EQ(Raised([&] { delete CreateMixCurves(factory, a, b, 0.5, bad); }), 0x20008u);
           delete CreateMixCurves(factory, a, b, bad);
         }},
        {"fit derivative weights",
         [&](double bad) {
           // The samples come from a cubic with the same start as `curve`, so the points and
           // derivatives lie on the curve being fitted, and the data themselves give no reason for
           // a refusal.
           const Samples data = Sampled(*Cubic(start));
           QelNurbsCurve* curve = Cubic(start);
           const QelKnotVector* knots = curve->GetKnotVector();
           const int n = static_cast<int>(data.params.size());
           const std::unique_ptr<QelFitCurveToPtsAndDeriv> fit(CreateQelFitCurveToPtsAndDeriv(
               data.points.data(), data.vectors.data(), 1, knots, n, data.params.data(), curve));
           // The weight is tried on a fit that exists and then at creation, with the same twelve
           // samples and knots. Both ways in have to check it.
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
           // This is the first weight of the pair, the one that is used for a curve, and it gives
           // the refusal that the row must end with.
           repeated->SetDerivativeWeights(bad, 1);
         }},
    };
  }

  /// The frames of the deformations, the development mappings, the extruders, the multi-comb and
  /// the break records: each number they store or build from.
  std::vector<Row> FrameAndMappingRows() {
    // Runs the calls one after another and checks each code separately, so one call that is not
    // refused does not hide the others. The lambda is a local of this method, and the rows run
    // after the method has returned; that is why they capture `eachRefused` by copy, while `[&]`
    // alone would leave them a dangling reference.
    const auto eachRefused = [](std::initializer_list<std::function<void()>> calls) {
      for (const std::function<void()>& call : calls) EXPECT_EQ(Raised(call), 0x20008u);
    };
    return {
        {"curve-on-surface frame scales, segments and offsets",
         [&, eachRefused](double bad) {
           // A segment across a tilted flat patch, which the frame follows.
           const QelKnotVector linear =
               QelKnotVector::CreateClamped(1, std::vector<double>{0, 1}, 1);
           // The four corners are (30i, 20j, 3i + j) from `start`, so the patch is the plane in
           // which z rises by 0.1 for each unit of x and by 0.05 for each unit of y.
           QelMathGridOfPoints corners(2, 2);
           for (int i = 0; i < 2; ++i) {
             for (int j = 0; j < 2; ++j) {
               corners.SetPoint(start + QelMathVector(30.0 * i, 20.0 * j, 3.0 * i + 1.0 * j), i, j);
             }
           }
           const QelTemporary<QelNurbsSurface> support(
               factory->CreateNurbsSurface(linear, linear, false, corners));
           // Both ends of the segment lie on that plane: 0.1 * 3 + 0.05 * 4 = 0.5 and 0.1 * 24 +
           // 0.05 * 13 = 3.05. When the corners are changed, these heights have to be worked out
           // again, or the curve leaves its support.
           const QelTemporary<QelNurbsCurve> curve(factory->CreateNurbsCurve(
               linear, false,
               std::vector<QelMathPoint>{start + QelMathVector(3, 4, 0.5),
                                         start + QelMathVector(24, 13, 3.05)}));
           // The frame is made with an offset of 0, and the last line of the row repeats the
           // construction with the bad number in that place. In between, eight setter calls get
           // one bad number each, at the first or at a later argument.
           QelTkvCrvSur frame(factory, newest, curve.Get(), support.Get(), 50, 0);
           eachRefused({[&] { frame.SetOtherOffset(bad); }, [&] { frame.SetScales(1, bad); },
                        [&] { frame.SetSegment(bad, 1); }, [&] { frame.SetCRVASegment(0, bad); },
                        [&] { frame.SetModU(bad, 1, 1, 1, 1); },
                        [&] { frame.SetModU(1, 1, 1, 1, bad); },
                        [&] { frame.SetOneGuideScaling(bad, 1); },
                        [&] { frame.SetTwoGuideScalings(1, 1, bad, 1); }});
           QelTkvCrvSur(factory, newest, curve.Get(), support.Get(), 50, bad);
         }},
        {"modulation scales and polynomials",
         [&, eachRefused](double bad) {
           QelTkvModParam modulation;
           const double good = 0.1;
           // The polynomials are passed by address, so the bad coefficient is seen only by
           // following the second pointer. The plain numbers of that call are good.
           eachRefused({[&] { modulation.SetScales(bad, 1); },
                        [&] { modulation.SetModPolByScales(1, 1, 0, bad); },
                        [&] { modulation.SetModPolynomials(1, 2, &good, &bad, &good, &good); }});
           // The four pointers are null, so the refusal has to come from the leading number and
           // before any coefficient is read.
           modulation.SetModPolynomials(bad, 2, nullptr, nullptr, nullptr, nullptr);
         }},
        {"development mappings radiantness, inclination, inversion, orientation and radius",
         [&, eachRefused](double bad) {
           const QelMathAxis support(start, x, y, z);
           const QelMathLine revolution(start, z);
           // The mapping takes its guide over; a refused one is left to its caller.
           const QelChainRef guide = Chain(Segment(start, start + QelMathVector(0, 0, 30)));
           QelSurTo2DGlobalDevDevMapping development(
               factory, newest, CreateCompositeCurve(Segment(start, start + z)), support, 1,
               revolution);
           QelSurTo2DGlobalDevProjMapping projection(factory, newest, support, revolution, 12);
           // Three setters are tried on each of the two mappings, and then the constructor of the
           // first with a bad orientation. The constructor of the second, with a bad radius, gives
           // the error that leaves the row.
           eachRefused(
               {[&] { development.SetRadiantness(bad); }, [&] { development.SetInclination(bad); },
                [&] { development.SetInversion(bad); }, [&] { projection.SetRadiantness(bad); },
                [&] { projection.SetInclination(bad); }, [&] { projection.SetInversion(bad); },
                [&] {
                  QelSurTo2DGlobalDevDevMapping(factory, newest, guide.Get(), support, bad,
                                                revolution);
                }});
           QelSurTo2DGlobalDevProjMapping(factory, newest, support, revolution, bad);
         }},
        {"profile motion along a frame",
         [&, eachRefused](double bad) {
           const std::unique_ptr<QelAnalyzeProfileMotionInFrame> analyser(
               CreateQelAnalyzeProfileMotionInFrame());
           // The analyser has to be a complete problem before a march can be made from it: a
           // profile, three tracked points, one support curve and no second support. The assertion
           // on the freedoms guards this; when it fails it returns from the lambda, and the row is
           // reported with code 0 too.
           analyser->SetProfile(Segment(start, start + y), start, 1, 0.0, 0, 0.0);
           analyser->SetTrackedPoints(start, start + y, start + 2 * y);
           analyser->SetFirstSupportCurve(Cubic(start));
           analyser->RemoveSecondSupport();
           ASSERT_EQ(analyser->SetFreedoms(1, 0, 0), 1);
           // The march gets the analyser as a raw pointer, so the analyser is declared first and
           // is destroyed last.
           const std::unique_ptr<QelAnalyzeProfileMotionAlongMF> march(
               CreateQelAnalyzeProfileMotionAlongMF(analyser.get(), nullptr));
           const QelMathVector spoiled(0, bad, 1);
           const double unknowns[3] = {0.5, bad, 0};
           // The vector, the array of unknowns, both ends of the range, the frame's origin and the
           // rotation are spoiled one at a time. The range is tried with the bad number in the
           // first and in the last place.
           eachRefused(
               {[&] { march->SetSpine(first->GetCurve(0), spoiled); },
                [&] { march->SetParameterRange(bad, 0, 1); },
                [&] { march->SetParameterRange(0.5, 0, bad); },
                [&] { march->SetInitialUnknowns(unknowns); },
                [&] { march->SetInitialFrame(QelMathPoint(bad, 0, 0), QelMath3x3Matrix()); },
                [&] { march->SetRotation(start, spoiled); }});
           march->SetTranslations(z, &spoiled);
         }},
        {"net support tolerances",
         [&](double bad) {
           QelFrFNetSupport support(2, 3);
           int orders[2] = {1, 1};
           // Three arrays with one entry per order, and the bad number is the last entry of the
           // middle one. The setter must walk all entries of all arrays to find it.
           double t0[2] = {1e-3, 1e-3}, t1[2] = {0.01, bad}, t2[2] = {0.1, 0.1};
           EXPECT_EQ(Raised([&] { support.SetTolerance(1, 1e-3, 0.01, bad); }), 0x20008u);
           support.SetOrdersAndTol(2, orders, t0, t1, t2);
         }},
        {"spine curvature equation offset and step",
         [&, eachRefused](double bad) {
           const QelCurve* curve = first->GetCurve(0);
           // The equation is built on the first guide and its full limits with good numbers, so
           // the object exists before its two setters are tried.
           QelSpineCurvatureEquation equation(newest, QelMathLine(start, z), x, 1, 1, curve,
                                              curve->GetLimits(), 1, 0, 1,
                                              QelGetDefaultTolerance());
           // Identities are used as the two transformations, so the leading number is the only bad
           // value in the last call.
           const QelMathTransformation identity;
           const QelMathTransformation* pair[2] = {&identity, &identity};
           eachRefused({[&] { equation.SetOffset(bad); }});
           equation.SetTransformations(bad, pair, 0);
         }},
        {"point projected onto a frame",
         [&](double bad) {
           QelFrFObject model{factory, newest};
           QelFrFMovingFrame* frame = CreatePseudoOrthoMovingFrame(model, first.Get(), 1);
           // The frame is removed when the scope ends, whether the projection raises or not. With
           // this guard the error can leave the row directly, and there is no need to store the
           // code and raise it again.
           const QelScopeExit removed([&] { Remove(frame); });
           frame->SetViewingDirection(QelMathK);
           double w = 0.25;
           QelProjectPointOnFrame(frame, factory, QelMathPoint(bad, 0, 0), w, nullptr);
         }},
        {"analytic extrapolation at creation",
         [&, eachRefused](double bad) {
           const QelTemporary<QelNurbsSurface> patch(Patch());
           // Makes the extrapolation as a temporary that is destroyed at once; only its
           // constructor matters. The four numbers have the good values 1, 0, 1 and 0.2, and each
           // call below replaces one of them.
           const auto make = [&](double iso, double from, double to, double across) {
             QelAnalyticExtrapolNurbsSurface(factory, newest, patch.Get(), 1, iso, from, to, across,
                                             1, 1);
           };
           eachRefused({[&] { make(bad, 0, 1, 0.2); }, [&] { make(1, bad, 1, 0.2); },
                        [&] { make(1, 0, bad, 0.2); }});
           make(1, 0, 1, bad);
         }},
        {"deformation axis at creation and extruded comb limits",
         [&](double bad) {
           // The same bad axis goes to the constructor here, while the row for the deformation
           // axis gives it to the setter. The statement makes a temporary, so nothing is left to
           // delete if it is accepted.
           const QelMathAxis axis = AxisAt(bad);
           EXPECT_EQ(Raised([&] { QelTkvAxis(factory, newest, &axis); }), 0x20008u);
           const QelTemporary<QelNurbsSurface> patch(Patch());
           const QelTemporary<QelPLine> border(
               factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), patch.Get()));
           // The limits lie on a border of the patch from 0.2 onwards, and only their upper end is
           // bad.
           const QelCrvLimits limits(0.2, bad);
           QelFrFExtrudedComb(factory, border.Get(), &limits, 1);
         }},
        {"continuity check of multiforms laid end to end",
         [&](double bad) {
           const QelKnotVector arc = QelKnotVector::CreateOneArc(1, 0.0, 1.0);
           // The second piece starts at `start + x`, exactly where the first one ends, so with a
           // good tolerance this is an ordinary question with an answer. The tolerance alone makes
           // it one to refuse.
           std::vector<QelMathPoint> a = {start, start + x}, b = {start + x, start + 2 * x};
           QelFrFNurbsMultiForm one(nullptr, a.data(), 0, arc, 3, 1),
               two(nullptr, b.data(), 0, arc, 3, 1);
           QelFrFNurbsMultiForm* list[] = {&one, &two};
           // The answer starts at -1, so a function that wrote its result before the check would
           // be noticed. The code is kept for this reason: the array has to be examined after the
           // call and before the error leaves the row.
           int count = 2, order = 1, answers[1] = {-1};
           int* results = answers;
           const unsigned code =
               Raised([&] { QelCheckContinuityCrvs(count, list, order, bad, results); });
           EXPECT_EQ(answers[0], -1);  // no answer written
           if (code != 0) throw QelFrFOpeInputError(code, "tolerance");
         }},
        {"multi-comb law tolerance",
         [&](double bad) {
           // The comb gets arrays of one curve, one pair of limits and one flag, all of them
           // locals that live until the comb is gone.
           const QelCurve* curves[1] = {first->GetCurve(0)};
           QelCrvLimits limits = curves[0]->GetLimits();
           int onSupport[1] = {0};
           QelFrFMultiComb comb(factory, newest, curves, &limits, onSupport, nullptr);
           comb.SetTolForLawDef(bad);
         }},
        {"break record guide, smoothing parameter and curvature",
         [&, eachRefused](double bad) {
           QelBreakInfo info(GetKqfVyrLevel());
           // A parameter can hold a number that is not finite without raising, so it is the record
           // that has to refuse it. The array next to it is spoiled in its middle entry.
           QelCrvParam param(bad);
           double data[3] = {1, bad, 1};
           eachRefused({[&] { info.SetInfoForSmooth(0, bad, 0); },
                        [&] { info.SetSmoothedCurvature(first.Get(), data, nullptr); }});
           info.SetInfoAboutGuide(first->GetCurve(0), param);
         }},
    };
  }

  /// The imposed directions of the geometric blend, the constraints of the multi-set smoothing, the
  /// blend profile's smoothing, the flattener's offset and the direction of a frame parallel to a
  /// plane.
  std::vector<Row> BlendAndSmoothingRows() {
    return {
        {"geometric blend side directions and their parameters",
         [&](double bad) {
           const std::unique_ptr<QelGeometricBlendSurface> blend(CreateGeometricBlendSurface(
               factory, newest, first.Get(), second.Get(), QelSkillAdvanced));
           // Two versions of the input are kept side by side, one parameter and one vector of
           // three numbers, each good and spoiled. One list of flags serves both calls, since its
           // length must agree with one parameter.
           QelList<double> parameters, spoiledParameters, vectors, spoiledVectors;
           QelList<int> flags;
           parameters.Append(0.5);
           spoiledParameters.Append(bad);
           flags.Append(1);
           for (const double c : {0.0, 0.0, 1.0}) vectors.Append(c);
           for (const double c : {0.0, bad, 1.0}) spoiledVectors.Append(c);
           EXPECT_EQ(
               Raised([&] { blend->SetSideDirections(0, spoiledParameters, flags, vectors); }),
               0x20008u);
           // The second side gets good parameters with a spoiled vector, and the first side got
           // the reverse. A refusal here therefore comes from the vector, and it shows that side 1
           // is checked as side 0 is.
           blend->SetSideDirections(1, parameters, flags, spoiledVectors);
         }},
        {"multi-set smoothing constraints",
         [&](double bad) {
           QelMathSetOfPointsND points(3);
           for (int i = 0; i < 25; ++i) {
             // Twenty-five points on a gentle wave, a number that is repeated in the creation call
             // below. The set is passed through an array of pointers, so it has to outlive the
             // smoothing object.
             points.AddPoint(start + QelMathVector(1.3 * i, std::sin(0.3 * i), 0.02 * i * i));
           }
           QelMathSetOfPointsND* sets[] = {&points};
           const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
               factory, newest, 1, 0, sets, 1, 25, QelFrFParamChord, 5, 0));
           QelMathVector spoiled(1, bad, 0), good(1, 0, 0);
           // Sets and points count from 1.
           EXPECT_EQ(Raised([&] { smoothing->SetConstraint(1, 3, 1, &spoiled, 1, nullptr, 0); }),
                     0x20008u);
           EXPECT_EQ(Raised([&] { smoothing->SetConstraint(1, 3, 1, &good, bad, nullptr, 0); }),
                     0x20008u);
           // The third form of the call gives two good vectors, and the bad number is the one that
           // goes with the second. The calls above spoiled the first vector and then the number
           // that goes with it.
           smoothing->SetConstraint(1, 3, 2, &good, 1, &good, bad);
         }},
        {"blend profile smoothing tolerance and curvature scaling",
         [&](double bad) {
           // All inputs of the profile are null, so the object holds only the factory and the
           // configuration. That is enough for setters that must refuse their numbers before they
           // look at anything else.
           QelFrFBlendProfileCx2 blend(factory, newest, nullptr, nullptr, nullptr, nullptr, 0);
           const double values[3] = {1, bad, 1};
           EXPECT_EQ(Raised([&] { blend.SetSmoothTolerance(bad); }), 0x20008u);
           blend.SetCurvatureScaling(0, first.Get(), values, nullptr);
         }},
        {"flattener offset length",
         [&](double bad) {
           const QelTemporary<QelNurbsSurface> patch(Patch());
           const QelTemporary<QelPLine> border(
               factory->CreatePLine(QelSurParam(0, 0), QelSurParam(1, 0), patch.Get()));
           const QelTemporary<QelPlane> plane(factory->CreatePlane(QelMathPlane(start, x, y)));
           QelSurfaceFlattener* flattener = CreateSurfaceFlattener(
               factory, newest, border.Get(), border->GetLimits(), plane.Get(), QelSkillAdvanced);
           // The guard stands right after the creation, so the flattener is removed even though
           // the next line is expected to raise. The patch, the border and the plane were declared
           // earlier and are released after it.
           const QelScopeExit removed([&] { Remove(flattener); });
           flattener->SetOffsetLength(bad);
         }},
        {"direction of a frame parallel to a plane",
         [&](double bad) {
           QelFrFObject model{factory, newest};
           // The constructor scales to unit length, so an infinity may reach the frame as a NaN.
           // This table compares codes only, so the changed number does not matter here.
           const QelMathDirection direction(0, bad, 1);
           QelFrFMovingFrame* frame =
               CreateParallelToPlaneMovingFrame(model, first.Get(), &direction, 1);
           // Reached only when the creation was not refused. The frame is then removed and the row
           // fails on its code.
           Remove(frame);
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
           // The first point is good and the second is spoiled in y, and the count of 2 covers
           // both, so the whole list has to be checked.
           QelListValQelMathPoint points{start, QelMathPoint(start.GetX(), bad, 0)};
           mesh->SetImposedPoints(points, 2);
         }},
    };
  }

  // The two guides are equal cubics 20 units apart in y and 1 in z, and the profile runs from the
  // start of the first to the start of the second. The sweeps therefore get consistent input, and
  // a refusal is due to the setting.
  const QelChainRef first = Chain(Cubic(start));
  const QelChainRef second = Chain(Cubic(start + QelMathVector(0, 20, 1)));
  const QelChainRef profile = Chain(Segment(start, start + QelMathVector(0, 20, 1)));
  // These arrays hold raw pointers taken from the handles above, so the handles must be
  // initialised first and must not be reset while a row runs.
  QelFrFCompositeCurve* guides[2] = {first.Get(), second.Get()};
  QelFrFCompositeCurve* profiles[1] = {profile.Get()};
  // Declared last, so the initialisers above write their vectors out in full: `x`, `y` and `z`
  // have no value yet at that point.
  const QelMathVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
};

TEST_F(RefusedSweepSetting, ANonFiniteSettingIsRefusedBeforeItIsStored) {
  std::vector<Row> rows = OperatorRows();
  // The rows are copied into one vector and each keeps its own name, which `SCOPED_TRACE` puts in
  // front of a failure together with the number.
  for (std::vector<Row> more :
       {ProfileRows(), SpineAndMotionRows(), NetSupportRows(), EditingRows(), DeformationRows(),
        NetRows(), CurveRows(), ShapeRows(), FrameAndMappingRows(), BlendAndSmoothingRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // The rows are run by hand and not by `ExpectEveryRowRefused`, because several of them make
  // curves or patches that stay in the factory, and its count of objects would fail them.
  // `NumberInPlay` is empty here, so `Raised` compares the code and leaves the message alone.
  for (const Row& row : rows) {
    for (const double bad : {kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(bad));
      // `Raised` catches the operators' input error and nothing else. An error of another type
      // leaves the test body, so the rows after it are not run.
      EXPECT_EQ(Raised([&] { row.call(bad); }), 0x20008u);
    }
  }
}

/// A side of a hole as the fill takes it, from `a` to `b` on uneven knots: form 1 the border, form
/// 2 the border plus its cross vector, rational when it has a spoiled weight; pole `bad` of the
/// storage order (or none when negative) takes the number `value` in y, or in its weight when
/// `inWeight`.
QelFrFNurbsMultiForm* SideForms(QelSoftwareConfiguration* configuration, const QelMathPoint& a,
                                const QelMathPoint& b, int bad = -1, double value = 0,
                                bool inWeight = false) {
  const QelKnotVector knots = QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.4, 1}, 1);
  const int n = knots.GetNumberOfControlPoints();
  std::vector<QelMathPoint> poles;
  std::vector<double> weights;
  for (int i = 0; i < n; ++i) {
    // The fraction (i / (n - 1))^1.2 is 0 at the first pole and 1 at the last, so the side ends
    // exactly at `a` and `b` and neighbouring sides of a hole meet. With five poles, i = 2 gives
    // 0.5^1.2, about 0.44, a little nearer to `a`.
    const QelMathPoint p = a + (b - a) * (std::pow(i / (n - 1.0), 1.2));
    // The two forms are interleaved: pole i of form 1 is entry 2i and pole i of form 2 is entry 2i
    // + 1. So `bad` = 5 spoils the third pole of form 2, and `bad` = 2 the second pole of form 1.
    // The weights are stored in the same order, with the same value for both forms.
    poles.push_back(p);
    poles.push_back(p + QelMathVector(0.1 * i, 0.2, 1));
    weights.insert(weights.end(), {1 + 0.1 * i, 1 + 0.1 * i});
  }
  // The index is used without a check against the size, so it must be below 2n. Just one of the
  // two lists is spoiled, and the other stays finite.
  if (bad >= 0 && inWeight) weights[bad] = value;
  if (bad >= 0 && !inWeight) poles[bad] = QelMathPoint(poles[bad].GetX(), value, poles[bad].GetZ());
  // The form is marked rational only when a weight is to be spoiled; the array of weights is
  // passed in both cases. The caller gets a plain pointer, and most callers put it straight into
  // an owner.
  return new QelFrFNurbsMultiForm(configuration, poles.data(), inWeight ? 1 : 0, knots, 3, 2,
                                  weights.data());
}

/// What the sweep inputs, surface editors and deformations are made from: each row makes its
/// object from settings that hold the bad number, from inputs the fixture made first.
class RefusedCreation : public RefusedSweepSetting {
 protected:
  /// The sweep's inputs and front-end options.
  std::vector<Row> SweepRows() {
    return {
        {"viewing direction of every front-end",
         [&](double bad) {
           const double direction[3] = {0, bad, 1};
           // Four front-ends are given the same spoiled direction, since each has its own setter.
           // Three refusals are checked here, and the one of the last sweep leaves the row. The
           // sweeps are deleted by their owners, so that the factory has the same count as before.
           const std::unique_ptr<QelBiRailSweep> biRail(
               CreateBiRailSweep(factory, guides, profile.Get(), 1, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { biRail->SetViewingDir(direction); }), 0x20008u);
           const std::unique_ptr<QelCrvCrvSweep> crvCrv(
               CreateCrvCrvSweep(factory, guides, 2, profiles, 1, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { crvCrv->SetViewingDir(direction); }), 0x20008u);
           const std::unique_ptr<QelCanonicProfileSweep> pipe(
               CreateCanonicProfileSweep(factory, first.Get(), 2, guides, 2, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { pipe->SetViewingDir(direction); }), 0x20008u);
           const std::unique_ptr<QelCrvUnspecSweep> sweep(
               CreateCrvUnspecSweep(factory, first.Get(), profile.Get(), 1, QelSkillAdvanced));
           sweep->SetViewingDir(direction);
         }},
        {"canonic develop option",
         [&](double bad) {
           const std::unique_ptr<QelCanonicProfileSweep> pipe(
               CreateCanonicProfileSweep(factory, first.Get(), 5, guides, 2, QelSkillAdvanced));
           // The option itself is good and switched on, so the number beside it is what must be
           // refused.
           pipe->SetDevelopOption(1, bad);
         }},
        {"base curves profile axis",
         [&](double bad) {
           QelFrFObject model(factory, newest);
           QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
           QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, -1);
           const QelMathAxis axis = AxisAt(bad);
           // The set has to be removed before the error goes on, or the factory would count it as
           // left over. The error is cloned and thrown again as it was, because the outer check of
           // this table looks for the bad number and the word "finite" in its message; a new error
           // with just the code would not have them.
           std::unique_ptr<QelError> refusal;
           try {
             set->SetProfileAxis(0, &axis);
           } catch (const QelError& error) {
             refusal = error.Clone();
           }
           Remove(set);
           if (refusal) refusal->Throw();
         }},
        {"profile from a chain, deviation",
         [&](double bad) { delete CreateProfile(factory, newest, profile.Get(), bad, 1); }},
        {"sweep constraint direction",
         [&](double bad) {
           // The direction is passed by address among null and good arguments. `Remove` below is
           // reached only if the constraint was made after all.
           const QelMathVector direction(0, bad, 1);
           QelFrFShapeConstraint* constraint = CreateSweepConstraint(
               surface, nullptr, 1, &direction, nullptr, nullptr, FrFG1, 1, 1);
           Remove(constraint);
         }},
        {"sweep ordering tolerance",
         [&](double bad) {
           // The tolerance is an optional argument passed by address, so the refusal must come
           // from the number behind the pointer. The guides and the profile are the good ones of
           // the fixture.
           double tolerance = bad;
           QelSweepOrdering* ordering = CreateSweepOrdering(factory, 2, guides, 1, profiles,
                                                            QelSkillAdvanced, &tolerance, newest);
           Remove(ordering);
         }},
    };
  }

  /// The clamping, the multi-set smoothing, the analytic match and the curve transfer.
  std::vector<Row> SurfaceMakingRows() {
    return {
        {"clamped surface knots, poles and knot tolerance",
         [&](double bad) {
           std::vector<double> knotsU, knotsV, poles, weights;
           // The U knots run 0, 1.3, 2.6, 3, 4.3 and so on up to 9: increasing, uneven, and
           // without repeated ends, so there is something to clamp. The counts fit order 4 in both
           // directions: 10 knots for 6 poles in U and 11 for 7 in V.
           for (int k = 0; k <= 9; ++k) knotsU.push_back(k + 0.3 * (k % 3));
           for (int k = 0; k <= 10; ++k) knotsV.push_back(1.5 * k);
           for (int j = 0; j < 7; ++j) {
             for (int i = 0; i < 6; ++i) {
               // U runs fastest, so coordinate c of pole (i, j) is entry 3(6j + i) + c. Entry 31
               // is the y of pole (4, 1), which is 3, and entry 9 of the weights belongs to (3,
               // 1), with the value 0.8.
               poles.insert(poles.end(), {2.0 * i + 0.1 * j, 3.0 * j, std::sin(0.8 * i + 0.5 * j)});
               weights.push_back(0.5 + 0.1 * i);
             }
           }
           // Reads the four arrays afresh on every call, so a number spoiled in them is seen
           // without rebuilding anything. The tolerance is the one argument that varies.
           const auto clamp = [&](double tolerance) {
             delete QelMakeNurbsSurfaceClamped(factory, newest, 4, 10, knotsU.data(), 4, 11,
                                               knotsV.data(), 1, 0, 6, 7, poles.data(),
                                               weights.data(), tolerance);
           };
           // The pointers go into vectors that no longer grow, so they stay valid. Each value is
           // saved, spoiled and put back, so exactly one number is bad in a call and all are good
           // again when the tolerance is tried after the loop.
           for (double* value : {&poles[31], &knotsU[5], &knotsV[4], &weights[9]}) {
             const double kept = *value;
             *value = bad;
             EXPECT_EQ(Raised([&] { clamp(1e-9); }), 0x20008u);
             *value = kept;
           }
           clamp(bad);
         }},
        {"multi-set smoothing imposed knots",
         [&](double bad) {
           QelMathSetOfPointsND points(3);
           for (int i = 0; i < 25; ++i) {
             points.AddPoint(start + QelMathVector(1.3 * i, std::sin(0.3 * i), 0.02 * i * i));
           }
           QelMathSetOfPointsND* sets[] = {&points};
           const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
               factory, newest, 1, 0, sets, 1, 25, QelFrFParamChord, 5, 0));
           // The second imposed knot is bad at first. It is then set to 0.6, which makes both
           // knots good and leaves the pair of end values as the only thing to refuse in the last
           // call.
           double knots[2] = {0.3, bad};
           EXPECT_EQ(
               Raised([&] { smoothing->ImposedKnots(true, 2, knots, nullptr, nullptr, nullptr); }),
               0x20008u);
           knots[1] = 0.6;
           double ends[2] = {bad, 1};
           smoothing->ImposedKnots(true, 2, knots, nullptr, ends, nullptr);
         }},
        {"analytic match target limits",
         [&](double bad) {
           const std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
               factory, newest, border, target, target->GetLimits(), QelSkillAdvanced));
           // The lower limit is the real start of the target, and only the upper one is bad. The
           // same limits go to the setter and to the creator, which must both refuse them.
           const QelCrvLimits limits(target->GetStartLimit().GetParam(), bad);
           EXPECT_EQ(Raised([&] { match->SetTargetLimits(limits); }), 0x20008u);
           delete QelCreateAnalyticMatchSurface(factory, newest, border, target, limits,
                                                QelSkillAdvanced);
         }},
        {"curve transfer limits",
         [&](double bad) {
           QelSurface* support = surface;
           QelSurface* image = other;
           // Good limits and spoiled ones are kept as variables, because the helper below takes
           // them by reference. They are given first to the support and then to the image, so each
           // side is refused once while the other is good.
           QelSurLimits good = surface->GetLimits();
           QelSurLimits limits(0, 0, bad, 1);
           const auto transfer = [&](QelSurLimits& supportLimits, QelSurLimits& imageLimits) {
             // On a refusal the creator raises and `Remove` is not reached. On an unexpected
             // success the object is taken away again, so the failure is reported through the
             // code.
             QelFrFCurveTransferForDevelop* made =
                 CreateFrFCurveTransferForDevelop(factory, newest, support, image, nullptr,
                                                  supportLimits, imageLimits, 0, QelSkillAdvanced);
             Remove(made);
           };
           EXPECT_EQ(Raised([&] { transfer(limits, good); }), 0x20008u);
           transfer(good, limits);
         }},
    };
  }

  /// The deformations' frames and maps.
  std::vector<Row> DeformationMakingRows() {
    return {
        {"surface frame limits",
         [&](double bad) {
           const QelSurLimits limits(0, 0, 1, bad);
           // A frame with the limits of its own surface is needed for the setter. The constructor
           // is then tried with the bad limits, as a temporary that has no name.
           QelTkvPatch frame(factory, newest, surface, surface->GetLimits());
           EXPECT_EQ(Raised([&] { frame.SetOtherSurface(other, limits); }), 0x20008u);
           QelTkvPatch(factory, newest, surface, limits);
         }},
        {"surface wrap limits",
         [&](double bad) {
           QelSurLimits limits(bad, 0, 1, 1);
           // The limits are handed over through pointers. The reference gets the bad ones and the
           // target gets null, so only one set of numbers is there to be checked.
           QelSurLimits* referenceLimits = &limits;
           QelSurLimits* targetLimits = nullptr;
           QelWrapSurfaceGeoMap(factory, newest, surface, referenceLimits, other, targetLimits);
         }},
        {"axis map and global deformation axes",
         [&](double bad) {
           const QelMathAxis good(start, x, y, z);
           const QelMathAxis axis = AxisAt(bad);
           // The reference axis is good and the target axis is bad in both calls. The map is made
           // as a temporary, and the deformation gets one curve of the fixture, which must be left
           // unchanged.
           EXPECT_EQ(Raised([&] { QelAxisGeoMap(factory, &good, &axis, newest); }), 0x20008u);
           QelGeometry* geometries[] = {target};
           delete QelCreateGlobalDeformation(factory, &good, &axis, 1, geometries,
                                             QelSkillAdvanced);
         }},
    };
  }

  /// Setters of the matches, blends and row connections that had no row of their own.
  std::vector<Row> MatchAndBlendSetterRows() {
    return {
        {"analytic match planar direction, angles and tensions",
         [&](double bad) {
           // One match on good limits serves all four setters, which works only if a refused call
           // leaves the object usable. The vector is bad in its middle coordinate, while the
           // angles and tensions are single numbers.
           const std::unique_ptr<QelAnalyticMatchSurface> match(QelCreateAnalyticMatchSurface(
               factory, newest, border, target, target->GetLimits(), QelSkillAdvanced));
           const double direction[3] = {0, bad, 1};
           EXPECT_EQ(Raised([&] { match->SetPlanarOption(2, direction); }), 0x20008u);
           EXPECT_EQ(Raised([&] { match->SetEndAngle(bad); }), 0x20008u);
           EXPECT_EQ(Raised([&] { match->SetStartTension(bad); }), 0x20008u);
           match->SetEndTension(bad);
         }},
        {"geometric match planar direction",
         [&](double bad) {
           const std::unique_ptr<QelGeometricMatchSurface> match(QelCreateGeometricMatchSurface(
               newest, factory, border, targetChain.Get(), QelSkillAdvanced));
           // The bad number comes first here, and in the analytic match it is the second
           // coordinate.
           const double direction[3] = {bad, 0, 1};
           match->SetPlanarOption(2, direction);
         }},
        {"analytic blend curvature offset",
         [&](double bad) {
           // The two borders belong to two separate patches and are used over their full limits,
           // so creation has good input and the offset is the first bad number.
           const std::unique_ptr<QelAnalyticBlendSurface> blend(
               QelCreateAnalyticBlendSurface(factory, newest, border, border->GetLimits(),
                                             otherBorder, otherBorder->GetLimits()));
           blend->SetCurvatureOffset(1, bad);
         }},
        {"row connection ratios and angles",
         [&](double bad) {
           // The forms are whole, as no pole index is given. They are declared before the object
           // that reads them through a raw pointer, so they outlive it.
           const std::unique_ptr<QelFrFNurbsMultiForm> source(
               SideForms(newest, start, start + QelMathVector(20, 0, 1)));
           QelFrFConnectRows rows(factory, source.get(), nullptr, 2, nullptr);
           EXPECT_EQ(Raised([&] { rows.SetTangentRatios(bad, 1); }), 0x20008u);
           EXPECT_EQ(Raised([&] { rows.SetEndAngles(1, bad); }), 0x20008u);
           // The ratios are read from an array of two whose second entry is bad, so the setter has
           // to check both.
           const double ratios[2] = {1, bad};
           rows.SetCurvatureRatios(ratios);
         }},
    };
  }

  /// The surface creators without a configuration and the multi-set smoothing's setters.
  std::vector<Row> SurfaceSetterRows() {
    return {
        {"surface creators without a configuration",
         [&](double bad) {
           // These creators take the factory alone, with no configuration, and have to check their
           // numbers all the same. The existing surface is passed to them and stays with the
           // fixture.
           EXPECT_EQ(
               Raised([&] { delete CreateSurDegreeModification(factory, surface, 2, 2, bad); }),
               0x20008u);
           EXPECT_EQ(Raised([&] { delete CreateSurFittingToNurbsSur(factory, *surface, bad, 0); }),
                     0x20008u);
           QelListPtrQelSurface surfaces;
           surfaces.Append(surface);
           QelMathSetOfPointsND points(3);
           // A single point near the patch is enough, because the approximation tolerance must be
           // refused before the point is used. The two numbers in front of it, 1.0 and 0.5, are
           // good.
           points.AddPoint(start + QelMathVector(20, 5, 3));
           const int impositions[4] = {0, 0, 0, 0};
           delete CreateInterproxSur(factory, surfaces, &points, nullptr, 1.0, 0.5, bad,
                                     impositions, nullptr);
         }},
        {"multi-set smoothing point sets and settings",
         [&](double bad) {
           QelMathSetOfPointsND points(3), spoiled(3);
           for (int i = 0; i < 25; ++i) {
             const QelMathPoint p = start + QelMathVector(1.3 * i, std::sin(0.3 * i), 0.02 * i * i);
             points.AddPoint(p);
             // The spoiled set equals the good one except for the y of the point at index 7. So
             // the two sets have the same size, and replacing one by the other can be refused only
             // for that number.
             spoiled.AddPoint(i == 7 ? QelMathPoint(p.GetX(), bad, p.GetZ()) : p);
           }
           QelMathSetOfPointsND* sets[] = {&points};
           // The object is made from the good set. The single settings are then tried on it one
           // after another, and the exchange of the whole set comes last, with the error that
           // leaves the row.
           const std::unique_ptr<QelFrFMultiSmoothing> smoothing(QelFrFCreateMultiSmoothing(
               factory, newest, 1, 0, sets, 1, 25, QelFrFParamChord, 5, 0));
           QelMathVector tangent(1, bad, 0);
           EXPECT_EQ(Raised([&] { smoothing->SetExactTangent(1, 3, tangent); }), 0x20008u);
           EXPECT_EQ(Raised([&] { smoothing->SetEndTangentNorms(1, bad, 1, 0, 0); }), 0x20008u);
           EXPECT_EQ(Raised([&] { smoothing->SetEndWeights(1, bad); }), 0x20008u);
           EXPECT_EQ(Raised([&] { smoothing->SetSecondTolerance(bad, 1); }), 0x20008u);
           EXPECT_EQ(Raised([&] { smoothing->SetParametrization(1, bad); }), 0x20008u);
           std::vector<double> parameters(25);
           // Twenty-five parameters in steps of 0.1, one for each point, with the bad one at index
           // 11. The setter gets no count, so the length must agree with the number of points.
           for (int i = 0; i < 25; ++i) parameters[i] = i == 11 ? bad : 0.1 * i;
           EXPECT_EQ(Raised([&] { smoothing->SetParameters(parameters.data()); }), 0x20008u);
           smoothing->ReplacePointSet(1, &spoiled, nullptr, nullptr, nullptr);
         }},
    };
  }

  /// Setters of the nets, couplings, reference elements, projections and extruded sweeps.
  std::vector<Row> NetAndSweepSetterRows() {
    return {
        {"net frame, mesh and fill plane directions",
         [&](double bad) {
           // One array serves the three objects, which take it in three ways: as plain numbers, as
           // a vector and as a direction.
           const double direction[3] = {0, bad, 1};
           const std::unique_ptr<QelFrFNetMF> frame(
               QelFrFCreateNetMF(factory, 2, guides, 1, QelMovingFrameParallelToPlane));
           EXPECT_EQ(Raised([&] { frame->SetPlaneDirection(direction); }), 0x20008u);
           const std::unique_ptr<QelFrFNetMesh> mesh(QelFrFCreateNetMesh(
               factory, newest, 2, guides, 1, 1, profiles, 1, 3, QelSkillAdvanced));
           EXPECT_EQ(Raised([&] { mesh->SetPlaneDirection(QelMathVector(direction)); }), 0x20008u);
           // One parameter for the single profile and two for the two guides: the arrays must be
           // as long as the lists of curves that are passed beside them.
           double profileParameters[1] = {0.5};
           double guideParameters[2] = {0, 1};
           const std::unique_ptr<QelFrFNetFill> fill(
               QelFrFCreateNetFill(factory, newest, 2, guides, 1, 1, profiles, 1, profileParameters,
                                   guideParameters, QelMovingFrameParallelToPlane, nullptr,
                                   QelFrFLoftParametricMapping, QelSkillAdvanced));
           // The direction is built raw, without scaling to unit length. Scaling would turn an
           // infinity into a NaN, and the message would then not show the number that the outer
           // check looks for.
           fill->SetPlaneDirection(QelMathDirection::FromRaw(QelMathVector(direction)));
         }},
        {"parametric coupling junctions and tolerance",
         [&](double bad) {
           double params[2] = {0, bad};
           EXPECT_EQ(Raised([&] {
                       QelFrFCoupling* coupling =
                           CreateCCVParametricCoupling(guides, 2, 1, params, 1e-3);
                       Remove(coupling);
                     }),
                     0x20008u);
           // The junction is made good, so the second creation meets a bad tolerance and nothing
           // else. The first had the good tolerance 1e-3 and a bad junction.
           params[1] = 1;
           QelFrFCoupling* coupling = CreateCCVParametricCoupling(guides, 2, 1, params, bad);
           Remove(coupling);
         }},
        {"reference element smoothing angle",
         [&](double bad) {
           // The chain has two pieces that meet at an angle on the surface, so the smoothing angle
           // is a setting with a meaning for it. The creator must refuse the angle; `Remove` is
           // reached only if it does not.
           QelFrFRefElement* element = CreateCcvRefElement(factory, onSurface.Get(), nullptr, 1,
                                                           bad, GetKqfVyrLevel(), 0, 0);
           Remove(element);
         }},
        {"surface projections point and direction, frame modification direction",
         [&](double bad) {
           const std::unique_ptr<QelTkvSurProjections> projections(
               CreateQelTkvSurProjections(factory, newest, surface));
           const QelMathPoint point(start.GetX(), bad, 0);
           const QelMathVector direction(0, bad, 1);
           // First a bad point without a direction, then the good `start` with a bad direction.
           // Both are passed by address, and each call has one reason to be refused.
           EXPECT_EQ(Raised([&] { projections->SetPointAndDirection(&point, nullptr); }), 0x20008u);
           EXPECT_EQ(Raised([&] { projections->SetPointAndDirection(&start, &direction); }),
                     0x20008u);
           const QelMathAxis axis(start, x, y, z);
           QelTkvAxis frame(factory, newest, &axis);
           // The raw direction keeps an infinity as it is, which the check of the message needs.
           // The frame itself is made on a good axis.
           const QelMathDirection modification = QelMathDirection::FromRaw(direction);
           frame.SetVectorAsModificationDirection(&modification);
         }},
        {"exact extruded sweep transformation",
         [&](double bad) {
           // The rotation part is the default matrix and the bad number is in the translation. The
           // creator gets the address of a copy, so `moved` stays as it was made.
           const QelMathTransformation moved(QelMath3x3Matrix(), QelMathVector(0, bad, 3));
           QelMathTransformation transformation = moved;
           QelExtrudedSweepSurface** surfaces = CreateExtrudedSweepSurfaceByLine(
               factory, newest, profile.Get(), lineGuide.Get(), 0, 0, &transformation);
           // Reached only if the creation raised nothing; the row then fails on its code, whatever
           // this line finds.
           EXPECT_EQ(surfaces, nullptr);
         }},
    };
  }

  // Whatever the rows of this fixture need from the factory is made here as members, before the
  // first count is taken. The rows are checked for objects left behind, so a curve made inside a
  // row and kept there would be counted against it.
  QelNurbsSurface* const surface = Patch();
  QelNurbsSurface* const other = Patch();
  QelNurbsCurve* const target = Cubic(start + QelMathVector(0, 0, 30));
  // This border runs along u = 1 of the first patch with v rising, and the other along u = 0 of
  // the second patch with v falling. They lean on `surface` and `other`, which must therefore be
  // declared above them.
  QelPLine* const border = factory->CreatePLine(QelSurParam(1, 0), QelSurParam(1, 1), surface);
  QelPLine* const otherBorder = factory->CreatePLine(QelSurParam(0, 1), QelSurParam(0, 0), other);
  const QelChainRef targetChain = Chain(target);
  // Two lines in the parameter plane that share the point (0.5, 0.3) but not the direction: the
  // steps are (0.5, 0.1) and (0.5, -0.05). So the chain is joined, with a corner in the middle.
  const QelChainRef onSurface = QelMakeForwardChain(
      {factory->CreatePLine(QelSurParam(0, 0.2), QelSurParam(0.5, 0.3), surface),
       factory->CreatePLine(QelSurParam(0.5, 0.3), QelSurParam(1, 0.25), surface)},
      newest);
  const QelChainRef lineGuide = Chain(Segment(start, start + QelMathVector(3, 40, 2)));
};

TEST_F(RefusedCreation, ANonFiniteNumberAtCreationIsRefusedAndLeavesNothing) {
  std::vector<Row> rows = SweepRows();
  for (std::vector<Row> more :
       {SurfaceMakingRows(), DeformationMakingRows(), MatchAndBlendSetterRows(),
        SurfaceSetterRows(), NetAndSweepSetterRows()}) {
    rows.insert(rows.end(), more.begin(), more.end());
  }
  // This check also counts the objects in the factory and reads the messages, so the rows above
  // have to clean up after themselves and let the original error through.
  ExpectEveryRowRefused(*factory, rows);
}

// Multiforms hold their numbers unchecked until they are made into geometry: an operator that a
// caller hands them refuses a coordinate or a weight that is no number, with its input error,
// before it makes anything, and never answers a result of them.
TEST_F(RefusedSweepSetting, AMultiformWithANumberThatIsNotFiniteIsRefused) {
  const QelMathPoint corners[4] = {start, start + QelMathVector(20, 0, 1),
                                   start + QelMathVector(23, 15, 0),
                                   start + QelMathVector(-2, 14, 2)};
  // Made before the table runs, so this curve is already part of the count that is taken before
  // each row.
  QelCurve* profileCurves[] = {Cubic(start)};
  /// The four sides of a hole, side 3 spoiled at one of its poles or weights.
  const auto fill = [&](double bad, bool inWeight) {
    // The owners and the plain pointers are kept in two lists, as the creator wants an array of
    // pointers. The owners are declared first and so outlive the surface that reads the forms.
    std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> forms;
    std::vector<const QelFrFNurbsMultiForm*> sides;
    for (int k = 0; k < 4; ++k) {
      // Side k runs from corner k to corner (k + 1) % 4, so the last one goes from corner 3 back
      // to corner 0 and the hole is closed. Only k = 2 gets a bad entry, number 5, a pole or
      // weight of the cross form; for the others -1 leaves the forms whole.
      forms.emplace_back(
          SideForms(newest, corners[k], corners[(k + 1) % 4], k == 2 ? 5 : -1, bad, inWeight));
      sides.push_back(forms.back().get());
    }
    int continuities[4] = {1, 1, 1, 1};
    const QelCurve* noCurves[1] = {nullptr};
    QelCrvLimits noLimits[1];
    // No curves are given, so the count is 0 and the arrays for them are placeholders of one
    // element. The four sides come as multiforms.
    const std::unique_ptr<QelFillSurface> made(CreateFillSurface(
        factory, 0, noCurves, noLimits, 4, sides.data(), continuities, QelSkillAdvanced));
    made->SetSoftwareConfiguration(newest);
    // The refusal may come from the creation or from the run, since both are inside the row. In
    // either case the owner deletes the operator, and the count of objects must be as before.
    made->Run();
  };
  // The rows capture `fill` and `profileCurves` by reference. That works because they are run in
  // this same body, before those locals go out of scope.
  const std::vector<Row> rows = {
      {"fill sides, a pole", [&](double bad) { fill(bad, false); }},
      {"fill sides, a weight", [&](double bad) { fill(bad, true); }},
      {"profile from a chain and its forms",
       [&](double bad) {
         // Entry 1 is the first pole of the cross form, so the border itself is finite and the
         // creator has to look beyond form 1. The form stays with its owner in the row, and the
         // list holds a plain pointer.
         std::unique_ptr<QelFrFNurbsMultiForm> form(
             SideForms(newest, start, start + QelMathVector(0, 20, 1), 1, bad));
         QelListPtrQelFrFNurbsMultiForm forms;
         forms.Append(form.get());
         delete CreateProfile(factory, newest, profile.Get(), &forms);
       }},
      {"profile direction forms",
       [&](double bad) {
         QelFrFProfileCx2 explicitProfile(factory, newest, 1, profileCurves, nullptr);
         // Here the same entry is spoiled as a weight, with the forms marked rational; all the
         // poles are good.
         std::unique_ptr<QelFrFNurbsMultiForm> form(
             SideForms(newest, start, start + QelMathVector(0, 20, 1), 1, bad, true));
         QelFrFNurbsMultiForm* forms[] = {form.get()};
         explicitProfile.SetDirectionMultiForms(forms, 1, 0);
       }},
      {"end condition forms of the base curves",
       [&](double bad) {
         QelFrFObject model(factory, newest);
         QelFrFCompositeCurve* chains[] = {first.Get(), second.Get()};
         QelFrFSetOfBaseCurves* set = CreateSetOfBaseCurves(model, 2, chains, -1);
         // Entry 2 is the second pole of form 1, so this time the bad number is in the border
         // itself.
         QelFrFNurbsMultiForm* startForms[] = {
             SideForms(newest, start, start + QelMathVector(6, 20, 1), 2, bad)};
         // The error is cloned, the set is removed, and the clone is then thrown. The set would
         // otherwise be counted as left behind, and the message, which the outer check reads,
         // would be lost with a new error.
         std::unique_ptr<QelError> refusal;
         try {
           set->SetEndConditions(1, 0, nullptr, nullptr, startForms, nullptr, -1);
         } catch (const QelError& error) {
           refusal = error.Clone();
         }
         Remove(set);
         if (refusal) refusal->Throw();
       }},
  };
  ExpectEveryRowRefused(*factory, rows);
}

/// The poles and weights of a bipar as bits, so that a NaN left in place compares equal.
std::vector<std::uint64_t> Bits(const QelMathNurbsBipar& bipar) {
  // A NaN is unequal to itself, so comparing the points as doubles would report a change where
  // there is none. Control points count from 1 in both directions.
  std::vector<std::uint64_t> bits;
  for (int i = 1; i <= bipar.GetNumberOfCPsU(); ++i) {
    for (int j = 1; j <= bipar.GetNumberOfCPsV(); ++j) {
      const QelMathPoint p = bipar.GetOneControlPoint(i, j);
      for (const double value : {p.GetX(), p.GetY(), p.GetZ()}) {
        bits.push_back(std::bit_cast<std::uint64_t>(value));
      }
      // A rational bipar gives four entries per pole and a plain one gives three. A bipar that was
      // made rational on the way therefore differs in length as well and counts as changed.
      if (bipar.IsRational())
        bits.push_back(std::bit_cast<std::uint64_t>(bipar.GetOneWeight(i, j)));
    }
  }
  return bits;
}

/// The bipar match editors work in place on the caller's bipar: a pole or a weight that is no
/// number, in the bipar or in a comb, is refused with 0x20008 before the bipar is touched. Each
/// case also runs with a finite number in the same place, which must be matched.
class RefusedBiparMatch : public RefusedSetting {
 protected:
  enum class Spoiled { kBiparPole, kBiparWeight, kCombPole, kCombWeight };
  struct Case {
    const char* name;
    Spoiled spoiled;
    bool
        fourSided;  ///< the bipar match with combs on sides 0 and 1, else the basic match of side 0
  };

  /// The fixture's patch as a bipar, each pole lifted along z by `lift` times a bilinear wave.
  QelFrFNurbsBipar Bipar(double lift, bool rational) const {
    QelFrFNurbsBipar bipar(QelMathNurbsBipar(newest, surface, nullptr, factory->GetTolerance()));
    for (int i = 1; i <= bipar.GetNumberOfCPsU(); ++i) {
      for (int j = 1; j <= bipar.GetNumberOfCPsV(); ++j) {
        // The lift is `lift` * (1 + 0.3i) * (j - 2.5) along z, so it changes sign between j = 2
        // and j = 3. With 0.4, pole (1, 1) moves by 0.4 * 1.3 * -1.5 = -0.78; with 0 the patch
        // stays as it is.
        bipar.SetOneControlPoint(
            i, j,
            bipar.GetOneControlPoint(i, j) + QelMathVector(0, 0, lift * (1 + 0.3 * i) * (j - 2.5)));
      }
    }
    if (rational) {
      // The bipar has to be rational before a weight can be set. The 1.2 at (2, 2) makes the
      // weights unequal, so they really take part in the shape.
      bipar.MakeRational();
      bipar.SetOneWeight(2, 2, 1.2);
    }
    return bipar;
  }

  /// Pole (3, 1), on the border row of side 0 where the combs of side 0 are read too, moves by
  /// the value along y; or its weight takes the value.
  static void Spoil(QelFrFNurbsBipar& bipar, bool weight, double value) {
    // A weight is replaced by the value, but a pole is moved by it. With the finite 1.1 the weight
    // becomes 1.1 and the pole shifts by 1.1 in y; with NaN or an infinity both end up not finite.
    // The weight case needs a bipar that is already rational.
    if (weight) {
      bipar.SetOneWeight(3, 1, value);
    } else {
      bipar.SetOneControlPoint(3, 1, bipar.GetOneControlPoint(3, 1) + QelMathVector(0, value, 0));
    }
  }

  // These two split the four cases by place and by kind. `Match` and the test use them to decide
  // whether the comb or the bipar is spoiled, and whether in a pole or a weight.
  static bool InComb(const Case& c) {
    return c.spoiled == Spoiled::kCombPole || c.spoiled == Spoiled::kCombWeight;
  }
  static bool InWeight(const Case& c) {
    return c.spoiled == Spoiled::kBiparWeight || c.spoiled == Spoiled::kCombWeight;
  }

  /// Matches `patch` to combs cut from a lifted copy, spoiled by the value where the case says.
  void Match(const Case& c, double value, QelFrFNurbsBipar& patch) const {
    // The target is a copy of the patch, lifted by 0.4 for the basic match and not lifted for the
    // other one. It is rational only when one of its weights is to be spoiled.
    QelFrFNurbsBipar target = Bipar(c.fourSided ? 0 : 0.4, InComb(c) && InWeight(c));
    if (InComb(c)) Spoil(target, InWeight(c), value);
    if (!c.fourSided) {
      // The comb is cut from the target and points to it, so the target must stay alive until the
      // run is over. The bipar to be changed is `patch`, which is edited in place.
      QelFrFCombMF comb(&target, 0);
      QelBasicMatchFrFBipar match(factory, &patch, &comb);
      match.SetMatchedSide(0);
      match.SetConnectionContinuity(1);
      match.Run();
      return;
    }
    // The combs go round the patch: v min against u, u min with v.
    QelFrFNurbsBipar reversed = target;
    // Only the comb of side 0 needs the reversed direction, so a copy is turned round and the comb
    // of side 1 is cut from the target itself. The copy is made after the spoiling, so both combs
    // come from the same spoiled data.
    reversed.InvertU();
    QelFrFCombMF combs[2] = {QelFrFCombMF(&reversed, 0), QelFrFCombMF(&target, 1)};
    // The array has one place for each of the four sides. Sides 2 and 3 are null and stay free; a
    // continuity is set for sides 0 and 1 only, which have combs.
    QelFrFCombMF* given[4] = {&combs[0], &combs[1], nullptr, nullptr};
    QelMatchFrFBipar match(factory, &patch, given, newest);
    match.SetTransitionContinuity(0, 1);
    match.SetTransitionContinuity(1, 1);
    match.Run();
  }

  QelNurbsSurface* const surface = Patch();
};

TEST_F(RefusedBiparMatch, ANumberThatIsNotFiniteIsRefusedAndTheBiparIsLeftAsItWas) {
  const Case cases[] = {
      {"basic match, a pole of the bipar", Spoiled::kBiparPole, false},
      {"basic match, a weight of the bipar", Spoiled::kBiparWeight, false},
      {"basic match, a pole of the comb", Spoiled::kCombPole, false},
      {"basic match, a weight of the comb", Spoiled::kCombWeight, false},
      {"bipar match, a pole of the bipar", Spoiled::kBiparPole, true},
      {"bipar match, a weight of the bipar", Spoiled::kBiparWeight, true},
      {"bipar match, a pole of a comb", Spoiled::kCombPole, true},
      {"bipar match, a weight of a comb", Spoiled::kCombWeight, true},
  };
  for (const Case& c : cases) {
    const bool rational = c.spoiled == Spoiled::kBiparWeight;
    // The finite 1.1 runs the same path with the number in the same place. It shows that the case
    // reaches a match that works, so that a refusal of the others is due to the number.
    for (const double value : {1.1, kNaN, kInfinity, -kInfinity}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(value));
      QelFrFNurbsBipar patch = Bipar(0, rational);
      // The patch is spoiled before its bits are taken, so the state to be kept includes the bad
      // number. In the comb cases the patch is whole, and the spoiling is done in `Match`.
      if (!InComb(c)) Spoil(patch, InWeight(c), value);
      const std::vector<std::uint64_t> before = Bits(patch);
      const int objects = factory->GetNumberOfObjects();
      unsigned code = 0;
      // Another error is reported and leaves `code` at 0, which fails the comparison below as
      // well. The loop goes on, so the remaining values and cases are still run.
      try {
        code = Raised([&] { Match(c, value, patch); });
      } catch (const QelError& error) {
        ADD_FAILURE() << "raised " << error.what();  // not the operators' input error
      }
      EXPECT_EQ(factory->GetNumberOfObjects(), objects) << "objects left";
      if (std::isfinite(value)) {
        EXPECT_EQ(code, 0u);
        // A run that raised nothing but changed nothing would not be a match. The bits must
        // therefore differ for the finite value, and must be the same for a refused one.
        EXPECT_NE(Bits(patch), before) << "not matched";
      } else {
        EXPECT_EQ(code, 0x20008u);
        EXPECT_EQ(Bits(patch), before) << "the bipar changed";
      }
    }
  }
}

/// 1 + t/2, but no number past `from`: a caller's own function, which the law copies as it is.
class BrokenScale : public QelMathFunctionX {
 public:
  explicit BrokenScale(double from, double bad) : _From(from), _Bad(bad) {}
  // The comparison is strict, so `_From` itself already gives the broken value. The derivatives
  // break at the same place. With `_From` = 0.6, t = 0.5 gives 1.25 and t = 0.6 gives `_Bad`.
  double Eval(const double& t) const override { return t < _From ? 1 + t / 2 : _Bad; }
  double EvalFirstDeriv(const double& t) const override { return t < _From ? 0.5 : _Bad; }
  double EvalSecondDeriv(const double& t) const override { return t < _From ? 0 : _Bad; }
  // Gives a new object with the same two numbers, which the caller owns. The copy is as broken as
  // the original, so a law made from it does not depend on the local function in the test.
  QelMathFunctionX* DeepDuplicate() const override { return new BrokenScale(_From, _Bad); }

 private:
  double _From;
  double _Bad;
};

bool FiniteSurface(const QelSurface& surface) {
  const QelSurLimits& limits = surface.GetLimits();
  for (int i = 0; i <= 20; ++i) {
    for (int j = 0; j <= 20; ++j) {
      // 21 by 21 parameters over the limits, both ends included. `std::lerp` gives the end value
      // exactly at 1, so rounding does not push a parameter past the limits. The scan stops at the
      // first point with a coordinate that is not finite; numbers between the samples are not
      // seen.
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

// The extruders refuse with the error of the geometric objects, as their factories document.
TEST_F(RefusedSetting, AnExtruderRefusesAnOriginOrAnAxisThatIsNotFinite) {
  // `Raised` catches the operators' input error, and the extruders raise another type, so this
  // test needs its own helper. Errors of other types pass through it and fail the test.
  const auto raised = [](const std::function<void()>& call) -> unsigned {
    try {
      call();
    } catch (const QelGeometricObjectsInputError& error) {
      return error.GetId();
    }
    return 0;
  };
  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    const int before = factory->GetNumberOfObjects();
    const QelMathVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    EXPECT_EQ(raised([&] { delete QelCreateExtruder(factory, QelMathPoint(1, bad, 0), newest); }),
              0x20008u);
    EXPECT_EQ(raised([&] {
                delete QelCreateExtruder(factory, QelMathAxis(QelMathPoint(bad, 1, 2), x, y, z),
                                         newest);
              }),
              0x20008u);
    // The origin is good here and the second direction is bad, so the axis must be checked beyond
    // its origin. The two calls before it spoil a plain origin and the origin of an axis.
    EXPECT_EQ(raised([&] {
                delete QelCreateExtruder(
                    factory, QelMathAxis(start, x, QelMathVector(0, bad, 1), z), newest);
              }),
              0x20008u);
    // Compared once for all three creations, so each of them must be refused before it makes
    // anything in the factory.
    EXPECT_EQ(factory->GetNumberOfObjects(), before);
  }
}

// The swarm optimiser of the couplings refuses with the math error, as its header says.
TEST(RefusedOptimisationSetting, ANumberThatIsNotFiniteIsRefusedWithTheMathError) {
  // The optimiser's base class has a function to be supplied, so a small one of a single variable,
  // x squared, is enough to make an object. The setters are tried on it and no optimisation is
  // run.
  struct Bowl : QelMathOptimization {
    Bowl() : QelMathOptimization(1) {}
    void Evaluate(const double* x, double* f) override { *f = x[0] * x[0]; }
  } bowl;
  const auto raised = [](const std::function<void()>& call) -> unsigned {
    try {
      call();
    } catch (const QelMathInputError& error) {
      return error.GetId();
    }
    return 0;
  };
  for (const double bad : {kNaN, kInfinity, -kInfinity}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(raised([&] { bowl.SetRatioOfConstrictionFactor(bad); }), 0x20008u);
    // The two arguments are spoiled in turn, with 1e-3 and 0 as the good partner.
    EXPECT_EQ(raised([&] { bowl.SetStopValue(bad, 1e-3); }), 0x20008u);
    EXPECT_EQ(raised([&] { bowl.SetStopValue(0, bad); }), 0x20008u);
  }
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
    // The function breaks at 0.6 and the law runs from 0 to 1, so the last two fifths of it are
    // broken. The finite value 1.3 equals 1 + 0.6 / 2, so in the control run the scale does not
    // jump at the break.
    const BrokenScale scale(0.6, bad);
    QelLaw* law = factory->CreateFunctionLaw(&scale, 0, 1);
    const std::unique_ptr<QelCrvUnspecSweep> sweep(
        CreateCrvUnspecSweep(factory, guide.Get(), profile.Get(), 1, QelSkillAdvanced));
    sweep->SetSoftwareConfiguration(newest);
    sweep->SetScalingLaw(law);
    // Two facts are gathered: how many surfaces were handed out and whether all of them were
    // finite. They are checked after the loop, so that an error and a normal end go through the
    // same checks.
    int surfaces = 0;
    bool finite = true;
    try {
      sweep->Run();
      // The sweep hands its results out in two kinds, extruded surfaces and swept ones, each with
      // its own walk. Both are counted, because either would be a result that should not be there.
      sweep->BeginningExtrudedSweep();
      while (sweep->NextExtrudedSweep()) {
        for (int i = 0; i < sweep->GetNumberOfExtrudedSurfaces(); ++i, ++surfaces) {
          // Once a surface was found not finite, `finite` stays false and the later ones are not
          // sampled any more, though they are still counted.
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
      // An error counts as an answer without surfaces, even if some had been read before it came.
      // The result for `finite` is kept, so a bad surface that was seen before the error still
      // fails the test.
      surfaces = 0;
    }
    EXPECT_TRUE(finite) << surfaces << " surfaces";
    // The control value must give at least one surface, which shows that the guide, the profile
    // and the reading of the results work. For a broken law the count must be 0, either through an
    // error or through an empty answer.
    if (std::isfinite(bad)) {
      EXPECT_GT(surfaces, 0);
    } else {
      EXPECT_EQ(surfaces, 0) << "answered success";
    }
  }
}

}  // namespace
}  // namespace galvorn
