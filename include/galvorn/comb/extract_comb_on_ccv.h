#pragma once

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelCrvParam;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelFrFNormalMultiComb;
class QelGeoFactory;
class QelMathVector;

/// Turns a composite curve whose curves lie on supports into a normal multi-comb: a field of
/// directions along the chain that follows the support normals, with one shared direction at
/// every connection that is smooth enough.
///
/// At a connection between supports that are not tangent the shared direction lies in both
/// planes across the curves when those are distinct, and is the bisector of the two normals
/// otherwise. Connections turned C0 (by the angle threshold, by a flag, or between packs) keep
/// the normals of their own supports. Construct, set the options, `Run` once, then take the
/// multi-comb, which the caller owns from then on. The behaviour level is 0 until `SetVyrLevel`.
class QelFrFExtractCombOnCcv : public QelVyrVirtual {
 public:
  /// Both are borrowed.
  QelFrFExtractCombOnCcv(QelGeoFactory* factory, QelFrFCompositeCurve* chain);
  /// Does not delete the multi-comb.
  ~QelFrFExtractCombOnCcv() override;
  /// Copies every member, the multi-comb included, which stays with one owner only.
  QelFrFExtractCombOnCcv& operator=(const QelFrFExtractCombOnCcv& other) = default;

  /// The behaviour level of the choices of `Run`.
  void SetVyrLevel(int level) { _Level = level; }
  /// Non-zero: the normals are smoothed together.
  void SetSmoothOption(int option) { _SmoothOption = option; }
  /// In radians; a negative value keeps the smoothing's default. A NaN or an infinity is
  /// refused with 0x20008.
  void SetSmoothAngleThreshold(double angle);
  /// Handed to the multi-comb's `SetGlobalLaw`.
  void SetGlobalLaw(int global) { _GlobalLaw = global; }
  /// The largest angle, in radians, between the normals of a connection that shares a
  /// direction; turns the C0 treatment on. A NaN or an infinity is refused with 0x20008.
  void SetC0AngleThreshold(double angle);
  /// Keeps the normals apart at the connection after curve `connection` (from 0; the number of
  /// curves minus 1 is the closing one). Turns the C0 treatment on.
  void SetRemoveC0Correction(int connection);

  /// Builds the multi-comb. An error of its update deletes it, and reaches the caller.
  void Run();
  /// Null before `Run` and after one that failed.
  QelFrFNormalMultiComb* GetNormalMultiComb() const { return _Result; }

 protected:
  /// A new extraction on the same chain and options, without result or C0 settings.
  QelFrFExtractCombOnCcv(const QelFrFExtractCombOnCcv& other);

 private:
  /// The direction shared by two supports at a connection; 1 when their normals are parallel.
  int ExtractDir(const QelMathVector& normalA, const QelMathVector& tangentA,
                 const QelMathVector& normalB, const QelMathVector& tangentB,
                 QelMathVector& direction) const;
  /// At the start (0) or end (1), in the chain's sense, of curve `curve`: its parameter, the
  /// position on the chain, the parameter on its p-curve, the support normal and the tangent.
  void EvalExtremityData(int curve, int side, QelCrvParam& curveParam, QelFrFCCvParam& position,
                         QelCrvParam& pcurveParam, QelMathVector& normal,
                         QelMathVector& tangent) const;
  void FlagPackChanges(int curveCount);
  void PassOptions(QelFrFNormalMultiComb& comb) const;
  void PassLastOptions(QelFrFNormalMultiComb& comb, int curveCount) const;
  void ImposeEndDirections(QelFrFNormalMultiComb& comb, int curveCount) const;
  void ImposeConnectionDirections(QelFrFNormalMultiComb& comb, int curveCount) const;
  double DefaultC0AngleThreshold() const;

  QelGeoFactory* _Factory = nullptr;
  int _Level = 0;
  QelFrFCompositeCurve* _Chain = nullptr;
  QelFrFNormalMultiComb* _Result = nullptr;
  int _SmoothOption = 0;
  double _SmoothAngleThreshold = -1.0;
  int _GlobalLaw = 1;
  int _C0Treatment = 0;
  double _C0AngleThreshold = 0.0;
  QelRawCollint _RemoveC0Correction;  ///< from 1: flag k for the connection after curve k - 1
};

}  // namespace galvorn
