#include "support/surfaces.h"

#include <cmath>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"

namespace galvorn::sample_surfaces {
namespace {

/// It climbs beside the frame's axis, out of any plane through it.
QelTemporary<QelCurve> Profile(const QelGeoFactory& factory) {
  const double knots[] = {2, 9, 21, 30};
  const QelMathAxis frame = Frame();
  const QelMathPoint poles[] = {frame.EvalPoint(10, 0, -3),  frame.EvalPoint(11, 1, 0),
                                frame.EvalPoint(15, 2, 5),   frame.EvalPoint(12, 0, 14),
                                frame.EvalPoint(16, -1, 20), frame.EvalPoint(17, 1, 24)};
  return QelTemporary<QelCurve>(
      factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles));
}

}  // namespace

QelMathAxis Frame() {
  const QelMathVector first(2, 1, -0.5);
  const QelMathVector second(-0.7, 3, 1.1);
  return {QelMathPoint(13, -7, 21), first, second, first.Cross(second)};
}

QelPlane* Plane(const QelGeoFactory& factory) {
  const QelMathAxis frame = Frame();
  QelPlane* plane = factory.CreatePlane(
      QelMathPlane(frame.GetOrigin(), frame.GetFirstDirection(), frame.GetSecondDirection()));
  plane->SetLimits({-20, -10, 35, 25});
  return plane;
}

QelCylinder* Cylinder(const QelGeoFactory& factory) {
  return factory.CreateCylinder(Frame(), 12, -5, 30, 0.4, 4);
}

QelCone* Cone(const QelGeoFactory& factory) {
  return factory.CreateCone(Frame(), 8, 1.1, -0.7, 2.5, 2, 27);
}

QelSphere* Sphere(const QelGeoFactory& factory) {
  return factory.CreateSphere(Frame(), 15, 0.3, 4.1, -0.9, 1.2);
}

QelTorus* Torus(const QelGeoFactory& factory) {
  return factory.CreateTorus(Frame(), 25, -0.5, 3.4, 7, 0.6, 5);
}

QelRevolutionSurface* Revolution(const QelGeoFactory& factory) {
  return factory.CreateRevolutionSurface(Profile(factory).Get(), Frame(), 0.3, 2.9);
}

QelTabulatedCylinder* Tabulated(const QelGeoFactory& factory) {
  const QelTemporary<QelCurve> profile = Profile(factory);
  const QelMathVector direction = Frame().GetSecondDirection() * 2 + Frame().GetThirdDirection();
  return factory.CreateTabulatedCylinder(profile.Get(), profile->GetLimits(), direction, -4, 21);
}

QelNurbsSurface* Nurbs(const QelGeoFactory& factory, bool rational, int degreeU, int degreeV) {
  const double valuesU[] = {2, 13, 31, 42};
  const double valuesV[] = {-5, 4, 20};
  const QelKnotVector knotsU = QelKnotVector::CreateClamped(degreeU, valuesU, 1);
  const QelKnotVector knotsV = QelKnotVector::CreateClamped(degreeV, valuesV, 1);
  QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
  std::vector<double> weights;
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      const double u = knotsU.ParameterAssociatedToVertexRank(i + 1);
      const double v = knotsV.ParameterAssociatedToVertexRank(j + 1);
      poles(i, j) = {10 + u + std::sin(0.1 * v), 30 + v + 0.1 * u,
                     5 + 3 * std::sin(0.12 * u) * std::cos(0.15 * v + 0.4)};
      weights.push_back(1 + 0.2 * std::sin(0.09 * u + 0.13 * v));
    }
  }
  return factory.CreateNurbsSurface(knotsU, knotsV, rational, poles, weights.data());
}

QelNurbsSurface* PeriodicNurbs(const QelGeoFactory& factory) {
  const double valuesU[] = {1, 10, 22, 30, 41, 50, 61};
  const int multiplicitiesU[] = {1, 1, 1, 1, 1, 1, 1};
  const double valuesV[] = {3, 12, 28};
  QelMathGridOfPoints poles(6, 4);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double radius = 12 + std::sin(1.0 * i + 2.0 * j);
      const double angle = Qel2PI * i / 6;
      poles(i, j) = Frame().EvalPoint(radius * std::cos(angle), radius * std::sin(angle), 8 * j);
    }
  }
  return factory.CreateNurbsSurface(QelKnotVector(3, true, 7, valuesU, multiplicitiesU),
                                    QelKnotVector::CreateClamped(2, valuesV, 1), false, poles);
}

QelOffsetSurface* Offset(const QelGeoFactory& factory) {
  const QelTemporary<QelSurface> base(Nurbs(factory, true, 5, 4));
  return factory.CreateOffsetSurface(base.Get(), 1.5);
}

QelSweepSurface* Sweep(const QelGeoFactory& factory) {
  QelNurbsSurface* nurbs = Nurbs(factory, false, 5, 3);
  QelSweepSurface* sweep = factory.CreateSweepSurface(nurbs);
  factory.Remove(nurbs);
  sweep->SetLimits({4, -3, 40, 17});
  return sweep;
}

std::vector<Sample> OneOfEachKind(const QelGeoFactory& factory) {
  return {{"plane", Plane(factory)},
          {"cylinder", Cylinder(factory)},
          {"cone", Cone(factory)},
          {"sphere", Sphere(factory)},
          {"torus", Torus(factory)},
          {"revolution", Revolution(factory)},
          {"tabulated", Tabulated(factory)},
          {"NURBS", Nurbs(factory)},
          {"rational NURBS", Nurbs(factory, true)},
          {"periodic NURBS", PeriodicNurbs(factory)},
          {"offset", Offset(factory)},
          {"sweep", Sweep(factory)}};
}

}  // namespace galvorn::sample_surfaces
