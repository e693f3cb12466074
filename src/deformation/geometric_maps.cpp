/*
 * Evaluates space deformations that carry a point from a reference shape to a target shape and
 * answer displacements, the image minus the point, rather than the image itself. Each map pairs an
 * analysis frame, which locates the point against the reference, with a synthesis frame, which
 * rebuilds it against the target. The axis and wrap-surface constructors here only build such a
 * pair and hand it to the shared base. The wrap-curve map queries its two frames directly and
 * assembles the image and its derivatives itself. In the evaluations, 0 means success and 1 means
 * failure.
 */
#include "galvorn/deformation/geometric_maps.h"

#include <cstring>
#include <memory>

#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/deformation/wrap_curve_frame.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {
namespace {

// At model scale 1, as in the frames' own stencil: the step follows the analysis frame's scale.
constexpr double kStep = 2.5e-6;
// Equals 1 / (4 * kStep): the pure second derivatives take two corners minus two others, which
// adds up to four steps along the axis.
constexpr double kInvStep = 99999.99999999999;
// Half of kInvStep, because each mixed derivative adds two estimates of the same quantity and
// needs their mean. It must change together with kStep and kInvStep.
constexpr double kInvTwoSteps = 49999.99999999999;
// Columns of the identity matrix, subtracted to turn derivatives of the image into derivatives of
// the displacement.
const QelMathVector kUnit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

// Always answers 1 with a null result, so a caller must test the outcome before using out.
int QelMapFunctionXYZ::Clone(QelMapFunctionXYZ*& out, QelGeoFactory* /*factory*/) const {
  out = nullptr;
  return 1;
}

QelGeoMapFrames::~QelGeoMapFrames() {
  delete _Analysis;
  // The array is dereferenced here, so it needs the null test that the plain deletes do without.
  if (_Synthesis) delete _Synthesis[0];
  delete[] _Synthesis;
}

// Takes ownership of both frames; the destructor deletes them. The stored pointers are overwritten
// without being deleted, so call this once per map. The link comes before the optional update, so
// the update runs on an analysis frame that already knows its synthesis.
void QelGeoMapFrames::TakeFrames(QelTkvBase* analysis, QelTkvBase* synthesis, bool update) {
  _Analysis = analysis;
  _Synthesis = new QelTkvBase* [1] { synthesis };
  _Analysis->LinkThisAnalysisTo(1, _Synthesis);
  if (update) _Analysis->Update();
}

// The map keeps ownership of the frames handed out. Pass a null synthesis to ask for the analysis
// frame alone; otherwise it must have room for one pointer.
void QelGeoMapFrames::GetAnaSynth(QelTkvBase*& analysis, QelTkvBase** synthesis) const {
  analysis = _Analysis;
  if (synthesis) synthesis[0] = _Synthesis ? _Synthesis[0] : nullptr;
}

bool QelGeoMapFrames::RunFrames(const QelMathPoint& x) {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return false;
  _Analysis->SetPoint(&x);
  // Order matters: the synthesis runs only after the analysis has succeeded for this point. The
  // results stay inside the frames, so read them before another run replaces them.
  return _Analysis->Run() && _Synthesis[0]->Run();
}

// A failed evaluation answers 1 with zero outputs, never the former point's values.
int QelGeoMapFrames::EvalByRuns(const QelMathPoint& x, QelMathPoint& d) {
  d = QelMathPoint();
  if (!RunFrames(x)) return 1;
  QelMathPoint image;
  _Synthesis[0]->GetPoint(&image);
  d = QelMathPoint(image - x);
  return 0;
}

int QelGeoMapFrames::EvalFirstDerivByRuns(const QelMathPoint& x, QelMathVector& dx,
                                          QelMathVector& dy, QelMathVector& dz) {
  dx = dy = dz = QelMathVector();
  if (!RunFrames(x)) return 1;
  // The matrix columns are the derivatives of the image along x, y and z. Where the map leaves
  // space unchanged the matrix is the identity and all three outputs are zero.
  const QelMath3x3Matrix& m = *_Synthesis[0]->GetModMatrix();
  dx = m.GetColumn(0) - kUnit[0];
  dy = m.GetColumn(1) - kUnit[1];
  dz = m.GetColumn(2) - kUnit[2];
  return 0;
}

int QelGeoMapFrames::EvalSecondDerivByStencil(const QelMathPoint& x, QelMathVector& dxx,
                                              QelMathVector& dyy, QelMathVector& dzz,
                                              QelMathVector& dxy, QelMathVector& dxz,
                                              QelMathVector& dyz) {
  dxx = dyy = dzz = dxy = dxz = dyz = QelMathVector();
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return 1;
  const double scale = _Analysis->GetModelScale();
  const double step = kStep * scale;
  // Four alternate corners of a cube around x. Each axis has two plus and two minus signs, and the
  // sign patterns of any two axes are orthogonal, so a difference along one axis cancels the
  // constant part and the linear change along the other two.
  const QelMathVector corners[4] = {
      {step, step, step}, {step, -step, -step}, {-step, step, -step}, {-step, -step, step}};
  QelMathVector c1[4], c2[4], c3[4];
  for (int k = 0; k < 4; ++k) {
    if (EvalFirstDeriv(x + corners[k], c1[k], c2[k], c3[k]) != 0) {
      dxx = dyy = dzz = dxy = dxz = dyz = QelMathVector();
      return 1;
    }
  }
  // Dividing by the scale matches the scaled step: at scale 1000 the step is 2.5e-3, four steps
  // make 0.01, and invStep is 100.
  const double invStep = kInvStep / scale, invTwoSteps = kInvTwoSteps / scale;
  dxx = (c1[0] + c1[1] - c1[2] - c1[3]) * invStep;
  dyy = (c2[0] - c2[1] + c2[2] - c2[3]) * invStep;
  dzz = (c3[0] - c3[1] - c3[2] + c3[3]) * invStep;
  // The first four terms difference the x derivative along y, the last four the y derivative along
  // x. The two lines below follow the same pattern for their own axis pairs.
  dxy = (c1[0] - c1[1] + c1[2] - c1[3] + c2[0] + c2[1] - c2[2] - c2[3]) * invTwoSteps;
  dxz = (c1[0] - c1[1] - c1[2] + c1[3] + c3[0] + c3[1] - c3[2] - c3[3]) * invTwoSteps;
  dyz = (c2[0] - c2[1] - c2[2] + c2[3] + c3[0] - c3[1] + c3[2] - c3[3]) * invTwoSteps;
  return 0;
}

// ---- Axis map ----

QelAxisGeoMap::QelAxisGeoMap(QelGeoFactory* factory, const QelMathAxis* reference,
                             const QelMathAxis* target, QelSoftwareConfiguration* configuration) {
  // Each frame is owned until both are made: either can refuse its axis.
  auto analysis = std::make_unique<QelTkvAxis>(factory, configuration, reference);
  auto synthesis = std::make_unique<QelTkvAxis>(factory, configuration, target);
  TakeFrames(analysis.release(), synthesis.release(), true);
}

bool QelAxisGeoMap::IsAKindOf(const char* name) const {
  return name && std::strcmp(name, "QelAxisGeoMap") == 0;
}

int QelAxisGeoMap::GetHasToBeChecked() const {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return 1;
  // A sum over both frames, so the answer need not equal the value last given to
  // SetHasToBeChecked. Without frames it is 1.
  return _Analysis->GetMultipleProjections() + _Synthesis[0]->GetMultipleProjections();
}

void QelAxisGeoMap::SetHasToBeChecked(int& value) {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return;
  _Analysis->SetMultipleProjections(value);
  _Synthesis[0]->SetMultipleProjections(value);
}

// ---- Wrap-surface map ----

namespace {

// Null limits select the surface's own limits. The caller owns the returned frame.
QelTkvPatch* PatchFrame(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                        const QelSurface* surface, const QelSurLimits* limits) {
  if (!surface) QelVyrRaiseNull();
  return new QelTkvPatch(factory, configuration, surface, limits ? *limits : surface->GetLimits());
}

}  // namespace

QelWrapSurfaceGeoMap::QelWrapSurfaceGeoMap(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           const QelSurface* reference,
                                           QelSurLimits*& referenceLimits, const QelSurface* target,
                                           QelSurLimits*& targetLimits)
    : QelWrapSurfaceGeoMap(factory, configuration, reference, referenceLimits, target, targetLimits,
                           QelGlobdefCommand()) {}

QelWrapSurfaceGeoMap::QelWrapSurfaceGeoMap(QelGeoFactory* factory,
                                           QelSoftwareConfiguration* configuration,
                                           const QelSurface* reference,
                                           QelSurLimits*& referenceLimits, const QelSurface* target,
                                           QelSurLimits*& targetLimits,
                                           const QelGlobdefCommand& command) {
  // Holding the first frame in a unique_ptr frees it if building the second one throws.
  std::unique_ptr<QelTkvPatch> analysis(
      PatchFrame(factory, configuration, reference, referenceLimits));
  std::unique_ptr<QelTkvPatch> synthesis(PatchFrame(factory, configuration, target, targetLimits));
  // Set on the synthesis frame alone, and before TakeFrames links and updates the pair.
  if (command.IsAnalysisNormalKeptForSynth()) synthesis->SetReuseNAtSynt(1);
  TakeFrames(analysis.release(), synthesis.release(), true);
}

bool QelWrapSurfaceGeoMap::IsAKindOf(const char* name) const {
  return name && std::strcmp(name, "QelWrapSurfaceGeoMap") == 0;
}

}  // namespace galvorn

// ---- Wrap-curve map ----

namespace galvorn {

/// The two direct evaluations at one point.
struct QelWrapCurveGeoMap::Evaluation {
  // Unprimed values come from the analysis on the reference curves, primed ones from the synthesis
  // on the target curves, both at the same uvw.
  QelMathPoint uvw, k, kPrime;
  QelMathVector ku, kv, w, wu, wv;
  QelMathVector kuPrime, kvPrime, wPrime, wuPrime, wvPrime;
};

QelWrapCurveGeoMap::QelWrapCurveGeoMap(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
    const QelNurbsCurve* referenceSpine, int mode, const QelNurbsCurve* referenceDirection,
    QelNurbsCurve** referenceFamily, const QelNurbsCurve* targetSpine,
    const QelNurbsCurve* targetDirection, QelNurbsCurve** targetFamily, int curveCount) {
  constexpr int kIntervals = 1000;
  auto analysis =
      std::make_unique<QelTkvCrvWrap>(factory, configuration, referenceSpine, mode,
                                      referenceDirection, curveCount, referenceFamily, kIntervals);
  auto synthesis =
      std::make_unique<QelTkvCrvWrap>(factory, configuration, targetSpine, mode, targetDirection,
                                      curveCount, targetFamily, kIntervals);
  // Kept because release empties the unique_ptr, while IgnoreError is still to be called on the
  // concrete type after the frames are linked.
  QelTkvCrvWrap* reference = analysis.get();
  TakeFrames(analysis.release(), synthesis.release(), false);
  reference->IgnoreError(1);
}

bool QelWrapCurveGeoMap::IsAKindOf(const char* name) const {
  return name && std::strcmp(name, "QelWrapCurveGeoMap") == 0;
}

// The frames prepare themselves on first use, and refuse while their preparation failed.
bool QelWrapCurveGeoMap::Evaluate(const QelMathPoint& x, Evaluation& e) {
  if (!_Analysis) return QelVyrnull(), false;
  if (!_Synthesis || !_Synthesis[0]) return false;
  // The casts hold because the constructor installs only QelTkvCrvWrap frames.
  auto* analysis = static_cast<QelTkvCrvWrap*>(_Analysis);
  auto* synthesis = static_cast<QelTkvCrvWrap*>(_Synthesis[0]);
  return analysis->EvaluateAnalysisAtXYZ(x, e.uvw, e.k, e.ku, e.kv, e.w, e.wu, e.wv) &&
         synthesis->EvaluateSynthesisAtUVW(e.uvw, e.kPrime, e.kuPrime, e.kvPrime, e.wPrime,
                                           e.wuPrime, e.wvPrime);
}

int QelWrapCurveGeoMap::Eval(const QelMathPoint& x, QelMathPoint& d) {
  d = QelMathPoint();
  Evaluation e;
  if (!Evaluate(x, e)) return 1;
  // The image is the target's base point plus its w direction times the third parameter found by
  // the analysis. Subtracting x leaves the displacement.
  d = QelMathPoint(e.kPrime + e.wPrime * e.uvw.GetZ() - x);
  return 0;
}

int QelWrapCurveGeoMap::EvalFirstDeriv(const QelMathPoint& x, QelMathVector& dx, QelMathVector& dy,
                                       QelMathVector& dz) {
  dx = dy = dz = QelMathVector();
  Evaluation e;
  if (!Evaluate(x, e)) return 1;
  const double w = e.uvw.GetZ();
  // Columns are the derivatives of the reference point by u, v and w. The direction turns along u,
  // so the first column gains wu times the offset; at offset 0 it is plain ku.
  const QelMath3x3Matrix a(e.ku + e.wu * w, e.kv, e.w);
  const QelMath3x3Matrix s(e.kuPrime + e.wuPrime * w, e.kvPrime, e.wPrime);
  QelMath3x3Matrix inverse{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // A singular matrix means the parameters cannot be solved back from x here; the outputs are
  // still the zeros set above.
  if (!a.Inverse(inverse)) return 1;
  // Chain rule: the inverse takes a change in x to a change in uvw, and s takes that to a change
  // in the image, so the order of the factors matters.
  const QelMath3x3Matrix m = s * inverse;
  dx = m.GetColumn(0) - kUnit[0];
  dy = m.GetColumn(1) - kUnit[1];
  dz = m.GetColumn(2) - kUnit[2];
  return 0;
}

int QelWrapCurveGeoMap::EvalSecondDeriv(const QelMathPoint&, QelMathVector& dxx, QelMathVector& dyy,
                                        QelMathVector& dzz, QelMathVector& dxy, QelMathVector& dxz,
                                        QelMathVector& dyz) {
  dxx = dyy = dzz = dxy = dxz = dyz = QelMathVector();
  return 0;
}

}  // namespace galvorn
