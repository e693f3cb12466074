#pragma once

#include <vector>

#include "galvorn/curve/composite/mapping.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/geometry/temporary.h"
#include "sweep/coupling/coupling_common.h"

namespace galvorn {

class QelSplineLaw;

/// The mappings that an imposed-points coupling builds for guides given without one: the older
/// ones of even quintic pieces, the precise ones by exact arc length, or the older ones whose
/// pieces follow each guide's speed.
enum class QelGuideMappingKind { kOlder, kPrecise, kFollowingSpeed };

/// Guides matched through their arc-length parameters and through imposed points (type 4). An
/// imposed point is one position on every guide; all of them answer the same w.
///
/// Each guide gets a law t_i(w) from [0, 1] to its normalised parameter (that of its mapping,
/// mirrored for a guide that runs against w): a C2 spline through the rows of the table (start
/// limit, imposed points, end limit), or a chain of pieces that meet with C0 only where points
/// coincide or the continuity options ask for it. Any change of the points, the limits or the laws
/// computes the laws again at once.
class QelFrFImposedPointsCoupling : public QelFrFCouplingCx2 {
 public:
  /// `limits` and `mappings` may be null: the whole guides, and mappings of that kind that the
  /// coupling builds; those that follow the speed keep their arc length within `lengthShare` of
  /// the fine length, or the length measure's accuracy with `withinLengthAccuracy`, and read
  /// their lengths on one table of each curve's with `onOneLengthTable`
  /// (`CreateSpeedFollowingCompositeCurveMapping`).
  QelFrFImposedPointsCoupling(const QelFrFObject& owner, QelGuideMappingKind mappingKind, int n,
                              QelFrFCompositeCurve* const* guides, const QelFrFCCvLimits* limits,
                              QelFrFCompositeCurveMapping* const* mappings,
                              double lengthShare = kSpeedFollowingHalfFineLength,
                              bool withinLengthAccuracy = false, bool onOneLengthTable = false);
  ~QelFrFImposedPointsCoupling() override;

  void GetCouplingType(int& type) const override { type = kImposedPoints; }
  bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                          const QelMathPoint* nearPoint) override;
  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override;
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override;
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override;
  /// A guide turned to or from a reversed orientation computes the laws again, since its limits
  /// and imposed points are read along it; points that would run against it once turned raise
  /// `QelFrFOpeInputError` as `SetImposedPoints` does, and the guide keeps its orientation.
  void SetGuideOrientation(int i, int orientation) override;
  QelFrFCCvLimits* GetGuideLimits() override { return _Limits.empty() ? nullptr : _Limits.data(); }

  void SetImposedPoints(int n, QelFrFCCvParam** points) override;
  void SetImposedPointsByCrvParams(int n, int** curves, QelCrvParam** params) override;
  void ImposeCurveJunctions() override;
  void AddImposedPoint(QelFrFCCvParam* point) override;
  QelFrFCCvParam* GetImposedPoint(int k) override;
  QelFrFCCvParam** GetImposedPoints() override;
  void RemoveAllImposedPoints() override;
  void RemoveImposedPoint(int k) override;
  void ReplaceImposedPoint(int k, QelFrFCCvParam* point) override;
  int GetNbImposedPoints() const override { return static_cast<int>(_Points.size()); }
  void GetImposedParams(int& n, double*& params) override;
  QelFrFCompositeCurveMapping** GetCompositeCurveMappings() override;
  void SetGuidesLimits(const QelFrFCCvLimits* limits) override;
  void SetGuideLimit(int i, int end, const QelFrFCCvParam& position) override;
  void SetContinuityOptions(int first, int second) override;
  bool SetSmoothMapping(int on) override;
  void ClearImposedPoints() override;
  QelLaw** CreateMappingLaws() override;
  void SetGuideLaws(QelLaw** laws) override;
  void GetCrvParamsOnAllGuidesInRange(double w, const int* curves, QelCrvParam* params) override;

 protected:
  /// The normalised parameter of a position: its mapping value, 1 minus it against w.
  double NormalisedParam(int i, const QelFrFCCvParam& position, bool mirrored) const;

 private:
  /// Rows of n group numbers: row 0 the start limit, rows 1..k the points, row k + 1 the end limit.
  /// Equal numbers other than 0 mark positions that coincide on that guide.
  using Groups = std::vector<std::vector<int>>;
  struct Table;

  bool EvaluateGuide(double w, int i, int mode, int& curve, QelCrvParam& param);
  double LawValue(int i, double w) const;
  void ConvertOnGuide(int i, double t, int mode, int& curve, QelCrvParam& param) const;

  Groups CheckImposedPoints(const std::vector<std::vector<QelFrFCCvParam>>& points) const;
  void CheckLimits(const std::vector<std::vector<QelFrFCCvParam>>& points, Groups& groups,
                   int& groupCount) const;
  void ComputeCorrespondence(const Groups* groups);
  void BuildSplineLaws(const Table& table, bool closure);
  void BuildCompositeLaws(const Table& table, const Groups& groups, bool closure);
  Table BuildTable() const;
  bool ClosureHolds() const;
  QelSplineLaw* CreateSpline(const std::vector<double>& x, const std::vector<double>& y) const;
  void GivePeriodicEnds(QelSplineLaw* law) const;
  QelLaw* CreateCompositeLawOfGuide(int i, const Table& table, const Groups& groups,
                                    bool closure) const;
  void ReleaseLaws();
  /// The laws, and the mappings the coupling made itself.
  void ReleaseOwned();
  void SetPoints(std::vector<std::vector<QelFrFCCvParam>> points);
  bool GuideLawInverse(int i, double t, double& w) const;
  bool SplineInverse(int i, double t, double& w) const;

  std::vector<QelFrFCompositeCurveMapping*> _Mappings;
  std::vector<std::vector<QelFrFCCvParam>> _Points;  ///< k points of n positions
  std::vector<QelFrFCCvParam*> _PointArrays;         ///< what `GetImposedPoints` hands out
  bool _OwnsMappings = true;
  std::vector<QelFrFCCvLimits> _Limits;
  std::vector<double> _ImposedParams;
  int _OptionA = 2;  ///< below 2 the laws are chains of straight pieces
  int _OptionB = 1;  ///< 0 lets coincidences shape the laws even with option a at 2 or more
  bool _SmoothMapping = false;
  /// Whether the last laws were built with the groups of the imposed points, as a turned guide
  /// builds them again.
  bool _LawsFromGroups = false;
  std::vector<QelTemporary<QelLaw>> _SplineLaws;
  std::vector<QelTemporary<QelLaw>> _CompositeLaws;
  std::vector<QelTemporary<QelLaw>> _JunctionLaws;
  std::vector<QelLaw*> _GuideLaws;  ///< borrowed
  std::vector<double> _LawOffsets;
  std::vector<double> _LawScales;
};

}  // namespace galvorn
