/*
 * Turns one coupling parameter w into a curve and a parameter on each guide, and back. The
 * constructor fills guides, mappings and orientations in parallel, so one index i serves all
 * three. Forward queries pass w through GuideParam and then the guide's mapping; GetCouplingParam
 * runs the same steps in reverse.
 */
#pragma once

#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/mapping.h"
#include "support/sweep_doubles.h"

// A coupling for the frames' tests: each guide's global parameter is w itself, or 1 - w for a
// guide of orientation -1, on the guide's precise mapping. Coupling type 4.

namespace galvorn::sweep_doubles {

class LinearCoupling : public NullCoupling {
 public:
  /// The coupling holds a reference on each guide.
  LinearCoupling(const QelFrFObject& owner, std::vector<QelFrFCompositeCurve*> guides,
                 std::vector<int> orientations = {})
      : NullCoupling(owner), _Orientations(std::move(orientations)) {
    // Absent orientations become 1 and surplus ones are dropped: three guides with {-1} give {-1,
    // 1, 1}.
    _Orientations.resize(guides.size(), 1);
    for (QelFrFCompositeCurve* guide : guides) {
      _Guides.push_back(QelChainRef::Share(guide));
      _Mappings.push_back(CreatePreciseCompositeCurveMapping(guide));
    }
  }
  // The mappings are held by raw pointer, so they are removed here, while _Guides still holds its
  // references to the guides.
  ~LinearCoupling() override {
    for (QelFrFCompositeCurveMapping*& mapping : _Mappings) PrivRemove(mapping);
  }

  void GetCouplingType(int& type) const override { type = kImposedPoints; }
  int GetNbGuides() const override { return static_cast<int>(_Guides.size()); }
  QelFrFCompositeCurve* GetGuide(int i) const override {
    return i >= 0 && i < GetNbGuides() ? _Guides[i].Get() : nullptr;
  }
  // Unlike GetGuide, this does not test i, which must lie in [0, GetNbGuides()).
  int GetGuideOrientation(int i) const override { return _Orientations[i]; }
  const double* GetParamRange() override { return _Range; }
  QelFrFCompositeCurveMapping** GetCompositeCurveMappings() override { return _Mappings.data(); }

  bool GetCrvParamOnGuide(double w, int i, int& curve, QelCrvParam& param) override {
    // On a bad index, curve and param stay as the caller left them.
    if (i < 0 || i >= GetNbGuides()) return false;
    param = _Mappings[i]->GetCrvParam(GuideParam(i, w), curve);
    return true;
  }
  void GetCrvParamsOnAllGuides(double w, int* curves, QelCrvParam* params) override {
    for (int i = 0; i < GetNbGuides(); ++i) GetCrvParamOnGuide(w, i, curves[i], params[i]);
  }
  /// The same as composite-curve positions.
  void GetCcvParamsOnAllGuides(double w, QelFrFCCvParam* positions) override {
    for (int i = 0; i < GetNbGuides(); ++i) {
      int curve = 0;
      QelCrvParam param;
      GetCrvParamOnGuide(w, i, curve, param);
      positions[i] = QelFrFCCvParam(curve, param);
    }
  }
  // Here curves is an input: the caller chooses the curve of each guide, where
  // GetCrvParamsOnAllGuides writes it.
  void GetCrvParamsOnAllGuidesInRange(double w, const int* curves, QelCrvParam* params) override {
    for (int i = 0; i < GetNbGuides(); ++i) {
      params[i] = _Mappings[i]->GetCrvParamOnCurve(GuideParam(i, w), curves[i]);
    }
  }
  bool GetCouplingParam(int i, int curve, const QelCrvParam& param, double& w) override {
    if (i < 0 || i >= GetNbGuides()) return false;
    const double g = _Mappings[i]->GetGlobalParam(curve, &param);
    // Undoes GuideParam, since 1 - w is its own inverse: with orientation -1, w = 0.3 gives g =
    // 0.7, and 1 - 0.7 gives 0.3 again.
    w = _Orientations[i] == -1 ? 1.0 - g : g;
    return true;
  }

 private:
  // Any orientation other than -1 counts as forward.
  double GuideParam(int i, double w) const { return _Orientations[i] == -1 ? 1.0 - w : w; }

  std::vector<QelChainRef> _Guides;
  std::vector<QelFrFCompositeCurveMapping*> _Mappings;
  std::vector<int> _Orientations;
  double _Range[2] = {0.0, 1.0};
};

}  // namespace galvorn::sweep_doubles
