#pragma once

#include <array>
#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/math/plane.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFProfile;
class QelTolerance;

/// Removes a profile that one step of the spine data made for itself.
struct QelSpineProfileRemover {
  void operator()(QelFrFProfile* profile) const;
};
using QelSpineProfilePtr = std::unique_ptr<QelFrFProfile, QelSpineProfileRemover>;

/// The affine space of a set of points: its origin, directions (the third across a plane) and
/// dimension, 0 for a point to 3 for space.
struct QelSpineAffineSpace {
  QelMathPoint origin;
  QelMathVector first, second, third;
  int dimension = 0;
};
QelSpineAffineSpace SpineAffineSpaceOf(const std::vector<QelMathPoint>& points,
                                       const QelTolerance& tolerance);

/// The weight with which a tangent turns towards a direction it leans away from by more than
/// 60 degrees, from the sine of that angle: 0 up to sin 60, 1 at 90.
inline double SpineLeanWeight(double sine) { return sine > 0.866 ? (sine - 0.866) / 0.134 : 0.0; }

/// Records where the two ways of counting sections disagree: the computations count each section
/// index they take in the former way, and OR a code of one bit naming the place into the flags
/// when the two ways differ. Nothing reads them back but dumps.
class QelFrFSpineDiagnosis {
 public:
  explicit QelFrFSpineDiagnosis(int level = 0) : _Level(level) {}
  QelFrFSpineDiagnosis(const QelFrFSpineDiagnosis&) = delete;
  QelFrFSpineDiagnosis& operator=(const QelFrFSpineDiagnosis&) = delete;
  virtual ~QelFrFSpineDiagnosis();

  void SetLevel(int level) { _Level = level; }
  /// Names are not kept.
  void SetName(const char* /*name*/) {}
  /// Counts one event and answers the index as it is.
  int CountEvent(int index) {
    ++_Events;
    return index;
  }
  /// The indexes are not kept.
  void AddDiagnosis(int /*i*/, int /*j*/, int code) { _Flags |= code; }

  int GetFlags() const { return _Flags; }
  int GetEventCount() const { return _Events; }
  int GetLevel() const { return _Level; }

 private:
  int _Flags = 0;
  int _Events = 0;
  int _Level;
  std::unique_ptr<char[]> _Buffer;
};

/// What both generations of spine data share: copies of the sections and guides, and the arrays
/// that the computations fill for every G-point, the point of the spine that a section gives.
///
/// Sections are the profiles and the planes, in the order their order arrays give (1-based
/// positions), else profiles first. G-points count the sections and a virtual section before the
/// first and after the last when the relimitation flags ask for them. The spine takes the computed
/// arrays over through their getters (move them out) before it deletes the data.
///
/// The data works at level 0 until its owner hands it a configuration.
class QelFrFSpineDataBase : public QelFrFObject {
 public:
  /// Copies the pointer arrays, the planes and the order arrays, which may be null.
  QelFrFSpineDataBase(QelGeoFactory* factory, int nbCCVs, QelFrFCompositeCurve* const* ccvs,
                      const int* orderCCVs, int nbPlanes, const QelMathPlane* planes,
                      const int* orderPlanes);
  QelFrFSpineDataBase(const QelFrFSpineDataBase&) = delete;
  QelFrFSpineDataBase& operator=(const QelFrFSpineDataBase&) = delete;
  ~QelFrFSpineDataBase() override;

  /// Whether two parameters of a chain name one place: within the tolerance in space, and along
  /// the chain, across one joint at most.
  virtual bool IsSamePointOnCCV(const QelFrFCompositeCurve* ccv, const QelFrFCCvParam& p1,
                                const QelFrFCCvParam& p2, double tolerance) const;
  /// One line per field on the trace stream.
  virtual void Dump() const;
  /// Where profile k lies on its support: the mean of support normal x first derivative over five
  /// samples of each curve and the chain's end (mode 0), or that vector at the point nearest to the
  /// middle of the chain's ends (mode 1). Not unit; (1, 0, 0) stands for a missing support normal.
  QelMathVector ComputeWireLayOnDirection(int mode, int k) const;

  // ---- Set-up by the spine ----

  void SetGuides(int n, QelFrFCompositeCurve* const* guides, const QelMathPoint* const* guidePoints,
                 int nbGuidesPt, int pseudoGuides);
  /// The point is borrowed; the index is that of a section, from 0.
  void SetInitPoint(const QelMathPoint* point, int index);
  void SetImposedTangents(int extremity, int wirePoseSur, const QelMathVector& start,
                          const QelMathVector& end);
  void SetRelimitation(int start, int end);
  /// One value per guide, 1 or -1.
  void SetGuideOrn(std::vector<int> orientations) { _GuideOrn = std::move(orientations); }

  // ---- Arrays of the computations ----

  /// n default G-points, replacing the former ones.
  void AllocateGPoints(int n);
  /// n default G-tangents.
  void AllocateGFstDers(int n);

  /// Out of range: reported, and the origin.
  QelMathPoint GetGPoint(int i) const;
  void SetGPoint(int i, const QelMathPoint& point);
  /// Range [0, number of G-points of the sections); out of it: reported, and (1, 0, 0).
  QelMathVector GetGFstDer(int i) const;
  void SetGFstDer(int i, const QelMathVector& vector);
  /// The init point projected on the plane of its G-point across its G-tangent. Without init
  /// point: reported, and the origin.
  QelMathPoint GetInitPointProjected();

  std::vector<QelMathPoint>& GetGPoints() { return _GPointsPrivate; }
  std::vector<QelMathVector>& GetGFstDers() { return _GFstDers; }
  std::vector<QelMathPoint>& GetGravityProfil() { return _GravityProfil; }
  std::vector<int>& GetGDiagnosis() { return _GDiagnosis; }
  std::vector<int>& GetGValideTgt() { return _GValideTgt; }
  std::vector<QelMathVector>& GetTgAtIntersections() { return _TgAtIntersections; }
  std::vector<int>& GetTgGuideInutilisable() { return _TgGuideInutilisable; }
  std::vector<int>& GetGuideMustBeInverted() { return _GuideMustBeInverted; }
  std::vector<int>& GetB2B() { return _B2B; }
  void GetRelimitation(int& start, int& end) const {
    start = _RelimStartOff;
    end = _RelimEndOff;
  }

  QelFrFSpineDiagnosis& GetDiagnosisRecord() { return _Diagnosis; }
  int GetNbBases() const { return _NbBases; }
  int GetNbVirtualBases() const { return _NbVirtualBases; }
  int GetNbGPoints() const { return _NbGPoints; }

 protected:
  /// The former samples of `ComputeWireLayOnDirection`, all at the chain's default place.
  virtual bool UsesFormerWireLayOnSamples() const { return false; }

  int _Version = 0;
  int _ReviewSwitch = 0;
  QelFrFSpineDiagnosis _Diagnosis;
  QelGeoFactory* _Factory;
  int _NbBases;
  int _NbVirtualBases = 0;
  std::vector<QelFrFCompositeCurve*> _Bases;
  int _NbCCVs;
  std::vector<int> _OrderCCVs;  ///< empty when not given
  std::vector<QelMathPlane> _Planes;
  int _NbPlanes;
  std::vector<int> _OrderPlanes;  ///< empty when not given
  int _NbGuides = 0;
  int _NbGuidesPt = 0;
  std::vector<QelFrFCompositeCurve*> _Guides;
  std::vector<int> _GuideOrn;
  std::vector<int> _GuideMustBeInverted;
  int _PseudoGuides = 0;
  const QelMathPoint* _InitPoint = nullptr;
  int _InitPointIndex = 0;
  std::vector<QelMathPoint> _GravityProfil;
  std::vector<QelMathPoint> _GPointsPrivate;
  int _NbGPoints = 0;
  std::vector<QelMathVector> _GFstDers;
  std::array<const QelMathPoint*, 2> _GuidePt{nullptr, nullptr};
  std::vector<int> _GDiagnosis;
  std::vector<int> _GValideTgt;
  std::vector<QelMathVector> _TgAtIntersections;  ///< section * _NbGuides + guide
  std::vector<int> _TgGuideInutilisable;          ///< likewise
  int _TangentsImposed = 0;
  int _ExtremityWithTangentImposed = -1;
  int _WirePoseSur = -1;
  QelMathVector _TgStart;
  QelMathVector _TgEnd;
  int _RelimStartOff;
  int _RelimEndOff;
  std::vector<int> _B2B;
};

}  // namespace galvorn
