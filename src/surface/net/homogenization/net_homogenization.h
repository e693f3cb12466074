#pragma once

#include <memory>
#include <vector>

#include "surface/net/homogenization/homogenization_base.h"

namespace galvorn {

class QelCurve;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelTolerance;

/// A knot that a refinement added, and its multiplicity.
struct CollectedKnot {
  double value = 0.0;
  int multiplicity = 0;
};
using CollectedKnots = std::vector<CollectedKnot>;

/// A knot that a refinement wants closer than this many resolutions, in parameter, to a collected
/// knot takes the collected one, so that the results share it. A bound that does not scale with the
/// resolution would snap every refinement of a curve on [0, 1] onto the first knot collected.
inline constexpr double kCollectedSnap = 0.5;

/// Appends the local knots not within a tenth of the resolution of a collected one.
void CollectLocalKnots(const CollectedKnots& local, double r, CollectedKnots& collected);

/// The homogenisation of a family of chains on its dominant one. Inputs that are already
/// compatible along the imposed rows keep their curves and take the dominant's knot vector; the
/// others are fitted, piece by piece, on the knots of the dominant rebuilt with a knot at each
/// imposed row and each coupling point.
class QelFrFNetHomogenizationCx2 : public QelFrFCCVHomogenizationCx2 {
 public:
  /// The dominant input (from 1) must exist.
  QelFrFNetHomogenizationCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int n,
                             QelFrFCompositeCurve** ccvs, int dominantIndex, int nImposed,
                             QelFrFCCvParam** imposedRows);
  ~QelFrFNetHomogenizationCx2() override;

  void Run() override;

  /// The road of inputs that are not compatible.
  void Homogenize();
  /// The global parameters on the dominant input of rows 1 to count, between its start at out[0]
  /// and its end at out[count + 1].
  void ComputeRowParameters(int count, QelFrFCCvParam** rows, double* out);

  /// Rebuilds the dominant input as NURBS curves with a knot at each inner imposed row, and the
  /// global parameters of the imposed rows along it.
  void ConvertDominantCCV(int nInner, QelFrFCCvParam** imposedRows);
  /// The arc-length check on the operator's tolerances; the knots removed become skipped knots.
  void CheckArcLength(QelCurve* curve, QelFrFNurbsMultiForm*& form, int c, int m, double* imposed);

  /// Inserts or drops knots of the dominant chain until they match the coupling points one to one.
  void CorrectionDominante(QelGeoFactory* factory, int nPoints, QelFrFCompositeCurve** dominant,
                           int* nKnots, int* changed);
  /// Gives the chain the knot vector shared by all results, built from the first chain given with
  /// knots closer than ten resolutions merged.
  void MergeSmallArcs(QelGeoFactory* factory, double length, QelKnotVector** shared,
                      QelFrFCompositeCurve** ccv);

  /// Fits every input on the dominant knot vector and builds the results.
  void ApproximateOnDominant();
  std::vector<int> SnapImposedRowsToKnots(const QelKnotVector& knots);
  /// Removes the knots that close arcs not longer than r; `dropped` receives their ranks from 0.
  void RemoveDegenerateDominantArcs(QelFrFNurbsMultiForm** mf, int* nDropped, int* dropped);
  /// The same for a form of degree 3 or more, without report.
  void RemoveDegenerateArcs(QelFrFNurbsMultiForm** mf);
  /// Fits one input in segments between the dominant's C1 knots.
  void ApproximateWhole(QelFrFNurbsMultiForm* dominant, QelFrFNurbsMultiForm* mf, int nKept,
                        double* kept, CollectedKnots& collected, QelFrFNurbsMultiForm** out);
  /// The largest distance between the two forms, 25 samples.
  void ComputeMaxDeviation(QelFrFNurbsMultiForm* a, QelFrFNurbsMultiForm* b, double* out);
  /// Refits after adding, one by one, knots at the images of the piece's own knots.
  void RefineAtCurveBreaks(QelFrFNurbsMultiForm* piece, QelCurve* curve, const QelKnotVector& knots,
                           QelFrFNurbsMultiForm* fit, const CollectedKnots& collected,
                           QelFrFNurbsMultiForm** newFit, CollectedKnots& local, double* deviation);

  /// Fits one input between its imposed rows, each piece on the dominant knots between theirs.
  void ApproximatePiecewise(QelFrFNurbsMultiForm* dominant, int i, int* rowKnots, int* smallFlags,
                            QelFrFNurbsMultiForm* mf, QelFrFCompositeCurve* ccv, int nKept,
                            double* kept, CollectedKnots& collected, QelFrFNurbsMultiForm** out);
  /// From `NetHomogenization_RowsKeptOnTheSmoothCoupling`: a fit whose change onto the dominant's
  /// knots slid an inner row beyond the resolution is made again along the smooth coupling.
  void KeepRowsOnTheSmoothCoupling(const QelFrFNurbsMultiForm& dominant,
                                   QelFrFNurbsMultiForm& input, const QelFrFCompositeCurve& ccv,
                                   int i, int nKept, const double* kept, const QelKnotVector& knots,
                                   std::unique_ptr<QelFrFNurbsMultiForm>& fit);
  /// From `NetHomogenization_InsertedKnotsReachTheResolution`, with knot insertion: a fit that
  /// misses its input beyond the resolution is refined along the smooth coupling.
  void RefineAlongTheSmoothCoupling(const QelFrFNurbsMultiForm& dominant,
                                    QelFrFNurbsMultiForm& input, const QelFrFCompositeCurve& ccv,
                                    int i, int nKept, const double* kept, CollectedKnots& collected,
                                    std::unique_ptr<QelFrFNurbsMultiForm>& fit);
  double RowSlide(const QelFrFNurbsMultiForm& fit, const QelFrFCompositeCurve& ccv, int i) const;
  /// The largest distance from 50 points of each form to the other, and where on `fit`.
  void ComputeSampledDeviation(QelFrFNurbsMultiForm* ref, QelFrFNurbsMultiForm* fit,
                               double* deviation, double* where);
  /// One refit with a knot inserted at `where`.
  void RefineAtWorstPoint(double where, QelFrFNurbsMultiForm* piece, QelCurve* curve,
                          QelFrFNurbsMultiForm* fit, const CollectedKnots& collected,
                          QelFrFNurbsMultiForm** newFit, CollectedKnots& local, double* deviation,
                          double* newWhere);
  /// A copy with knots and poles multiplied by the factor.
  void ScaleMultiForm(const QelTolerance* tolerance, double factor, QelFrFNurbsMultiForm* mf,
                      QelFrFNurbsMultiForm** out);

  /// The rebuilt dominant chain, owned by the operator.
  QelFrFCompositeCurve* GetDominantCCV() const { return _DominantCCV; }
  const double* GetImposedRowParameters() const { return _ImposedRowParameters.data(); }
  const std::vector<SkippedKnot>& GetSkippedKnots() const { return _SkippedKnots; }

 private:
  struct Piece;
  void RunDirectRoad(class QelFrFNetCheckCCVParametrization& check);
  void MergeAllSmallArcs();
  /// The fitter of a curve on a knot vector, run; the caller removes it.
  /// The fit of a curve on a knot vector within the resolution, as a new form.
  QelFrFNurbsMultiForm* SegmentFit(QelCurve* curve, const QelKnotVector& knots,
                                   bool sideContinuity);
  /// A copy of the dominant with every collected knot inserted.
  QelFrFNurbsMultiForm* DominantWithCollected(const QelFrFNurbsMultiForm& dominant,
                                              const CollectedKnots& collected) const;
  /// The global value of a position (curve from 1, parameter) on input i.
  double GlobalValue(const QelFrFCompositeCurve& ccv, int curve, double t) const;
  /// A new chain of the C2 pieces of the form, forward; support sides from `model` by index when
  /// the count is unchanged, else from the curve nearest to each piece's middle.
  QelFrFCompositeCurve* RebuildFrom(const QelFrFNurbsMultiForm& form,
                                    const QelFrFCompositeCurve* model, int* changed);
  /// Where the piece between imposed rows p and p + 1 runs on the form of input i.
  void LocatePiece(Piece& piece, int p, int i, const QelFrFCompositeCurve& ccv, int nKept,
                   const double* kept);
  /// The fit of one piece between two imposed rows; null when the piece is skipped.
  QelFrFNurbsMultiForm* FitPiece(Piece& piece, QelFrFNurbsMultiForm* dominant, int* smallFlags,
                                 double* kept, CollectedKnots& collected);
  /// The fit of one segment of a piece, refined at its worst points with knot insertion.
  QelFrFNurbsMultiForm* FitSegment(const Piece& piece, QelFrFNurbsMultiForm* dominant, int q, int c,
                                   bool first, bool last, int* smallFlags, double* kept,
                                   CollectedKnots& collected, CollectedKnots& local);

 protected:
  std::vector<int> _Orientations;
  std::vector<int> _SupportOrientations;
  double _CheckTolerance = 0.02;
  int _NDominantCurves;
  QelFrFCompositeCurve* _DominantCCV = nullptr;
  bool _HasRun = false;
};

}  // namespace galvorn
