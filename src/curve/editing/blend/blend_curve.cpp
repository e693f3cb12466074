/*
 * Builds a one-arc NURBS curve that joins two given curves, meeting each at a parameter with
 * point, tangent or curvature continuity. Setters fill the two end records; Run then trims the
 * input curves if asked, reduces each end to a frame of point, tangent and curvature, lays out the
 * poles by one of two constructions, checks them against the model size and publishes them.
 * Orientations must be settled before Run, since they steer both the trimmed side and the tangent.
 * Results sit in a chain of records read through Beginning, Next and the getters, and a later Run
 * updates the same blend curve.
 */
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "curve/editing/poles_within_model.h"
#include "galvorn/core/numerics/bezier_ends.h"
#include "galvorn/curve/conversion/converter.h"
#include "galvorn/curve/editing/blend.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/differential_geometry.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/matrix/symmetric_matrix.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

/// A curve given at one end of the blend, and what is asked of the blend there.
struct BlendEnd {
  const QelCurve* curve = nullptr;
  QelCrvParam param;
  int continuity = 1;  // 0 point, 1 tangent, 2 curvature
  // 1 leaves the curve towards rising parameters, -1 towards falling ones. Trim tests for exactly
  // 1 while Frame multiplies the tangent by the value, so pass no other number.
  int orientation = 1;
  // Scales the distance from the blend point to its neighbouring pole. A positive value leaves the
  // end's tangent direction and curvature as they are, because the third pole is placed to suit
  // the scaled distance.
  double tension = 1.0;
  double secondValue = 1.0;
  QelMathDirection normal;
};

/// The piece of an input curve that the blend leaves, for the trim mode.
struct TrimmedEnd {
  std::unique_ptr<QelFrFNurbsMultiForm> piece;
  // Set when the two ends of the kept piece lie closer together than the factory's resolution; the
  // piece is then left unsplit.
  bool degenerate = false;
};

/// The blend point, its unit direction along the blend, and where the curve bends.
struct EndFrame {
  QelMathPoint point;
  // Orientation is already applied, so at both ends it points from the curve into the blend.
  QelMathVector tangent;
  // Stays 0, with the normal unset, unless the end asks for continuity 2.
  double curvature = 0.0;
  QelMathVector normal;
};

// Falls back to the X axis for a zero vector, so callers can rely on a direction of length 1 even
// where a derivative vanishes or two points coincide.
QelMathVector UnitOrX(QelMathVector v) {
  if (v.NormalizeOrZero() == 0.0) return QelMathVector(1, 0, 0);
  return v;
}

// The interface numbers the ends 1 and 2, `_Ends` 0 and 1. Input curves are held by pointer and
// evaluated anew in each Run, so they must live at least as long as the last Run.
class QelBlendCurveCx2 : public QelBlendCurve {
 public:
  QelBlendCurveCx2(QelGeoFactory* factory, const QelCurve* curve1, const QelCrvParam& param1,
                   const QelCurve* curve2, const QelCrvParam& param2)
      : _Factory(factory) {
    QelRequireFinite(param1.GetParam(), "param1", QelInputErrorClass::kOperator);
    QelRequireFinite(param2.GetParam(), "param2", QelInputErrorClass::kOperator);
    _Ends[0].curve = curve1;
    _Ends[0].param = param1;
    _Ends[1].curve = curve2;
    _Ends[1].param = param2;
  }
  ~QelBlendCurveCx2() override { Destroy(_First); }

  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override {
    // Null keeps the configuration and level set before. Until a configuration arrives `_Level` is
    // 0, and that is what Run compares when it picks the construction.
    if (!configuration) return;
    _Configuration.SetSoftwareConfiguration(configuration);
    _Level = GetVyrLevel(configuration, "QelBlendCurveCx2::SetSoftwareConfiguration");
  }
  void SetCurve(int end, const QelCurve* curve) override {
    if (BlendEnd* e = EndOf(end)) e->curve = curve;
  }
  void SetParameter(int end, const QelCrvParam& param) override {
    QelRequireFinite(param.GetParam(), "param", QelInputErrorClass::kOperator);
    if (BlendEnd* e = EndOf(end)) e->param = param;
  }
  void ComputeOrientations(int& first, int& second, int mode) override;
  void SetContinuity(int end, int continuity) override {
    // A value outside 0 to 2 leaves the former one in place. Later code depends on the range:
    // continuity is also the number of inner poles an end places, and FormerPoles has room for two
    // per end.
    if (BlendEnd* e = EndOf(end); e && continuity >= 0 && continuity <= 2)
      e->continuity = continuity;
  }
  void SetOrientation(int end, int orientation) override {
    if (BlendEnd* e = EndOf(end)) e->orientation = orientation;
  }
  void SetTension(int end, double tension) override {
    QelRequireFinite(tension, "tension", QelInputErrorClass::kOperator);
    if (BlendEnd* e = EndOf(end)) e->tension = tension;
  }
  void SetSecondValue(int end, double value) override {
    QelRequireFinite(value, "value", QelInputErrorClass::kOperator);
    if (BlendEnd* e = EndOf(end)) e->secondValue = value;
  }
  void SetTangentSign() override { _TangentSign = true; }
  void SetTrimMode(int mode) override {
    if (mode == 0 || mode == 1) _TrimMode = mode;
  }
  // Takes six numbers, the first three for end 1. All are checked before anything is stored, so a
  // non-finite one leaves the former normals untouched. A nonzero `given` with null `normals`
  // switches the normals on with the values already held. They need not be unit vectors:
  // UnifiedPoles normalizes them.
  bool SetEndNormals(int given, const double* normals) override {
    if (given != 0 && normals) {
      for (int k = 0; k < 6; ++k) {
        QelRequireFinite(normals[k], "normals", QelInputErrorClass::kOperator);
      }
    }
    _NormalsGiven = given != 0;
    if (_NormalsGiven && normals) {
      _Ends[0].normal.SetRaw(QelMathVector(normals[0], normals[1], normals[2]));
      _Ends[1].normal.SetRaw(QelMathVector(normals[3], normals[4], normals[5]));
    }
    return given != 0;
  }
  // Not sufficient alone: Run also wants the configuration's level to reach the one that unified
  // the curve and surface blends.
  void SetUnifiedAlgorithm(unsigned char active) override { _Unified = active; }

  void Run() override;
  int GetNumberOfResults() const override { return _Count; }
  // Stands before the first result, so Next must be called before a getter.
  void Beginning() override { _Current = nullptr; }
  bool Next() override {
    // Once the chain is exhausted `_Current` is null again, so a further call starts over at the
    // first result.
    _Current = _Current ? static_cast<QelBlendCurveResult*>(_Current->GetNext()) : _First;
    return _Current != nullptr;
  }
  QelNurbsCurve* GetCurve() const override { return Current("GetCurve").curve; }
  QelNurbsCurve* GetFirstTrimmedCurve() const override {
    return Current("GetFirstTrimmedCurve").trimmedCurves[0];
  }
  QelNurbsCurve* GetSecondTrimmedCurve() const override {
    return Current("GetSecondTrimmedCurve").trimmedCurves[1];
  }

 private:
  // Any number but 1 or 2 gives null, which makes the setters ignore the call.
  BlendEnd* EndOf(int end) { return end == 1 || end == 2 ? &_Ends[end - 1] : nullptr; }
  const QelBlendCurveResult& Current(const char* getter) const {
    if (!_Current) throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidGetUse, "Curve", getter);
    return *_Current;
  }
  const QelTolerance& Tolerance() const {
    return _Factory ? *_Factory->GetTolerance() : QelGetDefaultTolerance();
  }
  TrimmedEnd Trim(const BlendEnd& end) const;
  EndFrame Frame(const BlendEnd& end, bool withCurvature) const;
  std::vector<QelMathPoint> UnifiedPoles(EndFrame frames[2]);
  std::vector<QelMathPoint> FormerPoles(EndFrame frames[2]) const;
  void RequireWithinModel(const std::vector<QelMathPoint>& poles) const;
  void Publish(const std::vector<QelMathPoint>& poles, TrimmedEnd trimmed[2]);

  QelGeoFactory* _Factory;
  QelFrFConfiguration _Configuration;
  int _Level = 0;
  unsigned char _Unified = 1;
  BlendEnd _Ends[2];
  bool _TangentSign = false;
  int _TrimMode = 0;
  int _Count = 0;
  QelBlendCurveResult* _First = nullptr;
  QelBlendCurveResult* _Current = nullptr;
  bool _NormalsGiven = false;
};

// Writes the orientations into the ends as well as returning them, replacing what SetOrientation
// stored. Both curves must be set, since they are evaluated here without a check.
void QelBlendCurveCx2::ComputeOrientations(int& first, int& second, int mode) {
  if (mode == 1) {
    // By the chord: leave end 1 towards end 2 and arrive at end 2 against its tangent.
    const QelMathPoint p0 = _Ends[0].curve->EvalPoint(_Ends[0].param);
    const QelMathPoint q0 = _Ends[1].curve->EvalPoint(_Ends[1].param);
    const QelMathVector u = UnitOrX(q0 - p0);
    _Ends[0].orientation = u.Dot(_Ends[0].curve->EvalFirstDeriv(_Ends[0].param)) >= 0 ? 1 : -1;
    // The signs are opposite to those of end 1 because this tangent has to point back into the
    // blend. With the chord and both first derivatives along (1, 0, 0), the orientations are 1 and
    // -1, and the second tangent becomes (-1, 0, 0).
    _Ends[1].orientation = u.Dot(_Ends[1].curve->EvalFirstDeriv(_Ends[1].param)) >= 0 ? -1 : 1;
  } else {
    // By position: forward from a point of the second half.
    for (BlendEnd& end : _Ends) {
      const QelMassProperties1D mass(_Configuration.GetSoftwareConfiguration(), end.curve);
      const QelCrvLimits limits = end.curve->GetLimits();
      const double whole = mass.GetLength();
      const double before = mass.GetLengthFromParams(limits.GetLow(), end.param);
      // Compares arc lengths, so an uneven parametrization does not shift the middle. With 7 of 10
      // units before the point the ratio is 0.7 and the result 1; with 3 of 10 it is -1. Exactly
      // half, or a curve of no length, also gives -1, and the first test keeps the division from a
      // zero length.
      end.orientation = whole > 0 && before / whole > 0.5 ? 1 : -1;
    }
  }
  first = _Ends[0].orientation;
  second = _Ends[1].orientation;
}

/// The part of the curve behind the blend point, as a multiform on the curve's parameter.
TrimmedEnd QelBlendCurveCx2::Trim(const BlendEnd& end) const {
  const QelCurve* curve = end.curve;
  QelCrvParam param = end.param;
  std::unique_ptr<QelConvertCrvToNurbsCrv> converter;
  // A converted curve serves the split only: it leaves the factory however the trim ends.
  QelTemporary<QelCurve> converted;
  if (!QelCast<QelNurbsCurve>(curve)) {
    converter.reset(QelCreateConvertCrvToNurbsCrv(_Factory, *curve));
    if (!converter) QelVyrRaiseNull();
    converted.Reset(converter->GetNurbsCurve());
    if (!converted) QelVyrRaiseNull();
    // A conic keeps only its range: the blend point is found again on the converted curve.
    param = converter->GetEquivalentParam(param);
    // Released only after the equivalent parameter has been asked of it.
    converter.reset();
    curve = converted.Get();
  }
  const QelCrvLimits limits = curve->GetLimits();
  // The blend leaves forward at orientation 1, so what lies before the point is kept. On the range
  // [0, 10] with the point at 7, that is [0, 7]; at orientation -1 it is [7, 10].
  const double low = end.orientation == 1 ? limits.GetLowValue() : param.GetParam();
  const double high = end.orientation == 1 ? param.GetParam() : limits.GetHighValue();
  TrimmedEnd trimmed;
  trimmed.piece = std::make_unique<QelFrFNurbsMultiForm>(_Configuration.GetSoftwareConfiguration(),
                                                         curve, nullptr, &QelGetDefaultTolerance());
  const QelMathPoint a = curve->EvalPoint(QelCrvParam(low, curve->GetParamReference()));
  const QelMathPoint b = curve->EvalPoint(QelCrvParam(high, curve->GetParamReference()));
  // A blend point at the very end of an open curve leaves nothing to keep, and a split there would
  // have no length. The resolution comes from the factory, so trimming needs one.
  if (a.DistanceTo(b) < _Factory->GetResolution(0)) {
    trimmed.degenerate = true;
  } else {
    trimmed.piece->ActiveSplit(low, high);
  }
  return trimmed;
}

EndFrame QelBlendCurveCx2::Frame(const BlendEnd& end, bool withCurvature) const {
  EndFrame frame;
  frame.point = end.curve->EvalPoint(end.param);
  // The inner call drops the length of the derivative and replaces a zero one by X; the outer
  // restores unit length after the product, so only the sign of the orientation counts.
  frame.tangent = UnitOrX(UnitOrX(end.curve->EvalFirstDeriv(end.param)) * end.orientation);
  if (withCurvature && end.continuity == 2) {
    const QelLocalAnalysis1D local(_Configuration.GetSoftwareConfiguration(), end.curve, end.param);
    // Neither curvature nor main normal is turned with the orientation: both are the same
    // whichever way a curve is run through.
    frame.curvature = local.GetCurvature();
    const double smallest = Tolerance().GetNoiseRatio() / Tolerance().GetScale();
    // On a nearly straight curve the main normal is undefined, so a fixed Z stands in; the tiny
    // curvature that multiplies it keeps its effect negligible. Dividing by the scale gives the
    // bound the unit of a curvature, one over length.
    frame.normal = std::abs(frame.curvature) > smallest ? QelMathVector(local.GetMainNormal())
                                                        : QelMathVector(0, 0, 1);
    frame.normal.NormalizeOrZero();
  }
  return frame;
}

/// The construction shared with the surface blends: legs by the tangent-norm ratio of the chord,
/// third poles shifted along the tangents for the least energy.
std::vector<QelMathPoint> QelBlendCurveCx2::UnifiedPoles(EndFrame frames[2]) {
  const int c1 = _Ends[0].continuity, c2 = _Ends[1].continuity;
  // Number of poles and degree: each end brings its point and one pole per order of continuity.
  // Curvature at both ends gives 6 poles and degree 5, tangents at both a cubic, points alone a
  // line.
  const int n = c1 + c2 + 2, d = n - 1;
  const QelMathVector chord = frames[1].point - frames[0].point;
  const double delta = chord.Norm();
  // Coincident blend points give no chord direction; any fixed one keeps the poles finite.
  const QelMathVector u = delta > 0.0 ? chord / delta : QelMathVector(1, 0, 0);
  QelMathVector a[2] = {frames[0].tangent, frames[1].tangent};
  const QelMathVector b[2] = {frames[0].tangent, frames[1].tangent};
  if (_NormalsGiven && (c1 >= 1 || c2 >= 1)) {
    QelMathVector sum;
    QelMathVector normals[2];
    for (int i = 0; i < 2; ++i) {
      if (_Ends[i].continuity < 1) continue;
      normals[i] = _Ends[i].normal.Normalized();
    }
    // Normals facing opposite ways would cancel in the sum, so the second is turned to agree with
    // the first. It is also stored back in the end, which is why this method is not const.
    if (c1 >= 1 && c2 >= 1 && normals[1].Dot(normals[0]) < 0) {
      normals[1] = -normals[1];
      _Ends[1].normal.SetRaw(normals[1]);
    }
    sum = normals[0] + normals[1];
    // The part of the summed normals that is perpendicular to the chord, up to sign and length.
    // The sign does not matter, as each direction derived from it is turned towards its tangent
    // below.
    const QelMathVector v = sum.Cross(u).Cross(u).Normalized();
    for (int i = 0; i < 2; ++i) {
      if (_Ends[i].continuity < 1) continue;
      // Gives the direction in the plane of tangent and normal that is perpendicular to `v`. With
      // the chord along X and both normals along Z, the tangent (0.6, 0, 0.8) yields (1, 0, 0).
      // These directions feed the ratio only; the poles are still laid along the true tangents.
      QelMathVector ai = frames[i].tangent.Cross(normals[i]).Cross(v);
      if (ai.Dot(frames[i].tangent) < 0) ai = -ai;
      a[i] = ai.Normalized();
    }
  }
  const double r = ComputeTangentNormRatio(c1, c2, a, b, u);
  // Both legs share the ratio and the chord length and differ by tension alone. Coincident blend
  // points give legs of zero.
  const double legs[2] = {r * _Ends[0].tension * delta, r * _Ends[1].tension * delta};
  std::vector<QelMathPoint> poles;
  QelMathPoint second[2], third[2];
  for (int i = 0; i < 2; ++i) {
    second[i] = frames[i].point + frames[i].tangent * legs[i];
    if (_Ends[i].continuity == 2) {
      // At the end of a Bezier arc of degree d, curvature is (d - 1) / d times the third pole's
      // distance from the tangent line, over the squared leg; this solves for that distance.
      // Curvature 0.5, leg 2 and degree 5 give 0.5 * 4 * 5 / 4 = 2.5. An end with curvature makes
      // d at least 3, so the divisor is not zero.
      const double h = frames[i].curvature * legs[i] * legs[i] * d / (d - 1.0);
      third[i] = second[i] + frames[i].normal * h;
    }
  }
  // Orders the poles from end 1 to end 2, so those of the second end go in reversed. It runs once
  // to feed the energy step and again after the third poles have moved.
  const auto layOut = [&] {
    poles.clear();
    poles.push_back(frames[0].point);
    if (c1 >= 1) poles.push_back(second[0]);
    if (c1 == 2) poles.push_back(third[0]);
    if (c2 == 2) poles.push_back(third[1]);
    if (c2 >= 1) poles.push_back(second[1]);
    poles.push_back(frames[1].point);
  };
  layOut();
  // Sliding a third pole along its tangent keeps its distance from the tangent line, hence the
  // curvature, so this is freedom left for lowering the energy. Without a curvature end there is
  // nothing to slide.
  if (c1 == 2 || c2 == 2) {
    QelMathNxNFullSymMatrix energy(n);
    BuildCurveEnergyMatrix(n, &energy, Tolerance());
    double shifts[2] = {0.0, 0.0};
    OptimizeEndDerivativeNormsOnMatrix(&energy, n, poles.data(), c1, c2, c1 == 2 ? 1 : 0,
                                       &frames[0].tangent, c2 == 2 ? 1 : 0, &frames[1].tangent,
                                       shifts);
    if (c1 == 2) third[0] = third[0] + frames[0].tangent * shifts[0];
    // The shifts are packed: end 2 has index 1 if end 1 has a shift too, otherwise index 0.
    if (c2 == 2) third[1] = third[1] + frames[1].tangent * shifts[c1 == 2 ? 1 : 0];
    layOut();
  }
  return poles;
}

/// The former construction: one tangent length for both ends, from the two auxiliary segments.
std::vector<QelMathPoint> QelBlendCurveCx2::FormerPoles(EndFrame frames[2]) const {
  const int c[2] = {_Ends[0].continuity, _Ends[1].continuity};
  const int d = c[0] + c[1] + 1;
  const QelMathPoint first[2] = {frames[0].point, frames[0].point + frames[0].tangent};
  // Frame's tangent at end 2 points back into the blend, so subtracting it makes the segment run
  // onward in the blend's own direction; with `_TangentSign` it follows the tangent as it stands.
  const QelMathPoint second[2] = {frames[1].point, _TangentSign
                                                       ? frames[1].point + frames[1].tangent
                                                       : frames[1].point - frames[1].tangent};
  const double length = CalculNormTg(first, second);
  QelMathPoint inner[2][2];  // the second and third pole from each end
  for (int i = 0; i < 2; ++i) {
    if (c[i] == 0) continue;
    const double li = length * _Ends[i].tension;
    // P1 = P0 + (L / d) T and P2 = 2 P1 - P0 + L^2 k N / (d (d - 1)): the derivatives by the
    // arc's own parameter are L T and L^2 k N.
    const double scales[3] = {li, 0.0, 0.0};
    const QelMathVector derivatives[2] = {frames[i].tangent, frames[i].normal};
    // For example, degree 5, L = 10 and curvature 0.1 put the second pole at P0 + 2 T and the
    // third at P0 + 4 T + 0.5 N.
    ComputePolesFromDerivatives(d, c[i], scales, frames[i].curvature, frames[i].point, derivatives,
                                inner[i]);
  }
  std::vector<QelMathPoint> poles{frames[0].point};
  if (c[0] >= 1) poles.push_back(inner[0][0]);
  if (c[0] == 2) poles.push_back(inner[0][1]);
  if (c[1] == 2) poles.push_back(inner[1][1]);
  if (c[1] >= 1) poles.push_back(inner[1][0]);
  poles.push_back(frames[1].point);
  return poles;
}

/// The poles that each end's tension placed, those after the first and before the last, lie
/// within the model. The blend points are the curves' own: one past the model is the curve's fault.
void QelBlendCurveCx2::RequireWithinModel(const std::vector<QelMathPoint>& poles) const {
  const double infinite = Tolerance().GetInfiniteLength();
  const std::span<const QelMathPoint> all(poles);
  QelRequireWithin(poles.front(), infinite, "QelCurve", QelInputErrorClass::kOperator);
  QelRequireWithin(poles.back(), infinite, "QelCurve", QelInputErrorClass::kOperator);
  // Continuity equals the number of poles an end placed. With continuities 2 and 1 there are five
  // poles: indices 1 and 2 are checked against the first tension, index 3 against the second.
  const std::size_t placed[2] = {std::size_t(_Ends[0].continuity),
                                 std::size_t(_Ends[1].continuity)};
  RequirePolesPlacedWithinModel(all.subspan(1, placed[0]), infinite, "tension", _Ends[0].tension);
  RequirePolesPlacedWithinModel(all.subspan(all.size() - 1 - placed[1], placed[1]), infinite,
                                "tension", _Ends[1].tension);
}

void QelBlendCurveCx2::Publish(const std::vector<QelMathPoint>& poles, TrimmedEnd trimmed[2]) {
  const int degree = static_cast<int>(poles.size()) - 1;
  const QelKnotVector knots =
      QelKnotVector::CreateOneArc(degree, 0.0, Tolerance().GetScale(), &Tolerance());
  // The first run creates the curves and the record that holds them; this is the step that needs a
  // factory.
  if (!_First) {
    if (!_Factory) QelVyrRaiseNull();
    QelNurbsCurve* blend = _Factory->CreateNurbsCurve(knots, false, poles);
    QelNurbsCurve* pieces[2] = {nullptr, nullptr};
    if (_TrimMode == 1) {
      for (int i = 0; i < 2; ++i) pieces[i] = trimmed[i].piece->ConvertToNurbsCurve(_Factory);
    }
    _First = new QelBlendCurveResult(blend, pieces[0], pieces[1]);
    _Count = 1;
    return;
  }
  // Later runs rewrite the existing curve, so a pointer obtained from GetCurve shows the new
  // blend.
  _First->curve->Set(knots, false, poles);
  if (_TrimMode != 1) return;
  for (int i = 0; i < 2; ++i) {
    // A reference, so that a piece created here lands in the record. That happens when trimming
    // was switched on only after the first run.
    QelNurbsCurve*& piece = _First->trimmedCurves[i];
    if (piece) {
      trimmed[i].piece->SetGlobalNurbsCurve(piece);
    } else if (!trimmed[i].degenerate) {
      piece = trimmed[i].piece->ConvertToNurbsCurve(_Factory);
    }
  }
}

void QelBlendCurveCx2::Run() {
  const QelRunLevel runLevel(_Configuration.GetSoftwareConfiguration());
  if (!_Ends[0].curve || !_Ends[1].curve) QelVyrRaiseNull();
  TrimmedEnd trimmed[2];
  if (_TrimMode == 1) {
    // Uses the orientations as they stand now; changing one afterwards takes another Run.
    for (int i = 0; i < 2; ++i) trimmed[i] = Trim(_Ends[i]);
  }
  EndFrame frames[2] = {Frame(_Ends[0], true), Frame(_Ends[1], true)};
  const bool unified = _Unified && _Level >= QelVyrVersionLevel_Blend_UnifyCurveAndSurface;
  const std::vector<QelMathPoint> poles = unified ? UnifiedPoles(frames) : FormerPoles(frames);
  // Must precede Publish: a pole beyond the model raises here, while the result of an earlier run
  // is still intact.
  RequireWithinModel(poles);
  Publish(poles, trimmed);
}

}  // namespace

// At basic skill the blend is computed before it is returned; at another it comes back unrun, for
// the caller to set up and Run. The caller owns the object either way.
QelBlendCurve* QelCreateBlendCurve(QelGeoFactory* factory, const QelCurve* curve1,
                                   const QelCrvParam& param1, const QelCurve* curve2,
                                   const QelCrvParam& param2, QelSkillValue skill) {
  if (skill == QelSkillBasic && (!curve1 || !curve2 || !factory)) {
    throw QelFrFOpeInputError(QelFrFOpeInputError::NULLPointer, "QelBlendCurve",
                              !curve1 || !curve2 ? "QelCurve" : "QelGeoFactory");
  }
  // Held by a smart pointer until the release, so an error raised in Run does not leak the object.
  auto blend = std::make_unique<QelBlendCurveCx2>(factory, curve1, param1, curve2, param2);
  if (skill == QelSkillBasic) blend->Run();
  return blend.release();
}

void Destroy(QelBlendCurveResult* result) {
  if (!result) return;
  // The rest of the chain goes first, because the link is read from the record about to be
  // deleted.
  Destroy(static_cast<QelBlendCurveResult*>(result->GetNext()));
  delete result;
}

}  // namespace galvorn
