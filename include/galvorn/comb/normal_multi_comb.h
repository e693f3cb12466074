#pragma once

#include <memory>
#include <vector>

#include "galvorn/core/object.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/math/vector.h"

namespace galvorn {

class QelBorderForPocketOffset;
class QelCurve;
class QelFrFComb;
class QelFrFCompositeCurve;
class QelFrFMultiComb;
class QelGeoFactory;
class QelMathPoint;

/// The surface normal along a chain of contact curves, the curves (mostly on a support) where a
/// result surface touches that support: for comb i and a parameter of contact curve i, the
/// point, the normal and its derivative along the curve.
///
/// It owns a `QelFrFMultiComb` and forwards most settings to it. In normal mode (1) the chain is
/// built on the contact curves with its combs in normal mode, so that every comb direction is the
/// support normal. In border mode (0) every contact curve on a support is first replaced by the
/// line v = 0 of a wall that leaves it along the support normal (`QelBorderForPocketOffset`), and
/// the chain is built on those lines; parameters of the contact curves are mapped onto them.
///
/// With `SetSmoothOption` the normals of all combs are smoothed together into two composite
/// curves, the contact chain and the chain offset along the normals by the model scale, from
/// which evaluations then read. Callers give parameters of the contact curves everywhere. Combs
/// count from 1. The walls, their surfaces and lines are made in the factory and removed with the
/// object. There is no copy.
class QelFrFNormalMultiComb : public QelFrFObject {
 public:
  /// n is the size of `orientations`; `curves`, `limits` and `onSupport` have n entries, read as
  /// the chain reads them. In border mode the entries of `onSupport` of the curves that get no
  /// wall become 0. Any non-zero `normalMode` is normal mode. Limits unset or not finite raise
  /// input error 0x20008 before any wall is made.
  QelFrFNormalMultiComb(QelGeoFactory* factory, QelSoftwareConfiguration* config,
                        const QelCurve** curves, const QelCrvLimits* limits, int* onSupport,
                        const QelRawCollint* orientations, int normalMode);
  ~QelFrFNormalMultiComb() override;
  QelFrFNormalMultiComb(const QelFrFNormalMultiComb&) = delete;
  QelFrFNormalMultiComb& operator=(const QelFrFNormalMultiComb&) = delete;

  /// The chain, owned here.
  QelFrFMultiComb* GetMultiComb() const { return _MultiComb.get(); }

  /// @name Options
  /// Those that change the chain's geometry or orientation mark the smoothing out of date.
  /// @{
  /// Handed to the chain's `SetGlobalLaw` at every `UpdateComb`.
  virtual void SetGlobalLaw(int global) { _GlobalLaw = global; }
  /// Smooths the normals from the next `UpdateComb` on; there is no way back.
  void SetSmoothOption();
  /// The angle threshold of the smoothing, in radians; a negative one keeps the default. Numbers
  /// that are not finite are refused here and by every setter of the chain (0x20008).
  void SetSmoothAngleThreshold(double angle);
  /// The last comb joins the first.
  void SetIsClosed();
  /// The side of comb `comb` (from 1): 1 or -1.
  void SetCombOrientation(int comb, int orientation);
  /// Turns every comb to the other side.
  void InvertCombOrientation();
  /// Runs the chain the other way.
  void InvertCurvesOrientation();
  /// Does nothing when the chain does not localise its deformations.
  void RemoveLocalization();
  /// Free curves get 3D combs, along `direction` when one is given.
  void Set3DCombCreationOption(unsigned char option, QelMathVector* direction);
  /// Sets the chain's normal-mode option to `option`.
  void RemoveNormalModeOption(unsigned char option);
  /// The largest angle, in radians, between the comb directions of a connection that gets an
  /// averaged direction.
  void SetC0AngleThreshold(double angle);
  /// `connection` counts from 0, as for the chain.
  void SetNoCheckOfSensOfDir(int connection);
  /// `connection` counts from 0: it keeps its two directions.
  void SetRemoveC0Correction(int connection);
  /// The chain computes its laws across fake vertices.
  void SetFakeConnectionTreatment();
  /// @}

  /// @name Queries of the chain
  /// @{
  /// -1 without chain.
  int GetNumberOfComb() const;
  /// Comb `comb`, from 1; null without chain.
  const QelFrFComb* GetOneComb(int comb) const;
  /// Side 0 the start of comb `comb` in the chain's sense, 1 its end. In its comb's parameter.
  void GetOneCombExtremity(int comb, int side, QelCrvParam& param) const;
  /// At the end of comb `comb`: -1 for a gap or without chain, 1 within `angle`, else 0.
  int GetContinuityBetweenComb(int comb, double distance, double angle);
  /// The chain's largest angular deviation; 0 without chain.
  double GetAngularDeviation();
  /// Whether the chain localises its deformations.
  bool GetLocalizationOption();
  bool IsClosed() const;
  bool Get3DCombCreationOption();
  /// The chain's check; 1 without chain.
  int Check();
  /// Contact curve `comb` and its limits (when asked); in border mode null for a curve without
  /// wall.
  const QelCurve* GetContactCurve(int comb, QelCrvLimits* limits);
  /// @}

  /// @name Imposed data
  /// @{
  /// The normal at a parameter of the contact curve.
  void SetDirection(int comb, const QelCrvParam& param, const QelMathVector& direction);
  /// A G2 value at that end of the comb; `direction` is not used.
  void SetG2Law(int comb, const QelCrvParam& param, double value, const QelMathVector& direction);
  /// Updates the chain and, when the smoothing is on and out of date, smooths again. An error of
  /// the smoothing is raised after its work is released, and the smoothing stays out of date.
  void UpdateComb();
  /// @}

  /// @name Evaluation
  /// At a parameter of contact curve `comb`.
  /// @{
  void EvalPoint(int comb, const QelCrvParam& param, QelMathPoint& point);
  /// The G1 vector of the comb, as it comes; a unit vector when smoothed.
  void EvalNormal(int comb, const QelCrvParam& param, QelMathDirection& normal);
  /// The normal as `EvalNormal` and its derivative along the contact curve.
  void EvalNormalDerivative(int comb, const QelCrvParam& param, QelMathDirection& normal,
                            QelMathVector& derivative);
  /// The parameter of the chain's comb for a contact parameter, and the ratio of the speeds of
  /// the contact curve and the comb's curve there (1 when there is no mapping). `comb` stays.
  void FromOriginalToNewParam(int& comb, const QelCrvParam& contactParam, QelCrvParam& combParam,
                              double* ratio);
  /// @}

  /// Prints every comb on the trace stream.
  void Dump();

 protected:
  /// Smooths the normals of all combs into the two composite curves.
  void CreateSmoothComb();
  /// Removes the two smoothed composite curves with their curves.
  void CleanSmoothData();

 private:
  struct Wall;

  void BuildNormalChain(const QelCurve** curves, const QelCrvLimits* limits, int* onSupport,
                        const QelRawCollint* orientations);
  void BuildBorderChain(const QelCurve** curves, const QelCrvLimits* limits, int* onSupport,
                        const QelRawCollint* orientations);
  /// The wall of comb `comb`, or null.
  const Wall* WallOf(int comb) const;
  /// The chain's parameter for a contact parameter, whatever the smoothing.
  QelCrvParam MapToChain(int comb, const QelCrvParam& contactParam, double* ratio);
  /// Marks the smoothing out of date while it is on.
  void MarkSmoothing();
  bool ReadsSmoothedCurves() const;
  QelFrFMultiComb& Chain() const;

  std::vector<std::unique_ptr<Wall>> _Borders;  ///< border mode: wall of comb i at i - 1, or null
  std::unique_ptr<QelFrFMultiComb> _MultiComb;
  int _NormalMode = 1;
  int _GlobalLaw = 1;
  double _Resolution = 0.0;
  int _SmoothOption = 0;
  double _SmoothAngleThreshold = -1.0;
  int _SmoothToUpdate = 0;
  QelFrFCompositeCurve* _SmoothCcvs[2] = {};  ///< contact chain, chain offset along the normals
};

}  // namespace galvorn
