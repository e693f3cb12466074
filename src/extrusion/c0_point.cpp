/*
 * Finds where two edge curves meet and keeps the answer as a pair, one point on each curve.
 * MakeIntersection has to come before RunOperator, which runs the intersection, settles on one
 * pair and leaves its verdict in _Ok, since it returns 0 on every path. TakePoint then passes a
 * point to the caller. Points nobody took are removed by the destructor, unless the run was
 * recorded outside the replay harness.
 */
#include "galvorn/core/overrides.h"
#include "galvorn/extrusion/c0_computations.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/points.h"

namespace galvorn {

QelExtruderC0PointComputer::QelExtruderC0PointComputer(QelGeoFactory* factory,
                                                       const QelTopData* data, QelEdgeCurve* edge1,
                                                       int orientation1, QelEdgeCurve* edge2,
                                                       int orientation2)
    : QelTopOperator(factory, data),
      _Edge1(edge1),
      _Edge2(edge2),
      _Orientation1(orientation1),
      _Orientation2(orientation2),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()) {
  SetOperatorId(GetQelExtruderC0PointComputerDefaultOperatorId());
}

QelExtruderC0PointComputer::~QelExtruderC0PointComputer() {
  _Intersection.reset();
  // A recorded run keeps its points for the record, except under the replay harness.
  if (_Recorded && !QelVyrIsUnderZmt::IsUnderZmt()) return;
  if (QelGeoFactory* factory = GetFactory()) {
    factory->Remove(_Point1, 1);
    factory->Remove(_Point2, 1);
  }
}

void QelExtruderC0PointComputer::MakeIntersection() {
  _Intersection.reset(QelCreateIntersection(GetFactory(), GetSoftwareConfiguration(), _Edge1,
                                            _Edge2, QelSkillBasic));
  _Intersection->SetReconvergence(1);
}

// An i other than 1 means the second point. Clearing the member keeps the destructor from removing
// a point the caller now holds.
QelPointOnEdgeCurve* QelExtruderC0PointComputer::TakePoint(int i) {
  QelPointOnEdgeCurve*& point = i == 1 ? _Point1 : _Point2;
  QelPointOnEdgeCurve* taken = point;
  point = nullptr;
  return taken;
}

void QelExtruderC0PointComputer::RequireDefinitionOfInputAndOutputObjects() {
  AddInputObject(_Edge1, kInputRole);
  AddInputObject(_Edge2, kInputRole);
}

// Stricter than _Ok: two crossings and no curve add up to 2 and give KO here, although RunOperator
// keeps one pair and sets _Ok.
QelVyrOperator::QelCheckDiagnostic QelExtruderC0PointComputer::CheckOutput(QelVyrOutput&) {
  return _PointCount + _CurveCount == 1 ? QelCheckOK : QelCheckKO;
}

int QelExtruderC0PointComputer::RunOperator() {
  _Ok = true;
  if (!_Intersection) return 0;
  _Intersection->Run();
  _PointCount = _Intersection->GetNumberOfPoints();
  _CurveCount = _Intersection->GetNumberOfCurves();
  QelGeoFactory* factory = GetFactory();
  if (_PointCount == 1 || _PointCount == 2) {
    _Intersection->BeginPoints();
    double kept1 = 0, kept2 = 0;
    for (int k = 0; _Intersection->NextPoint(); ++k) {
      const double x1 = _Intersection->GetCrvParam(1).GetParam();
      const double x2 = _Intersection->GetCrvParam(2).GetParam();
      QelPointOnEdgeCurve *first = nullptr, *second = nullptr;
      _Intersection->GetPoints(first, second);
      // The first crossing is kept without a test, as kept1 and kept2 have nothing to compare with
      // yet.
      if (k == 0) {
        _Point1 = first, _Point2 = second, kept1 = x1, kept2 = x2;
        continue;
      }
      if (QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
          overrides && overrides->extruderNumber != 0) {
        overrides->extruderNumber = 0;
      }
      // A later crossing wins when, on both oriented curves, it lies no further from their starts.
      const bool nearer = (x1 - kept1) * _Orientation1 <= 0 && (x2 - kept2) * _Orientation2 <= 0;
      // With orientations 1 and -1, kept parameters 5 and 6 and new ones 2 and 8, the products are
      // -3 and -2, so the new pair wins. The swap leaves the losing pair in first and second,
      // which are removed next.
      if (nearer) std::swap(first, _Point1), std::swap(second, _Point2), kept1 = x1, kept2 = x2;
      factory->Remove(first, 0);
      factory->Remove(second, 0);
    }
    _Ok = true;
  } else if (_CurveCount == 1) {
    // The curves share a stretch instead of crossing, so one pair is picked on it.
    _Intersection->BeginCurves();
    _Intersection->NextCurve();
    _Intersection->GetBestConfusionPoint(_Point1, _Point2);
    _Ok = true;
  } else {
    _Ok = false;
  }
  return 0;
}

}  // namespace galvorn
