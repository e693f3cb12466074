#pragma once

#include <vector>

#include "sweep/spine/implicit_spine_base.h"

namespace galvorn {

class QelFrFCompositeCurve;

/// The newer implicit spine, from the tenth version on: its G-points come from the newer spine
/// data, which also says whether the spine is straight; the curve goes through the G-points whose
/// tangents the data trusts, with parameters measured along the guides or the arcs between them.
/// Two sections may also be joined by two tangent arcs.
class QelFrFImplicitSpineCx10 : public QelFrFImplicitSpineBase {
 public:
  /// Sections given as profiles only, in their order.
  QelFrFImplicitSpineCx10(const QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** ccvs);
  /// Sections given as profiles and planes with their places among all sections, from 1.
  QelFrFImplicitSpineCx10(const QelFrFObject& owner, int nbCCVs, QelFrFCompositeCurve** ccvs,
                          const int* orderCCVs, int nbPlanes, const QelMathPlane* planes,
                          const int* orderPlanes);
  ~QelFrFImplicitSpineCx10() override;

  void Run() override;

  int AreAllTangentsValid() const { return _AllTangentsValid; }
  int IsLine() const { return _SpineIsLine; }

 protected:
  /// The quintic through the kept G-points with their tangents; "GeoOpInLoftLinearProfile_ERR_3005"
  /// (`QelGeoOpInError`) when it gives no curve.
  void ComputeSpineCurve(int validate, int pair, int first, int last) override;
  /// The two-section spine, or the quintic when that built none. Answers 0.
  int TwoSectionsComputation() override;
  /// Keeps the G-points with trusted tangents and both ends, and moves each trusted one to the
  /// mean of its copies carried from every trusted one; the G-point of a point profile, the only
  /// point of its section, stays where it is.
  void CorrectGPoints(int* count) override;
  int ComputeSpineFromTwoTangents(int index) override;
  /// The line through the two G-points, once each is put on the other's plane along its tangent.
  /// 1 when no line could be made.
  int ComputeLineSpine(int first, int last) override;
  void ComputeSpineData() override;

 private:
  void InitTangentValidity() { _AllTangentsValid = 1; }
  /// The runs of the cases, in their order.
  void RunCases();
  /// Whether G-point v stands for a profile that is a point (from the level that gives such a
  /// profile its tangent from the sections beside it).
  bool IsPointSection(int v) const;
  /// One size per G-point for the carrying of points between section planes.
  void ComputeSectionSizes();
  /// The parameter step between the kept G-points `index` and `index` + 1.
  double ParameterIncrement(int index);
  double GuideIncrement(int a, int b) const;
  /// The platform's quintic through the points with their parameters, tangents and codes.
  void InterpolateGPoints(const std::vector<double>& parameters, const std::vector<int>& codes);
  /// Removes from the factory what a failed run made of the result.
  void DiscardResult();

  int _AllTangentsValid = 1;
  int _SpineIsLine = 0;
};

}  // namespace galvorn
