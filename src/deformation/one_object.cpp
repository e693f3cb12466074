#include "galvorn/deformation/one_object.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "galvorn/curve/fitting/knot_growth.h"
#include "galvorn/deformation/frame.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/clone_manager.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/spline/basis_matrices.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

// Distinct knots of a vector.
std::vector<double> DistinctKnots(const QelKnotVector& knots) {
  return {knots.GetKnots(), knots.GetKnots() + knots.GetNumberOfKnots()};
}

// The basis values (and first derivatives) of a knot vector at parameters.
void Basis(const QelKnotVector& knots, const std::vector<double>& parameters,
           QelMathMxNFullMatrix* values, QelMathMxNFullMatrix* first,
           const QelTolerance* tolerance) {
  BasisValuesForAllArcs(knots, parameters.data(), values, first, nullptr, nullptr, tolerance);
}

// The weighted first derivatives, at the parameters, of the least-squares fit of values there on a
// knot vector (an interpolation where there are as many parameters as poles): s B A^+, A and B
// the basis and its first derivatives at the parameters. A^+ is left in `inverse`.
void FitDerivatives(const QelKnotVector& knots, const std::vector<double>& parameters,
                    double weight, const QelTolerance* tolerance, QelMathMxNMatrix& matrix,
                    QelMathMxNFullMatrix& inverse) {
  const int count = static_cast<int>(parameters.size());
  const int poles = knots.GetNumberOfControlPoints();
  QelMathMxNFullMatrix a(count, poles), b(count, poles);
  Basis(knots, parameters, &a, &b, tolerance);
  a.Inverse(inverse);
  matrix = (b * inverse) * weight;
}

// Parameters between two samples where the diagnosis measures, plus one.
constexpr int kProbeSteps = 4;

// The spread of the interpolation on the samples (see InitCrossMat) beyond which the cross
// derivatives are estimated on the geometry's own knots: a hundred times what evenly spread
// samples give, and far below where the rounding it brings reaches a thousandth of the
// resolution (about 1e8 on generated surfaces).
constexpr double kCrowdedSpread = 1e3;

// The least-squares inverse of a tall matrix whose rows are first divided by `norms`:
// (D^-1 C)^+ D^-1. A norm of 0 leaves its row as it is.
void InverseOfScaledRows(QelMathMxNFullMatrix& c, const std::vector<double>& norms,
                         QelMathMxNFullMatrix& inverse) {
  const int rows = c.GetNumberOfRows();
  const int columns = c.GetNumberOfColumns();
  std::vector<double> scales(rows, 1.0);
  for (int r = 0; r < rows; ++r) {
    if (norms[r] > 0) scales[r] = 1 / norms[r];
    for (int k = 0; k < columns; ++k) c.SetCoef(r, k, c.GetCoef(r, k) * scales[r]);
  }
  c.Inverse(inverse);
  for (int r = 0; r < columns; ++r) {
    for (int k = 0; k < rows; ++k) inverse.SetCoef(r, k, inverse.GetCoef(r, k) * scales[k]);
  }
}

double RowNorm(const QelMathMxNFullMatrix& matrix, int row) {
  double square = 0;
  for (const double value : matrix.GetRow(row)) square += value * value;
  return std::sqrt(square);
}

}  // namespace

QelTkvOneObj::QelTkvOneObj(QelTkvBase* analysis, int synthesisCount, QelTkvBase** synthesis,
                           QelGeometry* geometry, int synthesisIndex)
    : _Factory(geometry ? geometry->GetFactory() : nullptr),
      _Tolerance(_Factory && _Factory->GetTolerance() ? _Factory->GetTolerance()
                                                      : &QelGetDefaultTolerance()),
      _AnalysisFrame(analysis),
      _SynthesisIndex(synthesisIndex) {
  if (synthesis && synthesisCount > 0)
    _SynthesisFrames.assign(synthesis, synthesis + synthesisCount);
  if (geometry && geometry->IsAKindOf("QelNurbsSurface")) {
    _Surface = static_cast<QelNurbsSurface*>(geometry);
  } else if (geometry && geometry->IsAKindOf("QelNurbsCurve")) {
    _Curve = static_cast<QelNurbsCurve*>(geometry);
  }
}

QelTkvOneObj::QelTkvOneObj(const QelTkvOneObj&) = default;
QelTkvOneObj& QelTkvOneObj::operator=(const QelTkvOneObj&) = default;
QelTkvOneObj::~QelTkvOneObj() = default;

// The level of the analysis frame's configuration.
short QelTkvOneObj::Level() const {
  const QelSoftwareConfiguration* configuration =
      _AnalysisFrame ? _AnalysisFrame->GetSoftwareConfiguration() : nullptr;
  return GetVyrLevel(configuration, "QelTkvOneObj");
}

// From the level on, the refit of the inner poles weighs each sample's value and derivative alike.
bool QelTkvOneObj::WeighsRowsEvenly() const {
  return Level() >= QelVyrVersionLevel_Deformation_EvenlyWeightedRefit;
}

// From the level on, a surface's estimated cross derivatives take what the estimate misses on the
// original, carried by the map.
bool QelTkvOneObj::CarriesTwists() const {
  return Level() >= QelVyrVersionLevel_Deformation_CarriedTwists;
}

// From the level on, a direction whose samples crowd estimates its cross derivatives on its own
// knot vector.
bool QelTkvOneObj::EstimatesCrowdedTwistsOnOwnKnots() const {
  return Level() >= QelVyrVersionLevel_Deformation_CrowdedTwistsOnOwnKnots;
}

void QelTkvOneObj::SetMoreDenseGrid(int ku, int kv) {
  _Ku = std::max(ku, 0);
  _Kv = std::max(kv, 0);
}

void QelTkvOneObj::SetPreview() { _Preview = 1; }

void QelTkvOneObj::SetExternalGrids(QelMathGridOfPoints** grids) {
  _ExternalGrids = grids;
  if (!grids) return;
  for (int i = 0; i < 4; ++i) {
    if (!grids[i]) grids[i] = new QelMathGridOfPoints();
  }
}

int QelTkvOneObj::Run() {
  const QelRunLevel runLevel(_AnalysisFrame ? _AnalysisFrame->GetSoftwareConfiguration() : nullptr);
  if (!_AnalysisFrame) return QelVyrnull(), 0;
  _AnalysisFrame->LinkThisAnalysisTo(static_cast<int>(_SynthesisFrames.size()),
                                     _SynthesisFrames.data());
  _AnalysisFrame->Update();
  if (!_Curve && !_Surface) return 0;
  if (!_Initialised) {
    Allocations();
    KeepOriginal();
    if (_Curve) {
      InitializeAllForCurve();
    } else {
      InitializeAllForSurf();
    }
    _Initialised = 1;
    return _Curve ? TransformGridAndMakeNewCurve() : TransformGridAndMakeNewSurf();
  }
  return _Curve ? TransformGridAndMakeNewCurve() : TransformGridAndMakeNewSurf();
}

// ---- Grids and operators ----

void QelTkvOneObj::ParamGrid(const QelKnotVector& knots, int extra,
                             std::vector<double>& parameters) const {
  const int degree = knots.GetDegree();
  const int poles = knots.GetNumberOfControlPoints();
  parameters.clear();
  parameters.push_back(knots.GetKnotMultiplicity(1) <= degree
                           ? knots.ParameterAssociatedToVertexRank(1)
                           : knots.GetFirstKnot());
  double previous = parameters.back();
  for (int rank = 2; rank <= poles; ++rank) {
    const double q = knots.ParameterAssociatedToVertexRank(rank);
    for (int j = 1; j <= extra + 1; ++j)
      parameters.push_back(previous + j * (q - previous) / (extra + 1));
    previous = q;
  }
  if (knots.GetKnotMultiplicity(knots.GetNumberOfKnots()) > degree) {
    parameters.back() = knots.GetLastKnot();
  }
}

void QelTkvOneObj::Allocations() {
  Samples samples;
  const auto parametersOf = [&](const QelKnotVector& knots, int extra, int count,
                                std::vector<double>& parameters) {
    if (extra != 0) return ParamGrid(knots, extra, parameters);
    parameters.assign(count, 0.0);
    InitParameterGrid(&knots, parameters.data(), count, 1.0, 0.0);
  };
  if (_Curve) {
    _KnotsU = *_Curve->GetKnotVector();
    _Pu = _KnotsU.GetNumberOfControlPoints();
    _Nu = _Pu + (_Pu - 1) * _Ku;
    _Pv = _Nv = 1;
    parametersOf(_KnotsU, _Ku, _Nu, _UParameters);
  } else if (_Preview) {
    for (QelKnotVector* knots : {&_KnotsU, &_KnotsV}) {
      const QelKnotVector& source =
          knots == &_KnotsU ? *_Surface->GetKnotVectorU() : *_Surface->GetKnotVectorV();
      const std::vector<double> distinct = DistinctKnots(source);
      std::vector<int> multiplicities(distinct.size(), 2);
      multiplicities.front() = multiplicities.back() = 6;
      knots->SetNonUniformKnotVector(5, 0, static_cast<int>(distinct.size()), distinct.data(),
                                     multiplicities.data());
    }
    _Ku = _Kv = 0;
    _Pu = _KnotsU.GetNumberOfControlPoints();
    _Pv = _KnotsV.GetNumberOfControlPoints();
    _Nu = _Pu / 2;
    _Nv = _Pv / 2;
    parametersOf(_KnotsU, 0, _Nu, _UParameters);
    parametersOf(_KnotsV, 0, _Nv, _VParameters);
  } else {
    _KnotsU = *_Surface->GetKnotVectorU();
    _KnotsV = *_Surface->GetKnotVectorV();
    _Pu = _KnotsU.GetNumberOfControlPoints();
    _Pv = _KnotsV.GetNumberOfControlPoints();
    _Nu = _Pu + (_Pu - 1) * _Ku;
    _Nv = _Pv + (_Pv - 1) * _Kv;
    parametersOf(_KnotsU, _Ku, _Nu, _UParameters);
    parametersOf(_KnotsV, _Kv, _Nv, _VParameters);
  }
  _Nu = static_cast<int>(_UParameters.size());
  if (_Surface) _Nv = static_cast<int>(_VParameters.size());
  const std::size_t count = std::size_t(_Nu) * _Nv;
  samples.points.resize(count);
  samples.deformed.resize(count);
  samples.du.resize(count);
  samples.duImage.resize(count);
  if (_Surface) samples.dv.resize(count), samples.dvImage.resize(count);
  _AnalysisStatus.assign(count, 0);
  _SynthesisStatus.assign(count, 0);
  if (_AnalysisFrame->GetIfStorage()) {
    const std::size_t slots = count + 1;  // the last one for the probes, which are not kept
    samples.local.resize(slots);
    samples.analysis.resize(slots);
    if (_AnalysisFrame->GetIfStoreH()) {
      samples.h.resize(slots), samples.hu.resize(slots), samples.hv.resize(slots);
    }
    if (_AnalysisFrame->GetIfStoreW()) {
      samples.w.resize(slots), samples.wu.resize(slots), samples.wv.resize(slots);
    }
    if (_AnalysisFrame->GetIfStoreN()) {
      samples.n.resize(slots), samples.nu.resize(slots), samples.nv.resize(slots);
    }
  }
  _Samples = std::move(samples);
}

// The refit of one direction: columns 0..nS-1 take the sample values, nS..2nS-1 the weighted
// derivatives, and row r gives pole r. The end poles are the end samples, the second poles
// follow the end derivatives, and the inner poles fit all the data in the least-squares sense.
void QelTkvOneObj::MatCrvDef(int samples, int poles, const QelKnotVector& knots,
                             const std::vector<double>& parameters, double weight,
                             QelMathMxNMatrix& matrix) const {
  const int degree = knots.GetDegree();
  const std::vector<double> t = DistinctKnots(knots);
  double h0 = (t[1] - t[0]) / degree;
  double h1 = (t.back() - t[t.size() - 2]) / degree;
  if (weight != 0) h0 /= weight, h1 /= weight;
  matrix.SetSize(poles, 2 * samples);
  matrix.Reset();
  const int last = samples - 1;
  if (poles == 2) {
    matrix.SetCoef(0, 0, 1);
    matrix.SetCoef(1, last, 1);
    return;
  }
  if (poles == 3) {
    matrix.SetCoef(0, 0, 1);
    matrix.SetCoef(1, 0, 0.5);
    matrix.SetCoef(1, last, 0.5);
    matrix.SetCoef(1, samples, 0.5 * h0);
    matrix.SetCoef(1, 2 * samples - 1, -0.5 * h1);
    matrix.SetCoef(2, last, 1);
    return;
  }
  matrix.SetCoef(0, 0, 1);
  matrix.SetCoef(1, 0, 1);
  matrix.SetCoef(1, samples, h0);
  matrix.SetCoef(poles - 2, last, 1);
  matrix.SetCoef(poles - 2, 2 * samples - 1, -h1);
  matrix.SetCoef(poles - 1, last, 1);
  if (poles <= 4) return;
  QelMathMxNFullMatrix a(samples, poles), b(samples, poles);
  Basis(knots, parameters, &a, &b, _Tolerance);
  b *= weight;
  const int inner = samples - 2;
  QelMathMxNFullMatrix c(2 * inner, poles - 4);
  c.SetSubMatrix(a.Extract(1, samples - 2, 2, poles - 3), 0, 0);
  c.SetSubMatrix(b.Extract(1, samples - 2, 2, poles - 3), inner, 0);
  QelMathMxNFullMatrix cInverse;
  if (WeighsRowsEvenly()) {
    // Each sample's value and derivative weigh alike: every row is divided by the norm of its
    // whole basis row, end poles included, which is the scale of its right-hand side too. The one
    // derivative weight of the direction leaves the rows of arcs of very uneven lengths (four of a
    // unit or two beside one of 7e12) 1e16 apart, past what double precision resolves; and a row
    // whose inner entries are small beside its end ones has a right-hand side that cancels to
    // them, which must not weigh as much as one that does not.
    std::vector<double> norms(2 * inner);
    for (int i = 0; i < inner; ++i) {
      norms[i] = RowNorm(a, i + 1);
      norms[inner + i] = RowNorm(b, i + 1);
    }
    InverseOfScaledRows(c, norms, cInverse);
  } else {
    c.Inverse(cInverse);
  }
  QelMathMxNFullMatrix d(2 * inner, poles);
  for (int i = 0; i < inner; ++i) {
    for (int column : {0, 1, poles - 2, poles - 1}) {
      d.SetCoef(i, column, -a.GetCoef(i + 1, column));
      d.SetCoef(inner + i, column, -b.GetCoef(i + 1, column));
    }
  }
  QelMathMxNMatrix e = d * matrix;
  for (int i = 0; i < inner; ++i) {
    e.AddToCoef(i, i + 1, 1);
    e.AddToCoef(inner + i, samples + 1 + i, 1);
  }
  matrix.SetSubMatrix(cInverse * e, 2, 0);
}

// The weighted derivatives of the interpolant of values at the samples: s B A^-1, on a cubic
// vector with one control point per sample. Answers the largest sum of the magnitudes of a row of
// A^-1, which bounds the interpolant's poles by its values: below 11 on samples spread as the
// generated families spread them, 6.7e5 where the first knot span is 1e-6 of the range, and it
// grows as that span shrinks, since two samples then stand nearly on one parameter.
double QelTkvOneObj::InitCrossMat(int count, const std::vector<double>& parameters, double weight,
                                  QelMathMxNMatrix& matrix) const {
  std::vector<double> knots;
  if (count >= 5) {
    knots.push_back(parameters[0]);
    for (int i = 2; i <= count - 3; ++i) knots.push_back(parameters[i]);
    knots.push_back(parameters[count - 1]);
  } else {
    knots = {parameters[0], parameters[count - 1]};
  }
  const int endMultiplicity = std::min(count, 4);
  std::vector<int> multiplicities(knots.size(), 1);
  multiplicities.front() = multiplicities.back() = endMultiplicity;
  std::unique_ptr<QelError> error;
  const QelKnotVector interpolation(_Tolerance, error, endMultiplicity - 1, 0,
                                    static_cast<int>(knots.size()), knots.data(),
                                    multiplicities.data());
  if (error) error->Throw();
  QelMathMxNFullMatrix aInverse;
  FitDerivatives(interpolation, parameters, weight, _Tolerance, matrix, aInverse);
  double spread = 0;
  for (int r = 0; r < count; ++r) {
    double sum = 0;
    for (int c = 0; c < count; ++c) sum += std::fabs(aInverse.GetCoef(r, c));
    spread = std::max(spread, sum);
  }
  return spread;
}

// The weighted derivatives, at the samples, of the least-squares fit of values at them on the
// geometry's own knot vector: s B A^+, A and B its basis and first derivatives there. One sample
// stands by each pole, so the fit is an interpolation (a tall one with extra samples), exact on
// the geometry's own data and as well conditioned as its poles are by its points, however short
// its knot spans: a sample beside the end of a span of 1e-12 reads that span's own basis.
void QelTkvOneObj::InitOwnCrossMat(const QelKnotVector& knots,
                                   const std::vector<double>& parameters, double weight,
                                   QelMathMxNMatrix& matrix) const {
  QelMathMxNFullMatrix inverse;
  FitDerivatives(knots, parameters, weight, _Tolerance, matrix, inverse);
}

// Preview: interpolate the samples quadratically, evaluate at the vertex parameters of K and
// interpolate there by K: C^-1 B A^-1.
void QelTkvOneObj::InitPointMat(int count, const std::vector<double>& parameters,
                                const QelKnotVector& knots, QelMathMxNMatrix& matrix) const {
  const std::vector<double> distinct = DistinctKnots(knots);
  std::vector<int> multiplicities(distinct.size(), 1);
  multiplicities.front() = multiplicities.back() = 3;
  const QelKnotVector quadratic(2, 0, static_cast<int>(distinct.size()), distinct.data(),
                                multiplicities.data(), _Tolerance);
  const int poles = knots.GetNumberOfControlPoints();
  std::vector<double> vertex(poles);
  InitParameterGrid(&knots, vertex.data(), poles, 1.0, 0.0);
  QelMathMxNFullMatrix a(count, count), b(poles, count), c(poles, poles);
  Basis(quadratic, parameters, &a, nullptr, _Tolerance);
  Basis(quadratic, vertex, &b, nullptr, _Tolerance);
  Basis(knots, vertex, &c, nullptr, _Tolerance);
  QelMathMxNFullMatrix aInverse, cInverse;
  a.Inverse(aInverse);
  c.Inverse(cInverse);
  matrix = cInverse * b * aInverse;
}

void QelTkvOneObj::InitializeAllForCurve() {
  Samples& samples = _Samples;
  double sum = 0;
  for (int i = 0; i < _Nu; ++i) {
    _Curve->Eval(_Curve->CreateParam(_UParameters[i]), QelCrvEvalCommand::EvalUpToFirstDerivative,
                 &samples.points[i], &samples.du[i]);
    sum += samples.du[i].SquareNorm();
  }
  const double weight =
      std::sqrt(sum / _Nu) * (_KnotsU.GetLastKnot() - _KnotsU.GetFirstKnot()) / _Nu;
  for (QelMathVector& d : samples.du) d *= weight;
  MatCrvDef(_Nu, _Pu, _KnotsU, _UParameters, weight, _RefitU);
  if (_Curve->IsRational()) {
    _Weights.assign(_Curve->GetWeights(), _Curve->GetWeights() + _Pu);
    QelMathMxNFullMatrix values(_Nu, _Pu), first(_Nu, _Pu);
    Basis(_KnotsU, _UParameters, &values, &first, _Tolerance);
    samples.denominator.assign(_Nu, 0.0);
    samples.denominatorU.assign(_Nu, 0.0);
    for (int i = 0; i < _Nu; ++i) {
      for (int r = 0; r < _Pu; ++r) {
        samples.denominator[i] += values.GetCoef(i, r) * _Weights[r];
        samples.denominatorU[i] += first.GetCoef(i, r) * _Weights[r] * weight;
      }
    }
  }
}

// The denominator of a rational surface and its weighted first derivatives at every sample,
// from the basis of each direction: W = Au w Avt, Wu = su Bu w Avt, Wv = sv Au w Bvt.
void QelTkvOneObj::KeepWeights() {
  Samples& samples = _Samples;
  const double* weights = _Surface->GetWeights();
  _Weights.assign(weights, weights + std::size_t(_Pu) * _Pv);
  QelMathMxNFullMatrix au(_Nu, _Pu), bu(_Nu, _Pu), av(_Nv, _Pv), bv(_Nv, _Pv);
  Basis(_KnotsU, _UParameters, &au, &bu, _Tolerance);
  Basis(_KnotsV, _VParameters, &av, &bv, _Tolerance);
  const std::size_t count = std::size_t(_Nu) * _Nv;
  samples.denominator.assign(count, 0.0);
  samples.denominatorU.assign(count, 0.0);
  samples.denominatorV.assign(count, 0.0);
  std::vector<double> alongV(_Pv), alongVu(_Pv);
  for (int i = 0; i < _Nu; ++i) {
    // The weights' rows summed with the u basis at this sample row first.
    std::fill(alongV.begin(), alongV.end(), 0.0);
    std::fill(alongVu.begin(), alongVu.end(), 0.0);
    for (int r = 0; r < _Pu; ++r) {
      for (int c = 0; c < _Pv; ++c) {
        alongV[c] += au.GetCoef(i, r) * _Weights[r * _Pv + c];
        alongVu[c] += bu.GetCoef(i, r) * _Weights[r * _Pv + c];
      }
    }
    for (int j = 0; j < _Nv; ++j) {
      double w = 0, wu = 0, wv = 0;
      for (int c = 0; c < _Pv; ++c) {
        w += alongV[c] * av.GetCoef(j, c);
        wu += alongVu[c] * av.GetCoef(j, c);
        wv += alongV[c] * bv.GetCoef(j, c);
      }
      const int k = i * _Nv + j;
      samples.denominator[k] = w;
      samples.denominatorU[k] = wu;
      samples.denominatorV[k] = wv;
    }
  }
}

void QelTkvOneObj::InitializeAllForSurf() {
  Samples& samples = _Samples;
  double sumU = 0, sumV = 0;
  QelSurEvalLocal local;
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) {
      const int k = i * _Nv + j;
      _Surface->Eval(_Surface->CreateParam(_UParameters[i], _VParameters[j]), 1, local);
      samples.points[k] = local.GetPoint();
      samples.du[k] = local.GetDu();
      samples.dv[k] = local.GetDv();
      sumU += samples.du[k].SquareNorm();
      sumV += samples.dv[k].SquareNorm();
    }
  }
  double su = 1.0, sv = 1.0;  // the derivatives' weights in u and v
  if (_Preview) {
    MatCrvDef(_Nu, _Pu, _KnotsU, _UParameters, 1.0, _RefitU);
    MatCrvDef(_Nv, _Pv, _KnotsV, _VParameters, 1.0, _RefitV);
    InitPointMat(_Nu, _UParameters, _KnotsU, _SecondU);
    InitPointMat(_Nv, _VParameters, _KnotsV, _SecondV);
  } else {
    const double count = double(_Nu) * _Nv;
    su = std::sqrt(sumU / count) * (_KnotsU.GetLastKnot() - _KnotsU.GetFirstKnot()) / _Nu;
    sv = std::sqrt(sumV / count) * (_KnotsV.GetLastKnot() - _KnotsV.GetFirstKnot()) / _Nv;
    for (QelMathVector& d : samples.du) d *= su;
    for (QelMathVector& d : samples.dv) d *= sv;
    if (_Surface->IsRational()) {
      KeepWeights();
      for (double& d : samples.denominatorU) d *= su;
      for (double& d : samples.denominatorV) d *= sv;
    }
    MatCrvDef(_Nu, _Pu, _KnotsU, _UParameters, su, _RefitU);
    MatCrvDef(_Nv, _Pv, _KnotsV, _VParameters, sv, _RefitV);
    const double spreadU = InitCrossMat(_Nu, _UParameters, su, _SecondU);
    const double spreadV = InitCrossMat(_Nv, _VParameters, sv, _SecondV);
    if (EstimatesCrowdedTwistsOnOwnKnots()) {
      // Where two samples stand nearly on one parameter (a knot span near zero at an end), the
      // interpolant on the samples turns their rounding into cross derivatives far off, which
      // what the estimate misses on the original does not take back: the image of a patch with a
      // first span of 1.7e-12 ended 1.8e-5 off a shape 0.04 across under an affine axis map.
      if (spreadU > kCrowdedSpread) InitOwnCrossMat(_KnotsU, _UParameters, su, _SecondU);
      if (spreadV > kCrowdedSpread) InitOwnCrossMat(_KnotsV, _VParameters, sv, _SecondV);
    }
  }
  _RefitV.Transpose();
  _SecondV.Transpose();
  if (!_Preview && CarriesTwists()) KeepTwistMisses(su, sv);
}

// The cross derivatives of the interpolants of the values and of the derivatives: Du X Dvt, X' Dvt
// and Du X'', combined as the refit takes them.
void QelTkvOneObj::EstimateTwists(QelMathGridOfPoints& values, QelMathGridOfPoints& du,
                                  QelMathGridOfPoints& dv) const {
  values.MatrixTimesGrid(_SecondU);
  values.GridTimesMatrix(_SecondV);
  du.GridTimesMatrix(_SecondV);
  dv.MatrixTimesGrid(_SecondU);
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) {
      values(i, j) = QelMathPoint(QelMathVector(dv(i, j)) + QelMathVector(du(i, j)) -
                                  QelMathVector(values(i, j)));
    }
  }
}

// The estimate of the cross derivatives is linear in the samples' data, so what it misses on the
// image of a map that is affine near the surface is the map's matrix times what it misses on the
// original. For a rational surface the refit works on the numerator W (f - c): near sample k with
// f(y) = f(x_k) + J (y - x_k), that numerator is J W (S - x_k) + W (f(x_k) - c), whose exact cross
// derivative at k is J (Wu Sv + Wv Su + W Suv) + Wuv (f(x_k) - c). The estimate of W (S - x_k)
// is that of W (S - c0) less (x_k - c0) times that of W, c0 the first sample, which keeps the
// numbers the size of the shape. All derivatives are weighted as the samples' (su, sv, su sv).
void QelTkvOneObj::KeepTwistMisses(double su, double sv) {
  Samples& samples = _Samples;
  const std::size_t count = std::size_t(_Nu) * _Nv;
  const bool rational = !samples.denominator.empty();
  const QelMathPoint c0 = samples.points[0];
  QelMathGridOfPoints values(_Nu, _Nv), du(_Nu, _Nv), dv(_Nu, _Nv);
  QelMathGridOfPoints weights(_Nu, _Nv), weightsU(_Nu, _Nv), weightsV(_Nu, _Nv);
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) {
      const int k = i * _Nv + j;
      const QelMathVector p = samples.points[k] - c0;
      if (rational) {
        const double w = samples.denominator[k];
        values(i, j) = QelMathPoint(p * w);
        du(i, j) = QelMathPoint(p * samples.denominatorU[k] + samples.du[k] * w);
        dv(i, j) = QelMathPoint(p * samples.denominatorV[k] + samples.dv[k] * w);
        weights(i, j) = QelMathPoint(w, 0, 0);
        weightsU(i, j) = QelMathPoint(samples.denominatorU[k], 0, 0);
        weightsV(i, j) = QelMathPoint(samples.denominatorV[k], 0, 0);
      } else {
        values(i, j) = QelMathPoint(p);
        du(i, j) = QelMathPoint(samples.du[k]);
        dv(i, j) = QelMathPoint(samples.dv[k]);
      }
    }
  }
  EstimateTwists(values, du, dv);
  if (rational) EstimateTwists(weights, weightsU, weightsV);
  // The denominator's own cross derivatives, from the basis of each direction: Wuv = Bu w Bvt.
  std::vector<double> weightTwists;
  if (rational) {
    QelMathMxNFullMatrix au(_Nu, _Pu), bu(_Nu, _Pu), av(_Nv, _Pv), bv(_Nv, _Pv);
    Basis(_KnotsU, _UParameters, &au, &bu, _Tolerance);
    Basis(_KnotsV, _VParameters, &av, &bv, _Tolerance);
    weightTwists.assign(count, 0.0);
    std::vector<double> alongV(_Pv);
    for (int i = 0; i < _Nu; ++i) {
      std::fill(alongV.begin(), alongV.end(), 0.0);
      for (int r = 0; r < _Pu; ++r) {
        for (int c = 0; c < _Pv; ++c) alongV[c] += bu.GetCoef(i, r) * _Weights[r * _Pv + c];
      }
      for (int j = 0; j < _Nv; ++j) {
        double wuv = 0;
        for (int c = 0; c < _Pv; ++c) wuv += alongV[c] * bv.GetCoef(j, c);
        weightTwists[i * _Nv + j] = wuv * su * sv;
      }
    }
  }
  samples.twistMiss.assign(count, QelMathVector());
  samples.twistMissImage.assign(count, QelMathVector());
  if (rational) samples.denominatorTwistMiss.assign(count, 0.0);
  QelSurEvalLocal local;
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) {
      const int k = i * _Nv + j;
      _Surface->Eval(_Surface->CreateParam(_UParameters[i], _VParameters[j]), 2, local);
      const QelMathVector suv = local.GetDuv() * (su * sv);
      if (rational) {
        const double w = samples.denominator[k], estimatedW = weights(i, j).GetX();
        const QelMathVector exact = samples.dv[k] * samples.denominatorU[k] +
                                    samples.du[k] * samples.denominatorV[k] + suv * w;
        samples.twistMiss[k] =
            exact - QelMathVector(values(i, j)) + (samples.points[k] - c0) * estimatedW;
        samples.denominatorTwistMiss[k] = weightTwists[k] - estimatedW;
      } else {
        samples.twistMiss[k] = suv - QelMathVector(values(i, j));
      }
    }
  }
}

// What the refit fits at sample k: the deformed point, or for a rational geometry the numerator
// N = W (f(x) - c) of its image f(x) - c = N / W. The centre c, the first deformed sample, keeps
// the numerators as small as the shape, wherever it lies.
QelMathPoint QelTkvOneObj::Numerator(int k) const {
  const QelMathPoint& point = _Samples.deformed[k];
  if (_Samples.denominator.empty()) return point;
  return QelMathPoint((point - _Samples.deformed[0]) * _Samples.denominator[k]);
}

// The derivative of the numerator, N' = W' (f(x) - c) + W f'(x), weighted as the image
// derivative.
QelMathPoint QelTkvOneObj::NumeratorDerivative(int k, const std::vector<QelMathVector>& image,
                                               const std::vector<double>& denominator) const {
  if (_Samples.denominator.empty()) return QelMathPoint(image[k]);
  return QelMathPoint((_Samples.deformed[k] - _Samples.deformed[0]) * denominator[k] +
                      image[k] * _Samples.denominator[k]);
}

// Redefines the geometry on its knot vectors with the refitted poles (the first rows of the
// grid). For a rational geometry they are numerators: each is divided by its weight and moved
// back by the centre, since the rational basis sums to one.
void QelTkvOneObj::SetPoles(QelMathGridOfPoints& poles) {
  const bool rational = !_Samples.denominator.empty();
  if (rational) {
    const QelMathPoint centre = _Samples.deformed[0];
    for (int i = 0; i < _Pu; ++i) {
      for (int j = 0; j < _Pv; ++j) {
        poles(i, j) = centre + QelMathVector(poles(i, j)) / _Weights[i * _Pv + j];
      }
    }
  }
  const double* weights = rational ? _Weights.data() : nullptr;
  if (_Curve) {
    std::vector<QelMathPoint> points(_Pu);
    for (int i = 0; i < _Pu; ++i) points[i] = poles(i, 0);
    _Curve->Set(_KnotsU, rational, std::span<const QelMathPoint>(points), weights);
  } else {
    _Surface->Set(_KnotsU, _KnotsV, rational, poles, weights);
  }
}

// With result analysis on, a copy of the geometry before it is refitted, and the parameters where
// the diagnosis measures: a quarter, half and three quarters of the way between samples.
void QelTkvOneObj::KeepOriginal() {
  if (!_AnalyzeResult) return;
  QelCloneManager manager(_Factory);
  const QelGeometry* geometry = _Curve ? static_cast<QelGeometry*>(_Curve) : _Surface;
  manager.Add(geometry);
  manager.Run();
  const QelGeoFactory* factory = _Factory;
  _Original = std::shared_ptr<const QelGeometry>(
      manager.ReadImage(geometry), [factory](const QelGeometry* copy) { factory->Remove(copy); });
  const auto fine = [](const std::vector<double>& parameters) {
    std::vector<double> values;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      for (int s = 1; i > 0 && s < kProbeSteps; ++s)
        values.push_back(parameters[i - 1] + (parameters[i] - parameters[i - 1]) * s / kProbeSteps);
      values.push_back(parameters[i]);
    }
    return values;
  };
  _FineU = fine(_UParameters);
  _FineV = _Surface ? fine(_VParameters) : std::vector<double>{0.0};
}

// Points the analysis frame's results at entry k of the stored arrays.
void QelTkvOneObj::BindStorage(int k) {
  Samples& samples = _Samples;
  QelTkvBase& analysis = *_AnalysisFrame;
  analysis.SetPointInLocalCoord(&samples.local[k]);
  analysis.SetLocalAnalysis(&samples.analysis[k]);
  if (!samples.h.empty()) {
    analysis.SetDistSurISurII(&samples.h[k]);
    analysis.SetDuOfDist(&samples.hu[k]);
    analysis.SetDvOfDist(&samples.hv[k]);
  }
  if (!samples.w.empty()) {
    analysis.SetWDirection(&samples.w[k]);
    analysis.SetDuOfWDir(&samples.wu[k]);
    analysis.SetDvOfWDir(&samples.wv[k]);
  }
  if (!samples.n.empty()) {
    analysis.SetNDirection(&samples.n[k]);
    analysis.SetDuOfNDir(&samples.nu[k]);
    analysis.SetDvOfNDir(&samples.nv[k]);
  }
}

bool QelTkvOneObj::TransformSample(int k) {
  Samples& samples = _Samples;
  QelTkvBase& analysis = *_AnalysisFrame;
  const bool stored = analysis.GetIfStorage() && !samples.local.empty();
  if (stored) BindStorage(k);
  // A wrap synthesis reads the gap widths of its analysis frame, which must therefore be those
  // of this very sample: its analysis is not reused.
  const bool reanalyse = analysis.GetMetaClass().IsAKindOf("QelTkvCrvWrap");
  if (!stored || _FirstTransformation || reanalyse) {
    analysis.SetPoint(&samples.points[k]);
    _AnalysisStatus[k] = analysis.Run() ? 1 : 0;
  }
  samples.deformed[k] = samples.points[k];
  samples.duImage[k] = samples.du[k];
  if (_Surface) samples.dvImage[k] = samples.dv[k];
  const bool twists = !samples.twistMiss.empty();
  if (twists) samples.twistMissImage[k] = samples.twistMiss[k];
  _SynthesisStatus[k] = 0;
  if (_AnalysisStatus[k]) {
    QelTkvBase* synthesis = _SynthesisIndex >= 0 && _SynthesisIndex < int(_SynthesisFrames.size())
                                ? _SynthesisFrames[_SynthesisIndex]
                                : nullptr;
    if (!synthesis) return QelVyrnull(), false;
    analysis.SetPoint(&samples.points[k]);
    _SynthesisStatus[k] = synthesis->Run() ? 1 : 0;
    if (_SynthesisStatus[k]) {
      _NoneTransformed = 0;  // a sample is carried only once both frames have seen it
      synthesis->GetPoint(&samples.deformed[k]);
      synthesis->TransformDeriv(&samples.du[k], &samples.duImage[k]);
      if (_Surface) synthesis->TransformDeriv(&samples.dv[k], &samples.dvImage[k]);
      if (twists) synthesis->TransformDeriv(&samples.twistMiss[k], &samples.twistMissImage[k]);
    } else {
      samples.deformed[k] = samples.points[k];
    }
  }
  if (_AnalysisStatus[k] && _SynthesisStatus[k]) return true;
  if (!_Partial) return false;
  _AllTransformed = 0;
  _SynthesisStatus[k] = 0;
  return true;
}

int QelTkvOneObj::TransformAll() {
  _AllTransformed = 1;
  _NoneTransformed = 1;
  const int count = _Nu * _Nv;
  for (int k = 0; k < count; ++k) {
    if (!TransformSample(k)) return 0;
  }
  _FirstTransformation = false;
  return 1;
}

int QelTkvOneObj::TransformGridAndMakeNewCurve() {
  if (!TransformAll()) return 0;
  if (_NoneTransformed) {
    _Deviation = 0;
    return 0;
  }
  const Samples& samples = _Samples;
  QelMathGridOfPoints grid(2 * _Nu, 1);
  for (int i = 0; i < _Nu; ++i) {
    grid(i, 0) = Numerator(i);
    grid(_Nu + i, 0) = NumeratorDerivative(i, samples.duImage, samples.denominatorU);
  }
  grid.MatrixTimesGrid(_RefitU);
  SetPoles(grid);
  if (_AnalyzeResult) MeasureDeviation();
  return 1;
}

int QelTkvOneObj::TransformGridAndMakeNewSurf() {
  QelMathGridOfPoints own[4];
  QelMathGridOfPoints* grids[4] = {&own[0], &own[1], &own[2], &own[3]};
  if (_ExternalGrids) {
    for (int i = 0; i < 4; ++i) grids[i] = _ExternalGrids[i];
  }
  if (!TransformAll()) return 0;
  if (_NoneTransformed) {
    _Deviation = 0;
    return 0;
  }
  const Samples& samples = _Samples;
  QelMathGridOfPoints& g0 = *grids[0];
  QelMathGridOfPoints& g1 = *grids[1];
  QelMathGridOfPoints& g2 = *grids[2];
  QelMathGridOfPoints& g3 = *grids[3];
  const auto at = [&](int i, int j) { return i * _Nv + j; };
  if (_Preview) {
    g0.SetSize(_Nu, _Nv);
    g2.SetSize(2 * _Nu, _Nv);
    g3.SetSize(_Nu, 2 * _Nv);
    for (int i = 0; i < _Nu; ++i) {
      for (int j = 0; j < _Nv; ++j) {
        const int k = at(i, j);
        g0(i, j) = g2(i, j) = g3(i, j) = samples.deformed[k];
        g2(_Nu + i, j) = QelMathPoint(samples.duImage[k]);
        g3(i, _Nv + j) = QelMathPoint(samples.dvImage[k]);
      }
    }
    // A Boolean sum: Hermite in u and quadratic in v, plus the converse, less quadratic in both.
    g0.MatrixTimesGrid(_SecondU);
    g0.GridTimesMatrix(_SecondV);
    g2.MatrixTimesGrid(_RefitU);
    g2.GridTimesMatrix(_SecondV);
    g3.MatrixTimesGrid(_SecondU);
    g3.GridTimesMatrix(_RefitV);
    for (int i = 0; i < _Pu; ++i) {
      for (int j = 0; j < _Pv; ++j) {
        g0(i, j) = QelMathPoint(QelMathVector(g2(i, j)) + QelMathVector(g3(i, j)) -
                                QelMathVector(g0(i, j)));
      }
    }
  } else {
    g0.SetSize(2 * _Nu, 2 * _Nv);
    g1.SetSize(_Nu, _Nv);
    g2.SetSize(_Nu, _Nv);
    g3.SetSize(_Nu, _Nv);
    for (int i = 0; i < _Nu; ++i) {
      for (int j = 0; j < _Nv; ++j) {
        const int k = at(i, j);
        g0(i, j) = g1(i, j) = Numerator(k);
        g0(_Nu + i, j) = g2(i, j) = NumeratorDerivative(k, samples.duImage, samples.denominatorU);
        g0(i, _Nv + j) = g3(i, j) = NumeratorDerivative(k, samples.dvImage, samples.denominatorV);
      }
    }
    // Cross derivatives, estimated from the interpolants of the points and of the derivatives.
    EstimateTwists(g1, g2, g3);
    for (int i = 0; i < _Nu; ++i) {
      for (int j = 0; j < _Nv; ++j) g0(_Nu + i, _Nv + j) = g1(i, j);
    }
    if (!samples.twistMissImage.empty()) {
      // What the estimate misses, carried by the map at each sample (see KeepTwistMisses).
      const bool rational = !samples.denominatorTwistMiss.empty();
      for (int i = 0; i < _Nu; ++i) {
        for (int j = 0; j < _Nv; ++j) {
          const int k = at(i, j);
          QelMathVector miss = samples.twistMissImage[k];
          if (rational) {
            miss += (samples.deformed[k] - samples.deformed[0]) * samples.denominatorTwistMiss[k];
          }
          g0(_Nu + i, _Nv + j) = QelMathPoint(QelMathVector(g0(_Nu + i, _Nv + j)) + miss);
        }
      }
    }
    g0.MatrixTimesGrid(_RefitU);
    g0.GridTimesMatrix(_RefitV);
  }
  SetPoles(g0);
  if (_AnalyzeResult) MeasureDeviation();
  return 1;
}

// The distance from the new geometry at (u, v) to the original there carried through both
// frames; -1 when a frame refuses it. The analysis goes to the spare stored entry, and the frame is
// left on the last sample's, as the transformation left it.
double QelTkvOneObj::DistanceToImage(double u, double v) {
  QelTkvBase& analysis = *_AnalysisFrame;
  const bool stored = analysis.GetIfStorage() && !_Samples.local.empty();
  if (stored) BindStorage(_Nu * _Nv);
  QelTkvBase* synthesis = _SynthesisIndex >= 0 && _SynthesisIndex < int(_SynthesisFrames.size())
                              ? _SynthesisFrames[_SynthesisIndex]
                              : nullptr;
  QelMathPoint point, image, result;
  if (_Curve) {
    const QelCurve& original = static_cast<const QelCurve&>(*_Original);
    point = original.EvalPoint(original.CreateParam(u));
    result = _Curve->EvalPoint(_Curve->CreateParam(u));
  } else {
    const QelSurface& original = static_cast<const QelSurface&>(*_Original);
    point = original.EvalPoint(original.CreateParam(u, v));
    result = _Surface->EvalPoint(_Surface->CreateParam(u, v));
  }
  analysis.SetPoint(&point);
  bool carried = synthesis && analysis.Run();
  if (carried) {
    analysis.SetPoint(&point);
    carried = synthesis->Run();
    if (carried) synthesis->GetPoint(&image);
  }
  if (stored) BindStorage(_Nu * _Nv - 1);
  return carried ? result.DistanceTo(image) : -1;
}

// A golden-section search for the top of the distance across the fine interval on each side of
// (a, b), in u and then in v, twice; every distance met raises the largest.
void QelTkvOneObj::RefineLargest(int a, int b, double& largest) {
  constexpr double kRatio = 0.6180339887498949;
  constexpr int kIterations = 40;  // the bracket ends below 1e-8 of a fine interval
  double at[2] = {_FineU[a], _FineV[b]};
  const std::vector<double>* grids[2] = {&_FineU, &_FineV};
  const int index[2] = {a, b};
  for (int round = 0; round < 2; ++round) {
    for (int d = 0; d < (_Surface ? 2 : 1); ++d) {
      const std::vector<double>& grid = *grids[d];
      double lo = grid[std::max(index[d] - 1, 0)];
      double hi = grid[std::min<std::size_t>(index[d] + 1, grid.size() - 1)];
      const auto f = [&](double t) {
        double point[2] = {at[0], at[1]};
        point[d] = t;
        const double distance = DistanceToImage(point[0], point[1]);
        largest = std::max(largest, distance);
        return distance;
      };
      double x1 = hi - kRatio * (hi - lo), x2 = lo + kRatio * (hi - lo);
      double f1 = f(x1), f2 = f(x2);
      for (int k = 0; k < kIterations; ++k) {
        if (f1 >= f2) {
          hi = x2, x2 = x1, f2 = f1;
          x1 = hi - kRatio * (hi - lo), f1 = f(x1);
        } else {
          lo = x1, x1 = x2, f1 = f2;
          x2 = lo + kRatio * (hi - lo), f2 = f(x2);
        }
      }
      at[d] = f1 >= f2 ? x1 : x2;
    }
  }
}

void QelTkvOneObj::MeasureDeviation() {
  const Samples& samples = _Samples;
  _Deviation = 0;
  for (int i = 0; i < _Nu; ++i) {
    for (int j = 0; j < _Nv; ++j) {
      const QelMathPoint point =
          _Curve ? _Curve->EvalPoint(_Curve->CreateParam(_UParameters[i]))
                 : _Surface->EvalPoint(_Surface->CreateParam(_UParameters[i], _VParameters[j]));
      _Deviation = std::max(_Deviation, point.DistanceTo(samples.deformed[i * _Nv + j]));
    }
  }
  // Between samples, the three largest distances of the fine grid are searched to their tops. A
  // point that a frame refuses has no target: like a failed sample, it is not measured.
  struct Top {
    double distance;
    int a, b;
  };
  std::vector<Top> tops;
  const int fine = _Original ? int(_FineU.size()) : 0;
  for (int a = 0; a < fine; ++a) {
    for (int b = 0; b < int(_FineV.size()); ++b) {
      const double distance = DistanceToImage(_FineU[a], _FineV[b]);
      if (distance < 0) continue;
      _Deviation = std::max(_Deviation, distance);
      tops.push_back({distance, a, b});
      std::sort(tops.begin(), tops.end(),
                [](const Top& x, const Top& y) { return x.distance > y.distance; });
      if (tops.size() > 3) tops.pop_back();
    }
  }
  for (const Top& top : tops) RefineLargest(top.a, top.b, _Deviation);
  QelVyrOutput::GetOut() << "\n"
                         << "Error = " << _Deviation;
}

// ---- Diagnosis ----

void QelTkvOneObj::Diagnosis(double& deviation) const { deviation = _Deviation; }

void QelTkvOneObj::Diagnosis(double& deviation, int& allTransformed, int& noneTransformed) const {
  deviation = _Deviation;
  allTransformed = _AllTransformed;
  noneTransformed = _NoneTransformed;
}

void QelTkvOneObj::Diagnosis(int& allTransformed, int& noneTransformed, int& sampleCount,
                             const unsigned*& analysisStatus, const unsigned*& synthesisStatus,
                             int& nu, const double*& uParameters) const {
  allTransformed = _AllTransformed;
  noneTransformed = _NoneTransformed;
  sampleCount = int(_AnalysisStatus.size());
  analysisStatus = _AnalysisStatus.empty() ? nullptr : _AnalysisStatus.data();
  synthesisStatus = _SynthesisStatus.empty() ? nullptr : _SynthesisStatus.data();
  nu = _Nu;
  uParameters = _UParameters.empty() ? nullptr : _UParameters.data();
}

void QelTkvOneObj::Diagnosis(int& allTransformed, int& noneTransformed, int& sampleCount,
                             const unsigned*& analysisStatus, const unsigned*& synthesisStatus,
                             int& nu, const double*& uParameters, int& nv,
                             const double*& vParameters) const {
  Diagnosis(allTransformed, noneTransformed, sampleCount, analysisStatus, synthesisStatus, nu,
            uParameters);
  nv = _Nv;
  vParameters = _VParameters.empty() ? nullptr : _VParameters.data();
}

void QelTkvOneObj::InverseSVD(QelMathMxNMatrix* matrix, double ratio) {
  if (!matrix) return QelVyrnull();
  const int rows = matrix->GetNumberOfRows();
  const int columns = matrix->GetNumberOfColumns();
  const int rank = std::min(rows, columns);
  QelMathMxNMatrix u, v;
  std::vector<double> w(rank);
  matrix->SVD(u, w.data(), v);
  QelMathMxNMatrix inverse(columns, rows);
  const double floor = rank > 0 ? ratio * w[0] : 0;
  for (int k = 0; k < rank; ++k) {
    if (!(w[k] > floor)) continue;
    const double scale = 1 / w[k];
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < rows; ++j)
        inverse.AddToCoef(i, j, v.GetCoef(i, k) * scale * u.GetCoef(j, k));
    }
  }
  *matrix = inverse;
}

}  // namespace galvorn
