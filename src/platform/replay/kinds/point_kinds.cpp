#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/surface.h"
#include "platform/replay/kinds/kind_data.h"

namespace galvorn::kinds {
namespace {

void WriteCartesian(QelVyrStream& stream, const QelCartesianPoint& point) {
  stream.WritePoint(point.GetMathPoint());
}

QelCartesianPoint* ReadCartesian(const Input& input) {
  return input.factory.CreateCartesianPoint(input.Point());
}

void WriteOnCurve(QelVyrStream& stream, const QelPointOnCurve& point) {
  stream.WriteGeometry(point.GetCurve());
  stream.WriteCrvParam(point.GetParam());
}

QelPointOnCurve* ReadOnCurve(const Input& input) {
  const QelCurve* curve = input.stream.ReadRequired<QelCurve>();
  return input.factory.CreatePointOnCurve(curve, input.CrvParam(curve));
}

void WriteOnSurface(QelVyrStream& stream, const QelPointOnSurface& point) {
  stream.WriteGeometry(point.GetSupport());
  WriteSurParam(stream, point.GetParam());
}

QelPointOnSurface* ReadOnSurface(const Input& input) {
  const QelSurface* surface = input.stream.ReadRequired<QelSurface>();
  return input.factory.CreatePointOnSurface(input.SurParam(*surface), surface);
}

void WriteOnEdgeCurve(QelVyrStream& stream, const QelPointOnEdgeCurve& point) {
  stream.WriteGeometry(point.GetEdgeCurve());
  stream.WriteGeometry(point.GetDefiningCurve());
  stream.WriteCrvParam(point.GetParamOn(point.GetDefiningCurve()));
}

QelPointOnEdgeCurve* ReadOnEdgeCurve(const Input& input) {
  const QelEdgeCurve* edgeCurve = input.stream.ReadRequired<QelEdgeCurve>();
  const QelCurve* curve = input.stream.ReadRequired<QelCurve>();
  return input.factory.CreatePointOnEdgeCurve(curve, input.CrvParam(curve), edgeCurve);
}

void WriteMacro(QelVyrStream& stream, const QelMacroPoint& point) {
  stream.WriteLong(point.GetNumberOfPoints());
  for (int rank = 1; rank <= point.GetNumberOfPoints(); ++rank)
    stream.WriteGeometry(point.GetPoint(rank));
}

QelMacroPoint* ReadMacro(const Input& input) {
  std::vector<QelPoint*> points;
  for (int left = input.stream.ReadCount(); left > 0; --left) {
    points.push_back(input.stream.ReadRequired<QelPoint>());
  }
  return input.factory.CreateMacroPoint(points);
}

void WriteScan(QelVyrStream& stream, const QelCldScan& scan) {
  std::vector<QelMathPoint> points;
  for (int identifier : scan.GetPointIds()) points.push_back(scan.GetPoint(identifier));
  WritePoints(stream, points);
}

QelCldScan* ReadScan(const Input& input) {
  const std::vector<QelMathPoint> points = input.Points();
  QelCldScan* scan = input.factory.CreateCldScan();
  for (const QelMathPoint& point : points) scan->AddPoint(point);
  return scan;
}

[[maybe_unused]] const bool kRegistered =
    Register<QelCartesianPoint, WriteCartesian, ReadCartesian>() &&
    Register<QelPointOnCurve, WriteOnCurve, ReadOnCurve>() &&
    Register<QelPointOnSurface, WriteOnSurface, ReadOnSurface>() &&
    Register<QelPointOnEdgeCurve, WriteOnEdgeCurve, ReadOnEdgeCurve>() &&
    Register<QelMacroPoint, WriteMacro, ReadMacro>() && Register<QelCldScan, WriteScan, ReadScan>();

}  // namespace
}  // namespace galvorn::kinds
