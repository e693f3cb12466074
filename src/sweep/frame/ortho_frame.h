#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/sweep/frame/point_projection_on_chain.h"
#include "sweep/frame/moving_frame_common.h"

namespace galvorn {

/// The frame whose profile plane is normal to the spine (type 2): e3 is the unit spine tangent, e2
/// a reference direction made normal to it, and e1 = e2 x e3.
///
/// The reference is the viewing direction. With domain directions each domain has its own, from
/// the analysis of that domain, and a constant angle that keeps the frame continuous from one
/// domain to the next. Binormal following (which implies domain directions) blends the spine's
/// binormal into the reference, so that the plane turns with the curvature.
class QelMvFrOrthoCx2 : public QelFrFMovingFrameCx2 {
 public:
  QelMvFrOrthoCx2(const QelFrFObject& model, const QelFrFCompositeCurve* spine);
  ~QelMvFrOrthoCx2() override;

  /// Binormal following turns domain directions on.
  void SetDirectionOptions(int domainDirections, int followBinormal);
  int GetDomainDirectionsOption() const { return _DomainDirections; }

  void SetCcvMasterGuide(const QelFrFCompositeCurve* spine) override;
  /// The reference direction of domain `domainNumber`, from 1, with domain directions.
  const QelMathDirection* CopyViewingDirection(int domainNumber, QelMathDirection& out) override;
  QelMovingFrameStruct GetMovingFrameStruct() override;
  void SetSmoothingMode(int mode) override;
  void SetDomains(const QelMathInterval* domains, int n, const int* crvIndexLow,
                  const int* crvIndexHigh) override;
  void ComputeAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                         QelMathVector& e3) override;
  bool GetAxisSystemDerivatives(double w, QelMathAxis& axis, QelMathAxis* first,
                                QelMathAxis* second) override;
  /// N is the first derivative of the spine, not normalised: N = dP, dN = d2P, and d2N is the third
  /// derivative. N is required.
  bool GetPointAndNormalDerivatives(double w, QelMathPoint* point, QelMathVector* normal,
                                    QelMathVector* pointFirst, QelMathVector* normalFirst,
                                    QelMathVector* pointSecond,
                                    QelMathVector* normalSecond) override;
  QelFrFMovingFrame* Duplicate() override;
  /// Keeps e3; e2 becomes its unit part normal to e3.
  void OrthonormalizeAxes(QelMathVector& e1, QelMathVector& e2, QelMathVector& e3) override;
  void ProjectPointMulti(QelGeoFactory* factory, const QelMathPoint& point, const double* tolerance,
                         int curveIndex, int& count, double** params,
                         QelFrFCCvParam** positions) override;
  void ProjectPointSingle(QelGeoFactory* factory, const QelMathPoint& point,
                          const double* tolerance, int curveIndex, int& ok, double* w,
                          QelFrFCCvParam* position) override;

 private:
  /// The per-domain reference directions, angles (radians) and flags (1 for a planar or straight
  /// domain). Entry i belongs to domain i.
  struct DirectionTables {
    std::vector<double> angles;
    std::vector<QelMathVector> directions;
    std::vector<int> flags;
    int Size() const { return static_cast<int>(directions.size()); }
    bool Exist() const { return !directions.empty(); }
    void Allocate(int n) {
      angles.assign(n, 0.0);
      directions.assign(n, QelMathVector());
      flags.assign(n, 0);
    }
    void Clear() {
      angles.clear();
      directions.clear();
      flags.clear();
    }
  };
  /// What carries the frame of one domain into the next.
  struct Carried {
    QelMathVector previousTangent;
    QelMathVector u;
    QelMathVector v;
    int rotations = 0;
  };

  QelMvFrOrthoCx2(const QelMvFrOrthoCx2& model);
  void Init();

  // The steps of `ProjectPointSingle`.
  struct SingleProjection;
  bool ProjectOnBestPoint(SingleProjection& search);
  void ScanProjections(SingleProjection& search);

  /// The reference direction of the domain holding w, and that domain.
  void ComputeDomainDirection(double w, QelMathVector& direction, int& domain);
  void BuildDirectionTables();
  void AddDomainDirection(int pass, int domainCount, Carried& carried);
  int IsDirectionAgainstBinormal(int domainNumber, const QelMathVector& direction);
  /// The blend of the spine binormal (weight 0.9) and the reference, with its derivatives by w.
  // The axis at w with domain directions and without the binormal, e1 and e2 turned by the
  // domain's angle; the directions as `GetAxisSystemDerivatives` gives them.
  void DomainAxisSystem(double w, QelMathPoint& origin, QelMathVector& e1, QelMathVector& e2,
                        QelMathVector& e3);
  // The cosine and sine of a domain's turn. Every section of a domain turns by the same angle, so
  // those of the last angle are kept.
  void TurnOf(double angle, double& c, double& s);
  void ComputeBinormalDirection(const QelMathVector& reference, const QelMathVector& dp,
                                const QelMathVector& d2p, const QelMathVector& d2n,
                                QelMathVector* out, QelMathVector* dOut, QelMathVector* d2Out,
                                int& status);
  bool GetBinormalDirectionAt(const QelMathVector& reference, double w, QelMathVector& out);
  void SetDomainDirection(int domainNumber, const QelMathVector& direction, double angle,
                          int reference);
  void CopyDomainDirections(const QelMvFrOrthoCx2& from);
  void TransferDirectionTables(const QelFrFCompositeCurve* spine);
  /// The first domain nearest w.
  int NearestDomain(double w) const;
  double DistanceToDomain(double w, int domain) const;
  void DropCurrentTables() {
    _Current.Clear();
    _CachedDomain = -1;
  }

  int _FollowBinormal = 0;
  int _DomainDirections = 0;
  int _ClosureFailed = 0;
  int _CachedDomain = -1;
  DirectionTables _Current;
  DirectionTables _Reference;
  /// The spine that the reference tables belong to.
  QelChainRef _RefSpine;
  int _DomainsImposed = 0;
  std::unique_ptr<QelFrFProjectionPtCcv> _Projector;
  bool _HasTurn = false;
  std::uint64_t _TurnAngleBits = 0;  // of the angle whose cosine and sine are kept
  double _TurnCos = 1;
  double _TurnSin = 0;
};

}  // namespace galvorn
