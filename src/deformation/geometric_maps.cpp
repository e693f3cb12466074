#include "galvorn/deformation/geometric_maps.h"

#include <cstring>
#include <memory>

#include "galvorn/deformation/axis_frame.h"
#include "galvorn/deformation/surface_frame.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/surface.h"

namespace galvorn {
namespace {

constexpr double kStep = 2.5e-6;
constexpr double kInvStep = 99999.99999999999;
constexpr double kInvTwoSteps = 49999.99999999999;
const QelMathVector kUnit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

int QelMapFunctionXYZ::Clone(QelMapFunctionXYZ*& out, QelGeoFactory* /*factory*/) const {
  out = nullptr;
  return 1;
}

QelGeoMapFrames::~QelGeoMapFrames() {
  delete _Analysis;
  if (_Synthesis) delete _Synthesis[0];
  delete[] _Synthesis;
}

void QelGeoMapFrames::TakeFrames(QelTkvBase* analysis, QelTkvBase* synthesis, bool update) {
  _Analysis = analysis;
  _Synthesis = new QelTkvBase* [1] { synthesis };
  _Analysis->LinkThisAnalysisTo(1, _Synthesis);
  if (update) _Analysis->Update();
}

void QelGeoMapFrames::GetAnaSynth(QelTkvBase*& analysis, QelTkvBase** synthesis) const {
  analysis = _Analysis;
  if (synthesis) synthesis[0] = _Synthesis ? _Synthesis[0] : nullptr;
}

bool QelGeoMapFrames::RunFrames(const QelMathPoint& x) {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return false;
  _Analysis->SetPoint(&x);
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
  const QelMathVector corners[4] = {{kStep, kStep, kStep},
                                    {kStep, -kStep, -kStep},
                                    {-kStep, kStep, -kStep},
                                    {-kStep, -kStep, kStep}};
  QelMathVector c1[4], c2[4], c3[4];
  for (int k = 0; k < 4; ++k) {
    if (EvalFirstDeriv(x + corners[k], c1[k], c2[k], c3[k]) != 0) {
      dxx = dyy = dzz = dxy = dxz = dyz = QelMathVector();
      return 1;
    }
  }
  dxx = (c1[0] + c1[1] - c1[2] - c1[3]) * kInvStep;
  dyy = (c2[0] - c2[1] + c2[2] - c2[3]) * kInvStep;
  dzz = (c3[0] - c3[1] - c3[2] + c3[3]) * kInvStep;
  dxy = (c1[0] - c1[1] + c1[2] - c1[3] + c2[0] + c2[1] - c2[2] - c2[3]) * kInvTwoSteps;
  dxz = (c1[0] - c1[1] - c1[2] + c1[3] + c3[0] + c3[1] - c3[2] - c3[3]) * kInvTwoSteps;
  dyz = (c2[0] - c2[1] - c2[2] + c2[3] + c3[0] - c3[1] + c3[2] - c3[3]) * kInvTwoSteps;
  return 0;
}

// ---- Axis map ----

QelAxisGeoMap::QelAxisGeoMap(QelGeoFactory* factory, const QelMathAxis* reference,
                             const QelMathAxis* target, QelSoftwareConfiguration* configuration) {
  TakeFrames(new QelTkvAxis(factory, configuration, reference),
             new QelTkvAxis(factory, configuration, target), true);
}

bool QelAxisGeoMap::IsAKindOf(const char* name) const {
  return name && std::strcmp(name, "QelAxisGeoMap") == 0;
}

int QelAxisGeoMap::GetHasToBeChecked() const {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return 1;
  return _Analysis->GetMultipleProjections() + _Synthesis[0]->GetMultipleProjections();
}

void QelAxisGeoMap::SetHasToBeChecked(int& value) {
  if (!_Analysis || !_Synthesis || !_Synthesis[0]) return;
  _Analysis->SetMultipleProjections(value);
  _Synthesis[0]->SetMultipleProjections(value);
}

// ---- Wrap-surface map ----

namespace {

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
  std::unique_ptr<QelTkvPatch> analysis(
      PatchFrame(factory, configuration, reference, referenceLimits));
  std::unique_ptr<QelTkvPatch> synthesis(PatchFrame(factory, configuration, target, targetLimits));
  if (command.IsAnalysisNormalKeptForSynth()) synthesis->SetReuseNAtSynt(1);
  TakeFrames(analysis.release(), synthesis.release(), true);
}

bool QelWrapSurfaceGeoMap::IsAKindOf(const char* name) const {
  return name && std::strcmp(name, "QelWrapSurfaceGeoMap") == 0;
}

}  // namespace galvorn
