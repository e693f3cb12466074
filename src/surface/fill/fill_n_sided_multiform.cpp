// The N-sided fill from given tangent multiforms.

#include "fill_surface_cx2.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/run_level.h"

namespace galvorn {
namespace {

// The inner pole at the middle of a side is the comb tip pulled by this share of the tension.
constexpr double kInnerPoleFactor = 0.75;

}  // namespace

// The given forms go through CopyForms into _MultiForms, which this object owns through
// unique_ptr. The patch counts start at zero, one pair per form, and get real values only when Run
// has converted its patches.
QelFillSurfaceG1MultiFormCx2::QelFillSurfaceG1MultiFormCx2(QelGeoFactory* factory, int nbSides,
                                                           const QelCurve** curves,
                                                           QelCrvLimits* limits, int nbForms,
                                                           const QelFrFNurbsMultiForm** forms,
                                                           const int* continuities)
    : QelFillSurfaceCx2(factory, nbSides, curves, limits),
      _PatchSurfaceCountsU(nbForms, 0),
      _PatchSurfaceCountsV(nbForms, 0) {
  CopyForms(nbForms, forms, continuities);
  for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _MultiForms) {
    form->SetTolerance(&Tolerance());
    // Every form is brought to the range 0 to 1 whatever range it came with, so the later steps
    // can treat the parameters of all sides alike.
    form->ChangeParametricSpace(0.0, 1.0);
  }
}

// Fills _SideMultiForms, from which Run takes two half strips per form. The split parameters come
// first because both the length normalisation and the final split read them.
void QelFillSurfaceG1MultiFormCx2::ComputeSideMultiForms() {
  const int m = _NbForms;
  int freeForms = 0;
  for (int i = 0; i < m; ++i) freeForms += _FormContinuities[i] == 0 ? 1 : 0;
  std::vector<QelFrFNurbsMultiForm*> forms(m);
  for (int i = 0; i < m; ++i) forms[i] = _MultiForms[i].get();
  // Three parameters per form, stored one after another: form 2 uses p[6] to p[8].
  std::vector<double> p(3 * static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) ComputeSplitParameters(forms[i], &p[3 * i]);
  NormaliseCombLengths(m, forms.data(), p.data());
  // With continuity 0 on every form there is no tangent comb to interpolate from, so the step is
  // left out. It also depends on _CompatibilityState, which Run therefore sets before calling this
  // method.
  if (freeForms < m && _CompatibilityState != 0) {
    InterpolateFreeCombs(m, forms.data(), _FormContinuities.data());
  }
  SplitIntoHalfStrips(m, forms.data(), p.data());
  // Clearing the flag lets a later Run reuse the strips instead of computing them again.
  _CombsToCompute = 0;
}

void QelFillSurfaceG1MultiFormCx2::Run() {
  const QelRunLevel runLevel(Configuration());
  RequireToleranceAboveRounding();
  {
    std::vector<const QelFrFNurbsMultiForm*> given;
    for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _MultiForms)
      given.push_back(form.get());
    RefuseGivenLoopThatDoesNotClose(given);
  }
  _CompatibilityState = 1;
  if (_CombsToCompute != 0) ComputeSideMultiForms();

  const int m = _NbForms;
  // The run works on its own vector of strips, so _SideMultiForms remains available for the next
  // run. At least 2 * m strips must exist here.
  std::vector<QelFrFNurbsMultiForm> strips(_SideMultiForms.begin(),
                                           _SideMultiForms.begin() + 2 * m);
  if (Configuration() != nullptr) {
    for (QelFrFNurbsMultiForm& strip : strips) strip.SetSoftwareConfiguration(Configuration());
  }
  NSidedRun run;
  run.n = m;
  run.strips = strips.data();
  run.continuities = _FormContinuities.data();
  ReadMidSidePairs(run);
  for (int i = 0; i < m; ++i) {
    const QelMathPoint p = run.pairs[2 * i];
    // The first point of the pair stays and the second moves along the line through both. A
    // tension of 1 leaves it at 0.75 of its distance, a tension of 2 takes it to 1.5, beyond the
    // old tip. This must precede BuildPatches, which receives the pairs through run.
    run.pairs[2 * i + 1] = p + (run.pairs[2 * i + 1] - p) * (kInnerPoleFactor * _Tensions[i]);
  }
  BuildPatches(run);
  // The boundaries of the given multiforms are kept by the run: the fill is measured on them.
  std::vector<const QelFrFNurbsMultiForm*> given;
  for (const std::unique_ptr<QelFrFNurbsMultiForm>& form : _MultiForms) given.push_back(form.get());
  // Both checks come before the conversion, while the former result is still in place.
  CheckSides(SideBorders(run), _FormContinuities.data(), given);
  CheckRunFolds(run);

  // Every run makes a new result; the former surfaces leave the factory once it exists.
  std::vector<int> countsU, countsV;
  std::vector<QelTemporary<QelSurface>> made = ConvertPatches(run, countsU, countsV);
  std::vector<QelSurface*> surfaces;
  for (QelTemporary<QelSurface>& surface : made) surfaces.push_back(surface.Release());
  // The counts change together with the surfaces, since GetAdjacentSide uses them to turn a
  // surface's index into its patch, row and column.
  _PatchSurfaceCountsU = countsU;
  _PatchSurfaceCountsV = countsV;
  ReplaceResult(std::move(surfaces), true);
}

// Surfaces are numbered patch after patch, row by row, with the V count as row length. With two
// patches of 2 by 3, index 8 is offset 2 in patch 1, so row 0 and column 2; its side 3 borders
// form 0.
int QelFillSurfaceG1MultiFormCx2::GetAdjacentSide(QelSurface* surface, int side) {
  const int j = FindResultSurface(surface);
  const int m = _NbForms;
  int first = 0;
  for (int k = 0; k < m; ++k) {
    const int size = _PatchSurfaceCountsU[k] * _PatchSurfaceCountsV[k];
    if (j < first + size) {
      const int columns = _PatchSurfaceCountsV[k];
      const int row = (j - first) / columns;
      const int column = (j - first) - row * columns;
      // The first row of a patch lies along the previous form, and patch 0 wraps round to the last
      // one.
      if (side == 3 && row == 0) return k == 0 ? m - 1 : k - 1;
      if (side == 0 && column == 0) return k;
      return -1;
    }
    first += size;
  }
  return -1;
}

}  // namespace galvorn
