#pragma once

#include <memory>
#include <vector>

#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/curve_parameter.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/stream/configuration.h"

namespace galvorn {

class QelCrvFittingToNurbsCrv;
class QelFrFCompositeCurve;
class QelFrFNurbsMultiForm;
class QelKnotVector;
class QelMultiCurveFitting;

using QelListPtrQelFrFNurbsMultiForm = QelList<QelFrFNurbsMultiForm*>;

/// Turns a chain into NURBS, each curve fitted apart within the limits that the chain gives it.
///
/// The output dimension chooses the form of the result: 3, a new chain of the NURBS curves with
/// the chain's limits, orientations and sides (`GetCcvNurbs`); 1, one multiform of all pieces end
/// to end in the reading order (`GetNurbsMultiForm`); -3, one multiform per curve in the reading
/// order (`GetListOfNurbsMultiForm`). With the orientation-follow flag every piece runs in the
/// reading direction: the chain's, reversed by a reading orientation of -1.
///
/// The caller constructs it, sets options, runs it and takes whichever result it reads; the
/// converter never deletes a result. The chain is borrowed, without a reference.
class QelConvertCcvToNurbs : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelConvertCcvToNurbs, QelVyrVirtual);

  /// One fitting per curve that is not degenerate; null arguments leave the converter empty.
  QelConvertCcvToNurbs(QelGeoFactory* factory, QelFrFCompositeCurve* chain);
  /// A converter on the other's factory and chain; options and results are not copied.
  QelConvertCcvToNurbs(QelConvertCcvToNurbs& other);
  QelConvertCcvToNurbs& operator=(const QelConvertCcvToNurbs&) = delete;
  ~QelConvertCcvToNurbs() override;

  /// 3, 1 or -3; another value raises `QelFrFOpeInputError` 0x20008 "Output Dimension". 1 also
  /// sets the orientation-follow flag.
  void SetOutputDimension(const int& dimension);
  /// Stores the reading orientation, 1 or -1, and sets the orientation-follow flag.
  void SetCcvOrientation(const int& orientation);
  /// Sets the orientation-follow flag.
  void Invert();
  unsigned char IsInvert() const { return _FollowOrientation; }

  /// These go to every fitting at once, so they may come in any order before the run. A deviation
  /// that is not a positive number, or a length that is no number, raises `QelFrFOpeInputError`
  /// 0x20008 and no fitting takes it.
  void SetMaxDeviation(double deviation);
  void SetRationalAllowed(int allowed);
  /// -1 forwards nothing.
  void SetSideContinuity(int continuity);
  void SetInternalMinLength(double length);
  void ForbidPeriodicity();
  /// One vector per curve, copied; each forces a true fitting on it. Degenerate curves' entries
  /// are not read.
  void ImposeReferenceKnotVectors(const QelKnotVector** knots);

  /// Runs every fitting, then assembles the result. Errors of the fittings pass.
  void Run();
  /// The same, keeping the parameter of every curve. Answers 0.
  int RunWithSameParametrisation();

  QelFrFCompositeCurve* GetCcvNurbs() const { return _ResultChain; }
  QelFrFNurbsMultiForm* GetNurbsMultiForm() const { return _ResultMultiForm; }
  QelListPtrQelFrFNurbsMultiForm* GetListOfNurbsMultiForm() const { return _ResultList; }

  /// The largest deviation of the fittings; 0 without any.
  double GetMaxDeviation() const;
  /// 1 when every curve was converted exactly; a degenerate curve is not.
  int IsExactTransformation() const;
  /// The position on the result that stands for a position on the chain; the curve index stays.
  void ComputeNewParameter(const QelFrFCCvParam& input, QelFrFCCvParam& output) const;

 private:
  struct Piece;

  void Build(QelGeoFactory* factory, QelFrFCompositeCurve* chain);
  bool IsReversed(int curve) const;
  void ComputeCcv();
  QelFrFNurbsMultiForm* MakePiece(int curve, const QelTolerance& tolerance, double scale);

  QelGeoFactory* _Factory = nullptr;
  QelFrFCompositeCurve* _Chain = nullptr;
  int _OutputDimension = 3;
  int _ReadingOrientation = 1;
  unsigned char _FollowOrientation = 0;
  QelFrFCompositeCurve* _ResultChain = nullptr;
  QelFrFNurbsMultiForm* _ResultMultiForm = nullptr;
  QelListPtrQelFrFNurbsMultiForm* _ResultList = nullptr;
  std::vector<Piece> _Pieces;
  double _InternalMinLength = 0.0;
  int _SideContinuity = -1;
  int _Level = 0;
};

/// Turns several chains of as many curves into NURBS that agree position by position: curve p of
/// every chain is fitted with curve p of the others by one multi-curve fitting, so that they
/// share their knots. A chain read backwards (orientation -1) gives its curve n - 1 - p to
/// position p. Chains count from 1 in the operations, from 0 for the reference.
class QelConvertMultiCcvToNurbs : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelConvertMultiCcvToNurbs, QelVyrVirtual);

  /// Builds a fitting per position. A failure is handed back in `error`, never raised; that
  /// position and the later ones then have none. A negative tolerance is the resolution.
  QelConvertMultiCcvToNurbs(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                            int chainCount, QelFrFCompositeCurve** chains, int* orientations,
                            int reference, double tolerance, std::unique_ptr<QelError>& error);
  QelConvertMultiCcvToNurbs(const QelConvertMultiCcvToNurbs&) = delete;
  QelConvertMultiCcvToNurbs& operator=(const QelConvertMultiCcvToNurbs&) = delete;
  ~QelConvertMultiCcvToNurbs() override;

  /// This and `SetInternalMinLength` raise `QelFrFOpeInputError` 0x20008 for a value that is no
  /// number, this one also for a negative tolerance, and keep the former one.
  void SetTolerance(double tolerance, int chain);
  /// A non-zero option smooths each result within the tolerance of its chain.
  void SetSmoothOption(int option);
  int GetSmoothOption() const { return _SmoothOption; }
  /// Imposed next to the curvature-continuous connections; -1 imposes nothing.
  void SetSideContinuity(int continuity) { _SideContinuity = continuity; }
  void SetRationalAllowed(int allowed);
  void SetInternalMinLength(double length);

  /// Errors pass.
  void Run();
  /// The n multiforms of a chain in position order, for the caller; once per chain.
  QelListPtrQelFrFNurbsMultiForm* GetResult(int chain);
  double GetMaxDeviation() const;
  double GetCcvMaxDeviation(int chain) const;
  int IsExactTransformation() const;
  /// The parameter on the common multiform of a position of the reference chain; -1 when that
  /// chain has no curve there.
  double ComputeNewParameter(const QelFrFCCvParam& position) const;

 private:
  int CurveAt(int chain, int position) const;
  int& Slot(int chain, int position) { return _Slots[chain * _PositionCount + position]; }
  int Slot(int chain, int position) const { return _Slots[chain * _PositionCount + position]; }
  void BuildSlots();
  void BuildFittings(std::unique_ptr<QelError>& error);
  void ApplyTolerance(int chain);
  QelFrFNurbsMultiForm* SmoothPiece(QelFrFNurbsMultiForm* piece, int chain, int position);
  QelFrFNurbsMultiForm* SegmentPiece(int chain, int position) const;

  QelGeoFactory* _Factory;
  std::vector<QelFrFCompositeCurve*> _Chains;
  std::vector<int> _Orientations;
  int _Reference;
  int _PositionCount = 0;
  std::vector<std::unique_ptr<QelMultiCurveFitting>> _Fittings;
  std::vector<QelCrvLimits> _Limits;  ///< chain-major; the fittings point into it
  double _InternalMinLength = 0.0;
  int _SideContinuity = -1;
  int _SmoothOption = 0;
  double _Tolerance;
  std::vector<double> _ChainTolerances;
  QelFrFConfiguration _Configuration;
  /// -1 where the chain gives no curve, else the element of its curve in the fitting, from 1; 0
  /// for every curve of refused chains, which have no fittings.
  std::vector<int> _Slots;
};

}  // namespace galvorn
