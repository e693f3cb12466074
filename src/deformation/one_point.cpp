/*
 * Takes a point through two linked frames: the point is set on the analysis frame, which runs
 * first, and the synthesis frame then runs and supplies the transformed point, derivatives,
 * normals and axes. SetPoint and Run therefore come before the getters, which only read the
 * synthesis frame.
 */
#include "galvorn/deformation/one_point.h"

#include "galvorn/deformation/frame.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/run_level.h"

namespace galvorn {

QelTkvOnePoint::QelTkvOnePoint(QelTkvBase* analysis, QelTkvBase* synthesis)
    : _Analysis(analysis), _Synthesis(synthesis) {
  // With either frame missing nothing is linked, so the later calls test their pointer again.
  if (!_Analysis || !_Synthesis) {
    QelVyrnull();
    return;
  }
  _Analysis->LinkThisAnalysisTo(1, &_Synthesis);
  _Analysis->Update();
}

QelTkvOnePoint::~QelTkvOnePoint() {
  _Analysis = nullptr;
  _Synthesis = nullptr;
}

void QelTkvOnePoint::SetPoint(const QelMathPoint* point) {
  if (!_Analysis) return QelVyrnull();
  _Analysis->SetPoint(point);
}

int QelTkvOnePoint::Run() {
  // Built ahead of the null test, hence its own check of _Analysis; it stays in scope for both
  // runs.
  const QelRunLevel runLevel(_Analysis ? _Analysis->GetSoftwareConfiguration() : nullptr);
  if (!_Analysis || !_Synthesis) return QelVyrnull(), 0;
  // A failed analysis ends the run here, before the synthesis frame can work from it.
  if (!_Analysis->Run()) return 0;
  return _Synthesis->Run();
}

void QelTkvOnePoint::GetPoint(QelMathPoint* point) const {
  if (!_Synthesis) return QelVyrnull();
  _Synthesis->GetPoint(point);
}

void QelTkvOnePoint::TransformDeriv(const QelMathVector* d, QelMathVector* out) const {
  if (!_Synthesis) return QelVyrnull();
  _Synthesis->TransformDeriv(d, out);
}

void QelTkvOnePoint::TransformNormal(const QelMathDirection* n, QelMathDirection* out) const {
  if (!_Synthesis) return QelVyrnull();
  _Synthesis->TransformNormal(n, out);
}

void QelTkvOnePoint::GetTransformedCanonicalAxes(QelMathVector* x, QelMathVector* y,
                                                 QelMathVector* z) const {
  if (!_Synthesis) return QelVyrnull();
  const QelMath3x3Matrix& m = *_Synthesis->GetModMatrix();
  if (x) *x = m.GetColumn(0);
  if (y) *y = m.GetColumn(1);
  if (z) *z = m.GetColumn(2);
}

void QelTkvOnePoint::Update() {
  if (!_Analysis) return QelVyrnull();
  _Analysis->Update();
}

}  // namespace galvorn
