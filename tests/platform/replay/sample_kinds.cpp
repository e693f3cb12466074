/*
 * Builds geometry samples that replay tests can stream and scale. The helpers take a factory and
 * return raw pointers, which nothing here deletes. OneOfEachKind first makes one NURBS surface,
 * hands it to the helpers whose curves and points rest on it, and flattens their groups into a
 * single list. ForeignParabola wraps curve data that can refuse to be streamed, and Link is an
 * attribute that writes and reads a reference to another geometry.
 */
#include "sample_kinds.h"

#include "galvorn/platform/geometry/cloud_scan.h"
#include "galvorn/platform/geometry/conic.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/helix.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pconic.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/geometry/pnurbs.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/geometry/spline_curve.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/axis_2d.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/replay/geometry_stream.h"
#include "galvorn/platform/replay/scale_manager.h"
#include "support/curves.h"
#include "support/surfaces.h"

namespace galvorn::replay_samples {
namespace {

using SampleObjects = std::vector<QelGeometry*>;

QelMathPolynomX Cubic(double c0, double c1, double c2, double c3) {
  const double coefficients[] = {c0, c1, c2, c3};
  return QelMathPolynomX(3, coefficients);
}

// Hands back the pointer it was given, with its concrete type, so a law can be made and given its
// scale powers within one expression.
template <class Law>
Law* Scaling(Law* law, int valuePower, int parameterPower) {
  law->SetScaleOption({valuePower, parameterPower, 1});
  return law;
}

QelSplineLaw* SplineLaw(const QelGeoFactory& factory) {
  const double parameters[] = {1, 2.5, 6, 9};
  const double values[] = {4, 7, 5, 8};
  // The four parameters run from 1 to 9, the same range as the other laws here, so this law can
  // also drive the helix made on 1 to 9.
  QelSplineLaw* law = factory.CreateSplineLaw(4, parameters, values);
  law->SetFirstDeriv(1, -0.5);
  law->SetSecondDeriv(2, 0.25);
  return law;
}

SampleObjects Laws(const QelGeoFactory& factory) {
  const QelMathPolynomX first = Cubic(1, 2, -0.3, 0.04);
  const QelMathPolynomX second = Cubic(-2, 0.5, 0.1, -0.02);
  const QelMathFunctionX* pieces[] = {&first, &second};
  // Two pieces need three breaks: the first function covers 1 to 4, the second 4 to 9.
  const double breaks[] = {1, 4, 9};
  return {Scaling(factory.CreateConstantLaw(1, 9, 3.5), 1, 0),
          Scaling(factory.CreateLinearLaw(1, 2, 9, -3), 0, 1),
          Scaling(factory.CreateFunctionLaw(&first, 1, 9), 1, 1),
          Scaling(factory.CreateCompositeLaw(2, breaks, pieces), 1, 1),
          Scaling(SplineLaw(factory), 1, 1)};
}

/// Its three laws follow the scale in three different ways.
QelHelix* HelixOfLaws(const QelGeoFactory& factory) {
  QelHelixDefinition definition;
  definition.origin = {3, -1, 2};
  // Unlike in Laws, this spline law is not passed through Scaling, so it keeps the scale option it
  // was created with, while the next two are given 1, 1 and 1, 0.
  definition.radiusLaw = SplineLaw(factory);
  definition.heightLaw = Scaling(factory.CreateLinearLaw(1, 0, 9, 20), 1, 1);
  definition.angleLaw = Scaling(factory.CreateLinearLaw(1, 0.2, 9, 7), 1, 0);
  definition.phase = 0.3;
  definition.orientation = -1;
  return factory.CreateHelix(definition, 1, 9);
}

SampleObjects Curves(const QelGeoFactory& factory) {
  QelCircle* slowCircle = MakeArc(&factory);
  slowCircle->SetParameterRadius(30);
  QelNurbsCurve* acrossSeam = MakePeriodicNurbs(&factory);
  // The limits are set before the list below is built, so the curve enters the samples already
  // trimmed, as does the twisted one.
  acrossSeam->SetLimits({4, 8});
  QelNurbsCurve* trimmed = MakeTwistedNurbs(&factory, 4, true);
  trimmed->SetLimits({2.5, 7.25});
  return {
      MakeSegment(&factory),
      slowCircle,
      factory.CreateEllipse(9, 14, SkewPlane(), -0.6, 2.2),
      trimmed,
      acrossSeam,
      MakeQuinticSpline(&factory),
      factory.CreateHelix(QelMathLine({1, 2, 3}, QelMathVector(1, 2, 2)), {9, 0, 4}, 0.5, 9, 6, -1),
      HelixOfLaws(factory)};
}

SampleObjects PCurves(const QelGeoFactory& factory, const QelSurface* sheet) {
  // The directions are perpendicular, as 3 * 4 + 4 * -3 = 0, but each has length 5, and their
  // cross product, 3 * -3 - 4 * 4 = -25, makes the axis left-handed.
  const QelMathAxis2D axis({12, 4}, {3, 4}, {4, -3});
  const double knots[] = {2, 3.5, 6};
  // Three knots bound two arcs, and each arc takes two cubics, one for each coordinate on the
  // surface. The first two serve again as the polynomial curve's coordinates.
  const QelMathPolynomX arcs[] = {Cubic(5, 2, 0.3, -0.1), Cubic(0, 1, -0.2, 0.05),
                                  Cubic(8, 2, -0.1, 0.02), Cubic(1, 1, 0.2, -0.03)};
  // One of the two NURBS curves gets a null surface but still takes its limits from the sheet, so
  // the list holds a curve with a surface and one without.
  return {factory.CreatePLine({4, -2}, {30, 15}, sheet),
          factory.CreatePCircle(6, {20, 8}, 0.5, 4, sheet),
          factory.CreatePEllipse(8, 3, {22, 7}, 0.7, -1, 3, sheet),
          factory.CreatePParabola(2, axis, -3, 5, sheet),
          factory.CreatePHyperbola(3, 2, axis, -2, 4, sheet),
          MakePNurbs(&factory, sheet, sheet->GetLimits(), true),
          MakePNurbs(&factory, nullptr, sheet->GetLimits()),
          factory.CreatePSpline(QelKnotVector::CreateClamped(3, knots, 3), arcs, sheet),
          factory.CreatePPolynomial(arcs[0], arcs[1], 2, 5, sheet)};
}

SampleObjects EdgeCurvesAndPoints(const QelGeoFactory& factory, const QelSurface* sheet) {
  // Neither this curve nor the next is in the returned list. They are reached only through the
  // objects built on them.
  QelCurve* reference = MakeTwistedNurbs(&factory);
  QelCurve* other = MakePNurbs(&factory, sheet, sheet->GetLimits());
  QelSimCurve* sim = factory.CreateSimCurve(other);
  // The second value falls as the first rises, which is why the map below has orientation -1. The
  // slopes differ too, -0.5, then -1.5, then -0.75, so a linear map could not stand in for these
  // pairs.
  const QelParamPair pairs[] = {{2, 9}, {4, 8}, {7, 3.5}, {9, 2}};
  const QelSetOfPointsMapX bent(reference, {2, 9}, sim, {2, 9}, 0.01, -1, pairs);
  // This map keeps the direction and stretches 5 units onto 7, so 4 on the first curve goes with 2
  // + 1 * 7 / 5 = 3.4 on the second.
  const QelLinearMapX straight(other, {3, 8}, reference, {2, 9}, 0.01, 1);
  const QelMapX* bentMaps[] = {&bent};
  const QelMapX* straightMaps[] = {&straight};
  QelMergedCurve* merged = factory.CreateMergedCurve(bentMaps, 0.02);

  // The first point sits on the merged curve but is given by a parameter of one of the curves
  // beneath it, so the merged curve has to exist by now.
  QelPoint* points[] = {factory.CreatePointOnEdgeCurve(other, other->CreateParam(4.4), merged),
                        factory.CreatePointOnCurve(reference, reference->CreateParam(3.3)),
                        factory.CreatePointOnSurface(sheet->CreateParam(11, 3), sheet),
                        factory.CreateCartesianPoint(1, -2, 0.1)};
  QelCldScan* scan = factory.CreateCldScan();
  // The scan gets the positions of the four points, whereas the macro point below is made from the
  // point objects themselves.
  for (const QelPoint* point : points) scan->AddPoint(point->GetMathPoint());
  return {sim,
          merged,
          factory.CreateIntersectionCurve(straightMaps, 0.03),
          points[0],
          points[1],
          points[2],
          points[3],
          factory.CreateMacroPoint(points),
          scan};
}

// The curve y = bend * x * x in the plane z = 0. Its bend alone is streamed and cloned, so a new
// copy starts with the full limits, -3 to 8.
class ParabolaData : public QelForeignCurveData {
 public:
  explicit ParabolaData(double bend = 0) : _Bend(bend) {}

  const QelVyrAttrId* GetVyrAttrId() const override {
    // An object made by this lambda has a bend of 0 until UnStream reads one in.
    return QelVyrAttrId::SecureInit("ParabolaData", "ParabolaDataId", QelVyrAttrIdSecureInit(), 1,
                                    []() -> QelVyrAttribute* { return new ParabolaData; });
  }
  // The answer and the returned value agree: 1 and true for a bend other than 0, else 0 and false.
  bool IsStreamable(int, unsigned char& answer) const override {
    answer = _Bend != 0;
    return answer;
  }
  void Stream(QelMathStream& stream) const override { stream.WriteDouble(_Bend); }
  void UnStream(QelMathStream& stream) override { _Bend = stream.ReadDouble(); }
  QelForeignGeometryData* Clone(QelCloneManager&) const override { return new ParabolaData(_Bend); }

  using QelForeignCurveData::Eval;
  void Eval(const QelCrvParam& param, const QelCrvEvalCommand&,
            QelCrvEvalLocal& local) const override {
    const double t = param.GetParam();
    // With a bend of 0.5, t = 4 gives the point (4, 8, 0) and the derivative (1, 4, 0). Both are
    // set whatever the command asks for.
    local.SetPoint({t, _Bend * t * t, 0});
    local.SetFirstDeriv({1, 2 * _Bend * t, 0});
  }
  void SetLimits(const QelCrvLimits& limits) override { _Limits = limits; }
  void GetLimits(QelCrvLimits& limits) const override { limits = _Limits; }
  void GetMaxLimits(QelCrvLimits& limits) const override { limits = {-3, 8}; }

 private:
  double _Bend;
  QelCrvLimits _Limits{-3, 8};
};

}  // namespace

std::vector<QelGeometry*> OneOfEachKind(const QelGeoFactory& factory) {
  // Made before the groups because two of them rest on it. It joins the list just once, at the
  // very end.
  QelSurface* sheet = sample_surfaces::Nurbs(factory, true);
  SampleObjects all;
  for (const SampleObjects& group : {PCurves(factory, sheet), Curves(factory), Laws(factory),
                                     EdgeCurvesAndPoints(factory, sheet)}) {
    all.insert(all.end(), group.begin(), group.end());
  }
  for (const auto& sample : sample_surfaces::OneOfEachKind(factory)) all.push_back(sample.surface);
  all.push_back(sheet);
  return all;
}

QelForeignCurve* ForeignParabola(const QelGeoFactory& factory, double bend) {
  QelForeignCurve* curve = factory.CreateForeignCurve(new ParabolaData(bend));
  curve->SetPlacement(SkewMotion());
  // Lies within the range -3 to 8 that the data gives as its largest.
  curve->SetLimits({-1, 5});
  return curve;
}

const QelVyrAttrId* Link::Identifier() {
  // The lambda makes a Link with a null target, which UnStream then replaces.
  return QelVyrAttrId::SecureInit("Link", "LinkId", QelVyrAttrIdSecureInit(), 1,
                                  []() -> QelVyrAttribute* { return new Link; });
}

void Link::Stream(QelMathStream& stream) const { QelVyrStream::From(stream).WriteGeometry(target); }

void Link::UnStream(QelMathStream& stream) {
  // The manager has to exist before the geometry is read and apply its scale after. UnStream reads
  // back the one geometry that Stream writes.
  QelGeoZmtScaleManager manager(QelVyrStream::From(stream).GetAssociatedContainer());
  target = QelVyrStream::From(stream).ReadGeometry();
  manager.ApplyScale();
  // Without an original factory the ratio is recorded as 0, the value the field also has before
  // any reading.
  ratioWhileRead = manager.GetOriginalFactory() ? manager.GetScaleRatio() : 0;
}

}  // namespace galvorn::replay_samples
