// A profile swept along a spine in each moving frame a caller can give it: planes parallel to one
// plane, planes normal to the spine about a viewing direction, planes that hold the viewing
// direction. The spines are the shared curve families (uneven and close knots, rational, degrees
// 2 to 7, reversed, far from the origin, at model scales 1e-3 and 1e3, closed). Each result is
// measured against the profile carried by the frame as defined here, never by the sweep's figures:
// a point of the surfaces is taken to the station of the spine whose plane holds it, read in that
// station's axes and set back in the axes of the start, where it must lie on the profile (the
// station nearest to it searched about the one whose plane holds it). A closed
// spine's result must close on itself. A profile swept between two rails, in each positioning mode
// that follows them, is measured likewise against the profile laid on the rails' chord in each
// plane normal to the first rail. Judged as sweep_rows.h says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/sweep/frame/moving_frame_factories.h"
#include "galvorn/sweep/interfaces/moving_frame.h"
#include "galvorn/sweep/operator/bi_rail_sweep.h"
#include "galvorn/sweep/operator/curve_unspecified_sweep.h"
#include "galvorn/sweep/operator/sweep_factories.h"
#include "support/curve_families.h"
#include "sweep_rows.h"

namespace galvorn {
namespace {

using test::sweeps::ChainPlace;
using test::sweeps::FrontEnd;
using test::sweeps::Outcome;
using test::sweeps::Tally;

enum class FrameKind { kParallelToPlane, kOrtho, kPseudoOrtho };

const char* Name(FrameKind kind) {
  switch (kind) {
    case FrameKind::kParallelToPlane:
      return "parallel to a plane";
    case FrameKind::kOrtho:
      return "normal to the spine";
    case FrameKind::kPseudoOrtho:
      return "holding the viewing direction";
  }
  return "";
}

struct Axes {
  QelMathPoint origin;
  QelMathVector e1, e2, e3;
};

/// The frame of a kind along the spine curve, from its definition: with S the spine point, T its
/// unit tangent, G the planes' normal and R the viewing direction,
///   parallel to a plane: e3 = G, e1 = R x G / |R x G|, e2 = G x e1;
///   normal to the spine: e3 = T, e2 = R less its part along T, normalised, e1 = e2 x e3;
///   holding the viewing direction: e2 = R, e1 = R x T / |R x T|, e3 = e1 x R.
class ExactFrame {
 public:
  ExactFrame(const QelCurve& spine, FrameKind kind, const QelMathVector& normal,
             const QelMathVector& viewing)
      : _Spine(spine), _Kind(kind), _G(normal.Normalized()), _R(viewing.Normalized()) {}

  Axes At(double t) const {
    Axes axes;
    axes.origin = _Spine.EvalPoint(QelCrvParam(t));
    const QelMathVector T = _Spine.EvalFirstDeriv(QelCrvParam(t)).Normalized();
    switch (_Kind) {
      case FrameKind::kParallelToPlane:
        axes.e3 = _G;
        axes.e1 = _R.Cross(_G).Normalized();
        axes.e2 = _G.Cross(axes.e1);
        break;
      case FrameKind::kOrtho:
        axes.e3 = T;
        axes.e2 = (_R - T * _R.Dot(T)).Normalized();
        axes.e1 = axes.e2.Cross(axes.e3);
        break;
      case FrameKind::kPseudoOrtho:
        axes.e2 = _R;
        axes.e1 = _R.Cross(T).Normalized();
        axes.e3 = axes.e1.Cross(_R);
        break;
    }
    return axes;
  }

  /// The parameter of the spine whose plane holds the point, by Newton steps on the point's
  /// height above the plane from `t`, its slope by central differences.
  double Station(const QelMathPoint& point, double t) const {
    const QelCrvLimits limits = _Spine.GetLimits();
    const double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
    const auto height = [&](double at) {
      const Axes axes = At(at);
      return (point - axes.origin).Dot(axes.e3);
    };
    const double h = 1e-7 * (high - low);
    for (int step = 0; step < 40; ++step) {
      const double a = std::max(low, t - h), b = std::min(high, t + h);
      const double slope = (height(b) - height(a)) / (b - a);
      if (slope == 0) break;
      const double next = std::clamp(t - height(t) / slope, low, high);
      if (next == t) break;
      t = next;
    }
    return t;
  }

 private:
  const QelCurve& _Spine;
  FrameKind _Kind;
  QelMathVector _G, _R;
};

/// The profile of a row: a cubic of uneven knots in the plane of the frame at the spine's start,
/// its points (0.25 to 0.8 of `size` from the spine) in the start's axes e1 and e2.
QelNurbsCurve* StartProfile(const QelGeoFactory& factory, const Axes& start, double size) {
  const double local[5][2] = {{0.25, 0.1}, {0.55, 0.35}, {0.3, 0.6}, {0.65, 0.75}, {0.8, 0.4}};
  std::vector<QelMathPoint> poles;
  for (const auto& [a, b] : local)
    poles.push_back(start.origin + start.e1 * (a * size) + start.e2 * (b * size));
  return factory.CreateNurbsCurve(
      QelKnotVector::CreateClamped(3, std::vector<double>{0, 0.37, 1}, 1), false, poles, nullptr);
}

/// The distance from a point to the surface swept by the profile in the frame: the least over
/// the stations t of the distance from the point, carried back from the axes at t to the profile's
/// placement (by default the axes of the start) and shrunk by the scale at t about the spine, to
/// the profile, grown again by that scale. The station whose plane holds the point starts the
/// search; from there a golden-section search within a fiftieth of the spine's range follows the
/// nearest station, which lies off the plane where the surface runs obliquely through it (where
/// the planes do not turn with the spine), as long as the distance matters at all.
class CarriedProfile {
 public:
  CarriedProfile(const QelGeoFactory& factory, const QelCurve& spine, const ExactFrame& frame,
                 const QelFrFCompositeCurve& profile)
      : CarriedProfile(factory, spine, frame, profile,
                       frame.At(spine.GetLimits().GetLow().GetParam()), nullptr) {}
  /// `scale` gives the scale at a parameter of the spine; null for none.
  CarriedProfile(const QelGeoFactory& factory, const QelCurve& spine, const ExactFrame& frame,
                 const QelFrFCompositeCurve& profile, const Axes& placement,
                 std::function<double(double)> scale)
      : _Spine(spine),
        _Frame(frame),
        _Profile(profile),
        _OnProfile(factory, profile),
        _Placement(placement),
        _Scale(std::move(scale)) {}

  double Distance(const QelMathPoint& point, double near, double negligible) const {
    const QelCrvLimits limits = _Spine.GetLimits();
    const double low = limits.GetLow().GetParam(), high = limits.GetHigh().GetParam();
    const double station = _Frame.Station(point, near);
    double least = At(point, station);
    if (!(least > negligible)) return least;
    const double g = (std::sqrt(5.0) - 1) / 2, reach = (high - low) / 50;
    double a = std::max(low, station - reach), b = std::min(high, station + reach);
    for (int step = 0; step < 60 && b - a > 1e-12 * (high - low); ++step) {
      const double x = b - g * (b - a), y = a + g * (b - a);
      if (At(point, x) < At(point, y))
        b = y;
      else
        a = x;
    }
    return std::min(least, At(point, 0.5 * (a + b)));
  }

 private:
  /// The distance from the point, carried back from the axes at t, to the profile.
  double At(const QelMathPoint& point, double t) const {
    const Axes axes = _Frame.At(t);
    const double scale = _Scale ? _Scale(t) : 1.0;
    const QelMathVector d = (point - axes.origin) / scale;
    const QelMathPoint back = _Placement.origin + _Placement.e1 * d.Dot(axes.e1) +
                              _Placement.e2 * d.Dot(axes.e2) + _Placement.e3 * d.Dot(axes.e3);
    const ChainPlace on = _OnProfile.Nearest(back);
    return scale * (_Profile.GetCurve(on.curve)->EvalPoint(QelCrvParam(on.t)) - back).Norm();
  }

  const QelCurve& _Spine;
  const ExactFrame& _Frame;
  const QelFrFCompositeCurve& _Profile;
  test::sweeps::ChainLocator _OnProfile;
  Axes _Placement;
  std::function<double(double)> _Scale;
};

/// The largest distance from a grid of points of the surfaces to the surface the frame sweeps,
/// cut finely along the sweep, where the marching's segments bulge between their stations.
double CarriedProfileDeviation(const QelGeoFactory& factory, const QelFrFCompositeCurve& spine,
                               const CarriedProfile& carried,
                               const std::vector<QelSurface*>& surfaces, double tolerance) {
  const test::sweeps::ChainLocator onSpine(factory, spine);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 160, kAcross = 12;
    for (int i = 0; i <= kAlong; ++i) {
      for (int j = 0; j <= kAcross; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAcross));
        const ChainPlace near = onSpine.Nearest(point);
        worst = std::max(worst, carried.Distance(point, near.t, 0.25 * tolerance));
      }
    }
  }
  return worst;
}

double CarriedProfileDeviation(const QelGeoFactory& factory, const QelFrFCompositeCurve& spine,
                               const ExactFrame& frame, const QelFrFCompositeCurve& profile,
                               const std::vector<QelSurface*>& surfaces, double tolerance) {
  const CarriedProfile carried(factory, *spine.GetCurve(0), frame, profile);
  return CarriedProfileDeviation(factory, spine, carried, surfaces, tolerance);
}

/// The frame of a kind on the spine chain, its normal and viewing direction set.
QelFrFMovingFrame* MakeFrame(QelFrFObject& owner, const QelFrFCompositeCurve* spine, FrameKind kind,
                             const QelMathDirection& normal, const QelMathDirection& viewing) {
  QelFrFMovingFrame* frame = nullptr;
  switch (kind) {
    case FrameKind::kParallelToPlane:
      frame = CreateParallelToPlaneMovingFrame(owner, spine, &normal, 1);
      break;
    case FrameKind::kOrtho:
      frame = CreateOrthoMovingFrame(owner, spine, 1);
      break;
    case FrameKind::kPseudoOrtho:
      frame = CreatePseudoOrthoMovingFrame(owner, spine, 1);
      break;
  }
  frame->SetViewingDirection(viewing);
  return frame;
}

TEST(SweepFrameFamiliesTest, ProfilesCarriedByEachFrameKeepTheirShape) {
  Tally tally;
  for (const CurveFamily& family : CurveFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    {
      QelCurve* curve = MakeFamilyCurve(factory, family);
      const QelChainRef spine = QelMakeForwardChain({curve}, config);
      if (family.periodic) spine->SetClosed(1);
      const double tolerance = 1e-3 * family.scale;
      // The open spines run along x, and the loop about z: the planes normal to x cross an open
      // spine once, and the tangents stay well off the viewing direction z.
      const QelMathDirection normal(1, 0, 0);
      const QelMathDirection viewing(0, 0, 1);
      const double size =
          std::min(0.6 * test::sweeps::LeastCurvatureRadius(*spine), 1.5 * family.scale);
      for (const FrameKind kind :
           {FrameKind::kParallelToPlane, FrameKind::kOrtho, FrameKind::kPseudoOrtho}) {
        // A loop crosses a plane of one direction twice: no frame of parallel planes follows it.
        if (family.periodic && kind == FrameKind::kParallelToPlane) continue;
        const std::string what = family.name + ", " + Name(kind);
        SCOPED_TRACE(what);
        const ExactFrame exact(*curve, kind, normal, viewing);
        const QelChainRef profile = QelMakeForwardChain(
            {StartProfile(*factory, exact.At(curve->GetLimits().GetLow().GetParam()), size)},
            config);
        QelFrFObject owner(factory, config);
        QelFrFMovingFrame* frame = MakeFrame(owner, spine.Get(), kind, normal, viewing);
        test::sweeps::Row row = test::sweeps::MakeRow(what, FrontEnd::kCurveUnspecified, tolerance);
        // Its checker measures the profile, the first section, not the sections after it.
        row.checkedWhole = false;
        // The surfaces meet, and a closed spine's closes, tangentially.
        row.largestNormalJump = factory->GetTolerance()->GetAngleResolution();
        Outcome outcome;
        try {
          std::unique_ptr<QelCrvUnspecSweep> sweep(
              CreateCrvUnspecSweep(factory, spine.Get(), profile.Get(), 1, QelSkillAdvanced));
          sweep->SetSoftwareConfiguration(config);
          sweep->SetMovingFrame(frame);
          sweep->SetResultTolerance(tolerance);
          sweep->Run();
          const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
          ASSERT_FALSE(surfaces.empty());
          outcome.measured =
              CarriedProfileDeviation(*factory, *spine, exact, *profile, surfaces, tolerance);
          if (family.periodic)
            outcome.measured = std::max(outcome.measured, test::sweeps::ClosureGap(surfaces));
          outcome.normalJump = test::sweeps::NormalJump(*factory, surfaces, tolerance);
          test::sweeps::Claimed claimed;
          outcome.reported =
              test::sweeps::Reported(*factory, *sweep, 1, 1, claimed, outcome.warned);
        } catch (const QelError& error) {
          outcome.refused = true;
          outcome.error = error.what();
        }
        test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0), tally);
        Remove(frame);
      }
    }
    QelCloseVyrContainer(factory);
  }
  std::printf("%d rows: %d within (worst %.3g of the tolerance), %d reported misses, %d refused\n",
              tally.rows, tally.kept, tally.worstKept, tally.reportedMiss, tally.refused);
}

// ---- A profile drawn elsewhere, placed by its own axis or by an imposed one ----

/// How a curve-unspecified sweep places a profile drawn away from its spine.
enum class Placement {
  kOwnAxis,        // positioning mode 3: its start, chord and plane onto the frame's axis
  kOwnAxisScaled,  // the same, grown by a linear scaling law from 1 to 1.5 about the spine
  kImposed,        // positioning mode 0 with an imposed axis
};

const char* Name(Placement placement) {
  switch (placement) {
    case Placement::kOwnAxis:
      return "placed by its own axis";
    case Placement::kOwnAxisScaled:
      return "placed by its own axis, scaled";
    case Placement::kImposed:
      return "placed by an imposed axis";
  }
  return "";
}

/// What a row's spine is.
enum class SpineKind {
  kFamily,          // the family's curve
  kReparametrised,  // the same made rational by a change of its parameter that keeps its shape
  kArc,             // an arc of a circle of the family's size and place, swept exactly
};

/// The spine of the rows of one test.
struct SpineRow {
  CurveFamily family;
  SpineKind kind = SpineKind::kFamily;
  std::string Name() const {
    return family.name + (kind == SpineKind::kReparametrised ? ", reparametrised"
                          : kind == SpineKind::kArc          ? ", arc, exact"
                                                             : "");
  }
};

void PrintTo(const SpineRow& row, std::ostream* stream) { *stream << row.Name(); }

std::vector<SpineRow> SpineRows() {
  std::vector<CurveFamily> families = CurveFamilies();
  for (const CurveFamily& far : FarTurnedCurveFamilies()) families.push_back(far);
  std::vector<SpineRow> rows;
  for (const CurveFamily& family : families) {
    rows.push_back({family, SpineKind::kFamily});
    if (family.periodic) continue;
    if (!family.rational && (family.scale != 1 || family.turn != 0))
      rows.push_back({family, SpineKind::kReparametrised});
    if (family.turn != 0 || family.reversed) rows.push_back({family, SpineKind::kArc});
  }
  return rows;
}

/// The largest distance from the points of a curve to the other curve, at 200 parameters.
double CurveToCurve(const QelGeoFactory& factory, const QelCurve& from,
                    const QelFrFCompositeCurve& to) {
  const double low = from.GetLimits().GetLow().GetParam();
  const double high = from.GetLimits().GetHigh().GetParam();
  const test::sweeps::ChainLocator onTo(factory, to);
  double worst = 0;
  for (int i = 0; i <= 200; ++i) {
    const QelMathPoint point = from.EvalPoint(QelCrvParam(low + (high - low) * i / 200));
    const ChainPlace on = onTo.Nearest(point);
    worst = std::max(worst, (to.GetCurve(on.curve)->EvalPoint(QelCrvParam(on.t)) - point).Norm());
  }
  return worst;
}

/// Axes turned from `axes` by `angle` about its third direction.
Axes TurnedInPlane(const Axes& axes, double angle) {
  Axes turned = axes;
  turned.e1 = axes.e1 * std::cos(angle) + axes.e2 * std::sin(angle);
  turned.e2 = axes.e3.Cross(turned.e1);
  return turned;
}

/// The spine of a row, and the viewing direction of its frame: a direction the family's curves
/// never run along, or an arc's axis.
struct Spine {
  QelNurbsCurve* curve = nullptr;
  QelMathVector viewing;
};

Spine MakeSpine(const QelGeoFactory& factory, const SpineRow& row) {
  const CurveFamily& family = row.family;
  if (row.kind == SpineKind::kArc) {
    const QelMathVector e1 = family.turn != 0 ? FamilyUp(family).Cross(QelMathVector(1, 0.3, -0.2))
                                              : QelMathVector(1, 0.3, -0.2);
    const QelMathVector e2 = QelMathVector(0.2, 0.1, 1).Cross(e1);
    return {
        test::sweeps::ArcOfCircle(factory, FamilyOrigin(family), e1.Normalized(), e2.Normalized(),
                                  12 * family.scale, -0.4, 2.2, 1.3, 4.6, family.reversed),
        e1.Cross(e2).Normalized()};
  }
  QelNurbsCurve* curve = MakeFamilyCurve(&factory, family);
  if (row.kind == SpineKind::kReparametrised) curve = RationalReparametrised(factory, *curve, 3.0);
  return {curve, FamilyUp(family)};
}

/// The plane a row's profile is drawn in: above the spine's start and off it, leant to it.
Axes DrawnIn(const Axes& start, const QelMathVector& viewing, double size) {
  Axes drawn;
  drawn.origin = start.origin + viewing * (2.5 * size) + start.e3 * (0.8 * size);
  drawn.e1 = (start.e1 + start.e3 * 0.7 + viewing * 0.4).Normalized();
  drawn.e2 = (start.e2 - drawn.e1 * start.e2.Dot(drawn.e1)).Normalized();
  drawn.e3 = drawn.e1.Cross(drawn.e2);
  return drawn;
}

/// The axis a profile of that plane places itself by: its start, its chord, its plane in the
/// given sense.
Axes OwnAxis(const QelCurve& profile, const Axes& drawn, double sense) {
  Axes own;
  own.origin = profile.EvalPoint(profile.GetLimits().GetLow());
  own.e1 = (profile.EvalPoint(profile.GetLimits().GetHigh()) - own.origin).Normalized();
  own.e3 = drawn.e3 * sense;
  own.e2 = own.e3.Cross(own.e1);
  return own;
}

class SweepPlacementFamiliesTest : public testing::TestWithParam<SpineRow> {};

// A profile drawn away from the spine, in a plane of its own, swept along the spine in the frame
// normal to it about a viewing direction: placed by its own axis (its start on the spine, its
// chord along the frame's first direction, its plane the section's), also grown by a scaling law
// about the spine, or placed by an axis the caller imposes. Each section is the profile carried
// from that axis onto the frame's axis at its station, as the frame is defined above; a profile's
// plane has two senses, and its own axis lays the profile into the section plane either way, so
// the nearer of the two counts. The spines are the curve families, far out in a turned frame too,
// some made rational by a change of parameter that keeps their shape (their speed changes
// threefold along them), and arcs of a circle, which the exact front-end sweeps as revolutions.
TEST_P(SweepPlacementFamiliesTest, ProfilesDrawnElsewhereArePlacedByTheirAxisAndCarried) {
  const SpineRow& spineRow = GetParam();
  const CurveFamily& family = spineRow.family;
  Tally tally;
  QelGeoFactory* factory = MakeFamilyFactory(family);
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  {
    const Spine made = MakeSpine(*factory, spineRow);
    const QelCurve& curve = *made.curve;
    const QelChainRef spine = QelMakeForwardChain({made.curve}, config);
    if (family.periodic) spine->SetClosed(1);
    if (spineRow.kind == SpineKind::kReparametrised) {
      ASSERT_LT(CurveToCurve(*factory, curve,
                             *QelMakeForwardChain({MakeFamilyCurve(factory, family)}, config)),
                1e-12 * (family.scale + family.origin));
    }
    const double tolerance = 1e-3 * family.scale;
    const double size =
        std::min(0.6 * test::sweeps::LeastCurvatureRadius(*spine), 1.5 * family.scale);
    const double low = curve.GetLimits().GetLow().GetParam();
    const ExactFrame exact(curve, FrameKind::kOrtho, QelMathVector(1, 0, 0), made.viewing);
    const Axes drawnIn = DrawnIn(exact.At(low), made.viewing, size);
    QelNurbsCurve* profileCurve = StartProfile(*factory, drawnIn, size);
    const QelChainRef profile = QelMakeForwardChain({profileCurve}, config);
    const std::vector<Axes> own = {OwnAxis(*profileCurve, drawnIn, 1),
                                   OwnAxis(*profileCurve, drawnIn, -1)};
    Axes imposed = TurnedInPlane(drawnIn, 0.6);
    imposed.origin = drawnIn.origin + drawnIn.e1 * (0.1 * size) - drawnIn.e2 * (0.2 * size);
    QelMathAxis imposedAxis(imposed.origin, imposed.e1, imposed.e2, imposed.e3);
    const test::sweeps::ArcLengthShare share(*spine);
    for (const Placement placement :
         {Placement::kOwnAxis, Placement::kOwnAxisScaled, Placement::kImposed}) {
      // A loop brings the profile back to its start: only an open spine grows it. A grown
      // profile is no revolution.
      const bool scaled = placement == Placement::kOwnAxisScaled;
      if (scaled && (family.periodic || spineRow.kind == SpineKind::kArc)) continue;
      const std::string what = spineRow.Name() + ", " + Name(placement);
      SCOPED_TRACE(what);
      test::sweeps::Row row = test::sweeps::MakeRow(what, FrontEnd::kCurveUnspecified, tolerance);
      // Its checker measures neither the profile, which is no section, nor the sections.
      row.checkedWhole = false;
      row.largestNormalJump = factory->GetTolerance()->GetAngleResolution();
      std::function<double(double)> scale;
      if (scaled) scale = [&share](double t) { return 1 + 0.5 * share.At(0, t); };
      QelLaw* law = scaled ? factory->CreateLinearLaw(0, 1, 1, 1.5) : nullptr;
      QelFrFObject owner(factory, config);
      QelFrFMovingFrame* frame =
          MakeFrame(owner, spine.Get(), FrameKind::kOrtho, QelMathDirection(1, 0, 0),
                    QelMathDirection(made.viewing));
      Outcome outcome;
      try {
        const int mode = placement == Placement::kImposed ? 0 : 3;
        std::unique_ptr<QelCrvUnspecSweep> sweep(
            spineRow.kind == SpineKind::kArc
                ? CreateCanonicCrvUnspecSweep(factory, spine.Get(), profile.Get(), mode,
                                              QelSkillAdvanced)
                : CreateCrvUnspecSweep(factory, spine.Get(), profile.Get(), mode,
                                       QelSkillAdvanced));
        sweep->SetSoftwareConfiguration(config);
        sweep->SetMovingFrame(frame);
        if (law != nullptr) sweep->SetScalingLaw(law);
        if (placement == Placement::kImposed) sweep->SetProfilePosition(&imposedAxis);
        sweep->SetResultTolerance(tolerance);
        sweep->Run();
        const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
        ASSERT_FALSE(surfaces.empty());
        outcome.measured = INFINITY;
        for (const Axes& axes :
             placement == Placement::kImposed ? std::vector<Axes>{imposed} : own) {
          const CarriedProfile carried(*factory, curve, exact, *profile, axes, scale);
          outcome.measured =
              std::min(outcome.measured,
                       CarriedProfileDeviation(*factory, *spine, carried, surfaces, tolerance));
        }
        if (family.periodic)
          outcome.measured = std::max(outcome.measured, test::sweeps::ClosureGap(surfaces));
        outcome.normalJump = test::sweeps::NormalJump(*factory, surfaces, tolerance);
        test::sweeps::Claimed claimed;
        outcome.reported = test::sweeps::Reported(*factory, *sweep, 1, 1, claimed, outcome.warned);
      } catch (const QelError& error) {
        outcome.refused = true;
        outcome.error = error.what();
      }
      test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0), tally);
      if (law != nullptr) factory->Remove(law);
      Remove(frame);
    }
  }
  QelCloseVyrContainer(factory);
  std::printf("%d rows: %d within (worst %.3g of the tolerance), %d reported misses, %d refused\n",
              tally.rows, tally.kept, tally.worstKept, tally.reportedMiss, tally.refused);
}

INSTANTIATE_TEST_SUITE_P(Spines, SweepPlacementFamiliesTest, testing::ValuesIn(SpineRows()),
                         [](const testing::TestParamInfo<SpineRow>& row) {
                           const SpineKind kind = row.param.kind;
                           return FamilyTestName(row.param.family) +
                                  (kind == SpineKind::kReparametrised ? "_reparametrised"
                                   : kind == SpineKind::kArc          ? "_arc"
                                                                      : "");
                         });

/// The chord between two rails in the plane normal to the first at t: from the first rail's point
/// to the second's in that plane, and the direction across it in the plane, T x chord.
struct RailChord {
  QelMathPoint origin;
  QelMathVector along, across;
  double length = 0;
};

RailChord RailChordAt(const QelGeoFactory& factory, const QelCurve& first,
                      const QelFrFCompositeCurve& second, double t,
                      const test::sweeps::ChainLocator& onSecond) {
  RailChord chord;
  chord.origin = first.EvalPoint(QelCrvParam(t));
  const QelMathVector T = first.EvalFirstDeriv(QelCrvParam(t)).Normalized();
  ChainPlace place;
  test::sweeps::InPlane(factory, second, chord.origin, T, false, place, &onSecond);
  chord.along = second.GetCurve(place.curve)->EvalPoint(QelCrvParam(place.t)) - chord.origin;
  chord.length = chord.along.Norm();
  chord.along = chord.along / chord.length;
  chord.across = T.Cross(chord.along);
  return chord;
}

/// The largest distance from a grid of points of the surfaces to the profile laid on the rails'
/// chord: each point is read in the chord of the plane normal to the first rail through it, in
/// units of the chord's length, set back on the first chord and measured to the profile there,
/// the distance scaled back to the chord of the point.
double LaidProfileDeviation(const QelGeoFactory& factory, const QelFrFCompositeCurve& first,
                            const QelFrFCompositeCurve& second, const QelFrFCompositeCurve& profile,
                            const std::vector<QelSurface*>& surfaces) {
  const QelCurve& rail = *first.GetCurve(0);
  const test::sweeps::ChainLocator onFirst(factory, first), onSecond(factory, second),
      onProfile(factory, profile);
  const RailChord start =
      RailChordAt(factory, rail, second, rail.GetLimits().GetLow().GetParam(), onSecond);
  double worst = 0;
  for (const QelSurface* surface : surfaces) {
    double u0, v0, u1, v1;
    surface->GetLimits().GetExtremities(u0, v0, u1, v1);
    constexpr int kAlong = 120, kAcross = 10;
    for (int i = 0; i <= kAlong; ++i) {
      for (int j = 0; j <= kAcross; ++j) {
        const QelMathPoint point = surface->EvalPoint(
            QelSurParam(u0 + (u1 - u0) * i / kAlong, v0 + (v1 - v0) * j / kAcross));
        const ChainPlace near = onFirst.Nearest(point);
        const RailChord chord = RailChordAt(factory, rail, second, near.t, onSecond);
        const QelMathVector d = (point - chord.origin) * (start.length / chord.length);
        const QelMathPoint back =
            start.origin + start.along * d.Dot(chord.along) + start.across * d.Dot(chord.across);
        const ChainPlace on = onProfile.Nearest(back);
        const double distance =
            (profile.GetCurve(on.curve)->EvalPoint(QelCrvParam(on.t)) - back).Norm();
        worst = std::max(worst, distance * chord.length / start.length);
      }
    }
  }
  return worst;
}

TEST(SweepFrameFamiliesTest, BiRailSectionsAreTheProfileLaidOnTheRailsChord) {
  Tally tally;
  for (const CurveFamily& family : OpenCurveFamilies()) {
    QelGeoFactory* factory = MakeFamilyFactory(family);
    QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
    {
      QelNurbsCurve* curve = MakeFamilyCurve(factory, family);
      const QelChainRef first = QelMakeForwardChain({curve}, config);
      const double least = test::sweeps::LeastCurvatureRadius(*first);
      const QelChainRef second = QelMakeForwardChain(
          {test::sweeps::Companion(*factory, *curve, 0.4 * least, 0.3, false)}, config);
      const double tolerance = 1e-3 * family.scale;
      // A bow across the first chord, in its plane: every mode that follows the rails makes it the
      // first section.
      const RailChord chord =
          RailChordAt(*factory, *curve, *second, curve->GetLimits().GetLow().GetParam(),
                      test::sweeps::ChainLocator(*factory, *second));
      const double L = chord.length;
      const std::vector<QelMathPoint> poles = {
          chord.origin, chord.origin + chord.along * (0.3 * L) + chord.across * (0.35 * L),
          chord.origin + chord.along * (0.75 * L) + chord.across * (0.2 * L),
          chord.origin + chord.along * L};
      const QelChainRef profile = QelMakeForwardChain(
          {factory->CreateNurbsCurve(QelKnotVector::CreateClamped(3, std::vector<double>{0, 1}, 1),
                                     false, poles, nullptr)},
          config);
      for (const int mode : {1, 2, 3, 4, 5}) {
        const std::string what = family.name + ", bi-rail mode " + std::to_string(mode);
        SCOPED_TRACE(what);
        test::sweeps::Row row = test::sweeps::MakeRow(what, FrontEnd::kBiRail, tolerance);
        Outcome outcome;
        try {
          QelFrFCompositeCurve* rails[] = {first.Get(), second.Get()};
          std::unique_ptr<QelBiRailSweep> sweep(
              CreateBiRailSweep(factory, rails, profile.Get(), mode, QelSkillAdvanced));
          sweep->SetSoftwareConfiguration(config);
          sweep->SetResultTolerance(tolerance);
          sweep->Run();
          const std::vector<QelSurface*> surfaces = test::sweeps::Surfaces(*sweep);
          ASSERT_FALSE(surfaces.empty());
          outcome.measured = LaidProfileDeviation(*factory, *first, *second, *profile, surfaces);
          test::sweeps::Claimed claimed;
          outcome.reported =
              test::sweeps::Reported(*factory, *sweep, 2, 1, claimed, outcome.warned);
        } catch (const QelError& error) {
          outcome.refused = true;
          outcome.error = error.what();
        }
        test::sweeps::Judge(row, outcome, family.scale, factory->GetResolution(0), tally);
      }
    }
    QelCloseVyrContainer(factory);
  }
  std::printf("%d rows: %d within (worst %.3g of the tolerance), %d reported misses, %d refused\n",
              tally.rows, tally.kept, tally.worstKept, tally.reportedMiss, tally.refused);
}

}  // namespace
}  // namespace galvorn
