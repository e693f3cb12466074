#pragma once

#include "galvorn/core/object.h"

namespace galvorn {

class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelFrFProfile;
class QelMathAxis;
class QelMathPoint;
class QelMathVector;
class QelPGMBreakInfo;

/// The ordered explicit profiles of a sweep or loft, with compatible NURBS forms: forms of equal
/// index share their degree and knot vector.
///
/// Profiles count from 0. A set made by the creators owns its profiles, and then stores a copy of
/// each profile that it is given. It keeps one orientation (1 or -1) per profile once they are set.
class QelFrFSetOfBaseCurves : public QelFrFObject {
 public:
  /// Takes the factory, configuration, level and call-backs of the model.
  explicit QelFrFSetOfBaseCurves(QelFrFObject& model);
  ~QelFrFSetOfBaseCurves() override;

  virtual int GetNumberOfProfiles() const = 0;
  /// Whether the forms of a section make a closed chain.
  virtual int IsClosed() const = 0;
  virtual QelFrFProfile* GetProfile(int i) = 0;
  /// One value per profile, copied.
  virtual void SetOrientations(const int* orientations) = 0;
  /// 0 without orientations or out of range.
  virtual int GetOrientation(int i) const = 0;
  virtual void SetProfileAxis(int i, const QelMathAxis* axis) = 0;
  /// The new profile's orientation is 1.
  virtual void InsertProfile(int index, QelFrFProfile* profile) = 0;
  virtual void AddProfile(QelFrFProfile* profile) = 0;
  /// The points that all sections share at their start and at their end, computed once; new points
  /// for the caller, or null. Null also when a profile has no chain.
  virtual void GetFixedPoints(QelMathPoint*& start, QelMathPoint*& end) = 0;
  /// End conditions as directions on the first and last profiles. Mode 0 is none, 1 a direction, 2
  /// a direction with a second family. A condition without direction takes its forms, one per
  /// form of a profile, which are homogenised with the profiles' forms. The set takes every form
  /// given, and deletes those it does not attach. A direction, or a form's coordinate or weight,
  /// that is not finite raises `QelFrFOpeInputError` 0x20008 and leaves the profiles as they were.
  virtual void SetEndConditions(int startMode, int endMode, const QelMathVector* startDirection,
                                const QelMathVector* endDirection,
                                QelFrFNurbsMultiForm** startForms, QelFrFNurbsMultiForm** endForms,
                                int referenceProfile) = 0;
  /// One record per vertex of a section's chain of forms, n of them; the first profile takes them.
  /// A record on a guide with a non-zero rank asks for at least four poles beside its vertex.
  virtual void SetVertexRecords(QelPGMBreakInfo** records, int n) = 0;
  /// Sorts the profiles by their attached values, and the orientations and the companions with
  /// them. `index` follows the profile that it names.
  virtual void SortProfiles(void** companions, void* unused, int* index) = 0;
  /// Raises form `form` of every profile to at least `minimum` poles by degree elevation.
  virtual void RaiseFormControlPoints(int minimum, int form) = 0;

  /// The points shared by the starts and by the ends of n chains, within the resolution of the
  /// factory of the first chain's first curve. Each is a new point, or null.
  static void ComputeFixedPoints(int n, const QelFrFCompositeCurve** curves,
                                 const int* orientations, QelMathPoint*& start, QelMathPoint*& end);
};

/// One profile per chain, made compatible; `referenceProfile` (from 0, or -1) names the profile
/// whose forms keep their knots. Chains of different curve counts raise 0x20008 "Profiles", and so
/// does a NURBS curve with a pole past the infinite length of the model's factory. Each chain is
/// converted within `maxDeviation` when it is positive, within the converter's own deviation (the
/// resolution) otherwise.
QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(QelFrFObject& model, int n,
                                             QelFrFCompositeCurve** curves, int referenceProfile,
                                             double maxDeviation = 0.0);

/// The largest deviations asked of the conversions of the sections of a set, each taken when
/// positive: `all` for every section, `first` and `last` for the first and for the last one, whose
/// tangents and curvatures may have to follow their chains more closely than their points. A
/// section takes the least that applies to it, and the converter's own deviation without any.
struct QelSectionDeviations {
  double all = 0.0;
  double first = 0.0;
  double last = 0.0;
};

/// The same with orientations and end conditions (see `SetEndConditions`). `multiConversion`
/// converts all chains jointly within `tolerance` (the resolution when not positive), and then no
/// end condition applies. `sideContinuity` asks for curvature continuity at the sides.
/// `deviations`, when given, bounds the conversion of each section; the joint conversion takes a
/// bound only where it is below its own tolerance, and none when it smooths (a tolerance above the
/// resolution), which moves every section by as much as that tolerance allows.
QelFrFSetOfBaseCurves* CreateSetOfBaseCurves(
    QelFrFObject& model, int n, QelFrFCompositeCurve** curves, int* orientations, int startMode,
    int endMode, QelMathVector* startDirection, QelMathVector* endDirection,
    QelFrFNurbsMultiForm** startForms, QelFrFNurbsMultiForm** endForms, int referenceProfile,
    int closed, unsigned char multiConversion, double tolerance, unsigned char sideContinuity,
    const QelSectionDeviations* deviations = nullptr);

}  // namespace galvorn
