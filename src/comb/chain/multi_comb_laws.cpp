// The update of a chain of combs: every comb gets spline laws through the values that reach its
// target directions, with end slopes that reproduce imposed cross derivatives. Across fake
// vertices the angle law may come from one law over several combs, and the length law from one
// law over the whole chain.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "direction_records.h"
#include "galvorn/comb/comb.h"
#include "galvorn/comb/comb_3d.h"
#include "galvorn/comb/multi_comb.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/spline_law.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/stream/levels.h"

namespace galvorn {

namespace {

double Value(const QelMathSetOfPointsND& set, int i) { return set.GetPoint(i)[0]; }

bool HasNonZero(const QelMathSetOfPointsND& set) {
  for (int i = 0; i < set.GetNumberOfPoints(); ++i) {
    if (Value(set, i) != 0.0) return true;
  }
  return false;
}

double* Pointer(std::optional<double>& slope) { return slope ? &*slope : nullptr; }

// The share of the least length asked of a comb below which a twist may not take its length law.
constexpr double kShortestShareOfLength = 0.1;

// Whether the quintic of Bernstein coefficients b over a span falls to zero or below. Inside the
// span it lies above the least coefficient, and it takes the end ones as values: halving the
// span (de Casteljau) where the coefficients straddle zero decides, down to 2^-40 of the span,
// where a straddle left is a touch within rounding and counts as none.
bool QuinticReachesZero(const std::array<double, 6>& coefficients) {
  constexpr int kDeepest = 40;
  struct Span {
    std::array<double, 6> b;
    int depth;
  };
  std::vector<Span> pending = {{coefficients, 0}};
  while (!pending.empty()) {
    const Span span = pending.back();
    pending.pop_back();
    if (!(span.b[0] > 0.0) || !(span.b[5] > 0.0)) return true;
    if (*std::min_element(span.b.begin(), span.b.end()) > 0.0 || span.depth == kDeepest) continue;
    std::array<double, 6> low{}, high{}, work = span.b;
    for (int level = 0; level < 6; ++level) {
      low[level] = work[0];
      high[5 - level] = work[5 - level];
      for (int i = 0; i + level < 5; ++i) work[i] = 0.5 * (work[i] + work[i + 1]);
    }
    pending.push_back({low, span.depth + 1});
    pending.push_back({high, span.depth + 1});
  }
  return false;
}

// Whether a spline law falls to `floor` or below somewhere over its points. Each piece is the
// quintic Hermite polynomial of the value y, slope m and second derivative s at its ends, over
// a span of length h: its Bernstein coefficients are y0, y0 + h m0 / 5, y0 + 2 h m0 / 5 +
// h^2 s0 / 20, y1 - 2 h m1 / 5 + h^2 s1 / 20, y1 - h m1 / 5 and y1.
bool LawFallsTo(const QelSplineLaw& law, double floor) {
  const int count = law.GetNumberOfPoints();
  for (int k = 0; k + 1 < count; ++k) {
    double t0 = 0.0, t1 = 0.0, y0 = 0.0, y1 = 0.0;
    law.GetPoint(k, t0, y0);
    law.GetPoint(k + 1, t1, y1);
    const double h = t1 - t0;
    // The law is C2: the derivatives at a point are those of both pieces that meet there.
    const double m0 = law.EvalFirstDeriv(t0), s0 = law.EvalSecondDeriv(t0);
    const double m1 = law.EvalFirstDeriv(t1), s1 = law.EvalSecondDeriv(t1);
    y0 -= floor;
    y1 -= floor;
    const std::array<double, 6> b = {y0,
                                     y0 + h * m0 / 5.0,
                                     y0 + 2.0 * h * m0 / 5.0 + h * h * s0 / 20.0,
                                     y1 - 2.0 * h * m1 / 5.0 + h * h * s1 / 20.0,
                                     y1 - h * m1 / 5.0,
                                     y1};
    if (QuinticReachesZero(b)) return true;
  }
  return false;
}

}  // namespace

/// The working sets of the law computation: parameters P, angle values A, deformation values B,
/// lengths C, and the G2 values T and X, along the G1 vector and across it. With the global length
/// law C gathers the whole chain, one value per record.
struct QelFrFMultiComb::LawWork {
  QelMathSetOfPointsND params{1};
  QelMathSetOfPointsND angles{1};
  QelMathSetOfPointsND deformations{1};
  QelMathSetOfPointsND lengths{1};
  QelMathSetOfPointsND g2Along{1};
  QelMathSetOfPointsND g2Across{1};
  std::vector<int> endRecords;  ///< per comb, the position from 1 of its end record, or 0

  // Slopes at the comb's low and high ends (index 0 and 1), when a cross derivative gives them.
  std::optional<double> lengthSlopes[2];
  std::optional<double> angleSlopes[2];
  std::optional<double> deformSlopes[2];
};

void QelFrFMultiComb::UpdateComb() {
  if (_UpToDate == 1) return;
  qelfrfcombdebug("QelFrFMultiComb::UpdateComb", QelFrFDebugEnter);
  if (_WorkConstraints) _WorkConstraints->RemoveAll();
  if (_Constraints) {
    CleanConstraints();
    _WorkConstraints = std::make_unique<QelMathSetOfPointsND>(*_Constraints);
  }
  if (const int unheld = Check(); unheld != 0) {
    QelRaiseInvalidValue(QelInputErrorClass::kOperator, "free 3D comb",
                         unheld < 0
                             ? std::string("the chain holds 0 combs, where at least 1 is needed")
                             : QelDescribeValue("comb %d of %d is not held at both ends by "
                                                "a support or a constraint",
                                                unheld, GetNumberOfComb()));
  }
  ComputeTargetDirections();
  ComputeLaw();
  _UpToDate = 1;
  qelfrfcombdebug("QelFrFMultiComb::UpdateComb", QelFrFDebugExit);
}

bool QelFrFMultiComb::IsFakeVertex(int connection) const {
  return _FakeVertices.Locate(connection) != 0;
}

void QelFrFMultiComb::ComputeLaw() {
  if (!GetFactory(1) || !_WorkConstraints) QelVyrRaiseNull();
  if (_WorkConstraints->GetNumberOfPoints() == 0) return;
  ComputeFakeVertices();
  LawWork work;
  const int count = GetNumberOfComb();
  if (_FakeConnectionTreatment) {
    work.endRecords.assign(count + 1, 0);
    for (int i = 1; i <= count; ++i) {
      int atStart = -1, atEnd = -1, first = -1, last = -1;
      GetIndexesOfConstraints(i, i, atStart, atEnd, first, last);
      work.endRecords[i] = atEnd + 1;
    }
  }
  CheckGlobalLaw();
  // An error ends the computation; the working sets and the merged law go with the scope.
  for (int i = 1; i <= count; ++i) ComputeCombLaws(i, work);
  if (_GlobalLaw) ComputeLaw_GlobalLengthLaw(work.lengths);
}

void QelFrFMultiComb::ComputeCombLaws(int comb, LawWork& work) {
  const QelFrFComb* held = Comb(comb);
  const bool angleActive = IsActiveAngleLaw(comb - 1);
  if (!IsOnSupport(comb) && !_3DCombCreation) return;
  if (held->IsATypeOf(Qel3DMixComb) && !_G2Vectors) return;

  int before = 0;
  while (comb - 1 - before >= 1 && IsFakeVertex(comb - 1 - before)) ++before;
  int after = 0;
  while (comb + after <= GetNumberOfComb() - 1 && IsFakeVertex(comb + after)) ++after;

  ComputeEndSlopes(comb, work);
  QelSplineLaw* merged = nullptr;
  const QelScopeExit removeMerged([&] {
    if (merged) RemoveLaw(merged);
  });
  if (_FakeConnectionTreatment && angleActive && before + after > 0) {
    CollectValues(comb, comb - before, comb + after, false, nullptr, work);
    if (work.params.GetNumberOfPoints() < 2) {
      qelvyrerror();
    } else if (HasNonZero(work.angles)) {
      merged = ComputeLaw_CreateSplineLaw(nullptr, work.params, work.angles,
                                          before == 0 ? Pointer(work.angleSlopes[0]) : nullptr,
                                          after == 0 ? Pointer(work.angleSlopes[1]) : nullptr);
      QelLawUtilities(GetFactory(1)).SetScaleOption(merged, 0, 1, 1);
    }
  }
  CollectValues(comb, comb, comb, true, merged, work);
  if (!_GlobalLaw && GetVyrLevel() >= QelVyrVersionLevel_Comb_CornerTwistKeepsCombVectorsOn) {
    DropEndSlopesThatTurnTheCombOver(comb, work);
  }

  if (work.angles.GetNumberOfPoints() > 1) {
    ComputeLaw_DirectionLaw(comb, work.params, work.angles, Pointer(work.angleSlopes[0]),
                            Pointer(work.angleSlopes[1]));
  }
  if (work.deformations.GetNumberOfPoints() > 1) {
    ComputeLaw_DeformationLaw(comb, work.params, work.deformations, Pointer(work.deformSlopes[0]),
                              Pointer(work.deformSlopes[1]));
  }
  if (work.lengths.GetNumberOfPoints() > 1 && !_GlobalLaw) {
    ComputeLaw_LengthLaw(comb, work.params, work.lengths, Pointer(work.lengthSlopes[0]),
                         Pointer(work.lengthSlopes[1]));
  }
  if (_G2Vectors) ComputeCombG2Laws(comb, work);
}

// The G2 laws through the corrections at the comb's two ends. They are measured once the comb
// has its new direction, deformation and length laws, which its G2 vector depends on, so that
// one update reaches the imposed vectors.
void QelFrFMultiComb::ComputeCombG2Laws(int comb, LawWork& work) {
  const int low = 2 * (comb - 1);
  double along = 0.0, across = 0.0;
  if (_G2VectorFlags[low]) ComputeDataForCrossG2Law(low, along, across);
  work.g2Along.AddPoint(along);
  work.g2Across.AddPoint(across);
  if (_G2VectorFlags[low + 1]) ComputeDataForCrossG2Law(low + 1, along, across);
  work.g2Along.AddPoint(along);
  work.g2Across.AddPoint(across);
  // The two G2 values belong to the comb's ends, whatever records lie inside.
  QelMathSetOfPointsND ends(1, 2);
  ends.AddPoint(Value(work.params, 0));
  ends.AddPoint(Value(work.params, work.params.GetNumberOfPoints() - 1));
  ComputeLaw_CrossG2Law(comb, ends, work.g2Along, work.g2Across, nullptr, nullptr);
}

// The slopes that reproduce the cross derivatives imposed at the comb's two ends.
void QelFrFMultiComb::ComputeEndSlopes(int comb, LawWork& work) {
  for (int side = 0; side < 2; ++side) {
    work.lengthSlopes[side].reset();
    work.angleSlopes[side].reset();
    work.deformSlopes[side].reset();
  }
  if (!_CrossDerivs || !IsActiveAngleLaw(comb - 1)) return;
  for (int side = 0; side < 2; ++side) {
    const int end = 2 * (comb - 1) + side;
    if (!_CrossDerivFlags[end]) continue;
    double length = 0.0, angle = 0.0, deform = 0.0;
    if (ComputeDataForCrossDeriv(end, length, angle, deform) != 0) continue;
    work.lengthSlopes[side] = length;
    work.angleSlopes[side] = angle;
    work.deformSlopes[side] = deform;
  }
}

// A cross derivative imposed at an end (a corner's twist) gives the length law a slope there, and
// where the comb's vector must come short along its border the spline through the lengths can
// follow that slope below zero and turn the vector over: on a four-sided hole of a plane, a side
// a conic of weight 3.2 whose length law fell from 4.2 at a slope heading it down crossed zero
// over a fifth of the border, and the fill was refused "G1", its normal 180 degrees from the
// plane's; on a cylinder, beside a conic of weight 3.3, the law fell from 3.0 to 0.003 without
// crossing, the strip all but collapsed there and the patch turned 8 degrees from the support.
// Where the law through positive lengths would so fall to a tenth of the least of them, an end
// whose slope heads it down (below zero at the start, above at the end) takes none of the twist:
// its length, angle and deformation slopes are dropped together, since they are one vector, and
// the end keeps the law it has without it. The twist left at the corner is the fit's that follows.
void QelFrFMultiComb::DropEndSlopesThatTurnTheCombOver(int comb, LawWork& work) {
  const bool headsDown[2] = {work.lengthSlopes[0] && *work.lengthSlopes[0] < 0.0,
                             work.lengthSlopes[1] && *work.lengthSlopes[1] > 0.0};
  if (!headsDown[0] && !headsDown[1]) return;
  const int count = work.lengths.GetNumberOfPoints();
  if (count < 2 || work.params.GetNumberOfPoints() != count) return;
  double least = Value(work.lengths, 0);
  for (int i = 0; i < count; ++i) {
    if (!(Value(work.lengths, i) > 0.0)) return;
    least = std::min(least, Value(work.lengths, i));
  }
  QelSplineLaw* law = ComputeLaw_CreateSplineLaw(
      QelCast<QelSplineLaw>(Comb(comb)->GetNormG1Law()), work.params, work.lengths,
      Pointer(work.lengthSlopes[0]), Pointer(work.lengthSlopes[1]));
  const QelScopeExit removeLaw([&] { RemoveLaw(law); });
  if (!LawFallsTo(*law, kShortestShareOfLength * least)) return;
  for (int side = 0; side < 2; ++side) {
    if (!headsDown[side]) continue;
    work.lengthSlopes[side].reset();
    work.angleSlopes[side].reset();
    work.deformSlopes[side].reset();
  }
}

// One pass over the records of combs first to last: the comb's own pass, in its curve
// parameters, where the merged law (may be null) gives the angles; or the merged pass over the
// combs around fake vertices, in global parameters.
void QelFrFMultiComb::CollectValues(int comb, int first, int last, bool ownPass,
                                    const QelSplineLaw* merged, LawWork& work) {
  const bool mergedPass = !ownPass;
  work.params.RemoveAll();
  work.angles.RemoveAll();
  work.deformations.RemoveAll();
  work.g2Along.RemoveAll();
  work.g2Across.RemoveAll();
  if (!_GlobalLaw) work.lengths.RemoveAll();

  QelFrFComb* held = Comb(comb);
  const bool angleActive = IsActiveAngleLaw(comb - 1);
  QelCrvLimits limits;
  held->GetLimits(limits);
  double low = limits.GetLowValue(), high = limits.GetHighValue();
  if (_Orientations[comb] == -1) std::swap(low, high);  // low is now the chain-start end
  // The merged pass runs in global parameters, from the range's start to its end.
  double rangeStart = 0.0, rangeEnd = 0.0, unused = 0.0;
  GetLimitsForGlobalParam(first, rangeStart, unused);
  GetLimitsForGlobalParam(last, unused, rangeEnd);
  const double startValue = ownPass ? low : rangeStart;
  const double endValue = ownPass ? high : rangeEnd;

  const auto addDefault = [&](double param) {
    work.params.AddPoint(param);
    work.angles.AddPoint(0.0);
    work.deformations.AddPoint(0.0);
    if (ownPass) work.lengths.AddPoint(1.0);
  };

  int atStart = -1, atEnd = -1, firstIndex = -1, lastIndex = -1;
  GetIndexesOfConstraints(first, last, atStart, atEnd, firstIndex, lastIndex);
  if (atStart < 0) addDefault(startValue);
  for (int j = firstIndex; j >= 0 && j <= lastIndex; ++j) {
    const double g = RecordParam(*_WorkConstraints, j);
    int found = 0;
    QelCrvParam param;
    int preferred = comb;
    FromGlobalToLocalParam(g, found, param, ownPass ? &preferred : nullptr);
    if (mergedPass && IsAtFakeVertex(j, work)) continue;
    double length = 1.0, angle = 0.0, deform = 0.0;
    if (_Normalize) {
      const QelFrFComb* asked = ownPass ? held : Comb(found);
      std::unique_ptr<QelError> error;
      double norm = 0.0, a = 0.0, b = 0.0;
      asked->ComputeDeformDataFromDir(error, param, RecordDirection(*_WorkConstraints, j), norm, a,
                                      b);
      if (!error) {  // a target the comb cannot reach keeps the neutral values
        angle = a;
        deform = b;
        length = asked->IsATypeOf(Qel3DMixComb) ? 1.0 : RecordNorm(*_WorkConstraints, j);
      }
    }
    work.params.AddPoint(ownPass ? param.GetParam() : g);
    if (angleActive) {
      if (merged) angle = merged->Eval(g);
      work.angles.AddPoint(angle);
      work.deformations.AddPoint(deform);
    }
    // Lengths are taken in the comb's own pass only; a record shared with the previous comb is
    // counted once along the chain.
    if (ownPass && !(_GlobalLaw && comb > 1 && j == atStart)) work.lengths.AddPoint(length);
  }
  if (atEnd < 0) addDefault(endValue);

  const int count = work.params.GetNumberOfPoints();
  if (count > 1 && Value(work.params, 0) > Value(work.params, count - 1)) {
    work.params.Invert();
    work.angles.Invert();
    work.deformations.Invert();
    if (!_GlobalLaw) work.lengths.Invert();
  }
}

// Whether record j ends a comb p whose connection p is a fake vertex.
bool QelFrFMultiComb::IsAtFakeVertex(int record, const LawWork& work) const {
  for (int p = 1; p < static_cast<int>(work.endRecords.size()); ++p) {
    if (work.endRecords[p] == record + 1 && IsFakeVertex(p)) return true;
  }
  return false;
}

void QelFrFMultiComb::CheckGlobalLaw() {
  if (GetNumberOfComb() == 1) _GlobalLaw = 0;
  for (int i = 1; i <= GetNumberOfComb() && _GlobalLaw == 1; ++i) {
    const QelFrFComb* comb = Comb(i);
    const bool onSupport = IsOnSupport(i);
    if (_3DCombCreation && !onSupport) {
      // A free comb of the 3D kinds keeps the law when its directions are unit ones.
      if (!comb->IsATypeOf(Qel3DComb) && !comb->IsATypeOf(QelPointComb)) QelVyrRaiseNull();
      if (!static_cast<const QelFrF3DComb*>(comb)->IsDirectionNormalized()) _GlobalLaw = 0;
      continue;
    }
    int atStart = -1, atEnd = -1, first = -1, last = -1;
    GetIndexesOfConstraints(i, i, atStart, atEnd, first, last);
    if (comb->IsATypeOf(Qel3DMixComb) || (!onSupport && !_3DCombCreation) || atStart < 0 ||
        atEnd < 0) {
      _GlobalLaw = 0;
    }
  }
}

unsigned char QelFrFMultiComb::IsActiveAngleLaw(int comb) {
  if (comb < 0 || comb >= GetNumberOfComb()) {
    QelVyrnull();
    return 0;
  }
  if (IsOnSupport(comb + 1)) return 1;
  const QelFrFComb* held = Comb(comb + 1);
  if (!held->IsATypeOf(Qel3DComb)) return 0;
  QelMathVector* unused = nullptr;
  return static_cast<const QelFrF3DComb*>(held)->GetExtrudeDir(unused) ? 1 : 0;
}

void QelFrFMultiComb::ComputeLimitConditionsOnLaw(QelSplineLaw* law, double* startSlope,
                                                  double* endSlope, int* flags, double* slopes) {
  const int last = law ? law->GetNumberOfPoints() - 1 : 0;
  double imposed = 0.0;
  if (startSlope) {
    flags[0] = 1;
    slopes[0] = *startSlope;
  } else if (law && law->GetImposedFirstDeriv(0, imposed)) {
    flags[0] = 1;
    slopes[0] = imposed;
  }
  if (endSlope) {
    flags[1] = 1;
    slopes[1] = *endSlope;
  } else if (law && law->GetImposedFirstDeriv(last, imposed)) {
    flags[1] = 1;
    slopes[1] = imposed;
  }
}

QelSplineLaw* QelFrFMultiComb::ComputeLaw_CreateSplineLaw(QelSplineLaw* oldLaw,
                                                          QelMathSetOfPointsND& params,
                                                          QelMathSetOfPointsND& values,
                                                          double* startSlope, double* endSlope) {
  const int count = values.GetNumberOfPoints();
  QelSplineLaw* law = GetFactory(1)->CreateSplineLaw(count, params.GetCoords(), values.GetCoords());
  int flags[2] = {0, 0};
  double slopes[2] = {0.0, 0.0};
  ComputeLimitConditionsOnLaw(oldLaw, startSlope, endSlope, flags, slopes);
  if (flags[0]) law->SetFirstDeriv(0, slopes[0]);
  if (flags[1]) law->SetFirstDeriv(count - 1, slopes[1]);
  return law;
}

void QelFrFMultiComb::ComputeLaw_DirectionLaw(int comb, QelMathSetOfPointsND& params,
                                              QelMathSetOfPointsND& values, double* startSlope,
                                              double* endSlope) {
  QelFrFComb* held = Comb(comb);
  QelSplineLaw* law = ComputeLaw_CreateSplineLaw(QelCast<QelSplineLaw>(held->GetDirectionLaw()),
                                                 params, values, startSlope, endSlope);
  QelLawUtilities(GetFactory(1)).SetScaleOption(law, 0, 1, 1);
  held->SetDirectionLaw(law);
}

void QelFrFMultiComb::ComputeLaw_LengthLaw(int comb, QelMathSetOfPointsND& params,
                                           QelMathSetOfPointsND& values, double* startSlope,
                                           double* endSlope) {
  QelFrFComb* held = Comb(comb);
  QelSplineLaw* law = ComputeLaw_CreateSplineLaw(QelCast<QelSplineLaw>(held->GetNormG1Law()),
                                                 params, values, startSlope, endSlope);
  QelLawUtilities(GetFactory(1)).SetScaleOption(law, 0, 1, 1);
  held->SetNormG1Law(law);
}

void QelFrFMultiComb::ComputeLaw_GlobalLengthLaw(QelMathSetOfPointsND& values) {
  QelGeoFactory* factory = GetFactory(1);
  if (!factory || !_WorkConstraints) QelVyrRaiseNull();
  const int count = _WorkConstraints->GetNumberOfPoints();
  if (values.GetNumberOfPoints() != count) QelVyrRaiseNull();  // one length per record
  std::vector<double> params(count);
  for (int j = 0; j < count; ++j) params[j] = RecordParam(*_WorkConstraints, j);
  QelSplineLaw* law = factory->CreateSplineLaw(count, params.data(), values.GetCoords());
  const QelScopeExit removeLaw([&] { RemoveLaw(law); });
  QelLawUtilities(factory).SetScaleOption(law, 0, 1, 1);
  for (int i = 1; i <= GetNumberOfComb(); ++i) Comb(i)->SetNormG1Law(GetPieceOfLaw(i, law));
}

// The chain law between the comb's global limits, as a law of the comb's curve parameter: the
// same values and second derivatives, and first derivatives turned with the curve.
QelSplineLaw* QelFrFMultiComb::GetPieceOfLaw(int comb, const QelSplineLaw* globalLaw) {
  QelGeoFactory* factory = GetFactory(1);
  if (!globalLaw || !factory) {
    QelVyrnull();
    return nullptr;
  }
  double start = 0.0, end = 0.0;
  GetLimitsForGlobalParam(comb, start, end);
  const int first = globalLaw->FindPoint(start);
  const int last = globalLaw->FindPoint(end);
  if (first < 0 || last < first) QelVyrRaiseNull();
  std::vector<double> params, values, firstDerivs, secondDerivs;
  for (int k = first; k <= last; ++k) {
    double t = 0.0, v = 0.0;
    globalLaw->GetPoint(k, t, v);
    int found = 0;
    QelCrvParam local;
    int preferred = comb;
    FromGlobalToLocalParam(t, found, local, &preferred);
    params.push_back(local.GetParam());
    values.push_back(v);
    firstDerivs.push_back(globalLaw->EvalFirstDeriv(t));
    secondDerivs.push_back(globalLaw->EvalSecondDeriv(t));
  }
  double sign = 1.0;
  if (params.front() > params.back()) {
    for (auto* list : {&params, &values, &firstDerivs, &secondDerivs}) {
      std::reverse(list->begin(), list->end());
    }
    sign = -1.0;
  }
  QelSplineLaw* piece =
      factory->CreateSplineLaw(static_cast<int>(params.size()), params.data(), values.data());
  const QelLawUtilities utilities(factory);
  int valuePower = 0, parameterPower = 0, flag = 0;
  utilities.GetScaleOption(globalLaw, valuePower, parameterPower, flag);
  if (valuePower == 0 && parameterPower == 0 && flag == 0) {
    utilities.SetScaleOption(piece, 0, 1, 1);
  } else {
    utilities.SetScaleOption(piece, valuePower, parameterPower, flag);
  }
  for (int k = 0; k < static_cast<int>(params.size()); ++k) {
    piece->SetFirstDeriv(k, sign * firstDerivs[k]);
    piece->SetSecondDeriv(k, secondDerivs[k]);
  }
  return piece;
}

int QelFrFMultiComb::ComputeDataForCrossDeriv(int end, double& lengthSlope, double& angleSlope,
                                              double& deformSlope) {
  const int comb = end / 2;  // from 0
  if (!IsActiveAngleLaw(comb)) return 0;
  const QelFrFComb* held = Comb(comb + 1);
  const QelCurve* curve = held->GetCurve();
  if (!curve || !_CrossDerivs) {
    QelVyrnull();
    return 0;
  }
  const double* record = _CrossDerivs->GetPoint(end);
  const QelCrvParam param = curve->CreateParam(record[0]);
  QelMathVector residual;
  held->ComputeFirstDerivDeformDataFromDir(param, QelMathVector(record + 1), lengthSlope,
                                           angleSlope, deformSlope, residual);
  const double angle = AngleEpsilon();
  return residual.SquareNorm() > angle * angle / _Tolerance->GetSquaredScale() ? 1 : 0;
}

void QelFrFMultiComb::RemoveLaw(const QelLaw* law) const {
  if (law && GetFactory(1)) GetFactory(1)->Remove(law);
}

}  // namespace galvorn
