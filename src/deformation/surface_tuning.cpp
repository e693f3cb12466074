/*
 * Replaces a NURBS surface, or a surface supplied by an evaluator, with a polynomial NURBS fit to
 * its possibly deformed image. Run samples points and first derivatives on a parameter grid, sends
 * them through linked frames or a spatial map, grows the knots of each direction on a few grid
 * lines, then fits the whole grid and measures the miss. Both directions share one target grid, so
 * refining the samples of either one rebuilds it and everything handed to the fits from it.
 * SetSurface or SetMakeCrvSur has to supply knots before Run. Samples are kept between runs until
 * a setter that marks them stale is called.
 */
#include "galvorn/deformation/surface_tuning.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "galvorn/curve/conversion/surface_evaluator.h"
#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/curve/fitting/knot_vector_trial.h"
#include "galvorn/curve/fitting/surface_trial.h"
#include "galvorn/curve/fitting/work_arrays.h"
#include "galvorn/deformation/frame.h"
#include "galvorn/deformation/geometric_maps.h"
#include "galvorn/deformation/spatial_transformation.h"
#include "galvorn/platform/analysis/local_analysis.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/numerics/matrix/band_matrix.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {
namespace {

// Bounds on the mean parameter speed that divides the parametric tolerances in SetSurface. A
// surface whose derivatives vanish at all four corners thus has its tolerance multiplied by 10000
// rather than divided by zero.
constexpr double kCornerFloor = 0.0001;
constexpr double kCornerCeiling = 10000;

int DistinctKnotCount(const QelKnotVector& knots) { return knots.GetNumberOfKnots(); }

/// The sample parameters of one direction, with the markers of new samples that the refinement
/// keeps (1 for an old sample, 0 for an inserted one).
struct ParameterGrid {
  QelWorkArray<double> values;
  QelWorkArray<int> flags;
  int count = 0;
  const double* data() const { return values.data; }
  // Frees and replaces both arrays, so a pointer taken from data() before this call no longer
  // holds. All samples start out marked as old.
  void Assign(const std::vector<double>& parameters) {
    delete[] values.data;
    delete[] flags.data;
    count = static_cast<int>(parameters.size());
    // Both arrays keep the same capacity because RefineParameterGrid is told only that of the
    // values.
    values.capacity = flags.capacity = count;
    values.data = new double[count];
    flags.data = new int[count];
    std::copy(parameters.begin(), parameters.end(), values.data);
    std::fill(flags.data, flags.data + count, 1);
  }
};

/// The knot fit of one direction with its working storage.
struct DirectionFit {
  QelKnotVector knots;
  // The knots to fall back on when a fit fails: those of the last step in KnotStep, those before
  // the last growth in FinalFit.
  QelKnotVector saved;
  // One entry per knot span, zeroed before a fit and then read by AddKnotsOrRaiseDegree to find
  // where to grow.
  std::vector<int> spanFlags;
  QelWorkArray<double> weights;
  QelWorkArray<int> flags;
  QelWorkArray<double> growKnots;
  QelWorkArray<int> growMultiplicities;
  double parametricTolerance = 0;
  // Root mean square length of this direction's first derivatives over the samples, renewed by
  // FinishSampling and handed to the fits as their scale.
  double rms = 1;
  int changed = 1;
  bool finished = false;
  // Sample refinements still allowed; Densify takes one off at each call, which is what makes the
  // growth loops end.
  int budget = 0;
  int raises = 0;
  // Sample indices in the other direction: the U fit runs along grid columns of constant v, the V
  // fit along rows of constant u.
  std::vector<int> lines;
};

// Surfaces, factories, frames and the evaluator are borrowed and must outlive their use here; the
// fits, the transformation, the normal evaluator and the work arrays are owned.
class QelTkvOptimizeSurfCx2 final : public QelTkvOptimizeSurf {
 public:
  // The base parametric tolerance grows with the degree: degree 5 and tolerance 0.001 give 10 * 5
  // * 0.001 = 0.05. The configured level only chooses between a knot limit of 70 and one of 65.
  QelTkvOptimizeSurfCx2(QelSoftwareConfiguration* configuration, int degree, double tolerance,
                        double tangentTolerance)
      : _Configuration(configuration),
        _Tolerance(tolerance),
        _TangentTolerance(tangentTolerance),
        _ParametricBase(10 * degree * tolerance),
        _Degree(degree),
        _KnotBudget(GetVyrLevel(configuration, "Vyr_Versionning_OptimizeOneSurfTuning") >=
                            QelVyrVersionLevel_OptimizeOneSurfTuning
                        ? 70
                        : 65),
        _SurfaceFit(CreateQelFitSurToPt_Tg(configuration)),
        _KnotFit(CreateQelFitKVOneStep()) {
    _U.parametricTolerance = _V.parametricTolerance = _ParametricBase;
  }
  QelTkvOptimizeSurfCx2(const QelTkvOptimizeSurfCx2&) = delete;
  QelTkvOptimizeSurfCx2& operator=(const QelTkvOptimizeSurfCx2&) = delete;
  // The fit can hold newer work arrays than the members do, so the current addresses are read back
  // before anything is deleted. The body runs before the members are destroyed, so the fit still
  // exists here.
  ~QelTkvOptimizeSurfCx2() override {
    if (_SurfaceFit) {
      _SurfaceFit->GetWorkStorage(_Capacities, _FitWeightsU, _FitWeightsV, _FitFlagsU, _FitFlagsV);
    }
    delete[] _FitWeightsU;
    delete[] _FitWeightsV;
    delete[] _FitFlagsU;
    delete[] _FitFlagsV;
  }

  // A null analysis leaves frame mode off. The synthesis pointers are copied into a list, so the
  // caller's array may be a local one, but the frames themselves stay the caller's.
  void UseFrames(QelTkvBase* analysis, int count, QelTkvBase** synthesis, int index) {
    _Analysis = analysis;
    if (synthesis && count > 0) _Synthesis.assign(synthesis, synthesis + count);
    _SynthesisIndex = index;
    _Frames = analysis != nullptr;
  }

  void UseTransformation(const QelMapFunctionXYZ* map) {
    _Transformation.reset(QelCreateSpatialTransfo(map));
    _HasTransformation = 1;
  }

  void SetSurface(QelNurbsSurface* surface, const QelKnotVector* knotsU,
                  const QelKnotVector* knotsV) override {
    // A null surface leaves the former state untouched. Knot vectors given by the caller replace
    // the surface's own as the starting knots of the fit.
    if (!surface) return QelVyrnull();
    _Surface = surface;
    _Sampled.reset();
    _U.knots = knotsU ? *knotsU : *surface->GetKnotVectorU();
    _V.knots = knotsV ? *knotsV : *surface->GetKnotVectorV();
    _HasKnots = true;
    _U.parametricTolerance = _V.parametricTolerance = _ParametricBase;
    _SamplingPending = 1;
    // The parametric tolerances follow the parameter speed, averaged over the four corners.
    double su = 0, sv = 0;
    for (double u : {_U.knots.GetFirstKnot(), _U.knots.GetLastKnot()}) {
      for (double v : {_V.knots.GetFirstKnot(), _V.knots.GetLastKnot()}) {
        QelMathVector du, dv;
        surface->EvalFirstDeriv(surface->CreateParam(u, v), du, dv);
        su += du.Norm() / 4;
        sv += dv.Norm() / 4;
      }
    }
    // A parameter step times the speed is roughly a length in space, so dividing by the speed
    // turns a spatial tolerance into a parametric one. With a base of 0.05 and a mean speed of
    // 200, it becomes 0.00025. Without a configuration, or below this level, the base stays as it
    // is.
    if (_Configuration &&
        GetVyrLevel(_Configuration, "Bid") >= QelVyrVersionLevel_WrapSurface_ForceConvergence) {
      _U.parametricTolerance /= std::clamp(su, kCornerFloor, kCornerCeiling);
      _V.parametricTolerance /= std::clamp(sv, kCornerFloor, kCornerCeiling);
    }
  }

  void SetFactory(QelGeoFactory* factory) override { _ResultFactory = factory; }
  void SetRaiseDegree(int raise) override { _RaiseDegree = raise; }
  // A count of 0 lets Sample derive the number from the knots. The counts are read when the
  // samples are taken.
  void SetNbLines(int linesU, int linesV) override {
    _SetLinesU = linesU;
    _SetLinesV = linesV;
  }
  // The targets come through the chosen synthesis frame, so another index makes the present
  // samples stale.
  void ChangeIndexOfSynOpe(int index) override {
    _SynthesisIndex = index;
    _SamplingPending = 1;
  }
  // With the offset on, samples move only along the surface normal by a signed height, and the
  // side sets its sign. The factory is required then: Sample fails without it.
  void SetNormalOffset(int on, int side, QelGeoFactory* factory) override {
    _NormalOffset = on;
    _Side = side >= 1 ? 1.0 : -1.0;
    _NormalFactory = factory;
  }

  // Switches the source of the samples to the evaluator when both the flag and the evaluator are
  // given. Returns whether the evaluator also yields cross derivatives, which decides the overload
  // of Eval called later.
  int SetMakeCrvSur(int on, QelEvalCrvSurf* evaluator, const QelKnotVector* knotsU,
                    const QelKnotVector* knotsV, QelNurbsSurface* surface) override {
    _CurveSurface = on && evaluator;
    _Evaluator = evaluator;
    if (knotsU) _U.knots = *knotsU;
    if (knotsV) _V.knots = *knotsV;
    // Knots from an earlier call still count, so a later call may replace one vector only.
    _HasKnots = _HasKnots || (knotsU && knotsV);
    _Surface = surface;
    _Sampled.reset();
    _Result = nullptr;
    _ResultValid = 0;
    _Cross = evaluator ? evaluator->GetIfCrossDerivAreEvaluated() : 0;
    _SamplingPending = 1;
    return _Cross;
  }
  // Leaves the U knots as an earlier call set them; if none did, Sample refuses to run.
  int SetMakeCrvSur(int on, QelEvalCrvSurf* evaluator, const QelKnotVector* knotsV,
                    QelNurbsSurface* surface) override {
    return SetMakeCrvSur(on, evaluator, nullptr, knotsV, surface);
  }

  int Run() override {
    _ResultValid = 0;
    const QelRunLevel runLevel(_Configuration);
    if (_SamplingPending) {
      // Returns 1 although there is no result when the frames are valid but sampling stopped, for
      // instance because no sample was deformed; GetResult then gives null. The pending mark
      // stays, so the next run samples again.
      if (!Sample()) return _Analysis && _Analysis->DiagnosisOfUpdate() >= 1 ? 1 : 0;
      _SamplingPending = 0;
    }
    if (!AdaptKnots() || !FinalFit()) return 0;
    _ResultValid = 1;
    return 1;
  }

  // Without frames there are no statuses: everything counts as deformed.
  void Diagnosis(int& allDeformed, int& noneDeformed, int& sampleCount,
                 const unsigned*& analysisStatus, const unsigned*& synthesisStatus, int& nu,
                 const double*& uParameters, int& nv, const double*& vParameters) const override {
    // The arrays handed out belong to this object and may be replaced by a later run. The statuses
    // are stored row by row: sample (i, j) is at i * nv + j.
    sampleCount = _Nu * _Nv;
    nu = _Nu;
    nv = _Nv;
    uParameters = _ParamsU.data();
    vParameters = _ParamsV.data();
    if (_SynthesisStatus.empty()) {
      allDeformed = 1;
      noneDeformed = 0;
      analysisStatus = synthesisStatus = nullptr;
      return;
    }
    // Each status clears one of the two answers, so a partly deformed surface ends with both at 0.
    allDeformed = 1;
    noneDeformed = 1;
    for (unsigned status : _SynthesisStatus) {
      if (status)
        noneDeformed = 0;
      else
        allDeformed = 0;
    }
    analysisStatus = _AnalysisStatus.data();
    synthesisStatus = _SynthesisStatus.data();
  }

  // Without a result factory the surface returned is the source itself, redefined in place.
  int GetResult(QelNurbsSurface*& result) const override {
    result = _ResultValid ? _Result : nullptr;
    return _ResultValid;
  }

  /// Measured at the end of the run, between the samples too: at the samples alone it read a
  /// third to a tenth of the largest distance where the fit strays between them.
  void GetMaxDeviation(double& deviation) const override {
    deviation = _ResultValid && _Result ? _Deviation : 0.0;
  }

 private:
  // ---- Sampling ----

  // Samples one direction so that the k lines of the other fit fall on samples.
  void DirectionSamples(DirectionFit& direction, int lines, ParameterGrid& grid, int& count) {
    // The sample count comes from the control point count p at degree 9 or more, so there are more
    // samples than a lower-degree fit has unknowns.
    const int raisedDegree = std::max(_Degree, 9);
    QelKnotVector raised = direction.knots;
    if (raised.GetDegree() < raisedDegree) raised.SetDegree(raisedDegree);
    // The fit never starts above the degree asked; growth can then raise a lower degree up to it.
    if (direction.knots.GetDegree() > _Degree) direction.knots.SetDegree(_Degree);
    const int p = raised.GetNumberOfControlPoints();
    if (lines <= 1) {
      // An odd count puts a sample in the middle, which LineIndices picks when there is a single
      // line.
      count = p % 2 == 0 ? p + 1 : p;
    } else {
      // Makes count - 1 a multiple of lines - 1. With p = 10 and 4 lines, count = 8 + (4 - 8 % 3)
      // = 10, and the lines fall exactly on samples 0, 3, 6 and 9.
      count = p - 2 + (lines - (p - 2) % (lines - 1));
    }
    std::vector<double> parameters(count);
    InitParameterGrid(&raised, parameters.data(), count, 1.0, 0.0);
    grid.Assign(parameters);
  }

  bool Sample() {
    if (!_HasKnots) return QelVyrnull(), false;
    if (!_CurveSurface && !_Surface) return QelVyrnull(), false;
    _Sampled.reset();  // the samples are taken on the surface as it stands
    // The frames are linked and updated once before any point passes through them, since
    // DeformByFrames runs the synthesis right after the analysis.
    if (_Frames) {
      _Analysis->LinkThisAnalysisTo(static_cast<int>(_Synthesis.size()), _Synthesis.data());
      _Analysis->Update();
    }
    // The lines of the U fit are spread over v, so their number follows the V knots, and the
    // reverse. That is also why the U samples below are counted with _LinesV.
    _LinesU = _SetLinesU ? _SetLinesU : std::max(3, DistinctKnotCount(_V.knots));
    _LinesV = _SetLinesV ? _SetLinesV : std::max(3, DistinctKnotCount(_U.knots));
    DirectionSamples(_U, _LinesV, _ParamsU, _Nu);
    DirectionSamples(_V, _LinesU, _ParamsV, _Nv);
    if (_NormalOffset) {
      if (!_NormalFactory) return QelVyrnull(), false;
      _Normal.reset(QelCreateQelSurNormal(_NormalFactory, _Configuration, _Surface));
    }
    // Four blocks of _Nu by _Nv: points, U derivatives below them, V derivatives beside them,
    // cross derivatives in the far corner. With 11 by 9 samples, the point at (2, 3) has its U
    // derivative at (13, 3), its V derivative at (2, 12) and its cross derivative at (13, 12).
    _Target.SetSize(2 * _Nu, 2 * _Nv);
    if (_Frames) {
      _AnalysisStatus.assign(std::size_t(_Nu) * _Nv, 0);
      _SynthesisStatus.assign(std::size_t(_Nu) * _Nv, 0);
    }
    for (int i = 0; i < _Nu; ++i) {
      for (int j = 0; j < _Nv; ++j) {
        if (!SampleAt(i, j)) return false;
      }
    }
    return FinishSampling();
  }

  // Computes the derivative scales over the whole grid, so it must run again after each
  // refinement. In frame mode it fails when no sample was deformed, since there is then nothing to
  // fit.
  bool FinishSampling() {
    double sumU = 0, sumV = 0;
    for (int i = 0; i < _Nu; ++i) {
      for (int j = 0; j < _Nv; ++j) {
        sumU += QelMathVector(_Target(_Nu + i, j)).SquareNorm();
        sumV += QelMathVector(_Target(i, _Nv + j)).SquareNorm();
      }
    }
    _U.rms = std::sqrt(sumU / (double(_Nu) * _Nv));
    _V.rms = std::sqrt(sumV / (double(_Nu) * _Nv));
    if (_Frames) {
      const bool any = std::any_of(_SynthesisStatus.begin(), _SynthesisStatus.end(),
                                   [](unsigned status) { return status != 0; });
      if (!any) return false;
    }
    return true;
  }

  // Null for an index out of range or an empty list, which makes DeformByFrames fail instead of
  // reading past the list.
  QelTkvBase* SynthesisFrame() const {
    return _SynthesisIndex >= 0 && _SynthesisIndex < int(_Synthesis.size())
               ? _Synthesis[_SynthesisIndex]
               : nullptr;
  }

  // The target point and derivatives at one sample, into the target grid.
  bool SampleAt(int i, int j) {
    const double u = _ParamsU.data()[i], v = _ParamsV.data()[j];
    QelMathPoint p;
    QelMathVector su, sv, suv;
    bool cross = false;
    if (_CurveSurface) {
      if (_Cross) {
        _Evaluator->Eval(u, v, p, su, sv, suv);
        cross = true;
      } else {
        _Evaluator->Eval(u, v, p, su, sv);
      }
    } else {
      QelSurEvalLocal local;
      _Surface->Eval(_Surface->CreateParam(u, v), 1, local);
      p = local.GetPoint();
      su = local.GetDu();
      sv = local.GetDv();
      if (_Frames && !DeformByFrames(i, j, p, su, sv)) return false;
      // Frames take precedence over the transformation. With neither, the sample is the surface
      // itself and the run is a plain refit.
      if (!_Frames && _HasTransformation && !DeformByTransformation(u, v, p, su, sv)) {
        return false;
      }
    }
    _Target(i, j) = p;
    _Target(_Nu + i, j) = QelMathPoint(su);
    _Target(i, _Nv + j) = QelMathPoint(sv);
    // Written only when the evaluator supplies cross derivatives; GiveData passes _Cross along so
    // that the fit knows whether this block counts.
    if (cross) _Target(_Nu + i, _Nv + j) = QelMathPoint(suv);
    return true;
  }

  bool NormalAt(double u, double v, QelMathVector& n, QelMathVector& nu, QelMathVector& nv) {
    if (!_Normal) return QelVyrnull(), false;
    _Normal->EvalUpToFirstDeriv(u, v, n, nu, nv);
    return true;
  }

  bool DeformByFrames(int i, int j, QelMathPoint& p, QelMathVector& su, QelMathVector& sv) {
    const std::size_t k = std::size_t(i) * _Nv + j;
    return DeformByFrames(_ParamsU.data()[i], _ParamsV.data()[j], p, su, sv, _AnalysisStatus[k],
                          _SynthesisStatus[k]);
  }

  // The image through the frames at (u, v), with the statuses of the analysis and the synthesis.
  bool DeformByFrames(double u, double v, QelMathPoint& p, QelMathVector& su, QelMathVector& sv,
                      unsigned& analysed, unsigned& synthesised) {
    QelTkvBase* synthesis = SynthesisFrame();
    if (!synthesis) return QelVyrnull(), false;
    // The frame receives the address of p, and p is overwritten only after the image and the
    // derivatives have been read.
    _Analysis->SetPoint(&p);
    analysed = _Analysis->Run() ? 1 : 0;
    // The synthesis runs only if the analysis accepted the point, so a synthesis status of 1
    // implies an analysis status of 1.
    synthesised = analysed && synthesis->Run() ? 1 : 0;
    if (!synthesised) {
      // Valid frames: the sample stays; frames that cannot run fail the sampling.
      return _Analysis->DiagnosisOfUpdate() >= 1;
    }
    QelMathPoint image;
    synthesis->GetPoint(&image);
    QelMathVector imageU, imageV;
    synthesis->TransformDeriv(&su, &imageU);
    synthesis->TransformDeriv(&sv, &imageV);
    if (!_NormalOffset) {
      p = image, su = imageU, sv = imageV;
      return true;
    }
    // The offset height is measured along this direction of the analysis frame but applied along
    // the surface normal n.
    const QelMathDirection* w = _Analysis->GetNDirection();
    QelMathVector n, nu, nv;
    if (!w || !NormalAt(u, v, n, nu, nv)) return false;
    // Only the part of the displacement along w counts: with w = (0, 0, 1), a displacement of (5,
    // 0, 2) and side -1, h = -2.
    const double h = _Side * (image - p).Dot(*w);
    // Product rule on p + n * h: the derivative gains n times the change of h plus h times the
    // change of n. The change of h takes w as constant.
    su = su + n * (_Side * (imageU - su).Dot(*w)) + nu * h;
    sv = sv + n * (_Side * (imageV - sv).Dot(*w)) + nv * h;
    p = p + n * h;
    return true;
  }

  // With the normal offset, h = s |D| for the displacement D, whose derivatives are
  // s (D_u . D) / |D|, and 0 where D vanishes.
  bool DeformByTransformation(double u, double v, QelMathPoint& p, QelMathVector& su,
                              QelMathVector& sv) {
    if (!_Transformation) return QelVyrnull(), false;
    // A nonzero answer means the point has no image. With the normal offset the sample then stays
    // where it is; otherwise the sampling fails.
    if (_Transformation->Run(p) != 0) return _NormalOffset != 0;
    QelMathPoint image;
    _Transformation->GetPoint(image);
    QelMathVector imageU, imageV;
    _Transformation->TransformDeriv(su, imageU);
    _Transformation->TransformDeriv(sv, imageV);
    if (!_NormalOffset) {
      p = image, su = imageU, sv = imageV;
      return true;
    }
    QelMathVector n, nu, nv;
    if (!NormalAt(u, v, n, nu, nv)) return false;
    const QelMathVector delta = image - p;
    const double length = delta.Norm();
    // The height takes its sign from the side alone, whichever way the map moved the point.
    const double h = _Side * length;
    // For D = (3, 0, 4), D_u = (1, 0, 0) and side 1, hu = 3 / 5 = 0.6. The test on the length
    // avoids dividing by zero at points that the map leaves in place.
    const double hu = length > 0 ? _Side * (imageU - su).Dot(delta) / length : 0;
    const double hv = length > 0 ? _Side * (imageV - sv).Dot(delta) / length : 0;
    su = su + n * hu + nu * h;
    sv = sv + n * hv + nv * h;
    p = p + n * h;
    return true;
  }

  // The target point at any (u, v), as a sample of `source` there would have it (the evaluator's
  // in curve-surface mode, where `source` is not read); false where none would.
  bool TargetPointAt(const QelSurface* source, double u, double v, QelMathPoint& p) {
    // Follows the same steps as SampleAt but writes nothing to the target grid. A change to how
    // samples are deformed has to reach both, or the deviation is measured against another target
    // than the one fitted.
    QelMathVector su, sv, suv;
    if (_CurveSurface) {
      if (_Cross) {
        _Evaluator->Eval(u, v, p, su, sv, suv);
      } else {
        _Evaluator->Eval(u, v, p, su, sv);
      }
      return true;
    }
    QelSurEvalLocal local;
    if (!source) return QelVyrnull(), false;
    source->Eval(source->CreateParam(u, v), 1, local);
    p = local.GetPoint();
    su = local.GetDu();
    sv = local.GetDv();
    // Local statuses, so that measuring leaves those reported by Diagnosis alone.
    unsigned analysed = 0, synthesised = 0;
    if (_Frames) return DeformByFrames(u, v, p, su, sv, analysed, synthesised);
    return !_HasTransformation || DeformByTransformation(u, v, p, su, sv);
  }

  // The largest distance from the target to the result: at the samples, at the middles of the
  // cells between them and of their sides, where the fit, held at the samples alone, strays
  // most, then on a grid of 16 x 16 over the cells about the worst of these. `source` is the
  // surface that the samples were taken on.
  double MeasureDeviation(const QelSurface& fit, const QelSurface* source) {
    const double* us = _ParamsU.data();
    const double* vs = _ParamsV.data();
    // Index on a grid twice as fine: even a is a sample, odd a the middle of a cell. For values 0,
    // 0.2, 0.6, a = 3 gives 0.4. The loops stop at the even index 2 * count - 2, so the last value
    // has no neighbour read beyond it.
    const auto half = [](const double* values, int a) {
      return a % 2 == 0 ? values[a / 2] : 0.5 * (values[a / 2] + values[a / 2 + 1]);
    };
    const auto missAt = [&](double u, double v, double& miss) {
      QelMathPoint target;
      if (!TargetPointAt(source, u, v, target)) return false;
      // Both points are taken at the same (u, v), so this can exceed the distance to the nearest
      // point of the fit.
      miss = fit.EvalPoint(fit.CreateParam(u, v)).DistanceTo(target);
      return true;
    };
    double worst = 0, worstU = us[0], worstV = vs[0];
    for (int a = 0; a < 2 * _Nu - 1; ++a) {
      for (int b = 0; b < 2 * _Nv - 1; ++b) {
        const double u = half(us, a), v = half(vs, b);
        double miss = 0;
        // At a sample the stored target is used, which spares running the deformation again.
        if (a % 2 == 0 && b % 2 == 0) {
          miss = fit.EvalPoint(fit.CreateParam(u, v)).DistanceTo(_Target(a / 2, b / 2));
        } else if (!missAt(u, v, miss)) {
          continue;
        }
        if (miss > worst) worst = miss, worstU = u, worstV = v;
      }
    }
    // The samples on either side of the worst place, held inside the grid at its ends; the values
    // must ascend. For 0, 0.2, 0.6, 1 and a worst place at 0.4, lower_bound gives index 2 and the
    // range is 0.2 to 1.
    const auto around = [](const double* values, int count, double at, double& low, double& high) {
      const int k = static_cast<int>(std::lower_bound(values, values + count, at) - values);
      low = values[std::max(k - 1, 0)];
      high = values[std::min(k + 1, count - 1)];
    };
    double u0, u1, v0, v1;
    around(us, _Nu, worstU, u0, u1);
    around(vs, _Nv, worstV, v0, v1);
    constexpr int kSteps = 16;
    for (int a = 0; a <= kSteps; ++a) {
      for (int b = 0; b <= kSteps; ++b) {
        double miss = 0;
        if (missAt(u0 + (u1 - u0) * a / kSteps, v0 + (v1 - v0) * b / kSteps, miss)) {
          worst = std::max(worst, miss);
        }
      }
    }
    return worst;
  }

  // After a refinement of one direction, the old samples move to their new places and the new
  // ones are computed.
  bool Resample(bool alongU, int oldCount) {
    // The counts already hold the refined sizes, so the former size of the refined direction has
    // to come in as oldCount.
    const int nu = _Nu, nv = _Nv;
    const int oldNu = alongU ? oldCount : nu;
    const int oldNv = alongU ? nv : oldCount;
    const QelMathGridOfPoints former = _Target;
    const std::vector<unsigned> formerAnalysis = _AnalysisStatus;
    const std::vector<unsigned> formerSynthesis = _SynthesisStatus;
    _Target.SetSize(0, 0);
    _Target.SetSize(2 * nu, 2 * nv);
    if (_Frames) {
      _AnalysisStatus.assign(std::size_t(nu) * nv, 0);
      _SynthesisStatus.assign(std::size_t(nu) * nv, 0);
    }
    const int* flags = alongU ? _ParamsU.flags.data : _ParamsV.flags.data;
    int old = 0;
    for (int a = 0; a < (alongU ? nu : nv); ++a) {
      const bool kept = flags[a] == 1 && old < oldCount;
      for (int b = 0; b < (alongU ? nv : nu); ++b) {
        const int i = alongU ? a : b, j = alongU ? b : a;
        if (!kept) {
          if (!SampleAt(i, j)) return false;
          continue;
        }
        const int oi = alongU ? old : i, oj = alongU ? j : old;
        _Target(i, j) = former(oi, oj);
        // The blocks start at the former counts when reading and at the new ones when writing.
        // When U grows from 11 to 14 samples, the U derivatives of former row 4 come from row 15
        // and go to row 14 + i.
        _Target(nu + i, j) = former(oldNu + oi, oj);
        _Target(i, nv + j) = former(oi, oldNv + oj);
        _Target(nu + i, nv + j) = former(oldNu + oi, oldNv + oj);
        if (_Frames) {
          _AnalysisStatus[std::size_t(i) * nv + j] = formerAnalysis[std::size_t(oi) * oldNv + oj];
          _SynthesisStatus[std::size_t(i) * nv + j] = formerSynthesis[std::size_t(oi) * oldNv + oj];
        }
      }
      // Advances once per kept line, after the inner loop has copied all of it.
      if (kept) ++old;
    }
    return FinishSampling();
  }

  // ---- Knot adaptation ----

  static std::vector<int> LineIndices(int lines, int count) {
    // Spreads the lines evenly from the first sample to the last: 3 lines of 11 samples give 0, 5,
    // 10. After a refinement the division may round down: 3 lines of 14 give 0, 6, 13.
    if (lines <= 1) return {count / 2};
    std::vector<int> indices;
    for (int j = 0; j < lines; ++j) indices.push_back(j * (count - 1) / (lines - 1));
    return indices;
  }

  // The length scale handed to RefineParameterGrid, from the result factory's tolerance if there
  // is one and the default tolerance otherwise; 0 below the configured level.
  double Scale() const {
    if (GetVyrLevel(_Configuration, "Vyr_Versionning_GlobDef_XScale1") <
        QelVyrVersionLevel_GlobDef_XScale1) {
      return 0;
    }
    const QelTolerance* tolerance = _ResultFactory ? _ResultFactory->GetTolerance() : nullptr;
    return (tolerance ? *tolerance : QelGetDefaultTolerance()).GetScale();
  }

  // One knot-fit step of a direction; answers what `AddKnotsOrRaiseDegree` answered, or 0.
  int KnotStep(DirectionFit& direction, bool alongU, bool& raising) {
    DirectionFit& d = direction;
    const int count = alongU ? _Nu : _Nv;
    const double* parameters = alongU ? _ParamsU.data() : _ParamsV.data();
    // Zeroed for each fit, and never empty, so the fit always receives a usable array.
    d.spanFlags.assign(std::max(d.knots.GetNumberOfArcs(), 1), 0);
    _KnotFit->SetPointGrid(&_Target);
    if (alongU) {
      _KnotFit->SelectColumns(static_cast<int>(d.lines.size()), d.lines.data());
    } else {
      _KnotFit->SelectRows(static_cast<int>(d.lines.size()), d.lines.data());
    }
    _KnotFit->SetControlPoints(nullptr);
    _KnotFit->SetParameters(count, parameters);
    _KnotFit->SetKnotVector(&d.knots, d.spanFlags.data());
    _KnotFit->SetWeights(d.rms, d.weights.capacity, d.weights.data, _Tolerance);
    _KnotFit->SetMatrices(&_BandFit, &_BandNormal, d.flags.capacity, d.flags.data);
    const int result = _KnotFit->Run();
    _KnotFit->GetWorkArrays(d.weights.capacity, d.weights.data, 2, d.flags.data);
    d.flags.capacity = std::max(d.flags.capacity, d.knots.GetNumberOfControlPoints());
    // A failing fit gets one more chance if raises remain and there are at least four distinct
    // knots. The caller's raising flag is then cleared for good, so the next failure ends the
    // direction.
    const bool mayRaise = raising && d.raises >= 1 && DistinctKnotCount(d.knots) >= 4;
    if (result == -1) {
      if (!mayRaise) {
        // The last growth made the fit impossible, so the knots before it are restored and the
        // direction is closed.
        d.knots = d.saved;
        d.finished = true;
        return 0;
      }
      raising = false;
    } else if (result != 0) {
      if (!mayRaise) {
        d.finished = true;
      } else {
        raising = false;
      }
    }
    // Taken before the growth below, so a failure at the next step can return to the knots just
    // fitted.
    d.saved = d.knots;
    if (d.finished) return 0;
    // An answer of 0 means nothing grew; callers refine the samples only when it exceeds 1.
    const int grown = AddKnotsOrRaiseDegree(
        d.budget, &d.knots, d.spanFlags.data(), d.raises, raising ? 1 : 0, _Degree, _KnotBudget,
        d.parametricTolerance, d.growKnots.capacity, d.growKnots.data, d.growMultiplicities.data);
    if (grown != 0) d.changed = 1;
    return grown;
  }

  // Adds samples to follow newly inserted knots and brings the target grid, the parameter
  // addresses and the line indices into step with them. False means that a new sample could not be
  // computed.
  bool Densify(DirectionFit& direction, bool alongU) {
    ParameterGrid& grid = alongU ? _ParamsU : _ParamsV;
    // A reference to the member, so the refinement updates _Nu or _Nv directly and Resample sees
    // the new size.
    int& count = alongU ? _Nu : _Nv;
    const int oldCount = count;
    // Spent even if no sample is inserted, so that repeated calls still run the budget down.
    --direction.budget;
    const double* former = grid.values.data;
    const bool inserted = RefineParameterGrid(&direction.knots, grid.values.data, grid.flags.data,
                                              count, grid.values.capacity, Scale()) != 0;
    // The grid may have moved to larger arrays even where it inserted nothing: the flags follow
    // its capacity, and the surface fit, which kept the former address, takes the new one.
    grid.flags.capacity = grid.values.capacity;
    if (_SurfaceFit && grid.values.data != former) {
      if (alongU) {
        _SurfaceFit->SetParametersU(grid.values.data);
      } else {
        _SurfaceFit->SetParametersV(grid.values.data);
      }
    }
    if (!inserted) return true;
    grid.count = count;
    if (!Resample(alongU, oldCount)) return false;
    // The lines follow the refined grid.
    _U.lines = LineIndices(_LinesU, _Nv);
    _V.lines = LineIndices(_LinesV, _Nu);
    return true;
  }

  // Steps both directions in turn on their chosen lines until neither grows. The knots it leaves
  // are the starting point of FinalFit.
  bool AdaptKnots() {
    if (!_KnotFit) return QelVyrnull(), false;
    for (DirectionFit* d : {&_U, &_V}) {
      d->budget = _RaiseDegree ? 10 : 6;
      d->raises = _RaiseDegree ? 5 : 0;
      d->finished = false;
      d->saved = d->knots;
    }
    _U.lines = LineIndices(_LinesU, _Nv);
    _V.lines = LineIndices(_LinesV, _Nu);
    bool raisingU = _RaiseDegree != 0, raisingV = _RaiseDegree != 0;
    // A pass that grows a direction spends something that is counted: inserted knots spend its
    // budget, a redistribution its raise count, and a degree rises at most up to the degree
    // asked. So the loop ends within the rounds below; the bound only guards that reasoning.
    const int rounds = 2 + _U.budget + _V.budget + _U.raises + _V.raises +
                       std::max(0, _Degree - _U.knots.GetDegree()) +
                       std::max(0, _Degree - _V.knots.GetDegree());
    for (int round = 0; round < rounds; ++round) {
      int grownU = 0, grownV = 0;
      // Both steps run before either refinement, so they see the same target grid.
      if (!_U.finished && _U.budget >= 1) grownU = KnotStep(_U, true, raisingU);
      if (!_V.finished && _V.budget >= 1) grownV = KnotStep(_V, false, raisingV);
      if (grownU == 0 && grownV == 0) return true;
      if (grownU > 1 && !Densify(_U, true)) return false;
      if (grownV > 1 && !Densify(_V, false)) return false;
    }
    return true;  // the bound was reached: the knots stand as they are
  }

  // ---- Final fit ----

  int RunSurfaceFit() {
    // The work arrays are lent for the run and their addresses read back afterwards, because the
    // fit may replace them and the destructor deletes what the members point to.
    _SurfaceFit->SetWorkStorage(&_FitU, &_FitV, &_NormalU, &_NormalV, _Capacities, _FitWeightsU,
                                _FitWeightsV, _FitFlagsU, _FitFlagsV);
    const int result = _SurfaceFit->Run();
    _SurfaceFit->GetWorkStorage(_Capacities, _FitWeightsU, _FitWeightsV, _FitFlagsU, _FitFlagsV);
    return result;
  }

  // Has to be repeated after each refinement, as the grid sizes and the derivative scales have
  // changed.
  void GiveData() {
    _SurfaceFit->SetDataGrid(&_Target, _Cross, _Nu, _Nv, _ParamsU.data(), _ParamsV.data());
    _SurfaceFit->SetTolerances(_Tolerance, _TangentTolerance, _U.rms, _V.rms);
  }

  // Zeroes the failure counts, so it may be called only after Grow has read them. The flag arrays
  // may move when resized, so their addresses are given again each time.
  void GiveKnots(int changedU, int changedV) {
    _U.spanFlags.assign(std::max(_U.knots.GetNumberOfArcs(), 1), 0);
    _V.spanFlags.assign(std::max(_V.knots.GetNumberOfArcs(), 1), 0);
    _SurfaceFit->SetKnotVectorU(&_U.knots, _U.spanFlags.data(), changedU);
    _SurfaceFit->SetKnotVectorV(&_V.knots, _V.spanFlags.data(), changedV);
  }

  // Alternates a fit of the whole grid with knot growth until the fit is accepted, first holding
  // to the tolerances and later accepting a fit outside them.
  bool FinalFit() {
    if (!_SurfaceFit) return QelVyrnull(), false;
    _SurfaceFit->SetFactory(_ResultFactory);
    GiveData();
    GiveKnots(1, 1);
    _SurfaceFit->SetControlPointGrid(&_Poles);
    _SurfaceFit->SetAcceptOutOfTolerance(0);
    for (DirectionFit* d : {&_U, &_V}) {
      // The budgets start afresh here, independent of what AdaptKnots has spent.
      d->budget = 6;
      d->raises = _RaiseDegree ? 3 : 0;
    }
    bool retried = false;
    bool secondMode = false;
    // The budgets bound the growth; past some rounds the fit takes what it has, and a fit that
    // still asks for knots in that mode, which its contract excludes, fails the run.
    constexpr int kRoundsBeforeAccepting = 64, kMaxRounds = 2 * kRoundsBeforeAccepting;
    for (int round = 0;; ++round) {
      if (round == kMaxRounds) return false;
      if (round >= kRoundsBeforeAccepting) secondMode = true;
      if (secondMode) _SurfaceFit->SetAcceptOutOfTolerance(1);
      const int result = RunSurfaceFit();
      if (result == QelFitSurToPt_Tg::kFailed) {
        if (retried) return false;
        // The directions not fitted come back to their saved knots, for one retry.
        if (_SurfaceFit->GetStatusU() == 0) _U.knots = _U.saved;
        if (_SurfaceFit->GetStatusV() == 0) _V.knots = _V.saved;
        GiveKnots(1, 1);
        GiveData();
        // The retry no longer insists on the tolerance, since it goes back to knots that may be
        // too few to meet it.
        _SurfaceFit->SetAcceptOutOfTolerance(1);
        retried = true;
        secondMode = true;
        continue;
      }
      if (result == QelFitSurToPt_Tg::kMissingInput) return QelVyrnull(), false;
      // An answer of 3 or more asks for more knots. After a retry the fit is taken whatever it
      // asks, since growing again could bring the failure back.
      if (result < 3 || retried) break;
      // Saved before growing, so that the failure branch can undo this growth.
      _U.saved = _U.knots;
      _V.saved = _V.knots;
      const int grownU = Grow(_U);
      const int grownV = Grow(_V);
      // Neither direction can grow any more, so the next round accepts the fit out of tolerance.
      if (grownU == 0 && grownV == 0) {
        secondMode = true;
        continue;
      }
      GiveKnots(grownU != 0, grownV != 0);
      bool densified = false;
      if (grownU > 1) densified |= DensifyForFit(_U, true);
      if (grownV > 1) densified |= DensifyForFit(_V, false);
      if (_U.budget < 0 || _V.budget < 0) secondMode = true;
      // The refinement replaced the grid, and the changed samples concern both directions, so both
      // are marked as changed.
      if (densified) {
        GiveData();
        GiveKnots(1, 1);
      }
    }
    return MakeResult();
  }

  // Grows a knot vector where the fit counted failures.
  int Grow(DirectionFit& d) {
    return AddKnotsOrRaiseDegree(d.budget, &d.knots, d.spanFlags.data(), d.raises,
                                 _RaiseDegree ? 1 : 0, _Degree, _KnotBudget, d.parametricTolerance,
                                 d.growKnots.capacity, d.growKnots.data, d.growMultiplicities.data);
  }

  // True only if samples were really added, which is when the surface fit needs its data again.
  bool DensifyForFit(DirectionFit& d, bool alongU) {
    const int before = alongU ? _Nu : _Nv;
    if (!Densify(d, alongU)) return false;
    return (alongU ? _Nu : _Nv) != before;
  }

  // Either creates a new surface in the result factory or redefines the source in place. In the
  // second case the deviation must be measured before Set, while the source still exists.
  bool MakeResult() {
    QelGeoFactory* factory = _ResultFactory;
    if (!factory) {
      if (!_Surface) return QelVyrnull(), false;
      factory = _Surface->GetFactory();
    }
    // The samples' source as it stands, or as it was sampled once a former run redefined it.
    const QelTemporary<QelNurbsSurface> sampled(_Sampled && factory ? _Sampled->Make(*factory)
                                                                    : nullptr);
    const QelSurface* source = sampled ? sampled.Get() : _Surface;
    if (_ResultFactory) {
      _Result = _ResultFactory->CreateNurbsSurface(_U.knots, _V.knots, false, _Poles);
      if (_Result) _Deviation = MeasureDeviation(*_Result, source);
      return _Result != nullptr;
    }
    if (factory) {
      // Measured on a copy of the fit, while the source still gives the target.
      const QelTemporary<QelNurbsSurface> fit(
          factory->CreateNurbsSurface(_U.knots, _V.knots, false, _Poles));
      _Deviation = MeasureDeviation(*fit, source);
    }
    // Only the first run in place records the source; a later copy would record the earlier result
    // instead. In curve-surface mode the evaluator gives the target, so no copy is needed.
    if (!_CurveSurface && !_Sampled) _Sampled = SampledSource::Of(*_Surface);
    _Surface->Set(_U.knots, _V.knots, false, _Poles);
    _Result = _Surface;
    return true;
  }

  // The source that the samples were taken on, kept when a run redefines it in place: the next
  // run fits the same samples, and its deviation is measured against that source, not against the
  // result that replaced it (which the map would carry a second time). Empty until then, and
  // again once the samples are taken anew.
  struct SampledSource {
    QelKnotVector knotsU, knotsV;
    QelMathGridOfPoints poles;
    std::vector<double> weights;  // empty unless rational

    // Null weights mark a surface that is not rational, and the list then stays empty.
    static SampledSource Of(const QelNurbsSurface& surface) {
      SampledSource source{
          *surface.GetKnotVectorU(), *surface.GetKnotVectorV(), surface.GetControlPoints(), {}};
      if (const double* weights = surface.GetWeights()) {
        const std::size_t count = std::size_t(surface.GetNumberOfControlPointsU()) *
                                  std::size_t(surface.GetNumberOfControlPointsV());
        source.weights.assign(weights, weights + count);
      }
      return source;
    }
    // The caller takes charge of the surface made; MakeResult holds it in a temporary for the
    // length of the measurement.
    QelNurbsSurface* Make(const QelGeoFactory& factory) const {
      return factory.CreateNurbsSurface(knotsU, knotsV, !weights.empty(), poles,
                                        weights.empty() ? nullptr : weights.data());
    }
  };

  QelSoftwareConfiguration* _Configuration;
  QelTkvBase* _Analysis = nullptr;
  std::vector<QelTkvBase*> _Synthesis;
  QelNurbsSurface* _Surface = nullptr;
  std::optional<SampledSource> _Sampled;
  QelNurbsSurface* _Result = nullptr;
  double _Tolerance;
  double _TangentTolerance;  ///< handed on; the fit does not use it
  ParameterGrid _ParamsU, _ParamsV;
  double _ParametricBase;
  double _Side = 1;
  int _SynthesisIndex = 0;
  int _Degree;
  int _Nu = 0, _Nv = 0;
  double _Deviation = 0;  ///< the largest distance from the target to the last result
  int _SamplingPending = 1;
  // The counts in use, then those set by the caller, where 0 means automatic.
  int _LinesU = 0, _LinesV = 0, _SetLinesU = 0, _SetLinesV = 0;
  QelGeoFactory* _ResultFactory = nullptr;
  int _RaiseDegree = 0;
  int _KnotBudget;
  bool _HasKnots = false;
  DirectionFit _U, _V;
  QelMathGridOfPoints _Target;
  QelMathGridOfPoints _Poles;
  std::unique_ptr<QelFitSurToPt_Tg> _SurfaceFit;
  std::unique_ptr<QelFitKVOneStep> _KnotFit;
  QelGeoFactory* _NormalFactory = nullptr;
  QelMathMxNBandMatrix _BandFit, _BandNormal, _FitU, _FitV, _NormalU, _NormalV;
  QelFitSurCapacities _Capacities;
  // Raw arrays passed back and forth with the surface fit and deleted by the destructor.
  double* _FitWeightsU = nullptr;
  double* _FitWeightsV = nullptr;
  int* _FitFlagsU = nullptr;
  int* _FitFlagsV = nullptr;
  int _Frames = 0;
  int _HasTransformation = 0;
  std::unique_ptr<QelSpatialTransfo> _Transformation;
  std::vector<unsigned> _AnalysisStatus, _SynthesisStatus;
  int _NormalOffset = 0;
  std::unique_ptr<QelSurNormal> _Normal;
  int _CurveSurface = 0;
  int _Cross = 0;
  QelEvalCrvSurf* _Evaluator = nullptr;
  int _ResultValid = 0;
};

/// The creators' position tolerance, before anything is made: a fit to a tolerance that is no
/// number never holds, and grows its knots to the last of its budget. The tangent tolerance is
/// handed on and read by nothing, so any number passes.
void RequireTolerance(double tolerance) {
  QelRequireFinite(tolerance, "tolerance", QelInputErrorClass::kOperator);
}

}  // namespace

// Makes an optimizer with no deformation, for refitting a surface or evaluating a curve-surface.
// The caller owns the object returned by this and the other two creators.
QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration, int degree,
                                             double tolerance, double tangentTolerance) {
  RequireTolerance(tolerance);
  return new QelTkvOptimizeSurfCx2(configuration, degree, tolerance, tangentTolerance);
}

QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                             QelTkvBase* analysis, int synthesisCount,
                                             QelTkvBase** synthesis, int synthesisIndex,
                                             double tolerance, double tangentTolerance,
                                             int degree) {
  RequireTolerance(tolerance);
  // Held by a smart pointer until release, so an exception in the setup does not leak it.
  auto created =
      std::make_unique<QelTkvOptimizeSurfCx2>(configuration, degree, tolerance, tangentTolerance);
  created->UseFrames(analysis, synthesisCount, synthesis, synthesisIndex);
  return created.release();
}

QelTkvOptimizeSurf* QelCreateTkvOptimizeSurf(QelSoftwareConfiguration* configuration,
                                             const QelMapFunctionXYZ* source, double tolerance,
                                             double tangentTolerance, int degree) {
  RequireTolerance(tolerance);
  auto created =
      std::make_unique<QelTkvOptimizeSurfCx2>(configuration, degree, tolerance, tangentTolerance);
  // These kinds of map carry their own analysis and synthesis frames, so they run through frames
  // and report statuses; others go through a spatial transformation.
  if (source && (source->IsAKindOf("QelWrapCurveGeoMap") ||
                 source->IsAKindOf("QelWrapSurfaceGeoMap") || source->IsAKindOf("QelAxisGeoMap"))) {
    // The cast is unchecked and relies on the kinds tested above deriving from QelGeoMapFrames; a
    // kind added to the test must do so too.
    const auto* map = static_cast<const QelGeoMapFrames*>(source);
    QelTkvBase* analysis = nullptr;
    QelTkvBase* synthesis[1] = {nullptr};
    map->GetAnaSynth(analysis, synthesis);
    created->UseFrames(analysis, 1, synthesis, 0);
  } else {
    created->UseTransformation(source);
  }
  return created.release();
}

}  // namespace galvorn
