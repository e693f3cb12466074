#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelBody;
class QelFrFShapeEvaluator;
class QelGeoFactory;
class QelGeometry;

/// The debug output of a shape evaluator, under the switches "QelVyrSweepSaveEval" (1: every
/// evaluation, 2: once a derivative was asked) and "QelVyrSweepSaveEvalBody". Points, segments and
/// bodies are made in the evaluator's factory and handed to the debug dumps at destruction.
class QelFrFShapeEvaluatorDebug {
 public:
  QelFrFShapeEvaluatorDebug(QelFrFShapeEvaluator* evaluator, QelGeoFactory* factory, int dimension,
                            int poleStride);
  ~QelFrFShapeEvaluatorDebug();
  QelFrFShapeEvaluatorDebug(const QelFrFShapeEvaluatorDebug&) = delete;
  QelFrFShapeEvaluatorDebug& operator=(const QelFrFShapeEvaluatorDebug&) = delete;

  /// The bookkeeping of every derivative operation.
  void NoteDerivative();
  /// After each shape evaluation.
  void NoteEvaluation(QelSoftwareConfiguration* configuration, double u, const double* f);

 private:
  void RecordPoints(const double* f);
  void RecordBody(QelSoftwareConfiguration* configuration, double u, const double* f);
  void ReportDensity();

  QelFrFShapeEvaluator* _Evaluator;
  QelGeoFactory* _Factory;
  QelList<QelGeometry*> _Points;
  QelList<QelGeometry*> _PointsVaria;
  QelList<QelGeometry*>* _CurrentList;
  QelList<QelBody*> _Bodies;
  QelRawColldouble _BodyParams;
  int _DerivCount = 0;
  int _SaveEval = 0;
  int _SaveEvalBody = 0;
  int _EvalKind = 0;
  int _BodyCount = 0;
  int _Dimension;
  int _PoleStride;
};

}  // namespace galvorn
