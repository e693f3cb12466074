/*
 * Builds the edge curve result of a QelExtruded from its instances, in two ways. The aggregate
 * path collects the distinct curves with their limits, orientations and functions, and lets the
 * extruder join them. The C0 path intersects the two related surfaces, seeded by the junction
 * points that ComputeJunctionPoint recorded beforehand, then hands the pcurves and points back to
 * the instances and junction objects. Both leave a caught QelError in the error argument with a
 * null _Result, and GetResult throws it on.
 */
#include <memory>
#include <vector>

#include "galvorn/extrusion/extruded.h"
#include "galvorn/extrusion/extruded_instance.h"
#include "galvorn/extrusion/extruder.h"
#include "galvorn/platform/analysis/confusion.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

void QelExtruded::ComputeEdgeCurveAggregate(std::unique_ptr<QelError>& error) {
  error.reset();
  if (!_Extruder) return;
  try {
    const short level = GetVyrLevel(_Configuration, "");
    const bool good = level >= QelVyrVersionLevel_Extrude_GoodLimitForCurve;
    auto* profile = QelCast<QelEdgeCurve>(_Profile);
    QelListPtrQelCurve curves;
    QelListPtrQelCrvLimits limits;
    QelRawCollint orientations;
    QelListPtrQelMathFunctionX functions;
    for (QelExtrudedInstance* instance : _Instances) {
      auto* curve = QelCast<QelCurve>(instance->GetResult());
      // An instance without a curve, or with one already collected, adds nothing; the four lists
      // grow together, so one index means the same curve in all of them.
      if (!curve || curves.Locate(curve)) continue;
      auto* record = static_cast<QelExtrudedCurve*>(instance);
      curves.Append(curve);
      functions.Append(record->GetVaryingFunction());
      QelCrvLimits* onResult = nullptr;
      auto* key = QelCast<QelPCurve>(instance->GetProfileKey());
      if (good && profile && key) {
        if (QelCrvLimits* united = _Extruder->GetUnionOfMeridianPCurveLimit(profile, key)) {
          onResult = record->MapLimitsOnResult(*united);
          // The limits list holds a bare pointer, so _OwnedLimits keeps the mapped limits alive
          // until this object is destroyed.
          if (onResult) _OwnedLimits.emplace_back(onResult);
        }
      }
      if (!onResult) onResult = record->GetLimitsOnResult();
      limits.Append(onResult);
      int o = record->GetParametrisationOrientation();
      auto* profileKey = QelCast<QelCurve>(instance->GetProfileKey());
      // A profile key reversed within the profile flips the sign: -1 on a curve already at -1
      // gives 1.
      if (profile && profileKey && profile->ContainsCurve(profileKey)) {
        o *= profile->GetCurveOrientation(profileKey);
      }
      orientations.Append(o);
    }
    const int n = curves.Size();
    if (n == 0) return;
    if (n == 1) {
      _Result = _Extruder->CreateEdgeCurve(curves, limits, orientations);
      return;
    }
    if (n == 2) {
      QelCrvParam s1, e1, s2, e2;
      limits[1]->GetExtremities(s1, e1);
      limits[2]->GetExtremities(s2, e2);
      double tolerance = _Factory->GetResolution(0);
      const bool mixed =
          (curves[1]->IsATypeOf(QelPLineType) && curves[2]->IsATypeOf(QelPNurbsType)) ||
          (curves[2]->IsATypeOf(QelPLineType) && curves[1]->IsATypeOf(QelPNurbsType));
      // A line against a NURBS gets a hundred times tighter test from this level on: 0.001 becomes
      // 0.00001.
      if (level >= QelVyrVersionLevel_NonLinear_SimCurve && mixed) tolerance *= 0.01;
      const bool same = orientations[1] == orientations[2];
      // With opposite orientations the second curve is compared from its end: a range of 0 to 5 is
      // passed as 5, 0. If the test holds, the edge curve is created without the functions.
      if (QelGeoTools::TryLinearConfusion(_Factory, curves[1], curves[2], s1, e1, same ? s2 : e2,
                                          same ? e2 : s2, tolerance, level)) {
        _Result = _Extruder->CreateEdgeCurve(curves, limits, orientations);
        return;
      }
    }
    _Result = _Extruder->CreateEdgeCurve(curves, limits, orientations, functions);
  } catch (const QelError& caught) {
    error = caught.Clone();
    _Result = nullptr;
  }
}

void QelExtruded::ComputeEdgeCurveC0Intersect(std::unique_ptr<QelError>& error) {
  error.reset();
  if (!_Extruder) return;
  try {
    const int n = _JunctionPointResults.Size();
    // A junction occupies two result entries, so four entries mean two junctions and h = 2; fewer
    // leave _Result untouched and set no error.
    if (_Instances.Size() != 2 || n < 4) return;
    int h = n / 2;
    auto* s1 = _Instances[1]->GetRelated()
                   ? QelCast<QelSurface>(_Instances[1]->GetRelated()->GetResult())
                   : nullptr;
    auto* s2 = _Instances[2]->GetRelated()
                   ? QelCast<QelSurface>(_Instances[2]->GetRelated()->GetResult())
                   : nullptr;
    if (!s1 || !s2) return QelVyrnull();
    std::vector<QelPointOnEdgeCurve*> points(n, nullptr);
    std::vector<int> signs(n, 0);
    for (int k = 0; k < h; ++k) signs[k] = _JunctionSigns[k + 1];
    QelSetOfSurParams p1(h, s1->GetLimits().GetMiddle()), p2(h, s2->GetLimits().GetMiddle());
    for (int k = 0; k < h && h > 0; ++k) {
      // Junction k, counted from 0, sits at entries 2k+1 and 2k+2: k = 1 reads 3 and 4, the odd
      // one for s1 and the even one for s2.
      for (int j = 2 * k + 1; j <= 2 * k + 2; ++j) {
        auto* c = QelCast<QelPCurve>(_JunctionInstances[j] ? _JunctionInstances[j]->GetResult()
                                                           : nullptr);
        auto* q = QelCast<QelPointOnEdgeCurve>(_JunctionPointResults[j]);
        if (!q || !c) {
          h = 0;  // without all junction points the intersection has no seeds
          break;
        }
        const QelSurParam uv = c->EvalSurParam(q->GetParamOn(c));
        (j % 2 == 1 ? p1 : p2).Set(k + 1, uv);
      }
    }
    QelSurface* surfaces[2] = {s1, s2};
    QelEdgeCurve* curve = nullptr;
    QelPCurve* pcurves[2] = {nullptr, nullptr};
    QelSetOfCrvParams* cutting = nullptr;
    _Extruder->CreateC0MeridianCurve(surfaces, h, p1, p2, signs.data(), curve, pcurves,
                                     points.data(), cutting);
    _CuttingParams.reset(cutting);
    _Result = curve;
    for (int i = 1; i <= 2; ++i) {
      QelExtrudedInstance* instance = _Instances[i];
      QelPCurve* pcurve = pcurves[i - 1];
      if (instance->GetCurrentResult() && instance->GetCurrentResult() != pcurve) {
        _Extruder->AddToRemove(instance->GetCurrentResult());
      }
      instance->SetResult(pcurve);
      if (!pcurve || h < 2 || !points[0] || !points[1]) continue;
      double a[2], b[2];
      bool known = true;
      for (int m = 0; m < 2; ++m) {
        a[m] = points[m]->GetParamOn(pcurve).GetParam();
        // The odd entry serves both instances, since ComputeJunctionPoint pairs instances that
        // share one profile key.
        auto* key =
            _JunctionInstances[2 * m + 1]
                ? QelCast<QelPointOnEdgeCurve>(_JunctionInstances[2 * m + 1]->GetProfileKey())
                : nullptr;
        if (!key) known = false;
        b[m] = key ? key->GetParam().GetParam() : 0;
      }
      // If the two junctions run in opposite order on the pcurve and on the profile, the record is
      // told of the reversal: 0.2, 0.8 against 5, 1 adds it, 0.2, 0.8 against 1, 5 does not.
      if (known && (a[0] < a[1]) != (b[0] < b[1])) {
        static_cast<QelExtrudedCurve*>(instance)->AddReparametrisation(
            new QelMathTransformation1D(-1.0, 0.0));
      }
    }
    for (int j = 1; j <= _JunctionPoints.Size() && j <= h; ++j) {
      QelExtruded* junction = _JunctionPoints[j];
      QelGeometry* q =
          _JunctionInstances[2 * j] ? _JunctionInstances[2 * j]->GetProfileKey() : nullptr;
      QelPointOnEdgeCurve* point = points[j - 1];
      if (!point) continue;  // a missing point is not handed on
      for (QelExtrudedInstance* x : junction->_Instances) {
        // The point goes to the reference instance, and also into a macro point the junction
        // object has already built.
        if (x->GetProfileKey() != q || !x->GetRefInstance()) continue;
        x->GetRefInstance()->SetResult(point);
        if (auto* macro = QelCast<QelMacroPoint>(junction->_Result)) macro->Append(point);
      }
    }
  } catch (const QelError& caught) {
    error = caught.Clone();
    _Result = nullptr;
  }
}

}  // namespace galvorn
