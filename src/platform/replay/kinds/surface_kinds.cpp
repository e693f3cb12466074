#include <cmath>

#include "galvorn/platform/geometry/axial_surfaces.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/fillet_surface.h"
#include "galvorn/platform/geometry/generic_ruled_surface.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/offset_surface.h"
#include "galvorn/platform/geometry/plane.h"
#include "galvorn/platform/geometry/profile_surfaces.h"
#include "galvorn/platform/geometry/section_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn::kinds {
namespace {

void WritePlaneSurface(QelVyrStream& stream, const QelPlane& plane) {
  WritePlane(stream, plane.GetPlane());
}

QelPlane* ReadPlaneSurface(const Input& input) { return input.factory.CreatePlane(input.Plane()); }

// Axial surfaces.

/// A radian and a half each way from (0, 0): a range that every axial surface accepts.
QelSurLimits SmallSector(double uRadius, double vRadius) {
  return {0, 0, 1.5 * uRadius, 1.5 * vRadius};
}

void WriteAxial(QelVyrStream& stream, const QelAxialSurface& surface) {
  stream.WriteAxis(surface.GetAxis());
  stream.WriteDouble(surface.GetRadius());
}

template <class Kind>
Kind* ReadAxial(const Input& input) {
  const QelMathAxis axis = input.Axis();
  const double radius = input.Length();
  return input.factory.Make<Kind>(axis, radius, SmallSector(radius, radius));
}

void WriteCone(QelVyrStream& stream, const QelCone& cone) {
  WriteAxial(stream, cone);
  stream.WriteDouble(cone.GetConeAngle());
  stream.WriteDouble(cone.GetURadius());
}

QelCone* ReadCone(const Input& input) {
  const QelMathAxis axis = input.Axis();
  const double radius = input.Length();
  const double angle = input.Real();
  const double uRadius = input.Length();
  return input.factory.Make<QelCone>(axis, radius, angle, uRadius, SmallSector(uRadius, uRadius));
}

void WriteTorus(QelVyrStream& stream, const QelTorus& torus) {
  WriteAxial(stream, torus);
  stream.WriteDouble(torus.GetMinorRadius());
}

QelTorus* ReadTorus(const Input& input) {
  const QelMathAxis axis = input.Axis();
  const double majorRadius = input.Length();
  const double minorRadius = input.Length();
  return input.factory.Make<QelTorus>(axis, majorRadius, minorRadius,
                                      SmallSector(majorRadius, minorRadius));
}

// Surfaces of a profile.

void WriteProfile(QelVyrStream& stream, const QelProfileSurface& surface) {
  stream.WriteGeometry(surface.GetProfile());
}

/// The whole profile, over a height.
QelSurLimits Strip(const QelCurve& profile, double height) {
  const QelCrvLimits range = profile.GetMaxLimits();
  return {range.GetLowValue(), 0, range.GetHighValue(), height};
}

/// The profile is the surface's own, and dies with it.
template <class Surface>
Surface* OwningItsProfile(Surface* surface) {
  surface->GetFactory()->Remove(surface->GetProfile());
  return surface;
}

void WriteRevolution(QelVyrStream& stream, const QelRevolutionSurface& surface) {
  WriteProfile(stream, surface);
  stream.WriteAxis(surface.GetAxis());
  stream.WriteDouble(surface.GetVRadius());
}

QelRevolutionSurface* ReadRevolution(const Input& input) {
  const QelCurve* profile = input.stream.ReadRequired<QelCurve>();
  const QelMathAxis axis = input.Axis();
  const double vRadius = input.Length();
  return OwningItsProfile(input.factory.Make<QelRevolutionSurface>(
      profile, axis, vRadius, Strip(*profile, QelPI * vRadius)));
}

void WriteTabulated(QelVyrStream& stream, const QelTabulatedCylinder& surface) {
  WriteProfile(stream, surface);
  stream.WriteVector(surface.GetDirection());
}

QelTabulatedCylinder* ReadTabulated(const Input& input) {
  const QelCurve* profile = input.stream.ReadRequired<QelCurve>();
  const QelSurLimits limits = Strip(*profile, input.factory.GetTolerance()->GetScale());
  return OwningItsProfile(
      input.factory.Make<QelTabulatedCylinder>(profile, input.Direction(), limits));
}

// Offsets and splines.

void WriteOffset(QelVyrStream& stream, const QelOffsetSurface& surface) {
  stream.WriteGeometry(surface.GetOffsetBase());
  stream.WriteDouble(surface.GetOffset());
}

QelOffsetSurface* ReadOffset(const Input& input) {
  const QelSurface* base = input.stream.ReadRequired<QelSurface>();
  return input.factory.Make<QelOffsetSurface>(base, input.Length());
}

void WriteNurbs(QelVyrStream& stream, const QelNurbsSurface& surface) {
  const int rows = surface.GetNumberOfControlPointsU();
  const int columns = surface.GetNumberOfControlPointsV();
  stream.WriteKnotVector(*surface.GetKnotVectorU());
  stream.WriteKnotVector(*surface.GetKnotVectorV());
  WriteReals(stream, std::span(surface.GetControlPoints().GetCoords(), 3 * rows * columns));
  WriteWeights(stream, surface.GetWeights(), rows * columns);
}

QelNurbsSurface* ReadNurbs(const Input& input) {
  const QelKnotVector knotsU = input.Knots();
  const QelKnotVector knotsV = input.Knots();
  const int rows = knotsU.GetNumberOfControlPoints();
  const int columns = knotsV.GetNumberOfControlPoints();
  const std::size_t count = static_cast<std::size_t>(rows) * columns;
  const std::vector<double> coordinates = input.Lengths();
  if (coordinates.size() != 3 * count) throw QelStreamError("poles and knots differ in number");
  const std::vector<double> weights = input.Weights(count);

  QelMathGridOfPoints poles(rows, columns);
  std::copy(coordinates.begin(), coordinates.end(), poles.GetCoords());
  return input.factory.CreateNurbsSurface(knotsU, knotsV, !weights.empty(), poles,
                                          DataOrNull(weights));
}

void WriteSweep(QelVyrStream& stream, const QelSweepSurface& surface) {
  stream.WriteGeometry(surface.GetNurbsSurface());
}

QelSweepSurface* ReadSweep(const Input& input) {
  return input.factory.CreateSweepSurface(input.stream.ReadRequired<QelNurbsSurface>());
}

// Surfaces through samples along u. In the scaled parameter ratio u, a derivative of order n is
// divided by ratio^(n - 1).

void WriteSamples(QelVyrStream& stream, const QelMathSetOfPointsND* sets[4]) {
  for (int k = 0; k < 4; ++k) {
    WriteReals(stream, std::span(sets[k]->GetCoords(),
                                 static_cast<std::size_t>(sets[k]->GetNumberOfPoints() *
                                                          sets[k]->GetDimension())));
  }
}

/// The parameters, then the values and their two derivatives, `dimension` a sample. `isLength`
/// tells which of the values are lengths.
void ReadSamples(const Input& input, int dimension, const std::vector<bool>& isLength,
                 QelMathSetOfPointsND* sets[4]) {
  const std::vector<double> parameters = input.Lengths();
  for (const double u : parameters) sets[0]->AddPoint(u);
  for (int order = 0; order < 3; ++order) {
    std::vector<double> values = input.Reals();
    if (values.size() != parameters.size() * dimension) {
      throw QelStreamError("samples and parameters differ in number");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] *= std::pow(input.ratio, (isLength[i % dimension] ? 1 : 0) - order);
    }
    for (std::size_t i = 0; i < values.size(); i += dimension)
      sets[order + 1]->AddPoint(&values[i]);
  }
}

void WriteGenericRuled(QelVyrStream& stream, const QelGenericRuledSurface& surface) {
  QelMathSetOfPointsND parameters(1), points(6), first(6), second(6);
  surface.GetSamples(parameters, points, first, second);
  const QelMathSetOfPointsND* sets[] = {&parameters, &points, &first, &second};
  WriteSamples(stream, sets);
}

QelGenericRuledSurface* ReadGenericRuled(const Input& input) {
  QelMathSetOfPointsND parameters(1), points(6), first(6), second(6);
  QelMathSetOfPointsND* sets[] = {&parameters, &points, &first, &second};
  ReadSamples(input, 6, std::vector<bool>(6, true), sets);
  return input.factory.CreateGenericRuledSurface(parameters, points, first, second, 0, 3);
}

void WriteSection(QelVyrStream& stream, const QelSectionSurface& surface) {
  QelMathSetOfPointsND parameters(1), positions(10), first(10), second(10);
  surface.GetSectionData(parameters, positions, first, second);
  const QelMathSetOfPointsND* sets[] = {&parameters, &positions, &first, &second};
  WriteSamples(stream, sets);
}

QelSectionSurface* ReadSection(const Input& input) {
  constexpr int kRecord = QelSectionSurface::kRecordSize;
  QelMathSetOfPointsND parameters(1), positions(kRecord), first(kRecord), second(kRecord);
  QelMathSetOfPointsND* sets[] = {&parameters, &positions, &first, &second};
  std::vector<bool> isLength(kRecord, true);
  isLength.back() = false;  // the opening angle
  ReadSamples(input, kRecord, isLength, sets);
  return input.factory.CreateSectionSurface(parameters, positions, first, second);
}

void WriteFillet(QelVyrStream& stream, const QelFilletSurface& surface) {
  stream.WriteGeometry(surface.GetDefinition());
  stream.WriteLong(surface.GetSpineDirection());
  const QelGeometry* parts[] = {surface.GetSupport(0), surface.GetSupport(1), surface.GetTrace(0),
                                surface.GetTrace(1), surface.GetReferenceSurface()};
  stream.WriteGeometryBlock(std::span<const QelGeometry* const>(parts));
  stream.WriteLong(surface.GetDefinitionKind());
}

QelFilletSurface* ReadFillet(const Input& input) {
  const QelSurface* definition = input.stream.ReadRequired<QelSurface>();
  const int spineDirection = input.stream.ReadLong();
  const std::vector<QelGeometry*> parts = input.stream.ReadGeometryBlock(5);
  const auto* trace0 = QelCast<QelCurve>(parts[2]);
  const auto* trace1 = QelCast<QelCurve>(parts[3]);
  const auto* reference = QelCast<QelSurface>(parts[4]);
  if (!parts[0] || !parts[1] || !trace0 || !trace1 || (parts[4] && !reference)) {
    throw QelStreamError("a fillet lacks a support or a trace");
  }
  return input.factory.CreateFilletSurface(definition, spineDirection, parts[0], parts[1], trace0,
                                           trace1, reference, input.stream.ReadLong());
}

[[maybe_unused]] const bool kRegistered =
    Register<QelPlane, WritePlaneSurface, ReadPlaneSurface>() &&
    Register<QelCylinder, WriteAxial, ReadAxial<QelCylinder>>() &&
    Register<QelSphere, WriteAxial, ReadAxial<QelSphere>>() &&
    Register<QelCone, WriteCone, ReadCone>() && Register<QelTorus, WriteTorus, ReadTorus>() &&
    Register<QelRevolutionSurface, WriteRevolution, ReadRevolution>() &&
    Register<QelTabulatedCylinder, WriteTabulated, ReadTabulated>() &&
    Register<QelOffsetSurface, WriteOffset, ReadOffset>() &&
    Register<QelNurbsSurface, WriteNurbs, ReadNurbs>() &&
    Register<QelSweepSurface, WriteSweep, ReadSweep>() &&
    Register<QelGenericRuledSurface, WriteGenericRuled, ReadGenericRuled>() &&
    Register<QelSectionSurface, WriteSection, ReadSection>() &&
    Register<QelFilletSurface, WriteFillet, ReadFillet>();

}  // namespace
}  // namespace galvorn::kinds
