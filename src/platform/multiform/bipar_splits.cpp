// Bipars cut into C2 surfaces, by shape or by multiplicity.

#include <algorithm>

#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/multiform/bipar_operators.h"
#include "galvorn/platform/spline/knot_reduction.h"
#include "platform/multiform/continuous_pieces.h"

namespace galvorn {
namespace {

constexpr int kC2 = 2;
/// What all rows together may move, in resolutions, when a knot is made C2.
constexpr double kSmoothingRatio = 0.01;

/// Removes the knots of a direction that keep it below C2 wherever the shape allows.
void SmoothKnots(QelMathNurbsBipar& bipar, int direction) {
  QelMathNurbsMultiForm rows = bipar.CopyRows(direction);
  QelKnotReduction reduction;
  reduction.tolerance = kSmoothingRatio * bipar.GetTolerance()->GetResolution();
  reduction.continuity = kC2;
  QelReduceKnots(rows, reduction);
  bipar.SetGlobal(rows, direction);
}

/// The bipar with each knot below C2 made C2 where all rows together move by less than the
/// smoothing ratio, first along U, then along V.
QelMathNurbsBipar SmoothedToC2(const QelMathNurbsBipar& bipar) {
  QelMathNurbsBipar smooth = bipar;
  SmoothKnots(smooth, kAlongU);
  SmoothKnots(smooth, kAlongV);
  return smooth;
}

}  // namespace

bool QelConvertsIntoOneC2Surface(const QelMathNurbsBipar& bipar) {
  if (bipar.IsEmpty()) return false;
  const QelMathNurbsBipar smooth = SmoothedToC2(bipar);
  return smooth.CopyRows(kAlongU).GetKnotsBelowContinuity(kC2).empty() &&
         smooth.CopyRows(kAlongV).GetKnotsBelowContinuity(kC2).empty();
}

QelNurbsSurface** QelMathNurbsBipar::ConvertToC2NurbsSurfaces(const QelGeoFactory* factory,
                                                              QelParameterizationOption /*option*/,
                                                              int* countU, int* countV) const {
  if (countU) *countU = 0;
  if (countV) *countV = 0;
  if (!factory || IsEmpty()) return nullptr;

  const QelMathNurbsBipar smooth = SmoothedToC2(*this);
  int piecesU, piecesV;
  const std::vector<QelMathNurbsBipar> patches =
      QelContinuousPatches(smooth, kC2, kC2, piecesU, piecesV);

  std::vector<QelTemporary<QelNurbsSurface>> surfaces;
  for (const QelMathNurbsBipar& patch : patches) {
    surfaces.emplace_back(patch.ConvertToNurbsSurface(factory));
  }
  QelNurbsSurface** array = new QelNurbsSurface*[surfaces.size()];
  std::transform(surfaces.begin(), surfaces.end(), array,
                 [](auto& surface) { return surface.Release(); });
  if (countU) *countU = piecesU;
  if (countV) *countV = piecesV;
  return array;
}

QelNurbsSurface** QelMathNurbsBipar::ConvertToC2NurbsSurfaces(const QelGeoFactory* factory,
                                                              int& count) const {
  int countU, countV;
  QelNurbsSurface** surfaces =
      ConvertToC2NurbsSurfaces(factory, QelAutomaticParameterization, &countU, &countV);
  count = countU * countV;
  return surfaces;
}

QelConvertToContinuousNurbsBipar::QelConvertToContinuousNurbsBipar(int orderU, int orderV,
                                                                   const QelMathNurbsBipar* bipar,
                                                                   QelSkillValue skill)
    : _OrderU(orderU),
      _OrderV(orderV),
      _Input(bipar && !bipar->IsEmpty() ? std::make_unique<QelFrFNurbsBipar>(*bipar) : nullptr) {
  if (skill == QelSkillBasic) Run();
}

void QelConvertToContinuousNurbsBipar::Run() {
  _Patches.clear();
  _CountU = _CountV = 0;
  if (!_Input) return;
  for (QelMathNurbsBipar& patch :
       QelContinuousPatches(*_Input, _OrderU, _OrderV, _CountU, _CountV)) {
    _Patches.push_back(std::make_unique<QelFrFNurbsBipar>(std::move(patch)));
  }
}

QelFrFNurbsBipar* QelConvertToContinuousNurbsBipar::GetNurbsBipar(int i, int j) const {
  if (i < 1 || i > _CountU || j < 1 || j > _CountV) return nullptr;
  return _Patches[static_cast<std::size_t>(i - 1) * _CountV + (j - 1)].get();
}

}  // namespace galvorn
