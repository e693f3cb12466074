/*
 * Carries points and their derivatives from a space described over reference guide surfaces into
 * the same space rebuilt over target guides. An analysis frame turns a point into a foot, a
 * direction and a height, with the matrix of derivatives by those local coordinates; linked
 * synthesis frames read these through borrowed pointers, build the matching matrix over their own
 * guides and combine the two into the image point and its Jacobian. Link the frames and set guides
 * and directions first, then call Update, which decides who owns each result block. For each point
 * the analysis frame must run before its synthesis frames, since they read its latest local
 * coordinates, matrix and guide distance. The Transform methods then apply the Jacobian, and the
 * second derivatives when these were asked for, to a caller's vectors.
 */
#include "galvorn/deformation/frame.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/math/checks.h"

#include <cmath>

#include "galvorn/deformation/surface_projections.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {
namespace {

// Below this length of Su x Sv the surface point counts as singular and has no usable normal.
constexpr double kNullCross = 1e-15;
constexpr double kNullDeterminant = 1e-15;
constexpr double kHardTolerance = 1e-10;  // the nominal value of the guide's Gram determinant
// Opposite corners differ by 2d on an axis, and a sum of two corners minus the other two spans 4d
// = 1e-5, which is the h of the two factors below. The three constants must change together.
constexpr double kStencilStep = 2.5e-6;
constexpr double kInvStep = 99999.99999999999;      // 1 / h, h = 1e-5
constexpr double kInvTwoSteps = 49999.99999999999;  // 1 / (2 h)

const QelMath3x3Matrix kIdentity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Applied in turn, they visit the corners x + d(1,1,1), x + d(1,-1,-1), x + d(-1,1,-1) and
// x + d(-1,-1,1) of a regular tetrahedron around x.
const QelMathVector kStencil[4] = {{kStencilStep, kStencilStep, kStencilStep},
                                   {0, -2 * kStencilStep, -2 * kStencilStep},
                                   {-2 * kStencilStep, 2 * kStencilStep, 0},
                                   {0, -2 * kStencilStep, 2 * kStencilStep}};

}  // namespace

/// The blocks that the storage pointers use when no caller gives its own. Kept apart from the
/// pointers, which may point at a caller's arrays or at the analysis frame's entries.
struct QelTkvBase::OwnedStorage {
  QelMathPoint point;
  QelMathPoint local;
  QelMath3x3Matrix analysis = kIdentity;
  // The distance between the guides, then its u and v derivatives.
  double h[3] = {0, 0, 0};
  QelMathDirection w;
  QelMathVector wu, wv;
  QelMathDirection n;
  QelMathVector nu, nv;
};

QelTkvBase::QelTkvBase(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : _GeoFactory(factory), _Configuration(configuration), _Owned(new OwnedStorage) {
  _Point = &_Owned->point;
  // The reference taken here is given back in the destructor, so the configuration outlives the
  // frame.
  if (_Configuration) _Configuration->AddRef();
}

QelTkvBase::~QelTkvBase() {
  Remove(_ProjI);
  Remove(_ProjII);
  // Only the array of pointers belongs to the frame; the linked synthesis frames themselves are
  // not deleted.
  delete[] _Synthesis;
  if (_Configuration) _Configuration->Release();
  delete _Owned;
}

void QelTkvBase::Dump(int diagnosis) const {
  QelVyrOutput& output = QelVyrOutput::GetOut();
  output << "Dump Diag (" << diagnosis << ") is not implemented."
         << "\n";
}

bool QelTkvBase::OwnsW() const {
  // A synthesis frame that merely borrows W from its analysis frame answers false, because the
  // pointer then leads neither to its own block nor to storage given to an analysis.
  return _WDir && (_WDir == &_Owned->w || (_IsAnalysis && _StoreW));
}

// ---- Linking and preparation ----

void QelTkvBase::LinkThisAnalysisTo(int n, QelTkvBase** synthesis) {
  // The caller's array is copied, so it may go away after the call, but the frames in it must live
  // as long as the link. A negative count acts as zero, and null entries are kept and skipped
  // wherever the list is walked.
  delete[] _Synthesis;
  _Synthesis = nullptr;
  _NbSynthesis = n > 0 ? n : 0;
  if (_NbSynthesis > 0) {
    _Synthesis = new QelTkvBase*[_NbSynthesis];
    for (int i = 0; i < _NbSynthesis; ++i) _Synthesis[i] = synthesis[i];
  }
  _IsAnalysis = 1;
  for (int i = 0; i < _NbSynthesis; ++i) {
    QelTkvBase* frame = _Synthesis[i];
    if (!frame) continue;
    frame->_Analysis = this;
    frame->_IsAnalysis = 0;
    frame->_IsSynthesis = 1;
  }
}

void QelTkvBase::Update() {
  // Synthesis frames are prepared first because their needs decide what the analysis has to
  // record: each store flag raised there is merged into this frame when it works on a caller's
  // storage. A stale synthesis frame also makes the analysis stale.
  if (_IsAnalysis && _NbSynthesis > 0) {
    for (int i = 0; i < _NbSynthesis; ++i) {
      QelTkvBase* frame = _Synthesis[i];
      if (!frame) continue;
      if (!frame->_UpToDate) {
        _UpToDate = 0;
        frame->Update();
      }
      if (_Store) {
        _StoreH |= frame->_StoreH;
        _StoreW |= frame->_StoreW;
        _StoreN |= frame->_StoreN;
      }
    }
  }
  if (_UpToDate) return;
  _UpToDate = 1;
  InitializeK();
  if (_IsAnalysis) {
    _ExternalLocal = _Store;
    // Without a caller's storage the analysis keeps h, W and N in its own blocks, from where
    // synthesis frames can still borrow them.
    if (!_Store) _StoreH = _StoreW = _StoreN = 0;
  } else {
    // A synthesis frame has no local coordinates of its own; it points at those of the analysis in
    // every pass.
    _ExternalLocal = 1;
    // In a synthesis frame the store flags mean that the value is wanted from the analysis. With
    // two guides that includes the recorded distance h.
    _StoreH = _HasSurII;
    _Keep = _HasSurII && (_KeepAtSurI || _KeepAtSurII);
    _KeepModulation = 0;
    if (_Keep) {
      int m1 = 0, m2 = 0;
      double s1 = 0, s2 = 0;
      _TwoGuideModParam.GetMagnitudes(m1, m2);
      _TwoGuideModParam.GetScales(s1, s2);
      // A scale that is not a number counts as different from 1.
      _KeepModulation = (m1 != 0 && !(s1 == 1)) || (m2 != 0 && !(s2 == 1));
      if (_KeepModulation) {
        _KeepModParam.SetMagnitudes(m1, m2);
        _KeepModParam.SetScales(s1, s2);
        // The undeformed side has the same guide distance before and after, so equal unit heights
        // without derivatives are enough, and this setup need not be repeated for each point.
        _KeepModParam.SetModPolynomials(1, 1, nullptr, nullptr, nullptr, nullptr);
      }
    }
    // KeepBlending reads the analysis frame's N when a keep modulation is on, so N must be
    // recorded even if this frame does not reuse it.
    _StoreN = _ReuseN || _KeepModulation;
  }
  DecideStorage();
}

void QelTkvBase::DecideStorage() {
  OwnedStorage& own = *_Owned;
  // A pointer to an own block is dropped when the storage becomes external, so that an old block
  // is not mistaken for the caller's; the passes then report null until a real one is given. In
  // the other direction, an own block is used only where no pointer was set.
  if (_ExternalLocal) {
    if (_LocalCoord == &own.local) _LocalCoord = nullptr;
    if (_LocalAnalysis == &own.analysis) _LocalAnalysis = nullptr;
  } else {
    if (!_LocalCoord) _LocalCoord = &(own.local = QelMathPoint());
    if (!_LocalAnalysis) _LocalAnalysis = &(own.analysis = kIdentity);
  }
  if (_StoreH) {
    if (_DistSurISurII == &own.h[0]) _DistSurISurII = _DuOfDist = _DvOfDist = nullptr;
  } else if (!_DistSurISurII) {
    _DistSurISurII = &own.h[0];
    _DuOfDist = &own.h[1];
    _DvOfDist = &own.h[2];
  }
  if (_StoreW) {
    if (_WDir == &own.w) _WDir = nullptr, _DuWDir = _DvWDir = nullptr;
  } else if (!_WDir) {
    own.w = QelMathDirection();
    own.wu = own.wv = QelMathVector();
    _WDir = &own.w, _DuWDir = &own.wu, _DvWDir = &own.wv;
  }
  // An N triple that no one gives stays the frame's own, also in store mode: the passes write N
  // in vector and keep modes.
  if (!_NDir) {
    own.n = QelMathDirection();
    own.nu = own.nv = QelMathVector();
    _NDir = &own.n, _DuOfNDir = &own.nu, _DvOfNDir = &own.nv;
  }
  if (_VectorDirection && _Vector) {
    *_NDir = *_Vector;
    // A fixed vector does not vary over the surface, so its derivatives are zero.
    if (_DuOfNDir) *_DuOfNDir = QelMathVector();
    if (_DvOfNDir) *_DvOfNDir = QelMathVector();
  }
}

int QelTkvBase::DiagnosisOfUpdate() const {
  // The frame's own status comes first. A failing synthesis frame is encoded by its place in the
  // list: status -3 at index 1 gives -3 - 20 = -23, and status 0 at index 0 gives -10. The result
  // is 1 when all are ready.
  if (_KStatus < 1) return _KStatus;
  for (int i = 0; i < _NbSynthesis; ++i) {
    if (_Synthesis[i] && _Synthesis[i]->_KStatus < 1) return _Synthesis[i]->_KStatus - 10 * (i + 1);
  }
  return 1;
}

// ---- Guides and directions ----

void QelTkvBase::ReplaceProjector(QelTkvSurProjections*& projector, QelTkvSurProjections* created) {
  // The frame owns the new projector from here on; the old one is removed first.
  Remove(projector);
  projector = created;
}

void QelTkvBase::SetNoGuideSurf() {
  // The projectors are left in place, since the passes go by the two guide flags and not by
  // whether a projector exists.
  _SurI = nullptr;
  _Shell = nullptr;
  _HasSurII = 0;
  _HasSurI = 0;
}

void QelTkvBase::SetOneGuideSurf(const QelNurbsSurface* surface) {
  _SurI = surface, _Shell = nullptr, _HasSurI = 1, _HasSurII = 0;
  ReplaceProjector(_ProjI, CreateQelTkvSurProjections(_GeoFactory, _Configuration, surface));
}

void QelTkvBase::SetOneGuideSurf(const QelShell* shell) {
  _Shell = shell, _SurI = nullptr, _HasSurI = 1, _HasSurII = 0;
  ReplaceProjector(_ProjI, CreateQelTkvSurProjections(_GeoFactory, _Configuration, shell));
  _ProjI->SetStopAtFirstSolution(1);
}

void QelTkvBase::SetOneGuideSurf(QelFace** faces, int faceCount) {
  _HasSurI = 1, _SurI = nullptr, _HasSurII = 0;
  ReplaceProjector(_ProjI,
                   CreateQelTkvSurProjections(_GeoFactory, _Configuration, faces, faceCount));
  _ProjI->SetStopAtFirstSolution(1);
}

void QelTkvBase::SetOneGuideSurf(QelSurface** surfaces, int surfaceCount, QelFace** faces,
                                 int faceCount) {
  _HasSurI = 1, _SurI = nullptr, _HasSurII = 0;
  ReplaceProjector(_ProjI, CreateQelTkvSurProjections(_GeoFactory, _Configuration, surfaces,
                                                      surfaceCount, faces, faceCount));
  _ProjI->SetStopAtFirstSolution(1);
}

void QelTkvBase::SetTwoGuideSurf(const QelNurbsSurface* first, const QelNurbsSurface* second) {
  _SurI = first, _HasSurI = 1, _SurII = second, _HasSurII = 1, _Kuv0ForSurII = 0;
  ReplaceProjector(_ProjI, CreateQelTkvSurProjections(_GeoFactory, _Configuration, first));
  ReplaceProjector(_ProjII, CreateQelTkvSurProjections(_GeoFactory, _Configuration, second));
  _UpToDate = 0;
}

void QelTkvBase::SetTwoGuideSurfButUseKuv0ForSurI(const QelNurbsSurface* second) {
  _SurII = second, _SurI = nullptr, _Shell = nullptr;
  _HasSurI = 0, _HasSurII = 1, _Kuv0ForSurII = 0;
  ReplaceProjector(_ProjII, CreateQelTkvSurProjections(_GeoFactory, _Configuration, second));
  _UpToDate = 0;
}

void QelTkvBase::SetTwoGuideSurfButUseKuv0ForSurII(const QelNurbsSurface* first) {
  // A null second surface with the second flag set is what sends the passes to ProjOnKuv0 instead
  // of a second projector.
  _SurI = first, _HasSurI = 1, _SurII = nullptr, _HasSurII = 1, _Kuv0ForSurII = 1;
  ReplaceProjector(_ProjI, CreateQelTkvSurProjections(_GeoFactory, _Configuration, first));
  _UpToDate = 0;
}

void QelTkvBase::SetOneGuideScaling(double offset, double scale) {
  QelRequireFinite(offset, "offset", QelInputErrorClass::kOperator);
  QelRequireFinite(scale, "scale", QelInputErrorClass::kOperator);
  // Gives w' = scale * w + offset in the synthesis pass: scale 2 and offset 3 take w = 5 to 13.
  // Both are read at each pass, so no new Update is needed.
  _OneGuideOffset = offset;
  _OneGuideScale = scale;
}

void QelTkvBase::SetTwoGuideScalings(double s1, int m1, double s2, int m2) {
  QelRequireFinite(s1, "scale 1", QelInputErrorClass::kOperator);
  QelRequireFinite(s2, "scale 2", QelInputErrorClass::kOperator);
  _TwoGuideModParam.SetScales(s1, s2);
  _TwoGuideModParam.SetMagnitudes(m1, m2);
  _UpToDate = 0;
}

void QelTkvBase::SetKeepAtSurI(int keep) {
  // Only one side can be kept, so the other flag is cleared. The scales and magnitudes are reset
  // too: SetTwoGuideScalings must come after this call, or its values are lost and Update finds no
  // keep modulation.
  _KeepAtSurI = keep, _KeepAtSurII = 0;
  _TwoGuideModParam.SetScales(1, 1);
  _TwoGuideModParam.SetMagnitudes(0, 2);
  _UpToDate = 0;
}

void QelTkvBase::SetKeepAtSurII(int keep) {
  _KeepAtSurI = 0, _KeepAtSurII = keep;
  _TwoGuideModParam.SetScales(1, 1);
  _TwoGuideModParam.SetMagnitudes(2, 0);
  _UpToDate = 0;
}

void QelTkvBase::SetDefaultModificationDirection() {
  _DefaultDirection = 1, _NormalDirection = 0;
  _UpToDate = 0;
}

void QelTkvBase::SetNormalAsModificationDirection() {
  _NormalDirection = 1, _DefaultDirection = 0;
  _UpToDate = 0;
}

void QelTkvBase::SetVectorAsModificationDirection(const QelMathDirection* vector) {
  // The frame borrows the vector; one that is no number would reach every projection along it.
  if (vector) QelRequireFinite(*vector, "vector", QelInputErrorClass::kOperator);
  // The pointer is kept, not the value, so the vector must outlive its use here. Null is accepted,
  // and the passes test for it before they read it.
  _Vector = vector, _VectorDirection = 1, _DefaultDirection = 0, _NormalDirection = 0;
  _UpToDate = 0;
}

void QelTkvBase::SetReuseNAtSynt(int reuse) {
  _ReuseN = reuse;
  // With reuse, N points into the analysis frame. The normal mode would write guide I's normal
  // through that pointer and spoil the recorded direction, so it is switched off.
  if (reuse) _DefaultDirection = 1, _NormalDirection = 0;
  _UpToDate = 0;
}

void QelTkvBase::SetReuseWAtSynt(int reuse) {
  _StoreW = reuse;
  _UpToDate = 0;
}

void QelTkvBase::AlsoSecondDeriv(int on) {
  // An analysis with linked frames needs no stencil of its own, because SynthesisStencil moves the
  // analysis point and reruns the analysis itself.
  if (_NbSynthesis > 0) on = 0;
  _AlsoSecondDeriv = on;
}

double QelTkvBase::GetModelScale() const {
  const QelTolerance* tolerance = _GeoFactory ? _GeoFactory->GetTolerance() : nullptr;
  return tolerance ? tolerance->GetScale() : 1.0;
}

void QelTkvBase::VeryClosePoint(int on) {
  // Used around the stencils, where each new point lies within a few 1e-6 of the one just solved.
  if (_ProjI) _ProjI->SetVeryClose(on);
  if (_ProjII) _ProjII->SetVeryClose(on);
  VeryCloseAtK(on);
}

// ---- Storage ----

void QelTkvBase::SetPoint(const QelMathPoint* point) {
  if (!point) return QelVyrnull();
  // Past the infinite length the frames' projections and Newton steps have nothing to converge
  // to, and a NaN comes back as an image point.
  const double bound =
      _GeoFactory ? _GeoFactory->GetInfiniteLength() : QelGetDefaultTolerance().GetInfiniteLength();
  QelRequireWithin(*point, bound, "point", QelInputErrorClass::kOperator);
  *_Point = *point;
}

void QelTkvBase::GetPoint(QelMathPoint* point) const {
  // Run fills this in a synthesis frame; an analysis pass leaves it untouched.
  if (!point) return QelVyrnull();
  *point = _ResultPoint;
}

// ---- Passes ----

int QelTkvBase::Run() {
  const QelRunLevel runLevel(_Configuration);
  if (_KStatus >= 1) {
    for (int i = 0; i < _NbSynthesis; ++i) {
      if (_Synthesis[i] && _Synthesis[i]->_KStatus < 1) return 0;
    }
  }
  if (_KStatus < 0) return 0;
  // The pass at the point itself comes before the stencil, which in a synthesis frame writes its
  // corner results elsewhere and so leaves this image and matrix intact.
  const int done = _IsAnalysis ? AnalysisPass() : SynthesisPass(_ResultPoint, _ModMatrix);
  if (!done) return 0;
  if (!_AlsoSecondDeriv) return 1;
  return _IsAnalysis ? AnalysisStencil() : SynthesisStencil();
}

int QelTkvBase::Project(QelTkvSurProjections* projector, const QelMathPoint& point,
                        const QelMathVector* direction, QelMathPoint& foot) {
  // A null direction asks for a projection that is not tied to a line. On failure the foot keeps
  // its old value, and the flag for multiple solutions is only ever raised here, not cleared.
  if (direction) {
    projector->SetPointAndDirection(&point, direction);
  } else {
    projector->SetPoint(&point);
  }
  projector->Run();
  if (!projector->GetResult()) return 0;
  if (projector->GetMultipleProjections()) _MultipleProjections = 1;
  projector->GetPoint(&foot);
  return 1;
}

int QelTkvBase::EvalNor(QelTkvSurProjections* projector, QelMathDirection& normal) {
  QelMathVector su, sv;
  // Reads the derivatives of the projector's latest run, so the projection must come first. The
  // length is kept for NormalDerivatives, which has to be called before another EvalNor replaces
  // it with that of guide II.
  projector->GetFirstDerivatives(&su, &sv);
  const QelMathVector cross = su.Cross(sv);
  _NormLength = cross.Norm();
  if (_NormLength < kNullCross) return 0;
  normal.SetRaw(cross / _NormLength);
  return 1;
}

// The derivatives of the foot on guide I, from those of the base point at the foot's height d:
// the tangent a of the W line's foot, slid along W back onto the guide's tangent plane.
int QelTkvBase::FootDerivativesOnGuideI(double height) {
  // The base derivatives are replaced in place, so EvaluateKuvw must refresh them before the next
  // call. With normal (0,0,1), W = (0.6,0,0.8) and a = (1,0,0.4), q is 0.8, the factor is 0.5 and
  // the result (0.7,0,0) lies in the tangent plane.
  const QelMathVector au = _DuK + *_DuWDir * height;
  const QelMathVector av = _DvK + *_DvWDir * height;
  if (!EvalNor(_ProjI, _NormalI)) return 0;
  const QelMathVector& w = *_WDir;
  const double q = w.Dot(_NormalI);
  // W lies in the tangent plane, so sliding along it can never reach that plane.
  if (q == 0) return 0;
  _DuK = au - w * (au.Dot(_NormalI) / q);
  _DvK = av - w * (av.Dot(_NormalI) / q);
  return 1;
}

// The derivatives of guide I's unit normal along the foot derivatives K_u and K_v: the
// Weingarten map applied to their parameter coordinates (alpha, beta).
int QelTkvBase::NormalDerivatives(QelMathVector& nu, QelMathVector& nv) {
  QelMathVector su, sv, suu, suv, svv;
  _ProjI->GetFirstDerivatives(&su, &sv);
  _ProjI->GetSecondDerivatives(&suu, &suv, &svv);
  const QelMathVector& n = _NormalI;
  QelMathVector ns = (suu.Cross(sv) + su.Cross(suv)) / _NormLength;
  QelMathVector nt = (suv.Cross(sv) + su.Cross(svv)) / _NormLength;
  // Dividing by the length alone gives the change of a normal of varying length; removing the part
  // along n leaves the change of the unit normal.
  ns -= n * ns.Dot(n);
  nt -= n * nt.Dot(n);
  // The Gram matrix solves K = alpha Su + beta Sv by least squares. For Su = (2,0,0), Sv = (0,1,0)
  // and K = (4,3,0): e = 4, f = 0, g = 1, d = 4, so alpha = 8 / 4 = 2 and beta = 12 / 4 = 3.
  const double e = su.Dot(su), f = su.Dot(sv), g = sv.Dot(sv);
  const double d = e * g - f * f;
  if (std::fabs(d) < kHardTolerance) return 0;
  const auto derivative = [&](const QelMathVector& k) {
    const double alpha = (g * k.Dot(su) - f * k.Dot(sv)) / d;
    const double beta = (e * k.Dot(sv) - f * k.Dot(su)) / d;
    return ns * alpha + nt * beta;
  };
  nu = derivative(_DuK);
  nv = derivative(_DvK);
  return 1;
}

int QelTkvBase::AnalysisPass() {
  if (!_LocalAnalysis || !_LocalCoord || !_NDir || !_DuOfNDir || !_DvOfNDir) {
    QelVyrnull();
    return 0;
  }
  if (_VectorDirection && _Vector) {
    *_NDir = *_Vector;
    *_DuOfNDir = *_DvOfNDir = QelMathVector();
  }
  double w = 0;
  if (_HasSurI) {
    if (!AnalysisHeightOverGuideI(w)) return 0;
  } else {
    if (!EvaluateKuvw()) return 0;
    w = _LocalCoord->GetZ();
  }
  // W is copied only now because EvaluateKuvw has to run for this point before its direction and
  // derivatives are used.
  if (_DefaultDirection) {
    if (!_WDir || !_DuWDir || !_DvWDir) {
      QelVyrnull();
      return 0;
    }
    *_NDir = *_WDir;
    *_DuOfNDir = *_DuWDir;
    *_DvOfNDir = *_DvWDir;
  }
  if (_HasSurII) {
    if (!AnalysisMatrixBetweenGuides(w)) return 0;
  } else {
    // The columns are the derivatives of x = F + w N by u, v and w.
    _LocalAnalysis->SetMatrix(_DuK + *_DuOfNDir * w, _DvK + *_DvOfNDir * w, *_NDir);
  }
  // Replaces the height over the base surface by the height over guide I, which is the one the
  // synthesis frames expect.
  _LocalCoord->SetZ(w);
  return 1;
}

// The height w of the point over its foot on the first guide surface, with the foot's
// derivatives, and the normal direction and its derivatives when the direction is the normal.
int QelTkvBase::AnalysisHeightOverGuideI(double& w) {
  if (!_ProjI || !_WDir || !_DuWDir || !_DvWDir) {
    QelVyrnull();
    return 0;
  }
  const QelMathPoint& x = *_Point;
  double height = 0;
  if (_DefaultDirection) {
    // The projection runs along W, so the base must be evaluated first. The foot's own height over
    // the base is then the difference: a point at 7 over the base and 2 over the guide has its
    // foot at 5.
    if (!EvaluateKuvw()) return 0;
    const double w0 = _LocalCoord->GetZ();
    if (!Project(_ProjI, x, _WDir, _FootI)) return 0;
    w = (x - _FootI).Dot(*_WDir);
    height = w0 - w;
  } else {
    const QelMathVector* direction = _VectorDirection ? _Vector : nullptr;
    // Here the direction does not depend on W, so the foot comes first, and the height that
    // EvaluateKuvw then leaves is taken as that of the foot.
    if (!Project(_ProjI, x, direction, _FootI)) return 0;
    if (!EvaluateKuvw()) return 0;
    height = _LocalCoord->GetZ();
  }
  if (!FootDerivativesOnGuideI(height)) return 0;
  if (_VectorDirection && _Vector) {
    w = (x - _FootI).Dot(*_Vector);
  } else if (_NormalDirection) {
    *_NDir = _NormalI;
    // Needs the foot derivatives, the normal and its length, all of which FootDerivativesOnGuideI
    // has just set.
    if (!NormalDerivatives(*_DuOfNDir, *_DvOfNDir)) return 0;
    w = (x - _FootI).Dot(_NormalI);
  }
  return 1;
}

// The distance between the two guide surfaces along the direction, with its derivatives, and
// the analysis matrix that scales the height w by it.
int QelTkvBase::AnalysisMatrixBetweenGuides(double w) {
  if (!_DistSurISurII || !_DuOfDist || !_DvOfDist) {
    QelVyrnull();
    return 0;
  }
  const QelMathVector& n = *_NDir;
  const QelMathVector& nu = *_DuOfNDir;
  const QelMathVector& nv = *_DvOfNDir;
  QelMathPoint footII;
  if (_SurII && _ProjII) {
    if (!Project(_ProjII, *_Point, &n, footII)) return 0;
    if (!EvalNor(_ProjII, _NormalII)) return 0;
    _FootII = footII;
  } else if (!_DefaultDirection) {
    if (!ProjOnKuv0()) return 0;
  }
  const double h = (_FootII - _FootI).Dot(n);
  // The signed distance divides w below, so guides that meet along N leave no relative height.
  if (h == 0) return 0;
  const double r = n.Dot(_NormalII);
  if (r == 0) return 0;
  // The second foot F + h N has to stay on guide II, so its derivative is perpendicular to that
  // guide's normal; solving for h_u gives this line. With F_u = (1,0,0), constant N = (0,0,1) and
  // normal (-0.6,0,0.8), h_u = 0.6 / 0.8 = 0.75.
  const double hu = -(_DuK + nu * h).Dot(_NormalII) / r;
  const double hv = -(_DvK + nv * h).Dot(_NormalII) / r;
  *_DistSurISurII = h, *_DuOfDist = hu, *_DvOfDist = hv;
  // With two guides the third local coordinate of the matrix is t, not w, which is why its last
  // column is N h. The synthesis matrix uses the same coordinate; the two must agree or their
  // product is no Jacobian.
  const double t = w / h;
  _LocalAnalysis->SetMatrix(_DuK + nu * w + n * (t * hu), _DvK + nv * w + n * (t * hv), n * h);
  return 1;
}

// Takes the local coordinates and the analysis matrix from the analysis frame, with the
// directions it stored or that this frame is given. 0, with a null report, when one is missing.
int QelTkvBase::TakeAnalysisDirections() {
  if (!_Analysis) {
    QelVyrnull();
    return 0;
  }
  QelTkvBase& analysis = *_Analysis;
  if (!analysis._LocalCoord || !analysis._LocalAnalysis) {
    QelVyrnull();
    return 0;
  }
  // The pointers are taken anew in every pass, because the analysis may have moved on to another
  // entry of the caller's storage.
  _LocalCoord = analysis._LocalCoord;
  _LocalAnalysis = analysis._LocalAnalysis;
  if (_StoreW) {
    _WDir = analysis._WDir, _DuWDir = analysis._DuWDir, _DvWDir = analysis._DvWDir;
  }
  if (_ReuseN) {
    _NDir = analysis._NDir, _DuOfNDir = analysis._DuOfNDir, _DvOfNDir = analysis._DvOfNDir;
  } else if (_VectorDirection && _Vector && _NDir) {
    *_NDir = *_Vector;
    if (_DuOfNDir) *_DuOfNDir = QelMathVector();
    if (_DvOfNDir) *_DvOfNDir = QelMathVector();
  }
  if (!_NDir || !_DuOfNDir || !_DvOfNDir || !_WDir || !_DuWDir || !_DvWDir) {
    QelVyrnull();
    return 0;
  }
  return 1;
}

// The foot on the first guide of the point of the target frame along W, with its derivatives,
// and the guide's normal as N when the frame follows it.
int QelTkvBase::SynthesisFootOnGuideI() {
  if (!_ProjI) {
    QelVyrnull();
    return 0;
  }
  // The line starts at the base point of the target frame, not at the input point, which belongs
  // to the undeformed space.
  if (!Project(_ProjI, _Kuv0, _WDir, _FootI)) return 0;
  const double height = (_FootI - _Kuv0).Dot(*_WDir);
  if (!FootDerivativesOnGuideI(height)) return 0;
  if (_NormalDirection) {
    *_NDir = _NormalI;
    if (!NormalDerivatives(*_DuOfNDir, *_DvOfNDir)) return 0;
  }
  return 1;
}

// Between two guides: the recorded height h and its derivatives, the target height h' and its
// derivatives, and the modulation f(t) at t = w / h give w' = f h' and the synthesis matrix.
int QelTkvBase::SynthesisBetweenGuides(double w, double& t, double& wPrime, QelMath3x3Matrix& s) {
  const QelTkvBase& analysis = *_Analysis;
  const QelMathVector& n = *_NDir;
  const QelMathVector& nu = *_DuOfNDir;
  const QelMathVector& nv = *_DvOfNDir;
  if (!analysis._DistSurISurII || !analysis._DuOfDist || !analysis._DvOfDist) {
    QelVyrnull();
    return 0;
  }
  const double h = *analysis._DistSurISurII;
  const double hu = *analysis._DuOfDist;
  const double hv = *analysis._DvOfDist;
  // Relies on the analysis pass having refused h = 0.
  t = w / h;
  if (_SurII && _ProjII) {
    if (!Project(_ProjII, _FootI, &n, _FootII)) return 0;
    if (!EvalNor(_ProjII, _NormalII)) return 0;
  } else if (_StoreN || !_DefaultDirection) {
    // When N may differ from W, the second foot along W is of no use and has to be found again
    // along N.
    if (!ProjOnKuv0()) return 0;
  }
  const double hPrime = (_FootII - _FootI).Dot(n);
  const double r = n.Dot(_NormalII);
  if (r == 0) return 0;
  const double huPrime = -(_DuK + nu * hPrime).Dot(_NormalII) / r;
  const double hvPrime = -(_DvK + nv * hPrime).Dot(_NormalII) / r;
  // The heights and their derivatives change from point to point, so the polynomials are set again
  // before each evaluation.
  _TwoGuideModParam.SetModPolynomials(h, hPrime, &hu, &huPrime, &hv, &hvPrime);
  double f = 0, ft = 0, fu = 0, fv = 0;
  _TwoGuideModParam.evalModParam(t, f, ft, &fu, &fv);
  wPrime = f * hPrime;
  // Product rule on F + f h' N, where both f and h' vary with u and v. The last column is the
  // derivative by t, matching the analysis matrix.
  s.SetMatrix(_DuK + nu * wPrime + n * (fu * hPrime + f * huPrime),
              _DvK + nv * wPrime + n * (fv * hPrime + f * hvPrime), n * (ft * hPrime));
  return 1;
}

int QelTkvBase::SynthesisPass(QelMathPoint& point, QelMath3x3Matrix& matrix) {
  // The results go to the arguments so that the stencil can use scratch storage. The order is
  // fixed: borrowed pointers, base evaluation, foot on guide I, then N, since each step reads what
  // the one before it set.
  if (!TakeAnalysisDirections()) return 0;
  if (!EvaluateKuvw()) return 0;
  if (_HasSurI && !SynthesisFootOnGuideI()) return 0;
  if (_DefaultDirection && !_ReuseN) {
    *_NDir = *_WDir;
    *_DuOfNDir = *_DuWDir;
    *_DvOfNDir = *_DvWDir;
  }
  const QelMathVector& n = *_NDir;
  const QelMathVector& nu = *_DuOfNDir;
  const QelMathVector& nv = *_DvOfNDir;
  const double w = _LocalCoord->GetZ();
  const QelMath3x3Matrix& a = *_LocalAnalysis;
  double t = 0;
  double wPrime = 0;
  QelMath3x3Matrix s;
  if (_HasSurII) {
    if (!SynthesisBetweenGuides(w, t, wPrime, s)) return 0;
  } else {
    wPrime = _OneGuideScale * w + _OneGuideOffset;
    // The offset is constant and drops out of the derivatives; the scale is the derivative of w'
    // by w.
    s.SetMatrix(_DuK + nu * wPrime, _DvK + nv * wPrime, n * _OneGuideScale);
  }
  // A flat local frame has no inverse, so the point has no Jacobian and the pass fails.
  if (std::fabs(a.Determinant()) < kNullDeterminant) return 0;
  QelMath3x3Matrix inverse;
  if (!a.Inverse(inverse)) return 0;
  // Chain rule: the inverse takes a change of x to a change of the local coordinates, and s takes
  // that to a change of the image.
  matrix = s * inverse;
  point = _FootI + n * wPrime;
  if (_Keep) {
    // The blend needs the undeformed point, which only the analysis frame holds.
    _Point = _Analysis->_Point;
    KeepBlending(inverse, t, point, matrix);
  }
  return 1;
}

// Fades the deformation between the guides with the quintic weight s(t), which has null first
// and second derivatives at both guides. With a keep modulation the undeformed side follows the
// modulated height k(t) instead of t.
void QelTkvBase::KeepBlending(const QelMath3x3Matrix& inverse, double t, QelMathPoint& xPrime,
                              QelMath3x3Matrix& m) {
  const QelMathPoint& x = *_Point;
  if (t > 0 && t < 1) {
    const double t2 = t * t, t3 = t2 * t;
    // s weighs the deformed side: 0 at t = 0, 1 at t = 1, and at t = 0.5 it is 1.25 - 0.9375 +
    // 0.1875 = 0.5 with slope 1.875. Keeping guide II turns the weight round.
    double s = 10 * t3 - 15 * t3 * t + 6 * t3 * t2;
    double sPrime = 30 * t2 - 60 * t3 + 30 * t3 * t;
    if (_KeepAtSurII) s = 1 - s, sPrime = -sPrime;
    // The third row of the inverse is the gradient of t by x, so this is the gradient of the
    // weight.
    const QelMathVector g = inverse.GetRow(2) * sPrime;
    QelMathPoint xTilde = x;
    QelMath3x3Matrix b = kIdentity * (1 - s);
    if (_KeepModulation) {
      const QelTkvBase& analysis = *_Analysis;
      double k = 0, kt = 0;
      _KeepModParam.evalModParam(t, k, kt);
      const double delta = k - t;
      const QelMath3x3Matrix& a = *analysis._LocalAnalysis;
      const QelMathVector a1 = a.GetColumn(0), a2 = a.GetColumn(1), a3 = a.GetColumn(2);
      const double h = *analysis._DistSurISurII;
      const QelMathVector& n = *analysis._NDir;
      const QelMathVector bu = a1 + (n * *analysis._DuOfDist + *analysis._DuOfNDir * h) * delta;
      const QelMathVector bv = a2 + (n * *analysis._DvOfDist + *analysis._DvOfNDir * h) * delta;
      // Moves x along N from relative height t to k: with h = 4, t = 0.25 and k = 0.5 the shift is
      // 1. The columns above and a3 * kt are the derivatives of this moved point.
      xTilde = x + a3 * delta;
      b = QelMath3x3Matrix(bu, bv, a3 * kt) * inverse * (1 - s);
    }
    // The matrix must be blended before the point, because the term with g needs the image as it
    // was before blending.
    m = b + m * s - QelMath3x3Matrix::TensorProduct(xTilde - xPrime, g);
    xPrime = xPrime + (xTilde - xPrime) * (1 - s);
  } else if (t >= 1) {
    if (!_KeepAtSurI) m = kIdentity, xPrime = x;
  } else if (!_KeepAtSurII) {
    m = kIdentity, xPrime = x;
  }
}

// ---- Second derivatives ----

int QelTkvBase::AnalysisStencil() {
  // The stencil steps through five entries of each result, which only a caller's per-sample
  // storage has.
  if (!_Store) return 0;
  VeryClosePoint(1);
  int done = 1;
  for (int k = 0; k < 4 && done; ++k) {
    *_Point += kStencil[k];
    // Entry 0 keeps the results at the point itself and entries 1 to 4 take the corners. The
    // pointers end on the last entry used, so they must be set again for the next sample.
    ++_LocalCoord, ++_LocalAnalysis;
    if (_StoreW) ++_WDir, ++_DuWDir, ++_DvWDir;
    if (_StoreN) ++_NDir, ++_DuOfNDir, ++_DvOfNDir;
    if (_HasSurII) ++_DistSurISurII, ++_DuOfDist, ++_DvOfDist;
    done = AnalysisPass();
  }
  // Reached after a failed corner too, since the loop ends instead of returning.
  VeryClosePoint(0);
  return done;
}

int QelTkvBase::SynthesisStencil() {
  if (!_Analysis) {
    QelVyrnull();
    return 0;
  }
  QelTkvBase& analysis = *_Analysis;
  QelMathVector columns[3][4];
  analysis.VeryClosePoint(1);
  VeryClosePoint(1);
  int done = 1;
  for (int k = 0; k < 4 && done; ++k) {
    *analysis._Point += kStencil[k];
    QelMathPoint corner;
    // The analysis has to be redone at each corner, as the synthesis pass reads its local results.
    // The corner's image is dropped; only the matrix columns are differenced.
    done = analysis.AnalysisPass() && SynthesisPass(corner, _WorkMatrix);
    for (int c = 0; c < 3; ++c) columns[c][k] = _WorkMatrix.GetColumn(c);
  }
  VeryClosePoint(0);
  analysis.VeryClosePoint(0);
  if (!done) return 0;
  const QelMathVector(&c1)[4] = columns[0];
  const QelMathVector(&c2)[4] = columns[1];
  const QelMathVector(&c3)[4] = columns[2];
  // Column 1 holds the x derivatives of the map. Corners 0 and 1 lie at +d in x and corners 2 and
  // 3 at -d, so the signed sum is 4d times the second derivative by x. The signs for y and z
  // follow the same corner table.
  _SecondDeriv[0] = (c1[0] + c1[1] - c1[2] - c1[3]) * kInvStep;
  _SecondDeriv[1] = (c2[0] - c2[1] + c2[2] - c2[3]) * kInvStep;
  _SecondDeriv[2] = (c3[0] - c3[1] - c3[2] + c3[3]) * kInvStep;
  // The mixed derivative is available from two columns, so the two estimates are averaged, which
  // explains the halved factor. The entries run xx, yy, zz, xy, xz, yz.
  _SecondDeriv[3] = (c1[0] - c1[1] + c1[2] - c1[3] + c2[0] + c2[1] - c2[2] - c2[3]) * kInvTwoSteps;
  _SecondDeriv[4] = (c1[0] - c1[1] - c1[2] + c1[3] + c3[0] + c3[1] - c3[2] - c3[3]) * kInvTwoSteps;
  _SecondDeriv[5] = (c2[0] - c2[1] - c2[2] + c2[3] + c3[0] - c3[1] + c3[2] - c3[3]) * kInvTwoSteps;
  return 1;
}

// ---- Transforms ----

void QelTkvBase::TransformDeriv(const QelMathVector* d, QelMathVector* out) const {
  if (!d || !out) return QelVyrnull();
  *out = _ModMatrix * *d;
}

void QelTkvBase::TransformSecondDeriv(const QelMathVector* d, const QelMathVector* dd,
                                      QelMathVector* out) const {
  // A second derivative along one parameter is the cross derivative with both directions equal;
  // each mixed term then counts twice.
  TransformCrossDeriv(d, d, dd, out);
}

void QelTkvBase::TransformCrossDeriv(const QelMathVector* d1, const QelMathVector* d2,
                                     const QelMathVector* d12, QelMathVector* out) const {
  if (!d1 || !d2 || !d12 || !out) return QelVyrnull();
  const QelMathVector& a = *d1;
  const QelMathVector& b = *d2;
  // Valid only after a run with second derivatives switched on. For a = (1,2,0) and b = (3,1,0)
  // the weights are 3 on xx, 2 on yy and 1 * 1 + 2 * 3 = 7 on xy.
  const QelMathVector* f = _SecondDeriv;
  *out = _ModMatrix * *d12 + f[0] * (a[0] * b[0]) + f[1] * (a[1] * b[1]) + f[2] * (a[2] * b[2]) +
         f[3] * (a[0] * b[1] + a[1] * b[0]) + f[4] * (a[0] * b[2] + a[2] * b[0]) +
         f[5] * (a[1] * b[2] + a[2] * b[1]);
}

void QelTkvBase::TransformNormal(const QelMathDirection* n, QelMathDirection* out) const {
  if (!n || !out) return QelVyrnull();
  QelMathVector auxiliary(1, 1, 0);
  // A unit vector has a component of at least 0.577 in size, so if x and y stay within 0.57, z is
  // the large one. The auxiliary vector is zero in the large component and so cannot be parallel
  // to n.
  if (std::fabs(n->GetX()) > 0.57) {
    auxiliary = QelMathVector(0, 1, 1);
  } else if (std::fabs(n->GetY()) > 0.57) {
    auxiliary = QelMathVector(1, 0, 1);
  }
  // Two tangents are mapped and crossed again, which needs no inverse matrix. Their own cross
  // product points along n: for n = (0,0,1) they are (-1,1,0) and (-1,-1,0), with product (0,0,2).
  const QelMathVector t1 = n->Cross(auxiliary);
  const QelMathVector t2 = n->Cross(t1);
  QelMathVector image = (_ModMatrix * t1).Cross(_ModMatrix * t2);
  // If the mapped tangents collapse onto one line there is no normal, and the x axis keeps the
  // result a unit vector.
  if (image.NormalizeOrZero() == 0) image = QelMathVector(1, 0, 0);
  out->SetRaw(image);
}

}  // namespace galvorn
