#pragma once

#include "galvorn/platform/base/skill.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNetSupport;
class QelGeoFactory;
class QelSoftwareConfiguration;

/// Makes every curve of a net start and end on the curves of the other family: checks that the
/// curves of one family do not cross, puts both families in sweep order and one direction, extends
/// the curves that fall short, cuts each profile between the first and the last guide and each
/// guide between the first and the last trimmed profile, and writes the support normals and
/// derivatives at the nodes. Where the other family is one curve, each curve is cut once at its
/// crossing with it and keeps its part from there to its end (from the behaviour level
/// `NetTrim_SingleCrossingCutOnce` on; before it such a curve was cut at that crossing from both
/// ends, nothing was left of it and the run raised).
///
/// Create, set the options, `Run` once, read, `Remove`. The trimmed curves belong to the trim and
/// live while it does. Curve indices count from 0, reference indices and ranks from 1.
class QelFrFNetTrim {
 public:
  virtual ~QelFrFNetTrim() = default;

  /// Orders, extends and cuts. A second call does nothing.
  virtual void Run() = 0;
  /// Trimmed guide i in the new order; null before `Run` or out of range.
  virtual QelFrFCompositeCurve* GetTrimmedGuide(int i) = 0;
  /// Trimmed profile j in the new order; null before `Run` or out of range.
  virtual QelFrFCompositeCurve* GetTrimmedProfile(int j) = 0;
  /// The new 0-based rank of input guide i; 0 before `Run` or out of range.
  virtual int GetGuideRank(int i) = 0;
  /// The new rank of input profile j; with a closed reference guide, j = nP names profile 0.
  virtual int GetProfileRank(int j) = 0;
  /// The 1-based rank of the reference guide after ordering.
  virtual int GetReferenceGuideRank() = 0;
  virtual int GetReferenceProfileRank() = 0;
  /// The intersection status of the profiles: 0 apart, 1 reference closed, 2 crossing, 3 touching.
  virtual int GetProfilesStatus() = 0;
  virtual int GetGuidesStatus() = 0;
  /// The trimmed curves take their elementary curves out of the factory with the trim.
  virtual void SetRemoveCurvesAtDeletion() = 0;
  /// nG values of the caller, permuted in place into the new order by `Run`.
  virtual void SetGuideValues(int* values) = 0;
  virtual void SetProfileValues(int* values) = 0;
  /// The caller's support data of the guides (nG curves, nP crossing curves): permuted in place
  /// and given the normals and derivatives at the nodes. Not owned.
  virtual void SetGuideSupports(QelFrFNetSupport* supports) = 0;
  virtual void SetProfileSupports(QelFrFNetSupport* supports) = 0;
  /// 1 cuts a family, 0 keeps its curves whole.
  virtual void SetTrimOptions(int trimGuides, int trimProfiles) = 0;
};

/// The trim of nG guides and nP profiles with their 1-based reference curves. Skill 0 runs it at
/// once. A null factory raises `QelFrFInputError` 0x20003 ("QelFrFNetTrim", "QelGeoFactory").
QelFrFNetTrim* QelFrFCreateNetTrim(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                   int nG, int referenceGuide, QelFrFCompositeCurve** guides,
                                   int nP, int referenceProfile, QelFrFCompositeCurve** profiles,
                                   QelSkillValue skill);

}  // namespace galvorn
