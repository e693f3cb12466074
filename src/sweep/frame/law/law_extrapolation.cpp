/*
 * Rebuilds a law given along a reference guide so that it covers a longer new one. RunOperator
 * starts an ExtrapolationRun, whose Run pairs the curves of both guides, measures how far the new
 * guide passes each one, cuts a copy of the law into one piece per curve, lays the pieces out by
 * length and joins them. The steps have to keep this order, since each fills members that a later
 * one reads. The input law is also the output when the guide did not grow noticeably or a step
 * returned a failure.
 */
#include "sweep/frame/law/law_extrapolation.h"

#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/environment.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/law.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/numerics/function/polynomial.h"
#include "galvorn/platform/stream/levels.h"

// The extrapolation of a law onto a longer guide: split at the reference guide's junctions,
// re-expressed in lengths with linear extensions, and joined into one composite law on [0, 1].

namespace galvorn {

// Each flag switches on one behaviour from a given level upwards: linear extensions, a tolerance
// taken from the total length, and whole extra curves at the ends. Members are initialised in
// declaration order, so _Level has to be declared before the three flags.
QelExtrapolLaw::QelExtrapolLaw(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : QelVyrOperator(factory),
      _Factory(factory),
      _Configuration(configuration),
      _Level(GetVyrLevel(configuration, "QelExtrapolLaw")),
      _ExtensionsOn(_Level >= QelVyrVersionLevel_Sweep_ExtrapolLawV2),
      _TotalLengthTolerance(_Level >= QelVyrVersionLevel_Sweep_ExtrapolLawV3),
      _ExtraCurvesOn(_Level >= QelVyrVersionLevel_Sweep_ExtrapolLawV4) {}

QelExtrapolLaw::~QelExtrapolLaw() {
  // Only an operator of origin kByLoader removes its guides and its output law. The output can be
  // the input law itself, as after a run without extension, and is then left in the factory.
  if (_Origin == kByLoader) {
    if (_OutputLaw && _OutputLaw != _InputLaw && QelVyrIsUnderZmt::IsUnderZmt() && _Factory) {
      _Factory->Remove(_OutputLaw, 0);
    }
    Remove(_ReferenceGuide);
    Remove(_NewGuide);
  }
}

const QelString* QelExtrapolLaw::GetOperatorId() const {
  static const QelString extrapolation("QelExtrapolLaw");
  static const QelString utilities("QelAdvancedLawUtilities");
  return _InputLaw ? &extrapolation : &utilities;
}

bool QelExtrapolLaw::IsTraceOn() {
  const QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
  return overrides && overrides->lawUtilitiesFlag;
}

/// The working data of one extrapolation, and its steps.
class ExtrapolationRun {
 public:
  explicit ExtrapolationRun(QelExtrapolLaw& op) : _Op(op), _Trace(QelExtrapolLaw::IsTraceOn()) {}

  ExtrapolationStatus Run();

 private:
  /// A side of an extension interval: low = -start extension, high = end extension.
  struct Interval {
    // Both are lengths, not parameters; low is stored as zero or negative and high as zero or
    // positive.
    double low = 0, high = 0;
  };

  ExtrapolationStatus MatchCurveCounts();
  ExtrapolationStatus ComputeGuideLengthsAndExtensions();
  ExtrapolationStatus MeasureExtension(int i, int j, int side, double lowR, double highR,
                                       double lowN, double highN, int orientation);
  ExtrapolationStatus SplitAtJunctions();
  void ReExpress(int k, QelTemporary<QelLaw> piece, double& u0);
  ExtrapolationStatus BuildCompositeLaw(QelTemporary<QelLaw>& result);
  void RescaleLaw(QelLaw* law, double u0, double u1) const;
  QelTemporary<QelLaw> LinearLaw(double t0, double y0, double t1, double y1) const;
  void GiveScaleOption(QelLaw* law, bool second) const;

  QelExtrapolLaw& _Op;
  const bool _Trace;
  QelFrFCompositeCurve* _R = nullptr;
  QelFrFCompositeCurve* _N = nullptr;
  int _NR = 0, _NN = 0;
  // Whole curves the new guide has before and after those of the reference, 0 or 1 each. Curve i
  // of the reference is curve _StartExtra + i of the new guide.
  int _StartExtra = 0, _EndExtra = 0;
  // Length of the whole reference guide, the factor between the law's own parameter and lengths.
  double _Total = 0;
  std::vector<double> _Lengths;
  std::vector<Interval> _Intervals;
  bool _HasScale = false;
  int _O1 = 0, _O2 = 0, _O3 = 0;
  std::vector<QelTemporary<QelLaw>> _Pieces;
  // Kept in order of growing parameter, each law starting where the one before it ends;
  // BuildCompositeLaw relies on this.
  std::vector<QelTemporary<QelLaw>> _Outputs;
  // Sum of the extensions, which decides whether a new law is built.
  double _X = 0;
};

ExtrapolationStatus ExtrapolationRun::Run() {
  QelGeoFactory* factory = _Op._Factory;
  if (!factory) QelVyrRaiseNull();
  const double extThreshold = factory->GetTolerance()->GetNoiseLength();
  _R = _Op._ReferenceGuide;
  _N = _Op._NewGuide;
  QelLaw* input = _Op._InputLaw;
  // A missing guide or law is not a failure: the output stays the input law, as RunOperator set
  // it.
  if (!_R || !_N || !input) return ExtrapolationStatus::kDone;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (_Trace) {
    out << "ExtrapolLaw loi avant:"
        << "\n";
    DumpLaw(&_Op, out, input, nullptr);
  }
  const QelLawUtilities utilities(factory, _Op.GetSoftwareConfiguration());
  _HasScale = utilities.GetScaleOption(input, _O1, _O2, _O3);
  _NR = _R->GetNumberOfCurves();
  _NN = _N->GetNumberOfCurves();

  if (const auto status = MatchCurveCounts(); status != ExtrapolationStatus::kDone) return status;
  if (const auto status = ComputeGuideLengthsAndExtensions();
      status != ExtrapolationStatus::kDone) {
    return status;
  }
  if (const auto status = SplitAtJunctions(); status != ExtrapolationStatus::kDone) return status;

  double u0 = 0;
  for (int k = 1; k <= _NR; ++k) ReExpress(k, std::move(_Pieces[k - 1]), u0);

  ExtrapolationStatus status = ExtrapolationStatus::kDone;
  QelTemporary<QelLaw> composite;
  // When the guide grew by no more than the noise length, no composite is built and the input law
  // remains the output.
  if (_X > extThreshold) {
    status = BuildCompositeLaw(composite);
  }
  _Outputs.clear();  // every law of the list but the one handed out leaves the factory
  if (status == ExtrapolationStatus::kDone && _HasScale && composite) {
    utilities.SetScaleOption(composite.Get(), _O1, _O2, _O3);
  }
  if (_Trace && composite) {
    out << "ExtrapolLaw loi après:"
        << "\n";
    DumpLaw(&_Op, out, composite.Get(), input);
    CompareExtrapolatedLaw(&_Op, _R, _N, input, composite.Get(), 1);
  }
  // Release takes the law out of its holder, which would otherwise remove it from the factory when
  // the run ends.
  if (status == ExtrapolationStatus::kDone && composite) _Op._OutputLaw = composite.Release();
  return status;
}

ExtrapolationStatus ExtrapolationRun::MatchCurveCounts() {
  // The new guide may bring one whole extra curve at each end. For a reference of curves a, b and
  // a new guide x, a, b, y both extras become 1 and the count 4 = 2 + 1 + 1 holds; x, y, a, b is
  // refused because its second curve is not a.
  if (_Op._ExtraCurvesOn && _NN > _NR) {
    if (_N->GetCurve(0) != _R->GetCurve(0)) {
      if (_N->GetCurve(1) != _R->GetCurve(0)) return ExtrapolationStatus::kCurveCounts;
      _StartExtra = 1;
    }
    if (_N->GetCurve(_NN - 1) != _R->GetCurve(_NR - 1)) {
      if (_N->GetCurve(_NN - 2) != _R->GetCurve(_NR - 1)) return ExtrapolationStatus::kCurveCounts;
      _EndExtra = 1;
    }
    if (_NN != _NR + _StartExtra + _EndExtra) return ExtrapolationStatus::kCurveCounts;
  }
  // With more reference curves than new ones the run goes on: the new guide answers no curve
  // where it lacks one, and the lengths find it is not the reference's.
  if (_NN != _NR && !_Op._ExtraCurvesOn) return ExtrapolationStatus::kCurveCounts;
  return ExtrapolationStatus::kDone;
}

ExtrapolationStatus ExtrapolationRun::ComputeGuideLengthsAndExtensions() {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (_Trace) {
    _R->Dump("guide ref extrapol law", &out);
    _N->Dump("guide extrapol law", &out);
    out << "egalite des guides? : " << (_N->IsSameAs(_R, 0) ? "Yes" : "No") << "\n";
  }
  _Lengths.assign(_NR, 0.0);
  _Intervals.assign(std::max(_NN, _NR), Interval());
  // A tolerance based on _Total needs the lengths of all reference curves first, so measuring
  // waits for a second pass. Otherwise each curve is measured right after its own length is known.
  const int passes = _Op._TotalLengthTolerance ? 2 : 1;
  for (int pass = 1; pass <= passes; ++pass) {
    for (int i = 0; i < _NR; ++i) {
      const int j = _StartExtra + i;
      if (_N->GetCurve(j) != _R->GetCurve(i) || !_R->GetCurve(i)) {
        return ExtrapolationStatus::kCurveMismatch;
      }
      const int orientation = _N->GetOrientation(j);
      const QelCrvLimits limitsR = _R->GetCurveLimits(i);
      const QelCrvLimits limitsN = _N->GetCurveLimits(j);
      if (pass == 1) {
        const QelFrFCCvParam start(i, limitsR.GetLow());
        const QelFrFCCvParam end(i, limitsR.GetHigh());
        _Lengths[i] = std::fabs(_R->GetLength(start, end));
        _Total += _Lengths[i];
      }
      if (pass == passes) {
        for (int side = 0; side < 2; ++side) {
          const auto status =
              MeasureExtension(i, j, side, limitsR.GetLowValue(), limitsR.GetHighValue(),
                               limitsN.GetLowValue(), limitsN.GetHighValue(), orientation);
          if (status != ExtrapolationStatus::kDone) return status;
        }
      }
    }
  }
  return ExtrapolationStatus::kDone;
}

// Stores in _Intervals[i] how far the new guide passes one end of reference curve i, where side 0
// is the low parameter and 1 the high one. Parameters decide whether there is an extension; its
// size is an arc length measured on the new guide.
ExtrapolationStatus ExtrapolationRun::MeasureExtension(int i, int j, int side, double lowR,
                                                       double highR, double lowN, double highN,
                                                       int orientation) {
  const QelFrFCompositeCurve* toleranceSource = _N ? _N : _R;
  const QelTolerance& tolerance =
      toleranceSource ? toleranceSource->GetTolerance() : QelGetDefaultTolerance();
  const double lenEps = tolerance.GetScale();
  const double relEps = tolerance.GetZeroRatio();
  const QelCrvLimits limitsR = _R->GetCurveLimits(i);
  const QelCrvLimits limitsN = _N->GetCurveLimits(j);
  const QelFrFCCvParam reference(i, side == 0 ? limitsR.GetLow() : limitsR.GetHigh());
  const QelFrFCCvParam onNew(j, side == 0 ? limitsN.GetLow() : limitsN.GetHigh());
  const double threshold =
      _Op._TotalLengthTolerance ? (lenEps + _Total) * relEps : (highR + lenEps - lowR) * relEps;
  const double gap = side == 0 ? std::fabs(lowR - lowN) : std::fabs(highR - highN);
  double extension = 0;
  if (gap > threshold) {
    // Positive when the new guide reaches beyond the reference: lowR = 2 and lowN = 0.5 give 1.5,
    // while lowN = 3 gives -1 because the new guide stops inside.
    const double signedGap = side == 0 ? lowR - lowN : highN - highR;
    if (signedGap - threshold > 0) {
      // The reference point, as a point of the new guide's curve j.
      const QelFrFCCvParam referenceOnNew(j, reference.GetCrvParam());
      extension = side == 0 ? std::fabs(_N->GetLength(onNew, referenceOnNew))
                            : std::fabs(_N->GetLength(referenceOnNew, onNew));
    } else {
      // The new guide ends inside the reference one.
      const QelFrFCCvParam onReference(i, onNew.GetCrvParam());
      // With the tolerance on the total length a shorter new guide is accepted and adds no
      // extension; without it the two end points have to coincide.
      if (!_R->IsEqual(reference, onReference) && !_Op._TotalLengthTolerance) {
        return ExtrapolationStatus::kCurveMismatch;
      }
    }
  }
  // On a reversed curve the low parameter is the end in the guide's direction, so side 0 goes to
  // high and side 1 to low.
  int receiving = orientation == 1 ? side : 1 - side;
  const bool extraAtStart = side == 0 && i == 0 && j == 1 && _StartExtra;
  const bool extraAtEnd = side == 1 && i == _NR - 1 && j == _NN - 2 && _EndExtra;
  // An extra curve counts with its whole length, added to what the neighbouring curve itself
  // gained, and goes to the side where it is attached whatever the orientation.
  if (extraAtStart || extraAtEnd) {
    const int extra = extraAtStart ? 0 : _NN - 1;
    const QelCrvLimits limits = _N->GetCurveLimits(extra);
    extension += std::fabs(_N->GetLength(QelFrFCCvParam(extra, limits.GetLow()),
                                         QelFrFCCvParam(extra, limits.GetHigh())));
    receiving = side;
  }
  // Without this return a side that adds nothing would write 0 over a length already stored in the
  // same slot. This can happen on a reversed curve, where an extra curve fixes receiving for one
  // side and the orientation sends the other side to the same place.
  if (extension == 0 && _Op._ExtraCurvesOn) return ExtrapolationStatus::kDone;
  if (receiving == 0) {
    _Intervals[i].low = -std::fabs(extension);
  } else {
    _Intervals[i].high = std::fabs(extension);
  }
  return ExtrapolationStatus::kDone;
}

ExtrapolationStatus ExtrapolationRun::SplitAtJunctions() {
  QelGeoFactory* factory = _Op._Factory;
  const QelLawUtilities utilities(factory, _Op.GetSoftwareConfiguration());
  const double tolerance = factory->GetResolution(0) / _Total;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  // The law itself is never split nor changed: the first remainder is a copy.
  QelTemporary<QelLaw> remainder(factory->CopyLaw(_Op._InputLaw));
  double sum = 0;
  for (int k = 1; k < _NR; ++k) {
    sum += _Lengths[k - 1];
    // Cuts are given in the parameter of the whole law although only the remainder is split:
    // lengths 30, 50 and 20 cut at 0.3 and 0.8. A reference guide of one curve is not cut, and its
    // single piece is the copy.
    const std::unique_ptr<QelLaw*[]> halves(
        utilities.SplitALaw(sum / _Total, remainder.Get(), tolerance));
    // Both halves get a holder before the check, so that a lone half is not left behind when the
    // split fails.
    QelTemporary<QelLaw> first(halves ? halves[0] : nullptr);
    QelTemporary<QelLaw> second(halves ? halves[1] : nullptr);
    if (!first || !second) return ExtrapolationStatus::kSplitFailed;
    _Pieces.push_back(std::move(first));
    remainder = std::move(second);
  }
  _Pieces.push_back(std::move(remainder));
  if (_Trace) {
    for (const auto& piece : _Pieces) piece->Dump(out);
  }
  return ExtrapolationStatus::kDone;
}

void ExtrapolationRun::RescaleLaw(QelLaw* law, double u0, double u1) const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (_Trace) {
    out << "law " << static_cast<const void*>(law) << " to be scaled "
        << " from [" << law->GetParam(0) << "," << law->GetParam(law->GetNumberOfParams() - 1)
        << "]"
        << " to [" << u0 << "," << u1 << "]"
        << "\n";
    law->Dump(out);
  }
  law->Reparameterise(u0, u1);
  if (_Trace) {
    out << "law "
        << " " << static_cast<const void*>(law) << " scaled on new interval "
        << "[" << u0 << "," << u1 << "]"
        << "\n";
    law->Dump(out);
  }
}

QelTemporary<QelLaw> ExtrapolationRun::LinearLaw(double t0, double y0, double t1, double y1) const {
  QelTemporary<QelLaw> law(_Op._Factory->CreateLinearLaw(t0, y0, t1, y1));
  GiveScaleOption(law.Get(), true);
  return law;
}

void ExtrapolationRun::GiveScaleOption(QelLaw* law, bool /*linear*/) const {
  if (!_HasScale) return;
  // Linear laws made here take the first option of the input law, 1 as the second, and the third
  // reduced to 0 or 1.
  QelLawUtilities(_Op._Factory, _Op.GetSoftwareConfiguration())
      .SetScaleOption(law, _O1, 1, _O3 != 0 ? 1 : 0);
}

namespace {

enum class LawShape { kConstant, kLinear, kOther };

/// A one-arc composite law whose arc is a line counts as linear, or as constant without slope.
LawShape ShapeOf(const QelLaw& law) {
  if (dynamic_cast<const QelConstantLaw*>(&law)) return LawShape::kConstant;
  if (dynamic_cast<const QelLinearLaw*>(&law)) return LawShape::kLinear;
  if (dynamic_cast<const QelCompositeLaw*>(&law) && law.GetNumberOfArcs() == 1) {
    const QelMathFunctionX* arc = law.GetArcFunction(1);
    if (arc && arc->IsATypeOf(QelMathLinearXType)) {
      const auto* line = static_cast<const QelMathLinearX*>(arc);
      return line->GetCoefficients()[1] == 0 ? LawShape::kConstant : LawShape::kLinear;
    }
  }
  return LawShape::kOther;
}

}  // namespace

// Turns piece k, counted from 1, into one to three laws whose parameter measures lengths, and
// moves u0 to their end. With u0 = 0, a length of 30 and an extension of 10 before it, the result
// covers [0, 40].
void ExtrapolationRun::ReExpress(int k, QelTemporary<QelLaw> piece, double& u0) {
  double a = 0, b = 0;
  piece->GetDomain(a, b);
  const double length = _Lengths[k - 1];
  const double s = -_Intervals[k - 1].low;
  const double e = _Intervals[k - 1].high;
  const double extension = s + e;
  _X += extension;
  const double start = u0;
  const double u1 = start + length + extension;  // the new parameter counts lengths
  u0 = u1;
  // kConstant also stands for pieces that only need rescaling: without an extension, or with
  // extensions switched off, the piece is spread over the whole interval whatever its shape.
  const LawShape shape =
      _Op._ExtensionsOn && extension != 0 ? ShapeOf(*piece) : LawShape::kConstant;
  if (shape == LawShape::kConstant) {
    RescaleLaw(piece.Get(), start, u1);
    _Outputs.push_back(std::move(piece));
    return;
  }
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (shape == LawShape::kLinear) {
    // A line is continued by evaluating it beyond its ends, so Eval has to answer outside [a, b].
    // Dividing by _Total turns a length into the law's parameter: for 2 + 5t with a = 0, s = 10
    // and _Total = 100, y0 is taken at t = -0.1 and is 1.5.
    const double y0 = piece->Eval(a - s / _Total);
    const double y1 = piece->Eval(b + e / _Total);
    QelTemporary<QelLaw> line = LinearLaw(start, y0, u1, y1);
    if (_Trace) {
      out << " loi " << k << ": creation loi lineaire"
          << " de (" << start << "," << y0 << ")"
          << " a  (" << u1 << "," << y1 << ")"
          << "\n";
      line->Dump(out);
    }
    _Outputs.push_back(std::move(line));  // the piece leaves the factory with its holder
    return;
  }
  qelvyrerrordebugoneshotormore();
  // Read before RescaleLaw changes the parameter, as the slopes are per unit of the old one. With
  // vA = 3, dA = 2, s = 10 and _Total = 100 the extension starts at 3 - 0.2 = 2.8 and rises to 3
  // where the piece begins.
  const double vA = piece->Eval(a), vB = piece->Eval(b);
  const double dA = piece->EvalFirstDeriv(a), dB = piece->EvalFirstDeriv(b);
  const auto traceExtension = [&](const QelLaw* law, const char* which, double p0, double y0,
                                  double p1, double y1) {
    if (!_Trace) return;
    out << " loi " << k << ": creation extension lineaire " << static_cast<const void*>(law)
        << which << " de (" << p0 << "," << y0 << ")"
        << " a  (" << p1 << "," << y1 << ")"
        << "\n";
    law->Dump(out);
  };
  if (s > 0) {
    QelTemporary<QelLaw> before = LinearLaw(start, vA - dA * s / _Total, start + s, vA);
    traceExtension(before.Get(), " (debut)", start, vA - dA * s / _Total, start + s, vA);
    _Outputs.push_back(std::move(before));
  }
  // The interval left between the extensions is as long as the reference curve, so the extensions
  // do not stretch the piece.
  RescaleLaw(piece.Get(), start + s, u1 - e);
  _Outputs.push_back(std::move(piece));
  if (e > 0) {
    QelTemporary<QelLaw> after = LinearLaw(u1 - e, vB, u1, vB + dB * e / _Total);
    traceExtension(after.Get(), " (fin)  ", u1 - e, vB, u1, vB + dB * e / _Total);
    _Outputs.push_back(std::move(after));
  }
}

ExtrapolationStatus ExtrapolationRun::BuildCompositeLaw(QelTemporary<QelLaw>& result) {
  QelGeoFactory* factory = _Op._Factory;
  if (!factory) QelVyrRaiseNull();
  for (const auto& law : _Outputs) {
    if (!law) QelVyrRaiseNull();
  }
  const QelLawUtilities utilities(factory, _Op.GetSoftwareConfiguration());
  int o1 = 0, o2 = 0, o3 = 0;
  const bool hasScale = utilities.GetScaleOption(_Outputs.front().Get(), o1, o2, o3);
  std::vector<double> parameters;
  std::vector<const QelMathFunctionX*> functions;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  for (std::size_t k = 0; k < _Outputs.size(); ++k) {
    QelLaw* law = _Outputs[k].Get();
    double a = 0, b = 0;
    law->GetDomain(a, b);
    // The breakpoints are copied before the law is moved to start at 0: the composite takes the
    // running values as its parameters, but the functions of each law as they are after the shift.
    const std::vector<double> copied = law->GetParams();
    law->Reparameterise(0, b - a);
    const bool last = k + 1 == _Outputs.size();
    // Neighbouring laws share a breakpoint, which is kept once: single-arc laws on [0, 10] and
    // [10, 40] give 0, 10, 40 for two functions.
    const std::size_t kept = last ? copied.size() : copied.size() - 1;
    for (std::size_t p = 0; p < kept; ++p) {
      parameters.push_back(copied[p]);
      if (_Trace) {
        out << " from law number " << static_cast<int>(k + 1) << " new composite param number "
            << static_cast<int>(parameters.size()) << " : " << copied[p] << "\n";
      }
    }
    for (int arc = 1; arc < law->GetNumberOfParams(); ++arc) {
      functions.push_back(law->GetArcFunction(arc));
    }
  }
  // The functions are pointers obtained from the laws in _Outputs, so those laws have to exist
  // until this call returns; Run clears the list only afterwards.
  QelTemporary<QelLaw> composite(factory->CreateCompositeLaw(static_cast<int>(functions.size()),
                                                             parameters.data(), functions.data()));
  if (!composite) return ExtrapolationStatus::kCurveCounts;
  composite->Reparameterise(0, 1);
  if (hasScale) utilities.SetScaleOption(composite.Get(), o1, o2, o3);
  result = std::move(composite);
  return ExtrapolationStatus::kDone;
}

int QelExtrapolLaw::RunOperator() {
  // Also without a reference guide the caller gets its law back, not null.
  _OutputLaw = _InputLaw;
  if (!_ReferenceGuide) return 0;
  // Only a run that ends with kDone and has built a composite replaces _OutputLaw. After another
  // status the error is reported, the input law stays the output and the status is returned as an
  // integer.
  const ExtrapolationStatus status = ExtrapolationRun(*this).Run();
  if (status != ExtrapolationStatus::kDone) qelvyrerror();
  return static_cast<int>(status);
}

}  // namespace galvorn
