#pragma once

#include <memory>

#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFConnectPoints;
class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelKnotVector;

/// The pole rows that make a patch side C1 or C2 with a neighbour across a knot junction.
///
/// The source multiform M holds the shared border as form 1 and the neighbour's rows next to it as
/// forms 2 and 3. `BuildRows` makes continuity + 1 rows: row 1 is M's, rows 2 and 3 come from the
/// connection formulas of `QelFrFConnectPoints` pole by pole, with the mean of the two tangent
/// ratios as the ratio of the first derivatives and the curvature ratios for the second. The third
/// row also takes the knot spacing at the junction on both sides, read at the start of both knot
/// vectors across: both must run away from the shared border.
class QelFrFConnectRows : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelFrFConnectRows, QelVyrVirtual);

 public:
  /// `source` and `sourceKnotsAcross` (may be null: one Bezier arc across) are borrowed;
  /// `patchKnotsAcross` too, and without it a vector of degree `continuity` is made and owned.
  QelFrFConnectRows(const QelGeoFactory* factory, const QelFrFNurbsMultiForm* source,
                    const QelKnotVector* sourceKnotsAcross, int continuity,
                    const QelKnotVector* patchKnotsAcross);
  ~QelFrFConnectRows() override;
  QelFrFConnectRows(const QelFrFConnectRows&) = delete;
  QelFrFConnectRows& operator=(const QelFrFConnectRows&) = delete;

  /// At the start and at the end of the rows; 1 at first.
  void SetTangentRatios(double start, double end);
  /// Radians; kept and not used by the rows.
  void SetEndAngles(double start, double end);
  /// The two ratios of the curvature rows.
  void SetCurvatureRatios(const double ratios[2]);
  /// Makes the rows again from the source.
  void BuildRows();
  /// A new copy of the rows, the caller's; null before `BuildRows`.
  void GetResult(QelFrFNurbsMultiForm*& result) const;
  /// Frees the rows and everything made here, and forgets the inputs.
  void Clean();

 private:
  void BuildSecondRow(QelFrFNurbsMultiForm& result) const;
  void BuildThirdRow(QelFrFNurbsMultiForm& result) const;
  double EndSpacingWeight() const;

  const QelGeoFactory* _Factory;
  const QelFrFNurbsMultiForm* _Source;
  const QelKnotVector* _SourceKnotsAcross;
  int _Rational = 0;
  int _Rows = 0;
  int _Dimension = 0;
  int _PolesPerRow = 0;
  std::unique_ptr<QelFrFNurbsMultiForm> _Result;
  /// The knots across made here where the caller gives none, lent to `_SourceKnotsAcross` and
  /// `_PatchKnotsAcross`.
  std::unique_ptr<QelKnotVector> _MadeSourceKnots;
  std::unique_ptr<QelKnotVector> _MadePatchKnots;
  const QelKnotVector* _PatchKnotsAcross = nullptr;
  std::unique_ptr<QelFrFConnectPoints> _Connector;
  int _Continuity;
  double _TangentRatios[2] = {1.0, 1.0};
  double _EndAngles[2] = {0.0, 0.0};
  double _CurvatureRatios[2] = {0.0, 0.0};
};

}  // namespace galvorn
