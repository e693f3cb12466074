/*
 * Collects what a shape evaluator computes as coloured points, segments and bodies, and hands them
 * to the debug dumps on destruction. NoteEvaluation passes one vector of poles to RecordPoints and
 * RecordBody, which append to the lists; NoteDerivative shifts the colours and, in mode 2, opens
 * the recording of points. The destructor colours the bodies by the closeness of their parameters
 * before it saves them, so the dump holds the final colours.
 */
#include "shape_evaluator_debug.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "galvorn/core/topology_call_backs.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/string.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/points.h"
#include "galvorn/platform/math/sorted_array.h"
#include "galvorn/platform/topology/body.h"
#include "galvorn/sweep/marching/shape_evaluator.h"

namespace galvorn {

namespace {

/// Hands a list to the debug dump of that name, when one is on.
void SaveToDump(const char* name, const QelList<QelGeometry*>& objects) {
  if (const QelCX_NVyr* dump = QelCX_NVyr::GetDebug(name)) dump->Save(objects, "");
}

}  // namespace

QelFrFShapeEvaluatorDebug::QelFrFShapeEvaluatorDebug(QelFrFShapeEvaluator* evaluator,
                                                     QelGeoFactory* factory, int dimension,
                                                     int poleStride)
    : _Evaluator(evaluator),
      _Factory(factory),
      _CurrentList(&_Points),
      _Dimension(dimension),
      _PoleStride(poleStride) {
  // Without debug support both switches stay 0, and the two recorders return at their first test.
  if (QelVyrDebugAvailable()) {
    _SaveEval = QelMathDebug::_integerGetEnv("QelVyrSweepSaveEval");
    _SaveEvalBody = QelMathDebug::_integerGetEnv("QelVyrSweepSaveEvalBody");
  }
}

QelFrFShapeEvaluatorDebug::~QelFrFShapeEvaluatorDebug() {
  if (!_Bodies.IsEmpty() && _Bodies.Size() == _BodyParams.Size()) ReportDensity();
  if (_SaveEval && _Factory) {
    SaveToDump("VyrSweepShapeEval", _Points);
    // Removed only after the save, since the dump reads objects that must still exist.
    for (QelGeometry* object : _Points) _Factory->Remove(object);
    SaveToDump("VyrSweepShapeEval_VARIA", _PointsVaria);
    for (QelGeometry* object : _PointsVaria) _Factory->Remove(object);
  }
  if (_SaveEvalBody && _Factory) {
    QelList<QelGeometry*> bodies;
    for (QelBody* body : _Bodies) bodies.Append(body);
    SaveToDump("VyrSweepShapeEvalBody", bodies);
  }
}

void QelFrFShapeEvaluatorDebug::NoteDerivative() {
  _EvalKind = 1;
  if (_SaveEval == 2) ++_DerivCount;
}

void QelFrFShapeEvaluatorDebug::NoteEvaluation(QelSoftwareConfiguration* configuration, double u,
                                               const double* f) {
  // Counts evaluations, not bodies: an evaluation that yields no body still takes a number, so the
  // body names may skip some.
  ++_BodyCount;
  RecordPoints(f);
  RecordBody(configuration, u, f);
}

void QelFrFShapeEvaluatorDebug::RecordPoints(const double* f) {
  if (!(_DerivCount > 0 || _SaveEval == 1) || !_Evaluator || !_Factory) return;
  // Domain 2 gives red 6 and green 9; the remainder makes the colours repeat every five domains.
  int red = (3 * _Evaluator->_CurrentDomain) % 15, green = 15 - red, blue = 3;
  if (_EvalKind == 1) {
    red = (red + 4) % 15;
    green = (green - 4) % 15;
    blue = 7;
  }
  // Poles start every _PoleStride values: dimension 12 with stride 3 gives 4 poles and at most 3
  // segments.
  const int poles = _Dimension / _PoleStride;
  for (int p = 0; p < poles; ++p) {
    QelGeometry* point = _Factory->CreateCartesianPoint(QelMathPoint(f + p * _PoleStride));
    QelVyrDebug::PutColor(point, 8, red, green, blue);
    _CurrentList->Append(point);
  }
  const double resolution = _Factory->GetResolution(0);
  for (int p = 0; p + 1 < poles; ++p) {
    const QelMathPoint a(f + p * _PoleStride), b(f + (p + 1) * _PoleStride);
    if (a.DistanceTo(b) <= resolution) continue;
    QelGeometry* segment = _Factory->CreateLine(a, b);
    QelVyrDebug::PutColor(segment, 8, red, green, blue);
    _CurrentList->Append(segment);
  }
}

void QelFrFShapeEvaluatorDebug::RecordBody(QelSoftwareConfiguration* configuration, double u,
                                           const double* f) {
  if (!_SaveEvalBody || !_Evaluator || !_Factory) return;
  QelGeoFactory* bodies = _Factory->GetWorkingFactory();
  if (!bodies) return;
  const double resolution = bodies->GetResolution(0);
  std::vector<QelCurve*> segments;
  const int poles = _Dimension / _PoleStride;
  for (int p = 0; p + 1 < poles; ++p) {
    const QelMathPoint a(f + p * _PoleStride), b(f + (p + 1) * _PoleStride);
    if (a.DistanceTo(b) > resolution) segments.push_back(bodies->CreateLine(a, b));
  }
  if (segments.empty()) return;
  QelFrFCompositeCurve* chain =
      QelInternalCreateCompositeCurve(static_cast<int>(segments.size()), segments.data());
  if (!chain) return;
  QelFrFConfiguration held;
  held.SetSoftwareConfiguration(configuration);
  if (!configuration) {
    QelSoftwareConfiguration* created = QelCreateSoftwareConfiguration(3);
    // The created configuration goes to held before the local reference is released, because it is
    // read back from held below.
    held.SetSoftwareConfiguration(created);
    QelSoftwareConfigurationRelease(created);
  }
  chain->SetSoftwareConfiguration(held.GetSoftwareConfiguration());
  if (QelBody* body = chain->CreateDebugBody()) {
    QelAutomaticTopologyCallBacks callBacks;
    if (callBacks.Get()) {
      const QelString name = QelString("ShapeEvaluator_") + QelString::FromInt(_BodyCount) +
                             QelString("_") + QelString::FromDouble(u);
      callBacks.Get()->SetBodyName(body, name.c_str());
    }
    // Body and parameter are appended together; the destructor and ReportDensity rely on this
    // pairing.
    _Bodies.Append(body);
    _BodyParams.Append(u);
  }
  ReleaseCompositeCurve(chain);
}

void QelFrFShapeEvaluatorDebug::ReportDensity() {
  const int n = _Bodies.Size();
  std::vector<double> params(_BodyParams.begin(), _BodyParams.end());
  std::vector<QelBody*> bodies(_Bodies.begin(), _Bodies.end());
  QelMathSortedArray::QelMathDoubleSort(n, params.data(), bodies.data());
  // The gap that counts as dense is 0.001 up to 1001 bodies and 1 / (n - 1) beyond, so 0.0005 for
  // 2001.
  const double g = n > 1 ? std::min(1.0 / (n - 1), 0.001) : 0.001;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (int j = 0; j < n; ++j) {
    const double p = params[j];
    // The window reaches five places down and five up, or up to index 10 while j is below 5, cut
    // at the list's ends. For j = 10 it spans 5 to 15.
    const double lower = params[std::max(j - 5, 0)];
    const double upper = params[std::min(std::max(j - 4, 1) + 10, n) - 1];
    // Never below g, which keeps the division valid and red at 15 or less. With g = 0.001 and
    // delta = 0.002, red is 7 and green 8. The first and last bodies have a distance of 0, so they
    // take the strongest red.
    const double delta = std::max(g, std::min(p - lower, upper - p));
    const int red = static_cast<int>(15 * g / delta), green = 15 - red;
    QelVyrDebug::PutColor(bodies[j], red, green, 0);
    out << " Body #" << static_cast<long long>(bodies[j]->GetPersistentTag()) << " param2 " << p
        << " colours " << red << ", " << green << ", " << 0 << "\n";
  }
  out << "\n";
}

}  // namespace galvorn
