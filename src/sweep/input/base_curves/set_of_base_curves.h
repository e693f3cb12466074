#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/math/point.h"
#include "galvorn/sweep/input/set_of_base_curves.h"

namespace galvorn {

class QelFrFProfileCx2;
class QelMathNurbsMultiForm;

/// One set of condition forms, one per form of a profile, owned until a profile takes them.
using ConditionForms = std::vector<std::unique_ptr<QelFrFNurbsMultiForm>>;

/// The end conditions of a set: which are given as forms, and the forms kept for them. With one
/// profile there is room for one set, the start forms when both are given.
struct EndConditions {
  int startMode = 0;
  int endMode = 0;
  const QelMathVector* startDirection = nullptr;
  const QelMathVector* endDirection = nullptr;
  ConditionForms startForms;  ///< empty unless the start is given as forms and kept
  ConditionForms endForms;    ///< likewise
  /// The number of sets kept, 0 to 2.
  int Count() const { return int(!startForms.empty()) + int(!endForms.empty()); }
};

/// Takes the condition forms given, F of each. `singleProfileEndAllowed` tells whether a single
/// profile may keep an end condition given as forms; when it may not, those forms are dropped and
/// a non-stopping error is reported. Forms that find no room are deleted.
EndConditions GatherEndConditions(int profileCount, int formCount, int startMode, int endMode,
                                  const QelMathVector* startDirection,
                                  const QelMathVector* endDirection,
                                  QelFrFNurbsMultiForm** startForms,
                                  QelFrFNurbsMultiForm** endForms, bool singleProfileEndAllowed);

/// Refuses (0x20008) condition forms with a coordinate or a weight that is not finite. They go
/// with `conditions`, as on every other refusal.
void RequireFiniteConditionForms(const EndConditions& conditions);

/// Gives the multiforms identical knot vectors, those of the reference when there is one. A
/// positive resolution merges knots closer than it. Answers whether they all have as many poles.
bool HomogeniseForms(const std::vector<QelFrFNurbsMultiForm*>& forms,
                     const QelFrFNurbsMultiForm* reference, double resolution);

/// Attaches the conditions to the first and the last profile: directions as constant directions,
/// forms as direction multiforms. One profile takes its one set of forms once.
void AttachEndConditions(EndConditions& conditions, QelFrFProfileCx2* first, QelFrFProfileCx2* last,
                         int formCount, bool useModes);

/// The explicit profiles of a sweep in order, owned or not, with one orientation per profile.
class QelFrFSetOfBaseCurvesCx2 : public QelFrFSetOfBaseCurves {
 public:
  /// Appends the profiles as they are, then takes the ownership flag.
  QelFrFSetOfBaseCurvesCx2(QelFrFObject& model, int n, QelFrFProfile** profiles, bool ownsProfiles,
                           int closed);
  QelFrFSetOfBaseCurvesCx2(const QelFrFSetOfBaseCurvesCx2&) = delete;
  QelFrFSetOfBaseCurvesCx2& operator=(const QelFrFSetOfBaseCurvesCx2&) = delete;
  ~QelFrFSetOfBaseCurvesCx2() override;

  int GetNumberOfProfiles() const override { return static_cast<int>(_Profiles.size()); }
  int IsClosed() const override { return _Closed; }
  QelFrFProfile* GetProfile(int i) override;
  void SetOrientations(const int* orientations) override;
  int GetOrientation(int i) const override;
  void SetProfileAxis(int i, const QelMathAxis* axis) override;
  void InsertProfile(int index, QelFrFProfile* profile) override;
  void AddProfile(QelFrFProfile* profile) override;
  void GetFixedPoints(QelMathPoint*& start, QelMathPoint*& end) override;
  void SetEndConditions(int startMode, int endMode, const QelMathVector* startDirection,
                        const QelMathVector* endDirection, QelFrFNurbsMultiForm** startForms,
                        QelFrFNurbsMultiForm** endForms, int referenceProfile) override;
  void SetVertexRecords(QelPGMBreakInfo** records, int n) override;
  void SortProfiles(void** companions, void* unused, int* index) override;
  void RaiseFormControlPoints(int minimum, int form) override;

 private:
  void RecountAll();

  std::vector<QelFrFProfile*> _Profiles;
  bool _OwnsProfiles = false;
  int _Closed;
  std::vector<int> _Orientations;  ///< empty until set
  bool _FixedPointsComputed = false;
  std::unique_ptr<QelMathPoint> _FixedStart;
  std::unique_ptr<QelMathPoint> _FixedEnd;
};

}  // namespace galvorn
