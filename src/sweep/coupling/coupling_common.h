#pragma once

#include <vector>

#include "galvorn/platform/math/interval.h"
#include "galvorn/sweep/interfaces/coupling.h"

namespace galvorn {

class QelGeoFactory;

/// What every coupling shares: the guides with their orientation and domain order, the domains
/// of w with the curves of each guide at their ends, the current domain and C1 piece, the working
/// ranges, and the forced C1 cuts. Evaluation is left to the kinds; what this class does not answer
/// is reported with `QelVyrnull` and gets the neutral answer.
///
/// The lists of domain curves hold m blocks of n entries, one block per domain, in guide order.
class QelFrFCouplingCx2 : public QelFrFCoupling {
 public:
  /// Answers what `SetDomains` answered, 0 before.
  int GetDomainOrientation() const override { return _DomainOrientation; }

  int GetNbGuides() const override { return _NbGuides; }
  QelFrFCompositeCurve* GetGuide(int i) const override;
  int GetGuideOrientation(int i) const override;
  void SetGuideOrientation(int i, int orientation) override;
  int GetGuideDomainOrder(int i) const override;
  void SetGuideDomainOrder(int i, int order) override;
  int SetMappingOptions(int mode, const int* options1, const int* options2) override;
  double ComputeMapping() override;
  const double* GetParamRange() override { return _ParamRange; }
  int SetDomains(const QelMathInterval* domains, int n, const QelRawCollint& lowCurves,
                 const QelRawCollint& highCurves) override;
  void SetCurrentDomain(int d) override;
  int GetCurrentDomain() const override { return _CurrentDomain; }
  void SetC1Cuts(const QelRawCollint& cutDomains, unsigned char flag) override;
  void GetC1Cuts(QelRawCollint& cutDomains, int& status) override;
  void SetCurrentPiece(int k) override;
  int GetCurrentPiece() const override { return _CurrentPiece; }
  void ComputeC1Cuts(int continuity, QelRawColldouble& params, QelRawCollint& domains,
                     int guideSelection, int domainSelection) override;
  void SortCuts(int orientation, double paramTolerance, QelRawCollint& domains,
                QelRawColldouble& params) override;

  bool EvalAllGuides(const QelFrFCCvParam& spinePosition, QelFrFCCvParam* positions) override;
  bool EvalGuide(const QelFrFCCvParam& spinePosition, int i, QelFrFCCvParam& position) override;
  bool EvalGuideWithDerivatives(double w, int i, QelFrFCCvParam& position, double* first,
                                double* second) override;
  bool EvalAllGuidesWithDerivatives(double w, QelFrFCCvParam* positions, double* first,
                                    double* second) override;
  bool GetAllCcvParamsOnGuide(double w, int i, QelRawCollPV& positions) override;
  bool GetCcvParamOnGuide(double w, int i, QelFrFCCvParam& position,
                          const QelMathPoint* nearPoint) override;
  bool TryGetCrvParamOnGuide(double w, int i, unsigned char* notFound, int& curve,
                             QelCrvParam& param) override;
  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override;
  void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) override;
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override;
  void GetPlane(QelMathPlane& plane) override;
  void SetContinuationMode(unsigned char) override {}
  QelFrFCCvLimits* GetGuideLimits() override;

  void SetImposedPoints(int n, QelFrFCCvParam** points) override;
  void SetImposedPointsByCrvParams(int n, int** curves, QelCrvParam** params) override;
  void ImposeCurveJunctions() override;
  void AddImposedPoint(QelFrFCCvParam* point) override;
  QelFrFCCvParam* GetImposedPoint(int k) override;
  QelFrFCCvParam** GetImposedPoints() override;
  void RemoveAllImposedPoints() override;
  void RemoveImposedPoint(int k) override;
  void ReplaceImposedPoint(int k, QelFrFCCvParam* point) override;
  int GetNbImposedPoints() const override;
  void GetImposedParams(int& n, double*& params) override;
  QelFrFCompositeCurveMapping** GetCompositeCurveMappings() override { return nullptr; }
  void SetGuidesLimits(const QelFrFCCvLimits* limits) override;
  void SetGuideLimit(int i, int end, const QelFrFCCvParam& position) override;
  void SetContinuityOptions(int, int) override {}
  bool SetSmoothMapping(int) override { return false; }
  void ClearImposedPoints() override {}
  QelLaw** CreateMappingLaws() override { return nullptr; }
  void SetGuideLaws(QelLaw** laws) override;

  void Reserved1() override;
  void GetCrvParamsOnAllGuidesInRange(double w, const int* curves, QelCrvParam* params) override;
  void SetWorkingRanges(const int* lowCurves, const int* highCurves) override;
  void ResetWorkingRanges() override { _WorkingRanges = 0; }
  void* GetReserved() override { return nullptr; }
  void Reserved2() override {}

  /// The length scale of w that needs no correspondence: the mean length of the guide mappings,
  /// or the model scale. It runs no solver.
  double CommonLengthScale();

  /// The domains that `SetDomains` stored; null before.
  const QelMathInterval* GetDomains() const { return _Domains.empty() ? nullptr : _Domains.data(); }
  int GetNbDomains() const { return _NbDomains; }
  /// The curve of guide i at the low or high end of domain d; -1 without lists.
  int GetDomainLowCurve(int d, int i) const;
  int GetDomainHighCurve(int d, int i) const;
  /// The low curve of guide i's working range, -1 until set.
  int GetWorkingCurve(int i) const;
  bool HasWorkingRanges() const { return _WorkingRanges != 0; }
  const QelRawCollint& GetC1CutDomains() const { return _C1CutDomains; }

 protected:
  /// Takes the owner's factory (when there is one), configuration and call-backs, and one reference
  /// on every guide. A first guide whose configuration reaches the newest sweep rules gives its
  /// configuration to the coupling.
  QelFrFCouplingCx2(const QelFrFObject& owner, int n, QelFrFCompositeCurve* const* guides);
  /// The same from a list; without a factory `QelVyrnull` is reported. A null list gives no guide.
  QelFrFCouplingCx2(const QelFrFObject& owner, const QelList<QelFrFCompositeCurve*>* guides);
  ~QelFrFCouplingCx2() override;

  QelGeoFactory* Factory() const { return _Factory; }
  /// The guide's chain, which must exist (`QelVyrnull` otherwise).
  bool IsGuideIndex(int i) const { return i >= 0 && i < _NbGuides; }
  void SetParamRange(double start, double end) {
    _ParamRange[0] = start;
    _ParamRange[1] = end;
  }
  /// Set by the intersection coupling: its guides get a second release when it ends.
  void SetOwnsGuides(bool owns) { _OwnsGuides = owns; }

 private:
  void AdoptGuides(int n, QelFrFCompositeCurve* const* guides);
  bool SameCurveCounts() const;
  void CutsOfGuide(int continuity, bool force, int d, int c, int i, double tolerance,
                   const QelRawCollint& breakCurves, const QelRawColldouble& breakParams,
                   QelRawColldouble& params, QelRawCollint& domains);
  void CutsByAnalysis(bool force, int d, int i, int ci, double tolerance, QelRawColldouble& params,
                      QelRawCollint& domains);

  QelGeoFactory* _Factory = nullptr;
  double _ParamRange[2] = {0.0, 1.0};
  int _NbGuides = 0;
  bool _OwnsGuides = false;
  std::vector<int> _Orientations;
  std::vector<int> _DomainOrders;
  int _NbDomains = 0;
  int _DomainOrientation = 0;
  std::vector<QelMathInterval> _Domains;
  int _WorkingRanges = 0;
  QelRawCollint _LowCurves;
  QelRawCollint _HighCurves;
  int _CurrentDomain = -999;
  std::vector<int> _WorkingLowCurves;
  int _CurrentPiece = -999;
  QelRawCollint _C1CutDomains;
  unsigned char _C1CutFlag = 0;
  std::vector<QelFrFCompositeCurve*> _Guides;
};

}  // namespace galvorn
