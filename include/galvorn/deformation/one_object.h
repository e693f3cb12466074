#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/grid.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/numerics/matrix/dense_matrix.h"
#include "galvorn/platform/spline/knot_vector.h"

namespace galvorn {

class QelTkvBase;

/// Deforms one NURBS curve or surface in place through an analysis frame and one of its
/// synthesis frames (all borrowed).
///
/// It samples the geometry on a grid of parameters, one per control point (plus the extra samples
/// asked), carries the points and the weighted first derivatives through the frames, and refits
/// the control points on the same knot vectors with linear operators built once. A later `Run`
/// reuses the samples and the operators, and the stored analysis when the analysis frame keeps
/// one per sample, so it deforms the original samples again: runs do not compound. A rational
/// geometry keeps its weights: the refit fits the numerator W f(x) of the image, W being the
/// geometry's denominator, so that an affine map carries it exactly. The preview refit, on new
/// knot vectors, is non-rational.
class QelTkvOneObj : public QelVyrVirtual {
 public:
  /// `synthesisIndex` selects the synthesis frame used, from 0. A geometry that is neither a
  /// NURBS curve nor a NURBS surface is accepted and never changed.
  QelTkvOneObj(QelTkvBase* analysis, int synthesisCount, QelTkvBase** synthesis,
               QelGeometry* geometry, int synthesisIndex);
  /// A copy owns copies of the samples, operators and knot vectors; it shares the frames, the
  /// geometry and the external grids, which are borrowed.
  QelTkvOneObj(const QelTkvOneObj&);
  QelTkvOneObj& operator=(const QelTkvOneObj&);
  ~QelTkvOneObj() override;

  /// 1 when the geometry was refitted; 0 when nothing could be analysed, when a sample failed
  /// with partial results off, or for a geometry of another kind.
  int Run();

  /// Extra samples inside each interval between vertex parameters, in u and v.
  void SetMoreDenseGrid(int ku, int kv);
  /// Refits a surface on new quintic knot vectors from half as many samples.
  void SetPreview();
  /// 1 keeps failed samples undeformed; 0 abandons the refit at the first failure.
  void PartiallyTransformed(int partial) { _Partial = partial; }
  /// 1 measures the refit deviation and traces it: the largest distance from the new geometry to
  /// the original carried through the frames at the same parameters, at the samples and between
  /// them (the refit nearly passes through its samples and strays between them), searched to
  /// rounding around the three largest. Between samples needs a copy of the original geometry,
  /// kept (in the factory) only when this is asked before the first `Run`; asked later, the
  /// deviation is measured at the samples alone and can lie below the truth.
  void AnalyzeResult(int analyze) { _AnalyzeResult = analyze; }
  void ChangeIndexOfSynOpe(int index) { _SynthesisIndex = index; }
  /// Refits a surface in the caller's four grids (null entries get new grids); the first holds
  /// the new poles afterwards.
  void SetExternalGrids(QelMathGridOfPoints** grids);

  void Diagnosis(double& deviation) const;
  void Diagnosis(double& deviation, int& allTransformed, int& noneTransformed) const;
  /// Statuses are 1 for success, one per sample, numbered i Nv + j on a surface.
  void Diagnosis(int& allTransformed, int& noneTransformed, int& sampleCount,
                 const unsigned*& analysisStatus, const unsigned*& synthesisStatus, int& nu,
                 const double*& uParameters) const;
  void Diagnosis(int& allTransformed, int& noneTransformed, int& sampleCount,
                 const unsigned*& analysisStatus, const unsigned*& synthesisStatus, int& nu,
                 const double*& uParameters, int& nv, const double*& vParameters) const;

  /// A in place by its pseudo-inverse, dropping singular values below ratio times the largest.
  static void InverseSVD(QelMathMxNMatrix* matrix, double ratio);

 private:
  /// The per-sample data: the samples, their deformed images, and the analysis frame's results
  /// when it keeps one per sample (with one more entry, for the probes).
  struct Samples {
    std::vector<QelMathPoint> points, deformed;
    std::vector<QelMathVector> du, dv;  ///< weighted first derivatives
    std::vector<QelMathVector> duImage, dvImage;
    std::vector<QelMathPoint> local;
    std::vector<QelMath3x3Matrix> analysis;
    std::vector<double> h, hu, hv;
    std::vector<QelMathDirection> w, n;
    std::vector<QelMathVector> wu, wv, nu, nv;
    /// A rational geometry's denominator and its first derivatives (weighted as du and dv);
    /// empty for a non-rational one.
    std::vector<double> denominator, denominatorU, denominatorV;
    /// From the level that carries the twists, a surface's: what the cross derivative estimated
    /// from the samples misses at each sample of the original (of its numerator about that
    /// sample, for a rational surface), that miss carried by the map, and what the estimate
    /// misses on the denominator. Empty below the level and in preview.
    std::vector<QelMathVector> twistMiss, twistMissImage;
    std::vector<double> denominatorTwistMiss;
  };

  void Allocations();
  void InitializeAllForCurve();
  void InitializeAllForSurf();
  void ParamGrid(const QelKnotVector& knots, int extra, std::vector<double>& parameters) const;
  void MatCrvDef(int samples, int poles, const QelKnotVector& knots,
                 const std::vector<double>& parameters, double weight,
                 QelMathMxNMatrix& matrix) const;
  /// The level of the analysis frame's configuration.
  short Level() const;
  /// Whether the analysis frame's level weighs the refit's rows by the norms of their basis rows.
  bool WeighsRowsEvenly() const;
  double InitCrossMat(int count, const std::vector<double>& parameters, double weight,
                      QelMathMxNMatrix& matrix) const;
  void InitOwnCrossMat(const QelKnotVector& knots, const std::vector<double>& parameters,
                       double weight, QelMathMxNMatrix& matrix) const;
  /// Whether the analysis frame's level estimates the cross derivatives of a direction whose
  /// samples crowd on its own knot vector.
  bool EstimatesCrowdedTwistsOnOwnKnots() const;
  void InitPointMat(int count, const std::vector<double>& parameters, const QelKnotVector& knots,
                    QelMathMxNMatrix& matrix) const;
  void KeepWeights();
  /// Whether the analysis frame's level adds to the estimated cross derivatives what the
  /// estimate misses on the original, carried by the map.
  bool CarriesTwists() const;
  /// The cross derivatives that the samples' values and derivatives give, left in `values`.
  void EstimateTwists(QelMathGridOfPoints& values, QelMathGridOfPoints& du,
                      QelMathGridOfPoints& dv) const;
  void KeepTwistMisses(double su, double sv);
  QelMathPoint Numerator(int k) const;
  QelMathPoint NumeratorDerivative(int k, const std::vector<QelMathVector>& image,
                                   const std::vector<double>& denominator) const;
  void SetPoles(QelMathGridOfPoints& poles);
  void KeepOriginal();
  void BindStorage(int k);
  bool TransformSample(int k);
  double DistanceToImage(double u, double v);
  void RefineLargest(int a, int b, double& largest);
  int TransformAll();
  int TransformGridAndMakeNewCurve();
  int TransformGridAndMakeNewSurf();
  void MeasureDeviation();

  const QelGeoFactory* _Factory;
  const QelTolerance* _Tolerance;
  QelNurbsSurface* _Surface = nullptr;
  QelNurbsCurve* _Curve = nullptr;
  QelTkvBase* _AnalysisFrame;
  std::vector<QelTkvBase*> _SynthesisFrames;
  int _AllTransformed = 1;
  int _NoneTransformed = 1;
  int _Nu = 0, _Nv = 1, _Pu = 0, _Pv = 1;
  int _Ku = 0, _Kv = 0;
  int _Initialised = 0;
  bool _FirstTransformation = true;  ///< no analysis is stored yet
  int _SynthesisIndex;
  int _Preview = 0;
  int _Partial = 1;
  int _AnalyzeResult = 0;
  double _Deviation = 0;
  std::vector<double> _UParameters, _VParameters;
  Samples _Samples;
  QelMathMxNMatrix _RefitU, _RefitV, _SecondU, _SecondV;  ///< the v ones transposed
  std::vector<unsigned> _AnalysisStatus, _SynthesisStatus;
  QelMathGridOfPoints** _ExternalGrids = nullptr;
  QelKnotVector _KnotsU, _KnotsV;
  /// The weights of a rational geometry (u outer, v inner), kept by the refit; else empty.
  std::vector<double> _Weights;
  /// The geometry as it was before the first run, shared by copies: the diagnosis carries it
  /// through the frames between samples.
  std::shared_ptr<const QelGeometry> _Original;
  /// The sample parameters with more between each two, where the diagnosis measures.
  std::vector<double> _FineU, _FineV;
};

}  // namespace galvorn
