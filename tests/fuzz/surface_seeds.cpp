// The seeds of the recordable operators of the surface folders: fitting and editing, the fills'
// clamping, and the development of ruled surfaces.

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/plane.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/bipar.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/surface/development/curve_transfer.h"
#include "galvorn/surface/development/ruled_development.h"
#include "galvorn/surface/editing/interprox.h"
#include "galvorn/surface/editing/invert_surface.h"
#include "galvorn/surface/editing/surface_break.h"
#include "galvorn/surface/editing/surface_fitting.h"
#include "galvorn/surface/editing/vertex_operators.h"
#include "galvorn/surface/fill/surface_clamping.h"
#include "seeds.h"

namespace galvorn::record_seeds {
namespace {

/// A curved bicubic of 6 x 5 poles on uneven knots, away from the origin.
QelNurbsSurface* Bicubic(const Model& m) {
  // With simple interior knots, degree 3 gives four poles plus one per interior knot: 4 + 2 = 6
  // along u and 4 + 1 = 5 along v. The pole grid below has to keep these sizes when a knot is
  // added or removed.
  const double knotsU[] = {0, 0.3, 0.45, 1};
  const double knotsV[] = {2, 2.7, 4};
  const QelKnotVector u = QelKnotVector::CreateClamped(3, knotsU, 1);
  const QelKnotVector v = QelKnotVector::CreateClamped(3, knotsV, 1);
  QelMathGridOfPoints poles(6, 5);
  // The net spans x from 40 to 85 and y from -12 to 16, with z staying within 2 of zero. Interprox
  // lays its points over the same rectangle, so the two move together.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j)
      poles.SetPoint(QelMathPoint(40 + 9.0 * i, -12 + 7.0 * j, 2 * std::sin(0.8 * i + 0.5 * j)), i,
                     j);
  return m.factory->CreateNurbsSurface(u, v, false, poles);
}

/// A quarter of the cone of revolution between the circles of radius 10 at height 0 and 20 at
/// height 30, as an exact rational NURBS: the segment along u, the quarter turn along v.
QelNurbsSurface* QuarterCone(const Model& m) {
  // The middle corner is where the end tangents meet, and its weight cos 45° makes the quadratic
  // an exact arc. Halfway, x is (0.25 + 0.5 * 0.7071) / (0.5 + 0.5 * 0.7071) = 0.7071, which is on
  // the unit circle.
  const double corner[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  const double weight[3] = {1, std::sqrt(0.5), 1};
  const double radius[2] = {10, 20}, height[2] = {0, 30};
  QelMathGridOfPoints poles(2, 3);
  std::vector<double> weights;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The axis passes through (3, -2) and the heights are raised by 1, so pole (1, 1) lies at
      // (23, 18, 31).
      poles.SetPoint(
          QelMathPoint(3 + radius[i] * corner[j][0], -2 + radius[i] * corner[j][1], 1 + height[i]),
          i, j);
      // Weights follow the loops, v index fastest, and do not depend on i: 1, 0.7071, 1, then the
      // same again.
      weights.push_back(weight[j]);
    }
  }
  return m.factory->CreateNurbsSurface(QelKnotVector::CreateOneArc(1, -1, 2),
                                       QelKnotVector::CreateOneArc(2, 0, 3), true, poles,
                                       weights.data());
}

// The two directions are given neither unit nor perpendicular; their dot product is 0.1.
QelPlane* TargetPlane(const Model& m) {
  return m.factory->CreatePlane(
      QelMathPlane(QelMathPoint(5, -3, 2), QelMathVector(1, 0.2, 0), QelMathVector(-0.1, 1, 0.3)));
}

// Each operator gets a bicubic of its own, so the first edit cannot reach the input of the second.
// The grid and the mask have one entry per pole, 6 x 5.
void VertexEditing(Model& m) {
  QelMathGridOfVectors grid(6, 5);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 5; ++j) grid.SetVector(QelMathVector(0.01 * i, -0.02 * j, 0.3), i, j);
  QelMathMxNFullMatrix mask(6, 5);
  // The loop marks the middle v column and leaves out its first and last poles, on the u borders.
  for (int i = 1; i < 5; ++i) mask.SetCoef(i, 2, 1.0);
  // Both run, and record themselves, at creation.
  delete QelCreateSurVertexG2ModificationCx2(m.factory.get(), m.newest, Bicubic(m), 1, 2, 0, 1,
                                             &grid, QelSkillBasic);
  delete QelCreateSurVertexSmoothing(m.newest, Bicubic(m), 0.5, 1, 0, 0, 1, &mask);
}

/// Points a little above the bicubic, with a viewing direction when `up` is given.
void Interprox(Model& m, const QelMathDirection* up) {
  QelMathSetOfPointsND points(3);
  // A 7 x 7 grid gives 49 points; their height depends on a alone, rising from 1 to 1.6.
  for (int a = 0; a <= 6; ++a)
    for (int b = 0; b <= 6; ++b)
      points.AddPoint(QelMathPoint(40 + 45.0 * a / 6, -12 + 28.0 * b / 6, 1 + 0.1 * a));
  const int impositions[] = {1, 1, 1, 1};
  QelListPtrQelSurface surfaces;
  surfaces.Append(Bicubic(m));
  // Runs, and records itself, at creation.
  delete QelCreateInterproxSur(m.factory.get(), m.newest, surfaces, &points, nullptr, 0.1, 0.1,
                               0.01, impositions, up);
}

void Inversion(Model& m) {
  QelNurbsSurface* surface = Bicubic(m);
  const std::unique_ptr<QelInvertSurface> inversion(
      CreateInvertSurface(m.factory.get(), m.newest, surface, surface->GetLimits()));
  inversion->Run();
}

void Breaks(Model& m) {
  QelNurbsSurface* surface = Bicubic(m);
  // The parameters lie inside the domain [0, 1] x [2, 4] and on none of the interior knots.
  QelPointOnSurface* point = m.factory->CreatePointOnSurface(QelSurParam(0.6, 3.1), surface);
  QelListPtrQelPCurve curves;
  // The line runs from one u border to the other, so it cuts right across the domain. It passes
  // the interior knot v = 2.7 at u = 1/3.
  curves.Append(
      m.factory->CreatePLine(surface->CreateParam(0, 2.3), surface->CreateParam(1, 3.5), surface));
  const std::unique_ptr<QelBreakSurface> atPoint(
      QelPrivCreateBreakSurface(m.factory.get(), m.newest, point));
  const std::unique_ptr<QelBreakSurface> along(
      QelPrivCreateBreakSurface(m.factory.get(), m.newest, curves, QelSkillAdvanced));
  along->SetTolerance(0.01);
  along->SetTangencyRelaxed(1, 0);
  along->Run();
}

void Fitting(Model& m) {
  QelNurbsSurface* input = Bicubic(m);
  const std::unique_ptr<QelSurFittingToNurbsSur> fitting(QelCreateSurFittingToNurbsSur(
      m.factory.get(), m.newest, input, input->GetLimits(), 1e-3, 0, QelSkillAdvanced));
  // The options are set before Run. The input is already of degree 3, so the imposed degree 4
  // differs from its own.
  fitting->ForceFitting();
  fitting->ImposeDegree(4);
  fitting->SetMaxDegreeV(3);
  fitting->Run();
}

/// A rational bicubic net of 6 x 7 poles on the unclamped knots 0 ... 9 and 0 ... 10.
void Clamping(Model& m) {
  std::vector<double> knotsU, knotsV, poles, weights;
  // The knot counts are poles plus order: 6 + 4 = 10 and 7 + 4 = 11. With no repeated end knots,
  // the cubic net is defined only over [3, 6] in u and [3, 7] in v.
  for (int k = 0; k <= 9; ++k) knotsU.push_back(k);
  for (int k = 0; k <= 10; ++k) knotsV.push_back(k);
  for (int j = 0; j < 7; ++j) {
    for (int i = 0; i < 6; ++i) {
      // Here i runs fastest, unlike in QuarterCone: pole (i, j) starts at 3 * (6 j + i), and its
      // weight is at 6 j + i.
      poles.insert(poles.end(), {2.0 * i + 0.1 * j, 3.0 * j, std::sin(0.8 * i + 0.5 * j)});
      // The remainder lies in 0 to 10, so the weights stay between 0.5 and 2 and are never zero.
      // For i = 1, j = 2 it is 13 % 11 = 2, giving 0.8.
      weights.push_back(0.5 + 1.5 * ((i * 7 + j * 3) % 11) / 10.0);
    }
  }
  delete QelMakeNurbsSurfaceClamped(m.factory.get(), m.newest, 4, 10, knotsU.data(), 4, 11,
                                    knotsV.data(), 1, 0, 6, 7, poles.data(), weights.data(), 1e-9);
}

void Development(Model& m) {
  QelNurbsSurface* cone = QuarterCone(m);
  QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
      m.factory.get(), m.newest, cone, cone->GetLimits(), TargetPlane(m), QelSkillAdvanced);
  development->Run();
  Remove(development);
}

void Transfer(Model& m) {
  QelNurbsSurface* cone = QuarterCone(m);
  QelDevelopRuledSurface* development = CreateDevelopRuledSurface(
      m.factory.get(), m.newest, cone, cone->GetLimits(), TargetPlane(m), QelSkillBasic);
  // The result is read with no call to Run, so it has to be there once the operator is created
  // with QelSkillBasic. Development passes QelSkillAdvanced and calls Run itself.
  QelSurface* image = development->GetResult();
  QelSurface* support = cone;
  QelSurLimits supportLimits = cone->GetLimits(), imageLimits = image->GetLimits();
  QelFrFCurveTransferForDevelop* transfer =
      CreateFrFCurveTransferForDevelop(m.factory.get(), m.newest, support, image, cone,
                                       supportLimits, imageLimits, 0, QelSkillAdvanced);
  // The transfer works on the image obtained from the development, so the development is kept
  // until the transfer has run and been removed.
  transfer->Run();
  Remove(transfer);
  Remove(development);
}

}  // namespace

std::vector<Seed> SurfaceSeeds() {
  // Static, because the captureless lambda below takes its address and can be called after this
  // function has returned.
  static const QelMathDirection up(0, 0, 1);
  return {{VertexEditing},
          {[](Model& m) { Interprox(m, &up); }, "QelInterproxSur"},
          {[](Model& m) { Interprox(m, nullptr); }},
          {Inversion},
          {Breaks},
          {Fitting},
          {Clamping},
          {Development, "QelDevelopRuledSurface"},
          {Transfer, "QelFrFCurveTransferForDevelop"}};
}

}  // namespace galvorn::record_seeds
