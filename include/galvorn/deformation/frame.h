#pragma once

#include "galvorn/deformation/modulation.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/matrix_3x3.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/topology/forward.h"

namespace galvorn {

class QelSoftwareConfiguration;
class QelTkvSurProjections;

/// A deformation frame: curvilinear coordinates over space, a point reading
/// x = K(u, v, 0) + w N(u, v) with the base surface K, the W direction field and the modification
/// direction N (W by default, or a given vector, or the normal of guide surface I).
///
/// As analysis frame (the reference) it turns a point into (u, v, w) and the local analysis
/// matrix A = dx/d(u, v, w). Each synthesis frame linked to it reads those coordinates and builds
/// the deformed point x' with the modification matrix M = dx'/dx. One guide surface measures w
/// from it; two place a point by its relative height t between them, and the keep options fade
/// the deformation out towards one of them.
///
/// Concrete frames give the geometry through `InitializeK`, `VeryCloseAtK`, `EvaluateKuvw` and
/// `ProjOnKuv0`; this base holds linking, storage, guides, the passes and the transforms. Passes
/// answer 1 for success and 0 for failure. Frames are not copied.
///
/// Storage: the local results and the three triples (W, N and the distance H between the guides,
/// each with its derivatives in u and v) are pointers, so that a caller in store mode can place
/// one entry per sample in its own arrays and a synthesis frame can read its analysis frame's.
/// Where no one gives them, the frame points them at blocks of its own.
class QelTkvBase : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelTkvBase, QelVyrVirtual);

 public:
  QelTkvBase(QelGeoFactory* factory, QelSoftwareConfiguration* configuration);
  QelTkvBase(const QelTkvBase&) = delete;
  QelTkvBase& operator=(const QelTkvBase&) = delete;
  ~QelTkvBase() override;

  virtual int GetMultipleProjections() const { return _MultipleProjections; }
  virtual void SetMultipleProjections(int& multiple) { _MultipleProjections = multiple; }

  // ---- Linking and preparation ----

  /// Makes this frame the analysis frame of the n frames (borrowed), replacing a former link.
  void LinkThisAnalysisTo(int n, QelTkvBase** synthesis);
  /// Prepares this frame and its synthesis frames after a change of configuration.
  void Update();
  /// 1 when all frames are usable; else this frame's own status, or the status of the first
  /// failing synthesis frame minus 10 (its index from 0 + 1).
  int DiagnosisOfUpdate() const;

  // ---- Guides and directions ----

  void SetNoGuideSurf();
  void SetOneGuideSurf(const QelNurbsSurface* surface);
  void SetOneGuideSurf(const QelShell* shell);
  void SetOneGuideSurf(QelFace** faces, int faceCount);
  void SetOneGuideSurf(QelSurface** surfaces, int surfaceCount, QelFace** faces, int faceCount);
  void SetTwoGuideSurf(const QelNurbsSurface* first, const QelNurbsSurface* second);
  /// Guide I is the frame's own base surface.
  void SetTwoGuideSurfButUseKuv0ForSurI(const QelNurbsSurface* second);
  /// Guide II is the frame's own base surface.
  void SetTwoGuideSurfButUseKuv0ForSurII(const QelNurbsSurface* first);
  /// With at most one guide, w' = scale w + offset.
  void SetOneGuideScaling(double offset, double scale);
  void SetTwoGuideScalings(double s1, int m1, double s2, int m2);
  /// Keeps the shape attached to guide I: points at or below it do not move.
  void SetKeepAtSurI(int keep);
  void SetKeepAtSurII(int keep);
  void SetDefaultModificationDirection();
  void SetNormalAsModificationDirection();
  /// N is the given vector (borrowed).
  void SetVectorAsModificationDirection(const QelMathDirection* vector);
  void SetReuseNAtSynt(int reuse);
  void SetReuseWAtSynt(int reuse);
  void SetStore(int store) { _Store = store; }
  /// Also computes the second derivatives of the map, by a stencil of four evaluations. Ignored
  /// on a frame that already has synthesis frames.
  void AlsoSecondDeriv(int on);
  /// The model scale of the frame's factory, 1 without one.
  double GetModelScale() const;
  void VeryClosePoint(int on);

  // ---- Storage ----

  /// Copies the input point. A coordinate that is not finite, or a point past the infinite length
  /// of the frame's model, raises `QelFrFOpeInputError` 0x20008 and keeps the former point.
  void SetPoint(const QelMathPoint* point);
  void SetPointInLocalCoord(QelMathPoint* local) { _LocalCoord = local; }
  void SetLocalAnalysis(QelMath3x3Matrix* matrix) { _LocalAnalysis = matrix; }
  void SetWDirection(QelMathDirection* w) { _WDir = w; }
  void SetDuOfWDir(QelMathVector* wu) { _DuWDir = wu; }
  void SetDvOfWDir(QelMathVector* wv) { _DvWDir = wv; }
  void SetNDirection(QelMathDirection* n) { _NDir = n; }
  void SetDuOfNDir(QelMathVector* nu) { _DuOfNDir = nu; }
  void SetDvOfNDir(QelMathVector* nv) { _DvOfNDir = nv; }
  void SetDistSurISurII(double* h) { _DistSurISurII = h; }
  void SetDuOfDist(double* hu) { _DuOfDist = hu; }
  void SetDvOfDist(double* hv) { _DvOfDist = hv; }
  void GetPoint(QelMathPoint* point) const;
  const QelMathPoint* GetInputPoint() const { return _Point; }
  const QelMathPoint* GetLocalCoord() const { return _LocalCoord; }
  QelMathDirection* GetWDirection() const { return _WDir; }
  /// The modification direction N of the last pass.
  const QelMathDirection* GetNDirection() const { return _NDir; }
  const QelMath3x3Matrix* GetModMatrix() const { return &_ModMatrix; }
  int GetIfStorage() const { return _Store; }
  /// The configuration the frame was built with; null for the oldest behaviour.
  QelSoftwareConfiguration* GetSoftwareConfiguration() const { return _Configuration; }
  int GetIfStoreH() const { return _StoreH; }
  int GetIfStoreW() const { return _StoreW; }
  int GetIfStoreN() const { return _StoreN; }
  int K_IS_OK() const { return _KStatus; }
  int IsAnalysis() const { return _IsAnalysis; }
  int IsSynthesis() const { return _IsSynthesis; }

  // ---- Running and transforming ----

  /// One analysis or synthesis of the current point.
  int Run();
  /// out = M d.
  void TransformDeriv(const QelMathVector* d, QelMathVector* out) const;
  void TransformSecondDeriv(const QelMathVector* d, const QelMathVector* dd,
                            QelMathVector* out) const;
  /// The second-order chain rule: M d12 plus the second derivatives of the map on (d1, d2).
  void TransformCrossDeriv(const QelMathVector* d1, const QelMathVector* d2,
                           const QelMathVector* d12, QelMathVector* out) const;
  void TransformNormal(const QelMathDirection* n, QelMathDirection* out) const;

 protected:
  /// Prepares the frame's geometry and sets `_KStatus`.
  virtual void InitializeK() = 0;
  /// On while the next evaluations lie within a few 1e-6 of the previous one.
  virtual void VeryCloseAtK(int on) = 0;
  /// The frame coordinates of the point (analysis) or K and its derivatives at (u, v)
  /// (synthesis), with the stores of the frame contract.
  virtual int EvaluateKuvw() = 0;
  /// Projects `_FootI` onto K(u, v, 0) along the frame's own direction into `_FootII`, with the
  /// unit normal there into `_NormalII`.
  virtual int ProjOnKuv0() = 0;
  virtual void Dump(int diagnosis) const;

  /// Whether the frame computes the W triple itself: its own block, or the per-sample storage
  /// that a caller gives an analysis frame. A synthesis frame reads the W it borrows.
  bool OwnsW() const;

  /// True when no guide is set or N is W: the point itself is evaluated, not its guide foot.
  bool EvaluatesPoint() const { return !_HasSurI || _DefaultDirection; }

  friend class QelTkvOnePoint;

  int _MultipleProjections = 0;
  QelGeoFactory* _GeoFactory;
  int _KStatus = 1;
  QelTkvBase* _Analysis = nullptr;
  QelTkvBase** _Synthesis = nullptr;  ///< array owned, frames borrowed
  int _IsAnalysis = 0;
  int _IsSynthesis = 0;
  int _AlsoSecondDeriv = 0;
  int _NbSynthesis = 0;
  int _UpToDate = 0;
  int _Store = 0;
  int _ExternalLocal = 0;
  int _StoreH = 0;
  int _StoreW = 0;
  int _StoreN = 0;
  int _ReuseN = 0;

  QelMathPoint* _Point;
  QelMathPoint* _LocalCoord = nullptr;
  QelMathPoint _ResultPoint;
  QelMath3x3Matrix* _LocalAnalysis = nullptr;
  QelMath3x3Matrix _ModMatrix;
  QelMath3x3Matrix _WorkMatrix;
  QelMathPoint _Kuv0;
  QelMathVector _DuK;
  QelMathVector _DvK;
  QelMathDirection* _WDir = nullptr;
  QelMathVector* _DuWDir = nullptr;
  QelMathVector* _DvWDir = nullptr;
  QelMathVector _SecondDeriv[6];  ///< Fxx, Fyy, Fzz, Fxy, Fxz, Fyz

  const QelNurbsSurface* _SurI = nullptr;
  const QelShell* _Shell = nullptr;
  int _HasSurI = 0;
  QelTkvSurProjections* _ProjI = nullptr;  ///< owned
  QelMathPoint _FootI;
  QelMathDirection* _NDir = nullptr;
  double _NormLength = 0;
  QelMathDirection _NormalI;
  double _OneGuideScale = 1;
  double _OneGuideOffset = 0;
  int _HasSurII = 0;
  int _Kuv0ForSurII = 0;
  const QelNurbsSurface* _SurII = nullptr;
  QelTkvSurProjections* _ProjII = nullptr;  ///< owned
  QelMathPoint _FootII;
  QelMathDirection _NormalII;
  QelTkvModParam _TwoGuideModParam;
  QelTkvModParam _KeepModParam;
  double* _DistSurISurII = nullptr;
  double* _DuOfDist = nullptr;
  double* _DvOfDist = nullptr;
  int _DefaultDirection = 1;
  int _VectorDirection = 0;
  const QelMathDirection* _Vector = nullptr;
  int _NormalDirection = 0;
  QelMathVector* _DuOfNDir = nullptr;
  QelMathVector* _DvOfNDir = nullptr;
  int _KeepAtSurI = 0;
  int _KeepAtSurII = 0;
  int _KeepModulation = 0;
  int _Keep = 0;
  QelSoftwareConfiguration* _Configuration;

 private:
  struct OwnedStorage;
  int AnalysisPass();
  int AnalysisHeightOverGuideI(double& w);
  int AnalysisMatrixBetweenGuides(double w);
  int SynthesisPass(QelMathPoint& point, QelMath3x3Matrix& matrix);
  int TakeAnalysisDirections();
  int SynthesisFootOnGuideI();
  int SynthesisBetweenGuides(double w, double& t, double& wPrime, QelMath3x3Matrix& s);
  int AnalysisStencil();
  int SynthesisStencil();
  void DecideStorage();
  int Project(QelTkvSurProjections* projector, const QelMathPoint& point,
              const QelMathVector* direction, QelMathPoint& foot);
  int EvalNor(QelTkvSurProjections* projector, QelMathDirection& normal);
  int FootDerivativesOnGuideI(double height);
  int NormalDerivatives(QelMathVector& nu, QelMathVector& nv);
  void KeepBlending(const QelMath3x3Matrix& inverse, double t, QelMathPoint& point,
                    QelMath3x3Matrix& matrix);
  void ReplaceProjector(QelTkvSurProjections*& projector, QelTkvSurProjections* created);

  OwnedStorage* _Owned;  ///< the blocks that the pointers use when no one gives theirs
};

}  // namespace galvorn
