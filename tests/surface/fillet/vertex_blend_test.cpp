#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/platform/topology/builders.h"
#include "galvorn/surface/fillet/fillet_style_operator.h"
#include "support/families.h"
#include "support/fillets.h"
#include "surface/fillet/fillet_measures.h"

// A fillet that runs into a vertex: the rolling ball of the 80 degree wedge whose radius rises from
// nearly nothing at the wedge's edge, where the chain's first section is shorter than the
// resolution and the approximation collapses it to a point.

namespace galvorn {
namespace {

using namespace fillet_measures;
using Point = QelMathPoint;

/// A placement of the samples: the model size and the offset after their motion.
struct Place {
  double size;
  Vector offset;
};

/// The range of the spine of `result` over which its section is at least `least` long, the
/// chord at each place, found on 2000 places and halved to the rounding at its ends.
std::pair<double, double> Developed(const QelSurface& result, double least) {
  const QelSurLimits& l = result.GetLimits();
  const auto longEnough = [&](double u) {
    return result.EvalPoint(result.CreateParam(u, l.GetVLow()))
               .DistanceTo(result.EvalPoint(result.CreateParam(u, l.GetVHigh()))) >= least;
  };
  const auto at = [&](int k) { return l.GetULow() + (l.GetUHigh() - l.GetULow()) * k / 2000; };
  const auto halve = [&](double outside, double inside) {
    for (int step = 0; step < 100 && outside != inside; ++step) {
      const double middle = 0.5 * (outside + inside);
      if (middle == outside || middle == inside) break;
      (longEnough(middle) ? inside : outside) = middle;
    }
    return inside;
  };
  int first = 0, last = 2000;
  while (first < 2000 && !longEnough(at(first))) ++first;
  while (last > first && !longEnough(at(last))) --last;
  return {first > 0 ? halve(at(first - 1), at(first)) : at(0),
          last < 2000 ? halve(at(last + 1), at(last)) : at(2000)};
}

/// What one result reaches on one support, as `Side` counts it: the distance over the whole
/// border, the angle to the support and the curvature across only where the section is at least
/// the resolution long. At the vertex the supports' tangent planes meet at 80 degrees and the
/// collapsed end can be tangent to neither; beside it the net's derivatives are those of a point.
Side VertexSide(const QelGeoFactory& factory, const QelSurface& result, double v,
                const QelSurface& support, int continuity) {
  const QelSurLimits& l = result.GetLimits();
  const auto [from, to] = Developed(result, factory.GetResolution(0));
  const joint_measures::FootFunction foot = MovedSearch(&factory, support);
  const joint_measures::Joint whole =
      joint_measures::MeasureJoint(result, 1, v, support, foot, 0, 1);
  const joint_measures::Joint developed =
      joint_measures::MeasureJoint(result, 1, v, support, foot, 1, 1,
                                   {(from - l.GetULow()) / (l.GetUHigh() - l.GetULow()),
                                    (to - l.GetULow()) / (l.GetUHigh() - l.GetULow())});
  Side side;
  side.gap = std::max(whole.gap, developed.gap) / factory.GetResolution(0);
  side.angle = developed.angle / factory.GetResolution(1);
  if (continuity >= 2)
    side.curvature = CurvatureAcross(factory, result, v, support, kDefaultG2, from, to);
  if (continuity >= 3)
    side.slope = CurvatureSlopeAcross(factory, result, v, support, kDefaultG2, from, to);
  return side;
}

/// Whether the column of poles at one spine end of `result` is one point.
bool CollapsedAtAnEnd(const QelSurface& result) {
  const auto* net = dynamic_cast<const QelNurbsSurface*>(&result);
  if (!net) return false;
  const int nU = net->GetNumberOfControlPointsU(), nV = net->GetNumberOfControlPointsV();
  for (const int end : {1, nU}) {
    bool collapsed = true;
    for (int k = 2; k <= nV; ++k)
      collapsed = collapsed && net->GetOneControlPoint(end, k) == net->GetOneControlPoint(end, 1);
    if (collapsed) return true;
  }
  return false;
}

/// The sample with its support on side 1 bent across by `bend` (in the largest ball's curvature,
/// towards the ball where > 0): the platform's cylinder of radius 4 / |bend| that touches the
/// plane along the trace, so that every ball and the fillet stay; its trace is the same line.
QelFilletSurface* OnABentSupport(const QelGeoFactory& factory, const QelFilletSurface& fillet,
                                 double bend, double size) {
  const auto* plane = dynamic_cast<const QelSurface*>(fillet.GetSupport(1));
  const QelCurve* trace = fillet.GetTrace(1);
  const Point p = trace->EvalPoint(trace->GetStartLimit()),
              q = trace->EvalPoint(trace->GetEndLimit());
  const double length = p.DistanceTo(q), rho = 4 * size / std::fabs(bend);
  const Vector along = (q - p) * (1 / length);
  QelSurParam foot;
  plane->GetParam(p, foot);
  Vector su, sv;
  plane->EvalFirstDeriv(foot, su, sv);
  Vector normal = su.Cross(sv).Normalized();
  const QelSurLimits& l = fillet.GetLimits();
  const Point inside = fillet.EvalPoint(
      fillet.CreateParam(0.5 * (l.GetULow() + l.GetUHigh()), 0.5 * (l.GetVLow() + l.GetVHigh())));
  if (normal.Dot(inside - p) < 0) normal = -normal;  // towards the ball
  const Vector out = bend > 0 ? -normal : normal;    // from the cylinder's axis to the contact
  QelCylinder* cylinder =
      factory.CreateCylinder(QelMathAxis(p - out * rho, out, along.Cross(out), along), rho,
                             -0.1 * length, 1.1 * length, -0.6, 0.6);
  QelSurParam start, end;
  cylinder->GetParam(p, start);
  cylinder->GetParam(q, end);
  return factory.CreateFilletSurface(fillet.GetDefinition(), fillet.GetSpineDirection(),
                                     fillet.GetSupport(0), cylinder, fillet.GetTrace(0),
                                     factory.CreatePLine(start, end, cylinder));
}

/// One run of the table below: the placement, the fillet (0 the platform's cone, 1 rolling, 2
/// rolling from the far end), the bend of its support on side 1 and the continuity asked.
struct VertexRun {
  Place place;
  int kind;
  double bend;
  int continuity;
  std::string Name() const {
    return "size " + std::to_string(place.size) + " offset " + std::to_string(place.offset.Norm()) +
           " kind " + std::to_string(kind) + " bend " + std::to_string(bend) + " G" +
           std::to_string(continuity);
  }
};

/// Runs the approximation of the run's fillet and judges it from its geometry (see `VertexSide`).
void JudgeVertexBlend(const VertexRun& run) {
  SCOPED_TRACE(run.Name());
  test::FamilyRow scale;
  scale.size = run.place.size;
  QelGeoFactoryPtr factory(
      VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(scale)));
  QelSoftwareConfiguration* config = GetVyrSoftwareConfiguration(GetKqfVyrLevel());
  const sample_fillets::Placement placement(run.place.size, run.place.offset);
  const sample_fillets::Sample sample =
      run.kind == 0 ? sample_fillets::RisingCone(*factory, 0.0004, 4)
                    : sample_fillets::RisingRolling(*factory, 0.0004, 4, run.kind == 2);
  QelFilletSurface* fillet =
      run.bend != 0 ? OnABentSupport(*factory, *sample.fillet, run.bend, run.place.size)
                    : sample.fillet;
  QelSurface* supports[2] = {dynamic_cast<QelSurface*>(fillet->GetSupport(0)),
                             dynamic_cast<QelSurface*>(fillet->GetSupport(1))};
  QelBody* fillets = QelCreateShellBody(factory.get(), {fillet}, {fillet->GetLimits()}, 1e-6);
  QelBody* body1 = QelCreateFaceBody(factory.get(), supports[0], QelSurLimits());
  QelBody* body2 = QelCreateFaceBody(factory.get(), supports[1], QelSurLimits());
  std::unique_ptr<QelFrFFilletStyleGlobalNurbsOpe> op(
      QelCreateFrFFilletStyleGlobalNurbsOpe(factory.get(), config, body1, body2, fillets));
  op->SetContinuity(run.continuity);
  ASSERT_EQ(op->Run(), 0) << op->GetError();
  EXPECT_EQ(op->GetStatus(), 2);  // the operator's word for a collapsed end section
  ASSERT_TRUE(op->GetResultSurfaces());
  ASSERT_EQ(op->GetResultSurfaces()->Size(), 1);
  const QelSurface& result = *(*op->GetResultSurfaces())[1];
  EXPECT_TRUE(CollapsedAtAnEnd(result));
  const QelSurLimits& l = result.GetLimits();
  for (int s = 0; s < 2; ++s) {
    const Side side = VertexSide(*factory, result, s == 0 ? l.GetVLow() : l.GetVHigh(),
                                 *supports[s], run.continuity);
    EXPECT_LT(side.gap, 1.0);
    EXPECT_LT(side.angle, 1.0);
    EXPECT_LT(side.curvature, 1.0);
    EXPECT_LT(side.slope, 1.0);
  }
}

// The fillet of the wedge at 80 degrees whose radius rises from 4e-4 to 4 along 20 units, from
// the wedge's edge: the platform's cone from its apex on the edge, and the rolling fillet run
// either way along its spine; between the two planes, or with the second a cylinder that touches
// it along the contact, bent by a quarter of the largest ball's curvature towards the ball or
// away from it; at the samples' place (turned, 40 out), 1e4 out, at size 1e-3 10 out and at size
// 1e3 1e6 out, at G1, G2 and G3 (108 runs). Every run answers success and tells the collapsed end:
// its first section, 6.1e-4 of the size long, is shorter than the resolution and is collapsed to
// a point, where the supports' tangent planes meet at 80 degrees. Measured from the geometry:
// each border within 0.24 resolutions of its support by the support's nearest points, and,
// wherever the section is at least the resolution long, within 0.31 angle resolutions of its
// tangent plane, the curvature across within 2.7e-3 of the grade and at G3 its derivative within
// 8.5e-4. (At the collapsed column itself the net's derivatives are a point's: there the
// curvature across reads up to 1.1e3 times the grade.)
TEST(VertexBlendTest, AFilletRunningIntoAVertexCollapsesThereAndKeepsToItsSupports) {
  const Place places[] = {{1, Vector()},
                          {1, Vector(1e4, -3e3, 2e3)},
                          {1e-3, Vector(10, 2, -3)},
                          {1e3, Vector(1e6, 2e5, -3e5)}};
  for (const Place& place : places)
    for (const int kind : {0, 1, 2})
      for (const double bend : {0.0, 0.25, -0.25})
        for (const int continuity : {1, 2, 3}) JudgeVertexBlend({place, kind, bend, continuity});
}

}  // namespace
}  // namespace galvorn
