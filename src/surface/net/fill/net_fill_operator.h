#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/vector.h"
#include "galvorn/surface/net/net_fill.h"
#include "surface/net/fill/fill_data.h"

namespace galvorn {

class NetCurveDistances;
struct NetCurveParameters;
class QelFrFCoupling;
class QelFrFMovingFrame;
class QelKnotVector;
class QelNurbsSurface;

/// The net fill. Its working data is `NetFillData`, which the steps share; the operator adds the
/// settings that only the run reads, the guides' coupling, the frame and the results.
class QelFrFNetFillCx2 final : public QelFrFNetFill {
 public:
  /// The arguments of the full factory, trusted: the factory checks them.
  QelFrFNetFillCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration, int nbGuides,
                   QelFrFCompositeCurve** guides, int referenceGuide, int nbProfiles,
                   QelFrFCompositeCurve** profiles, int referenceProfile, double* profileParameters,
                   double* guideParameters, QelMovingFrameType frameType,
                   const QelFrFLoftWeightFunctionDef* weights, QelFrFLoftMappingLawDef mappingLaw);
  ~QelFrFNetFillCx2() override;

  void Run() override;
  QelNurbsSurface* GetSurface(int i, int j) override;
  QelFrFNurbsBipar* GetNurbsBipar() override;
  int GetNumberOfPatchesU() override { return _PatchesU; }
  int GetNumberOfPatchesV() override { return _PatchesV; }
  void SetReferenceDirection(const QelMathDirection& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
    _ReferenceDirection.emplace(direction);
  }
  void SetPlaneDirection(const QelMathDirection& direction) override {
    QelRequireFinite(direction, "direction", QelInputErrorClass::kOperator);
    _PlaneDirection.emplace(direction);
  }
  void SetFillMode(int mode) override { _Data.fillMode = mode; }
  void SetC2CorrectionMode(int mode) override { _C2Mode = mode; }
  void SetKnotVectorCurveU(QelFrFCompositeCurve* curve) override { _KnotCurveU = curve; }
  void SetKnotVectorCurveV(QelFrFCompositeCurve* curve) override { _KnotCurveV = curve; }
  void SetGuideSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) override;
  void SetProfileSupports(QelFrFCompositeCurve** supports, QelFrFNetSupport* data) override;
  void GetReservedResults(void*& first, void*& second, void*& third) override;
  void SetReservedFlag(unsigned char flag) override { _ReservedFlag = flag; }
  void SetTrimModes(int guideMode, int profileMode) override;
  void SetClosureValues(int guideClosure, int profileClosure) override;

  /// The entries that the caller's parameter arrays hold, when known (a mesh's): a run that reads
  /// the n + 2 entries of n given reads copies with the ends added instead, and one whose trim
  /// modes would read past them or take the ends for crossings is refused.
  void SetGivenParameterCounts(int profileParameters, int guideParameters) {
    _GivenProfileParameters = profileParameters;
    _GivenGuideParameters = guideParameters;
  }
  /// The trim modes under which the run reads arrays of the given counts as they are listed: 2
  /// for a family whose array lists its ends (n + 2 entries), 1 for one that lists its curves.
  static void ListedTrimModes(int profileParameters, int nbProfiles, int guideParameters,
                              int nbGuides, int& guideMode, int& profileMode) {
    guideMode = profileParameters == nbProfiles + 2 ? 2 : 1;
    profileMode = guideParameters == nbGuides + 2 ? 2 : 1;
  }
  /// Sets those trim modes for the counts given by `SetGivenParameterCounts`.
  void SetListedTrimModes();
  /// Reads the guide parameters from this copy instead of the caller's array: the n + 2 entries of
  /// a family kept whole, whose first is also the first guide's, so that every fill mode and trim
  /// mode reads within it and reads the guides where they lie.
  void ReadGuideParametersFrom(std::vector<double> parameters);

 private:
  struct RunState;
  // The run, step by step (fill_run.cpp).
  void BuildFrame();
  void ComputeGrid();
  /// From `NetFill_OneProfileRowsKeptBetweenGuides` on: the rows of a one-profile net without
  /// supports that turn back between the guides are made again, moved onto the guides by a
  /// displacement kept between theirs.
  void KeepOneProfileRowsBetweenGuides();
  std::unique_ptr<QelFrFNurbsBipar> FirstBipar();
  void PrepareReference(RunState& run);
  void ChooseCorrection(RunState& run);
  void SimpleBranch(RunState& run);
  void ManyProfilesBranch(RunState& run);
  void CorrectionBranch(RunState& run);
  void LocalCorrection(RunState& run);
  void GlobalCorrection(RunState& run);
  /// Removes from `surface` the V knots at the inner guides that the first profile did not need,
  /// read at the V knot indices of the tables in `knotsV`.
  void RemoveGuideKnots(const QelKnotVector* knotsV, double resolution,
                        QelFrFNurbsBipar& surface) const;
  void CheckSplit(RunState& run);
  void BreakAtArcs(int arcs, QelFrFNurbsBipar& surface) const;
  /// Whether the global correction's surface, once its guide knots are removed and it is broken
  /// at the arcs as the run answers it, misses inside (from `NetFill_GlobalSurfaceReadAsAnswered`
  /// on; never below it).
  bool MissesInsideAsAnswered(const RunState& run, double u0, double u1, double v0,
                              double v1) const;
  void CheckThroughCurves(const RunState& run, const NetCurveDistances& distances);
  /// Whether the measures inside the surface run (from `NetFill_MeasuredInside` on).
  bool MeasuresInside() const;
  /// What a surface misses of what the net asked inside it: a fold, or an end guide off its
  /// support by more than the angle that guide's support data allows; empty when it keeps both.
  /// `distances` measure that surface, or null for a measure of its own; `blended`, where the
  /// global correction's surface is read against it, the first bipar that correction started
  /// from, on the same parameters.
  std::string MissInside(const QelFrFNurbsBipar& surface, const NetCurveDistances* distances,
                         const QelFrFNurbsBipar* blended = nullptr) const;
  /// The parameters of the net's curves on the surface's ranges.
  NetCurveParameters CurveParametersOn(const QelFrFNurbsBipar& surface) const;
  /// Those of them that the surface holds at the behaviour level `level`.
  NetCurveParameters HeldCurvesOn(const QelFrFNurbsBipar& surface, int level) const;
  void ImposeKnotVectors(QelFrFNurbsBipar& surface) const;
  void MakePatches(const QelFrFNurbsBipar& surface);
  void RemovePatches();
  /// The C0 tables that both corrections take.
  struct CorrectionTables;
  CorrectionTables MakeCorrectionTables();

  NetFillData _Data;
  QelFrFCompositeCurve** _ProfileSupports = nullptr;  // borrowed
  QelFrFNetSupport* _ProfileSupportData = nullptr;    // borrowed
  QelFrFCompositeCurve* _KnotCurveU = nullptr;        // borrowed
  QelFrFCompositeCurve* _KnotCurveV = nullptr;        // borrowed
  int _C2Mode = 2;
  int _VClosure = 0;
  int _FrameType;
  std::optional<QelMathDirection> _ReferenceDirection;
  std::optional<QelMathDirection> _PlaneDirection;
  unsigned char _ReservedFlag = 0;
  /// The junction parameters of the first guide, which the coupling reads while it lives.
  std::vector<double> _Breakpoints;
  QelFrFCoupling* _Coupling = nullptr;  // owned
  QelFrFMovingFrame* _Frame = nullptr;  // owned
  /// The weights of the global correction's norm.
  double _GlobalWeights[3] = {1.0, 4.0, 16.0};
  bool _HasRun = false;
  /// The entries of the caller's parameter arrays, -1 when unknown, and the copies with ends.
  int _GivenProfileParameters = -1;
  int _GivenGuideParameters = -1;
  std::vector<double> _ProfileParametersWithEnds;
  std::vector<double> _GuideParametersWithEnds;
  /// The copy of `ReadGuideParametersFrom`, which the run reads and writes instead of the mesh's.
  std::vector<double> _GuideParametersAsListed;

  std::unique_ptr<QelFrFNurbsBipar> _Result;
  int _PatchesU = 0;
  int _PatchesV = 0;
  /// Patch (i, j) at i * _PatchesV + j, in the factory.
  std::vector<QelNurbsSurface*> _Patches;
  bool _HandedOut = false;
};

}  // namespace galvorn
