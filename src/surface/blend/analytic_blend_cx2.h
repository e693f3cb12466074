#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/surface/blend/analytic_blend_surface.h"

namespace galvorn {

class QelBlendSurfaceResult;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelPLine;
class RationalSideRows;

/// The common part of the analytic blends: inputs, options, the support preparation, the result
/// cursor and the pole construction that the final classes share. Sides are 1 and 2, stored at 0
/// and 1.
///
/// The curves are borrowed. A curve on a plane is worked on through a strip of the plane made
/// here as a NURBS surface with its border p-line; both are the factory's and leave it with the
/// operator or when the curve is replaced. The result surfaces stay in the factory.
class QelAnalyticBlendSurfaceCx2 : public QelAnalyticBlendSurface {
  QEL_DECLARE_CLASS(QelAnalyticBlendSurfaceCx2, QelAnalyticBlendSurface);

 public:
  QelAnalyticBlendSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                             const QelCurve* curve1, const QelCrvLimits& limits1,
                             const QelCurve* curve2, const QelCrvLimits& limits2);
  ~QelAnalyticBlendSurfaceCx2() override;
  QelAnalyticBlendSurfaceCx2(const QelAnalyticBlendSurfaceCx2&) = delete;
  QelAnalyticBlendSurfaceCx2& operator=(const QelAnalyticBlendSurfaceCx2&) = delete;

  void Run() override {}
  void SetGenerationLevel(int level) override { _GenerationLevel = level; }
  /// Answers both curve orientations, then both support orientations.
  void SetDefaultConfiguration(int& orientation1, int& orientation2, int& supportOrientation1,
                               int& supportOrientation2) override;
  void SetDefaultConfigurationWithRefDir(int& orientation1, int& orientation2,
                                         int& supportOrientation1, int& supportOrientation2,
                                         int& status, QelMathVector& direction1,
                                         QelMathVector& direction2) override;
  void InvertCurveOrientation(int side) override;
  void SetCurveOrientation(int side, int orientation) override;
  void SetContinuity(int side, int continuity) override;
  void SetSupportOrientation(int side, int orientation) override;
  void SetTension(int side, double tension) override;
  void SetCurvatureOffset(int side, double offset) override;
  int GetNumberOfSurfaces() override { return _NbSurfaces; }
  void BeginningSurface() override { _Cursor = nullptr; }
  bool NextSurface() override;
  QelNurbsSurface* GetSurface() override;
  int ClearResults() override { return 0; }
  void SetTwistCheck(int check) override { _TwistCheck = check; }
  int GetTwistCheck() override { return _TwistCheck; }
  int GetQualityStatus() override;
  void SetFrFTopologyCallBacks(QelFrFTopologyCallBacks* callBacks) override {
    QelFrFObject::SetFrFTopologyCallBacks(callBacks);
  }
  void SetCurve(int side, const QelCurve* curve) override;
  void SetLimits(int side, const QelCrvLimits& limits) override;
  void SetTangentLengthMode(int mode) override { _TangentLengthMode = mode; }
  void SetTrimmedSurfacesOutput(int output) override;
  QelNurbsSurface* GetFirstTrimmedSurface() override;
  QelNurbsSurface* GetSecondTrimmedSurface() override;

 protected:
  /// One side's data of a run: its rows from the curve outwards (row 0 on the curve), their
  /// weights, and the trimmed support when asked.
  struct SideRows {
    std::vector<std::vector<QelMathPoint>> poles;
    std::vector<std::vector<double>> weights;
  };
  /// A support restricted to the knot span at the curve, seen from the curve.
  struct PreparedSupport {
    std::unique_ptr<QelFrFNurbsBipar> restricted;
    std::unique_ptr<QelFrFNurbsBipar> trimmed;  // null: no trimmed surface for this side
    int position = 1;                           // 1: the curve at the low end of the span
    int alongDirection = 2;                     // of the bipars' parameters along the curve
  };

  /// Prepares the one or two sides: supports, and the plane strips of curves on planes.
  void PrepareSupports();
  void PrepareSupport(int index);
  void RemoveReExpression(int index);
  /// The support and rows signs of the sides that have a support and a continuity.
  void ComputeSideSigns();
  /// Raises 0x2000c unless the side's working curve is an iso p-line of its support.
  void CheckIsoBoundary(int index) const;
  /// The restricted and trimmed bipars of a side's support.
  PreparedSupport PrepareSupportSide(int index);
  /// The part of a side's support that the blend leaves aside, from the curve at `iso` to the far
  /// border, for the trimmed output; null when the side has none.
  std::unique_ptr<QelFrFNurbsBipar> TrimmedSupport(int index, const QelFrFNurbsBipar& whole,
                                                   const QelSurLimits& box, int along, double iso,
                                                   int position) const;
  /// Rows 0 to c of a prepared support, from the curve outwards.
  SideRows ReadSupportRows(int index, PreparedSupport& support) const;
  /// The curve's own row, from its multiform.
  static SideRows ReadCurveRow(const QelFrFNurbsMultiForm& multiform);
  /// The multiform of a free working curve, inverted for orientation -1.
  std::unique_ptr<QelFrFNurbsMultiForm> CurveMultiForm(int index) const;
  /// The rows of the blend between the two sides, R = c1 + c2 + 2 of n poles.
  void BuildPoleGrid(const SideRows& a, const SideRows& b, int n, const QelKnotVector& along,
                     std::vector<std::vector<QelMathPoint>>& grid,
                     std::vector<std::vector<double>>& weights) const;
  struct PoleGridWork;
  /// In tangent-length mode 1, draws the tangent rows' factors towards their mean until each G1
  /// border meets its support within `kTangencyMargin` of the angle resolution.
  void KeepTangency(PoleGridWork& work, const QelKnotVector& along) const;
  bool MeetsTangency(const PoleGridWork& work, const QelKnotVector& along) const;
  /// The largest angle of the normals at a border row of the blend, with its next row, and at
  /// the support's border row with its next, sampled inside every knot span of `along`.
  double BorderAngle(const QelKnotVector& along, const std::vector<QelMathPoint>& border,
                     const std::vector<double>& borderWeights,
                     const std::vector<QelMathPoint>& next, const std::vector<double>& nextWeights,
                     const SideRows& support) const;
  /// Each G1 side's tangent rows at `share` of the way from the mean factor to the column's own.
  void DrawTangentRowsTowardsMean(PoleGridWork& work, double share) const;
  static constexpr double kTowardsMean[4] = {0.5, 0.25, 0.125, 0.0};
  static constexpr double kTangencyMargin = 0.5;
  static constexpr int kTangencySamples = 6;
  /// The tangent and curvature rows scaled by one factor a side, after the legs are measured.
  void PlaceScaledRows(PoleGridWork& work) const;
  /// Shifts the curvature rows along their legs by the mean energy norms m1 and m2 of the sides.
  void ShiftCurvatureRows(PoleGridWork& work, double m1, double m2) const;
  /// Writes rows 1 to `continuity` of a rational side into the grid, counted from its end when
  /// `fromEnd`. Raises 0x20008 "GeoBlendContinuity" when no weights can keep them positive.
  void WriteRationalRows(RationalSideRows& side, int continuity, int n, bool fromEnd,
                         std::vector<std::vector<QelMathPoint>>& grid,
                         std::vector<std::vector<double>>& weights) const;
  /// Makes or updates the surface from the grid (rows across, poles along the knots `along`),
  /// and the trimmed supports that are given. Answers whether the surface is new.
  bool StoreSurface(const std::vector<std::vector<QelMathPoint>>& grid,
                    const std::vector<std::vector<double>>& weights, QelKnotVector along,
                    const QelFrFNurbsBipar* firstTrimmed, const QelFrFNurbsBipar* secondTrimmed);
  /// Maps a knot vector onto the first run's range.
  QelKnotVector KeepRange(const QelKnotVector& along) const;
  /// Removes a result made by the run that just failed.
  void DropNewResult();
  /// The configuration for the bipars, from the level that deploys it.
  QelSoftwareConfiguration* DeployedConfiguration() const;

  QelGeoFactory* _GeoFactoryHeld;
  int _GenerationLevel = 0;
  const QelCurve* _Curves[2];
  QelCrvLimits _Limits[2];
  const QelCurve* _WorkingCurves[2];
  QelCrvLimits _WorkingLimits[2];
  QelNurbsSurface* _Supports[2] = {nullptr, nullptr};
  int _ReExpressed[2] = {0, 0};
  int _SupportDegrees[2] = {0, 0};
  int _TwistCheck = 1;
  int _QualityStatus = -1;
  int _TrimmedOutput = 0;
  int _NbSurfaces = 0;
  QelBlendSurfaceResult* _Result = nullptr;
  QelBlendSurfaceResult* _Cursor = nullptr;
  int _CurveOrientations[2] = {1, 1};
  int _Continuities[2] = {1, 1};
  int _SupportOrientations[2] = {1, 1};
  int _TangentLengthMode = 1;
  int _SupportSigns[2] = {1, 1};
  int _RowsSigns[2] = {1, 1};
  int _IsoDirections[2] = {1, 1};
  double _Tensions[2] = {1.0, 1.0};
  double _CurvatureOffsets[2] = {0.0, 0.0};
  int _RowSize = 0;
  int _RowCount = 0;
  double _FirstKnot = 0.0;
  double _LastKnot = 1.0;
};

/// Two free curves: the ruled surface between them.
class QelAnalyticBlendSurfaceCrvCrvCx2 final : public QelAnalyticBlendSurfaceCx2 {
 public:
  using QelAnalyticBlendSurfaceCx2::QelAnalyticBlendSurfaceCx2;
  void Run() override;
};

/// A free curve and a curve on a support.
class QelAnalyticBlendSurfaceCrvSurCx2 final : public QelAnalyticBlendSurfaceCx2 {
 public:
  using QelAnalyticBlendSurfaceCx2::QelAnalyticBlendSurfaceCx2;
  void Run() override;
};

/// Two curves on supports.
class QelAnalyticBlendSurfaceSurSurCx2 final : public QelAnalyticBlendSurfaceCx2 {
 public:
  using QelAnalyticBlendSurfaceCx2::QelAnalyticBlendSurfaceCx2;
  void Run() override;
};

/// One curve on a support: the support continued beyond it by `QelAnalyticExtrapolNurbsSurface`,
/// the tension of side 1 as extrapolation parameter and its continuity as order.
class QelAnalyticExtrapolSurfaceCx2 final : public QelAnalyticBlendSurfaceCx2 {
 public:
  QelAnalyticExtrapolSurfaceCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                const QelCurve* curve1, const QelCrvLimits& limits1,
                                const QelCurve* curve2, const QelCrvLimits& limits2)
      : QelAnalyticBlendSurfaceCx2(factory, configuration, curve1, limits1, curve2, limits2) {}
  void Run() override;

 private:
  int _InvertU = 0;
  int _InvertV = 0;
  int _PassInversions = 1;
};

}  // namespace galvorn
