#pragma once

#include <vector>

#include "sweep/spine/spine_data_base.h"

namespace galvorn {

class QelFrFProfile;
class QelMathAxis;

/// The spine data of the older implicit spine: one G-point, G-tangent and diagnosis per section,
/// the guide orientations, the guide tangents at the profiles, and a virtual section at each end
/// where the guides run beyond the sections.
///
/// Section b owns G-point `_RelimStartOff` + b. Diagnoses: 2 a planar section with a usable plane,
/// 1 a line profile, 0 a profile without usable plane, -1 a plane. Its version, 0 to 6, follows
/// the behaviour level of the configuration it is given.
class QelFrFSpineData : public QelFrFSpineDataBase {
 public:
  using QelFrFSpineDataBase::QelFrFSpineDataBase;
  ~QelFrFSpineData() override;

  using QelFrFSpineDataBase::SetSoftwareConfiguration;
  /// Also takes the version from the level.
  void SetSoftwareConfiguration(QelSoftwareConfiguration* configuration) override;
  int GetVersion() const { return _Version; }

  /// Raises `QelGeoOpIntError` "GeoOpIntLoftInvalidError_ERR_3501" without G-points, or without
  /// sections and with fewer than two guides.
  void ComputeData();

  /// One orientation per guide: 1 when it runs with the sections, -1 against them.
  void ComputeGuidesOrientation();
  /// The G-point of profile p as section b. Nothing for a p that names no profile.
  void ProcessProfile(int p, int b);
  /// The G-point of a virtual section, from the guides' ends: side 0 the start, 1 the end.
  void ComputeInertiaDataForOneExtremity(int side);

 protected:
  /// Below the fifth version every sample read the chain's default place.
  bool UsesFormerWireLayOnSamples() const override;

 private:
  struct GuideContact {
    bool found = false;
    QelFrFCCvParam param;
  };

  GuideContact LocateSection(int guide, bool first) const;
  int ClassifyPlanarProfile(const QelFrFProfile& profile, const QelMathAxis& axis, int kind) const;
  std::vector<QelMathPoint> ComputeProfileGuideContacts(int p);
  /// Sets the section's tangent from its kind, or the one imposed at an end of a straight
  /// section, and answers the kind: 2 once a tangent is imposed.
  int SetProfileTangent(int p, int slot, const QelMathAxis& axis, int kind);
  /// Marks the guide tangents at profile p that run along the profile's first direction as
  /// unusable.
  void MarkGuideTangentsAlong(int p, const QelMathAxis& axis);
  /// Moves the G-point and tangent of profile p onto its guide contacts, a section of no known kind
  /// becoming planar.
  void FitToGuideContacts(int p, int slot, const QelMathAxis& axis, int kind,
                          const std::vector<QelMathPoint>& contacts);
  /// Leans the tangent towards the mean of the usable guide tangents, then puts the G-point
  /// across the first contact `c0`.
  void LeanTowardGuides(int p, const QelSpineAffineSpace& space, const QelMathPoint& c0,
                        double zeroRatio, QelMathPoint& g, QelMathVector& t) const;
  void ComputeWireLayOnTangent(int p, int b);
  int GuideSlot(int p, int g) const { return p * _NbGuides + g; }
};

}  // namespace galvorn
