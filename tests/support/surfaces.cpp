/*
 * Builds fixed sample surfaces through the caller's factory, so that tests can check them against
 * formulas and limits known beforehand. `Frame` places the analytic surfaces, the profile curve,
 * the periodic tube and the surfaces sampled from formulas, while the sheet made by `Nurbs` lies
 * in world coordinates and carries the offset and sweep samples. No state is kept between calls,
 * so calling a builder twice gives two objects. Objects needed only during the building are held
 * in `QelTemporary` or removed by hand, and the finished surface comes back as a raw pointer.
 */
#include "support/surfaces.h"

#include <cmath>

#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/set_of_points_nd.h"

namespace galvorn::sample_surfaces {
namespace {

/// It climbs beside the frame's axis, out of any plane through it.
QelTemporary<QelCurve> Profile(const QelGeoFactory& factory) {
  // Four distinct knots bound three arcs, and a clamped cubic with simple inner knots then needs 3
  // + 3 = 6 poles. Adding a knot here means adding a pole below.
  const double knots[] = {2, 9, 21, 30};
  const QelMathAxis frame = Frame();
  const QelMathPoint poles[] = {frame.EvalPoint(10, 0, -3),  frame.EvalPoint(11, 1, 0),
                                frame.EvalPoint(15, 2, 5),   frame.EvalPoint(12, 0, 14),
                                frame.EvalPoint(16, -1, 20), frame.EvalPoint(17, 1, 24)};
  return QelTemporary<QelCurve>(
      factory.CreateNurbsCurve(QelKnotVector::CreateClamped(3, knots, 1), false, poles));
}

// Only the directions enter, not the origin, so the result can serve as a derivative. For a
// position the caller adds the origin; adding it here would shift derivatives by (13, -7, 21).
QelMathVector InFrame(double x, double y, double z) {
  const QelMathAxis frame = Frame();
  return frame.GetFirstDirection() * x + frame.GetSecondDirection() * y +
         frame.GetThirdDirection() * z;
}

void AppendInFrame(std::vector<double>& record, const QelMathVector& vector) {
  record.insert(record.end(), {vector.GetX(), vector.GetY(), vector.GetZ()});
}

}  // namespace

QelMathAxis Frame() {
  // These two are neither unit nor perpendicular: their dot product is -1.4 + 3 - 0.55 = 1.05. The
  // samples count on the axis being orthonormal once it is built.
  const QelMathVector first(2, 1, -0.5);
  const QelMathVector second(-0.7, 3, 1.1);
  return {QelMathPoint(13, -7, 21), first, second, first.Cross(second)};
}

QelPlane* Plane(const QelGeoFactory& factory) {
  const QelMathAxis frame = Frame();
  QelPlane* plane = factory.CreatePlane(
      QelMathPlane(frame.GetOrigin(), frame.GetFirstDirection(), frame.GetSecondDirection()));
  // Both lower limits come first, then both upper ones: u runs from -20 to 35 and v from -10 to
  // 25.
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
  // Each radius is followed by the angle range that belongs to it: 25 with -0.5 to 3.4, then 7
  // with 0.6 to 5.
  return factory.CreateTorus(Frame(), 25, -0.5, 3.4, 7, 0.6, 5);
}

QelRevolutionSurface* Revolution(const QelGeoFactory& factory) {
  // The temporary profile lives until the end of this full expression, so its pointer stays valid
  // throughout the call.
  return factory.CreateRevolutionSurface(Profile(factory).Get(), Frame(), 0.3, 2.9);
}

QelTabulatedCylinder* Tabulated(const QelGeoFactory& factory) {
  // The profile is named because it is read twice, for its pointer and for its limits; both must
  // come from the same curve.
  const QelTemporary<QelCurve> profile = Profile(factory);
  const QelMathVector direction = Frame().GetSecondDirection() * 2 + Frame().GetThirdDirection();
  return factory.CreateTabulatedCylinder(profile.Get(), profile->GetLimits(), direction, -4, 21);
}

QelNurbsSurface* OverGrevilleAbscissae(const QelGeoFactory& factory, const QelKnotVector& knotsU,
                                       const QelKnotVector& knotsV, bool rational,
                                       const std::function<QelMathPoint(double, double)>& place,
                                       const std::function<double(double, double)>& weigh) {
  // The knot vectors fix the size of the grid. The default degrees 3 and 4 of `Nurbs` give 3 + 3 =
  // 6 rows and 2 + 4 = 6 columns.
  QelMathGridOfPoints poles(knotsU.GetNumberOfControlPoints(), knotsV.GetNumberOfControlPoints());
  std::vector<double> weights;
  for (int i = 0; i < poles.GetNumberOfRows(); ++i) {
    for (int j = 0; j < poles.GetNumberOfColumns(); ++j) {
      // Ranks start at 1 and grid indices at 0. For the cubic on 2, 13, 31, 42, rank 2 gives u =
      // (2 + 2 + 13) / 3, about 5.67.
      const double u = knotsU.ParameterAssociatedToVertexRank(i + 1);
      const double v = knotsV.ParameterAssociatedToVertexRank(j + 1);
      poles(i, j) = place(u, v);
      // The weights follow the same row order as the loops: with six columns, pole (2, 1) has
      // weight number 2 * 6 + 1 = 13, counted from 0. Swapping the loops would pair weights with
      // the wrong poles.
      weights.push_back(weigh(u, v));
    }
  }
  return factory.CreateNurbsSurface(knotsU, knotsV, rational, poles, weights.data());
}

QelNurbsSurface* Nurbs(const QelGeoFactory& factory, bool rational, int degreeU, int degreeV) {
  const double valuesU[] = {2, 13, 31, 42};
  const double valuesV[] = {-5, 4, 20};
  // Poles placed at Greville abscissae reproduce linear functions exactly when the sheet is not
  // rational, so only the sine terms bend it. The weights stay between 0.8 and 1.2, which keeps
  // the rational denominator positive.
  return OverGrevilleAbscissae(
      factory, QelKnotVector::CreateClamped(degreeU, valuesU, 1),
      QelKnotVector::CreateClamped(degreeV, valuesV, 1), rational,
      [](double u, double v) {
        return QelMathPoint(10 + u + std::sin(0.1 * v), 30 + v + 0.1 * u,
                            5 + 3 * std::sin(0.12 * u) * std::cos(0.15 * v + 0.4));
      },
      [](double u, double v) { return 1 + 0.2 * std::sin(0.09 * u + 0.13 * v); });
}

QelNurbsSurface* PeriodicNurbs(const QelGeoFactory& factory) {
  const double valuesU[] = {1, 10, 22, 30, 41, 50, 61};
  const int multiplicitiesU[] = {1, 1, 1, 1, 1, 1, 1};
  const double valuesV[] = {3, 12, 28};
  // A periodic direction with seven simple knots has 7 - 1 = 6 poles; the clamped quadratic in v
  // has 2 + 2 = 4. Both loops repeat these counts.
  QelMathGridOfPoints poles(6, 4);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double radius = 12 + std::sin(1.0 * i + 2.0 * j);
      // The poles stand 60 degrees apart and stop at 300, because the period closes the tube; a
      // seventh at 360 would repeat the first angle.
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
  // The sheet is removed only once the sweep has been made from it.
  factory.Remove(nurbs);
  sweep->SetLimits({4, -3, 40, 17});
  return sweep;
}

QelGenericRuledSurface* GenericRuled(const QelGeoFactory& factory) {
  // A(u) = (u, 3 sin(u / 5), u^2 / 40) and B(u) = A(u) + (2 + u / 10, 8, 1 + cos(u / 5)).
  QelMathSetOfPointsND parameters(1), points(6), first(6), second(6);
  const QelMathVector origin(Frame().GetOrigin());
  for (const double u : {3.0, 7.0, 15.0, 18.0, 26.0}) {
    parameters.AddPoint(u);
    const double s = std::sin(u / 5), c = std::cos(u / 5);
    // The three entries are the value, the first and the second derivative in u. A change to the
    // formula above has to be carried through all three, and likewise for `shift`.
    const QelMathVector a[3] = {InFrame(u, 3 * s, u * u / 40), InFrame(1, 0.6 * c, u / 20),
                                InFrame(0, -0.12 * s, 0.05)};
    const QelMathVector shift[3] = {InFrame(2 + u / 10, 8, 1 + c), InFrame(0.1, 0, -s / 5),
                                    InFrame(0, 0, -c / 25)};
    QelMathSetOfPointsND* sets[] = {&points, &first, &second};
    for (int order = 0; order < 3; ++order) {
      // The origin belongs to positions alone; it is constant, so it vanishes from the
      // derivatives.
      const QelMathVector base = order == 0 ? origin + a[0] : a[order];
      const QelMathVector both[] = {base, base + shift[order]};
      // One point holds six numbers, A and then B. At u = 15, A is about (15, 0.42, 5.63) in the
      // frame and B lies (3.5, 8, 0.01) further, some 8.7 away.
      const double values[] = {both[0].GetX(), both[0].GetY(), both[0].GetZ(),
                               both[1].GetX(), both[1].GetY(), both[1].GetZ()};
      sets[order]->AddPoint(values);
    }
  }
  return factory.CreateGenericRuledSurface(parameters, points, first, second, 0, 3);
}

QelSectionSurface* Section(const QelGeoFactory& factory) {
  // O = (u, 0, 0), r = 3 + u / 10, a = 1.2 + u / 100, P1 = O + r (0, 1, 0), and
  // P2 = O + r (0, cos a, sin a): each section is exactly an arc of angle a about O.
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  const QelMathVector origin(Frame().GetOrigin());
  for (const double u : {2.0, 5.0, 11.0, 14.0}) {
    parameters.AddPoint(u);
    // Both r and a are linear in u, so their second derivatives are 0. At u = 5, r = 3.5 and a =
    // 1.25.
    const double r = 3 + u / 10, dr = 0.1, a = 1.2 + u / 100, da = 0.01;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<double> records[3];
    // A record is P1, P2, O and the angle, 3 + 3 + 3 + 1 = 10 numbers, which matches the dimension
    // of the sets. The derivative records must keep this order.
    AppendInFrame(records[0], origin + InFrame(u, r, 0));
    AppendInFrame(records[0], origin + InFrame(u, r * c, r * s));
    AppendInFrame(records[0], origin + InFrame(u, 0, 0));
    records[0].push_back(a);
    AppendInFrame(records[1], InFrame(1, dr, 0));
    AppendInFrame(records[1], InFrame(1, dr * c - r * s * da, dr * s + r * c * da));
    AppendInFrame(records[1], InFrame(1, 0, 0));
    records[1].push_back(da);
    AppendInFrame(records[2], InFrame(0, 0, 0));
    // Only P2 has a second derivative: the product rule on r cos a and r sin a leaves the mixed
    // terms 2 dr da and the terms in da squared.
    AppendInFrame(records[2], InFrame(0, -2 * dr * s * da - r * c * da * da,
                                      2 * dr * c * da - r * s * da * da));
    AppendInFrame(records[2], InFrame(0, 0, 0));
    records[2].push_back(0);
    positions.AddPoint(records[0].data());
    first.AddPoint(records[1].data());
    second.AddPoint(records[2].data());
  }
  return factory.CreateSectionSurface(parameters, positions, first, second);
}

QelFilletSurface* Fillet(const QelGeoFactory& factory) {
  const QelTemporary<QelSurface> definition(Section(factory));
  const QelMathPoint origin = Frame().GetOrigin();
  const QelTemporary<QelPlane> floor(factory.CreatePlane(
      QelMathPlane(origin, Frame().GetFirstDirection(), Frame().GetThirdDirection())));
  const QelTemporary<QelPlane> wall(
      factory.CreatePlane(QelMathPlane(origin, Frame().GetFirstDirection(), InFrame(0, 1, 1))));
  // The traces are lines in the parameters of the planes, so the planes must exist first. They run
  // from 2 to 14, the first and last section parameters.
  const QelTemporary<QelCurve> trace0(
      factory.CreatePLine(floor->CreateParam(2, 0), floor->CreateParam(14, 0), floor.Get()));
  const QelTemporary<QelCurve> trace1(
      factory.CreatePLine(wall->CreateParam(2, 3), wall->CreateParam(14, 4), wall.Get()));
  QelFilletSurface* fillet = factory.CreateFilletSurface(definition.Get(), 1, floor.Get(),
                                                         wall.Get(), trace0.Get(), trace1.Get());
  // In u the limits 3 to 13 leave out one unit at either end of the sections.
  fillet->SetLimits({3, 0.1, 13, 3.6});
  return fillet;
}

std::vector<Sample> OneOfEachKind(const QelGeoFactory& factory) {
  // Each builder makes its own inputs, so the offset's base is not the rational sheet listed here.
  // `Sample` has no destructor that removes its surface.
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
          {"sweep", Sweep(factory)},
          {"generic ruled", GenericRuled(factory)},
          {"section", Section(factory)},
          {"fillet", Fillet(factory)}};
}

}  // namespace galvorn::sample_surfaces
