/*
 * Maps one parameter w along a whole chain to a curve and a parameter t on it, and back.
 * SetCompositeCurve comes first: it holds the chain, locks its curves and calls Compute, after
 * which the break tables are searched. Locate finds the piece and its curve and passes them to
 * LocateOnCurves, and Eval combines the resulting t with the curve's own derivatives by the chain
 * rule. GetGlobalParams goes the other way and inverts those derivatives. The array forms share
 * one scratch buffer even though they are const, so two threads must not call them on the same
 * mapping.
 */
#include "galvorn/curve/composite/mapping_base.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "galvorn/core/overrides.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/curve.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/holds.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn {

namespace {

// Raised before use, so the first mapping has serial 1. The traces print it.
int gMappingSerial = 0;

}  // namespace

// Without a factory the default tolerance is taken, because later code reads _Tolerance without a
// null test.
QelFrFCompositeCurveMappingCx2::QelFrFCompositeCurveMappingCx2(
    QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
    : _Factory(factory),
      _Tolerance(factory ? factory->GetTolerance() : &QelGetDefaultTolerance()),
      _SoftwareConfiguration(configuration),
      _VyrLevel(GetVyrLevel(configuration, "")),
      _Serial(++gMappingSerial),
      _Buffer(60) {}

QelFrFCompositeCurveMappingCx2::~QelFrFCompositeCurveMappingCx2() {
  // The curves are unlocked and released while this mapping still holds its reference to the
  // chain.
  ReleaseCurves();
  QelFrFCompositeCurve* chain = std::exchange(_CompositeCurve, nullptr);
  if (!chain) return;
  // A chain emptied under its mapping raises at its guard: nothing may leave a destructor.
  try {
    // A mapping still cached here was deleted directly. The cache is cleared so that the chain
    // does not keep a pointer to a dead object.
    if (chain->GetMapping(0) == this) {
      UndesirableDelete();
      chain->SetMapping(nullptr, 0);
    }
  } catch (const QelError&) {
    QelVyrnull();
  }
  // Gives back the reference from SetCompositeCurve, also after an error was caught above.
  chain->Release();
}

void QelFrFCompositeCurveMappingCx2::UndesirableDelete() const {
  QelVyrOutput::GetOut() << "QelFrFCompositeCurveMappingCx2::UndesirableDelete() *** use Remove() "
                            "on QelFrFCompositeCurveMapping ***\n";
  QelVyrnull();
}

// Appends in chain order, so _Curves[i] is curve i of the chain. The list must be empty before the
// call.
void QelFrFCompositeCurveMappingCx2::HoldCurves() {
  const int count = _CompositeCurve->GetNumberOfCurves();
  _Curves.reserve(count);
  for (int i = 0; i < count; ++i) {
    QelCurve* curve = _CompositeCurve->GetCurve(i);
    QelAddRef(curve, this);
    QelLockCurve(curve, this);
    _Curves.push_back(curve);
  }
}

void QelFrFCompositeCurveMappingCx2::ReleaseCurves() {
  // The list is emptied before the loop, so a second call does nothing. Each curve is unlocked
  // before its release, the reverse of HoldCurves, because the release may drop the last
  // reference.
  for (QelCurve* curve : std::exchange(_Curves, {})) {
    QelUnlockCurve(curve, this);
    QelRelease(curve, this);
  }
}

void QelFrFCompositeCurveMappingCx2::SetCompositeCurve(QelFrFCompositeCurve* chain) {
  if (!chain) return QelVyrnull();
  Reset();
  if (chain->GetNumberOfCurves() > 0 && chain->GetCurve(0)) {
    _Factory = chain->GetCurve(0)->GetFactory();
  }
  // The new reference is taken before the old one is dropped. SetNbPointsPerCurve passes the chain
  // already held, which could otherwise die in between.
  chain->AddRef();
  if (_CompositeCurve) _CompositeCurve->Release();
  _CompositeCurve = chain;
  _Length = 0;
  _CurveLengths.assign(chain->GetNumberOfCurves(), 0.0);
  ReleaseCurves();
  HoldCurves();
  // Comes last, once the chain, the held curves and one zeroed length per curve are in place.
  Compute();
}

void QelFrFCompositeCurveMappingCx2::SetNbPointsPerCurve(int count) {
  // A curve needs at least its two ends. A count of 1 or less becomes 2, which is one piece per
  // curve.
  _NbPointsPerCurve = std::max(count, 2);
  Reset();
  if (_CompositeCurve) SetCompositeCurve(_CompositeCurve);
}

// Empty tables mean not computed: Locate and CheckCurve report null on them, and LocatePolynom
// answers 0.
void QelFrFCompositeCurveMappingCx2::Reset() {
  _Breaks.clear();
  _CumulatedLengths.clear();
  _SampleParams.clear();
}

int QelFrFCompositeCurveMappingCx2::GetCompositeCurveSerial() const {
  return _CompositeCurve ? _CompositeCurve->GetSerialNumber() : 0;
}

// ---- Pieces ----

int QelFrFCompositeCurveMappingCx2::LocatePolynom(double w) const {
  const int breaks = static_cast<int>(_Breaks.size());
  if (breaks < 2) return 0;
  // The breaks rise: the first one above w ends the piece, as a scan from the start would find.
  const auto above = std::upper_bound(_Breaks.begin() + 1, _Breaks.end() - 1, w);
  return static_cast<int>(above - _Breaks.begin()) - 1;
}

int QelFrFCompositeCurveMappingCx2::LocatePolynomOnCurve(double w, int curve) const {
  if (_Breaks.size() < 2 || curve < 0 || curve >= CurveCount()) return 0;
  // Each curve has one piece fewer than it has points. With 3 points, curve 2 owns pieces 4 and 5.
  const int first = (_NbPointsPerCurve - 1) * curve;
  const int last = first + _NbPointsPerCurve - 2;
  // A w before or beyond the curve stays on its first or last piece, so the result does not slip
  // to a neighbour. With 2 points per curve both are the same piece and no search is needed.
  if (_Breaks[first] >= w) return first;
  if (w >= _Breaks[last]) return last;
  const auto above = std::upper_bound(_Breaks.begin() + first + 1, _Breaks.begin() + last + 1, w);
  return static_cast<int>(above - _Breaks.begin()) - 1;
}

double* QelFrFCompositeCurveMappingCx2::GetBreakParams(int& count) const {
  count = static_cast<int>(_Breaks.size());
  if (count == 0) return nullptr;
  // The caller owns this copy and frees it with delete[].
  auto* copy = new double[count];
  std::copy(_Breaks.begin(), _Breaks.end(), copy);
  return copy;
}

const double* QelFrFCompositeCurveMappingCx2::PeekBreakParams(int& count) const {
  count = static_cast<int>(_Breaks.size());
  // Points into the table itself, so it is valid only until the mapping is reset or computed
  // again.
  return count ? _Breaks.data() : nullptr;
}

bool QelFrFCompositeCurveMappingCx2::CheckCurve(int curve) const {
  // Empty samples mean that no chain has been computed, even if the curve index fits.
  if (curve >= 0 && curve < CurveCount() && !_SampleParams.empty()) return true;
  QelVyrnull();
  return false;
}

bool QelFrFCompositeCurveMappingCx2::IsReversed(int curve) const {
  return _CompositeCurve->GetOrientation(curve) < 0;
}

// ---- From w to the curves ----

QelCrvParam QelFrFCompositeCurveMappingCx2::ParamOn(int curve, double param) const {
  // An index out of range and a null curve end the same way: a report and a default QelCrvParam.
  const QelCurve* held = curve >= 0 && curve < CurveCount() ? _Curves[curve] : nullptr;
  if (!held) {
    QelVyrnull();
    return {};
  }
  return held->CreateParam(param);
}

QelCrvParam QelFrFCompositeCurveMappingCx2::GetCrvParam(double w, int& curve) const {
  double param = 0;
  // The search sets both the curve and the value; the curve itself then makes the parameter
  // object.
  GetCurveParam(w, curve, param);
  return ParamOn(curve, param);
}

QelCrvParam QelFrFCompositeCurveMappingCx2::GetCrvParamOnCurve(double w, int curve) const {
  double param = 0;
  GetCurveParamOnCurve(w, curve, param);
  return ParamOn(curve, param);
}

double* QelFrFCompositeCurveMappingCx2::BufferFor(int count, int orders) const {
  // One double for each parameter and order: 100 parameters with two orders need 200. The cast
  // comes before the product, so it is not computed in int.
  const std::size_t size = static_cast<std::size_t>(count) * CountOrders(orders);
  // The buffer grows but does not shrink, and growing moves it, so a pointer from an earlier call
  // must not be used after this one.
  if (_Buffer.size() < size) _Buffer.resize(size);
  return _Buffer.data();
}

namespace {

/// Spreads what `Locate` wrote, parameter after parameter, over the arrays that are given.
void Spread(const double* buffer, int count, int orders, double* const outputs[4]) {
  for (int i = 0; i < count; ++i) {
    for (int order = 0; order < 4; ++order) {
      if (!(orders & (1 << order))) continue;
      if (outputs[order]) outputs[order][i] = *buffer;
      // Advances even when the caller gave no array, since the value was written all the same.
      // Orders 5 for two parameters lie as value, second, value, second.
      ++buffer;
    }
  }
}

}  // namespace

void QelFrFCompositeCurveMappingCx2::EvalCurveParams(const double* w, int count, int orders,
                                                     int* curves, double* values,
                                                     double* firstDerivs, double* secondDerivs,
                                                     double* thirdDerivs) const {
  if (count < 1) return;
  // The buffer must be sized with the same orders that Locate and Spread get, or they would
  // disagree on the layout.
  double* buffer = BufferFor(count, orders);
  Locate(orders, count, w, curves, buffer);
  double* const outputs[4] = {values, firstDerivs, secondDerivs, thirdDerivs};
  Spread(buffer, count, orders, outputs);
}

void QelFrFCompositeCurveMappingCx2::EvalCurveParamsOnCurves(const double* w, int count, int orders,
                                                             const int* curves, double* values,
                                                             double* firstDerivs,
                                                             double* secondDerivs,
                                                             double* thirdDerivs) const {
  if (count < 1) return;
  double* buffer = BufferFor(count, orders);
  LocateOnCurves(orders, count, w, curves, buffer);
  double* const outputs[4] = {values, firstDerivs, secondDerivs, thirdDerivs};
  Spread(buffer, count, orders, outputs);
}

void QelFrFCompositeCurveMappingCx2::Locate(int orders, int count, const double* w, int* curves,
                                            double* out) const {
  if (_Breaks.size() < 2) return QelVyrnull();
  // The curves are written first because LocateOnCurves reads them. A w exactly on an inner break
  // belongs to the piece that starts there.
  for (int i = 0; i < count; ++i) curves[i] = CurveOfPiece(LocatePolynom(w[i]));
  LocateOnCurves(orders, count, w, curves, out);
}

bool QelFrFCompositeCurveMappingCx2::Eval(double w, int orders, QelMathPoint* point,
                                          QelMathVector* first, QelMathVector* second,
                                          QelMathVector* third) const {
  // The chain rule needs the lower derivatives of t as well, so they are added to what the caller
  // asked for. Orders 4 alone becomes 7: t, t' and t''.
  int local = 1;
  if (orders & 14) local |= 2;
  if (orders & 12) local |= 4;
  if (orders & 8) local |= 8;
  double t[4] = {0, 0, 0, 0};
  double located[4];
  int curve = 0;
  Locate(local, 1, &w, &curve, located);
  for (int order = 0, k = 0; order < 4; ++order) {
    // Locate packs only the orders asked for, so the read index k moves only on those; the others
    // stay zero.
    if (local & (1 << order)) t[order] = located[k++];
  }

  const QelCurve* held = curve >= 0 && curve < CurveCount() ? _Curves[curve] : nullptr;
  if (!held) {
    QelVyrnull();
    return false;
  }
  QelEvalBuffer<QelCrvDerivatives> buffer;
  QelCrvDerivatives& c = buffer.values;
  // Number of the highest bit, and so the highest curve derivative needed: 7 gives 2 and 1 gives
  // 0.
  const int highest = std::bit_width(static_cast<unsigned>(local)) - 1;
  held->EvalDerivatives(held->CreateParam(t[0]), highest, c);
  for (int order = 0; order <= highest; ++order) {
    // The lower orders are tested too, since the sums below use them even when the caller did not
    // ask for them.
    if (!std::isfinite(c[order].GetX()) || !std::isfinite(c[order].GetY()) ||
        !std::isfinite(c[order].GetZ())) {
      RaiseUnmappable(QelDescribeValue("%g continues curve %d to its parameter %g, where it is "
                                       "not finite",
                                       w, curve + 1, t[0]),
                      "w");
    }
  }
  // The orientation is in the sign of t'. A finite curve speed times a far t' (an older mapping's
  // linear piece across a long span) can still leave the doubles: that w has no derivative.
  const auto checked = [&](const QelMathVector& derivative, int order) {
    if (!std::isfinite(derivative.GetX()) || !std::isfinite(derivative.GetY()) ||
        !std::isfinite(derivative.GetZ())) {
      RaiseUnmappable(QelDescribeValue("%g maps to curve %d at its parameter %g, where its "
                                       "derivative %d by w is not finite (t' = %g)",
                                       w, curve + 1, t[0], order, t[1]),
                      "w");
    }
    return derivative;
  };
  // An output is written only when its bit is set and its pointer is given.
  if (point && (orders & 1)) *point = QelMathPoint(c[0]);
  if (first && (orders & 2)) *first = checked(c[1] * t[1], 1);
  // Second derivative of C(t(w)): C'' t'^2 + C' t''. With t' = 2 and t'' = 0 it is four times C''.
  if (second && (orders & 4)) *second = checked(c[2] * (t[1] * t[1]) + c[1] * t[2], 2);
  if (third && (orders & 8)) {
    *third = checked(c[3] * (t[1] * t[1] * t[1]) + c[2] * (3 * t[1] * t[2]) + c[1] * t[3], 3);
  }
  return true;
}

// ---- From the curves to w ----

void QelFrFCompositeCurveMappingCx2::GetGlobalParams(const int* curves, const double* params,
                                                     int count, int orders, double* w,
                                                     double* firstDerivs, double* secondDerivs,
                                                     double* thirdDerivs) const {
  if (!(orders & 15)) return;
  // Inverting an order needs that derivative of t and the lower ones, so orders 8 alone fetches 2,
  // 4 and 8. The value is not fetched, as the caller gave it.
  int forward = 0;
  if (orders & 2) forward = 2;
  if (orders & 4) forward = 2 | 4;
  if (orders & 8) forward = 2 | 4 | 8;
  const double epsilon = _Tolerance->GetZeroRatio();
  for (int i = 0; i < count; ++i) {
    int found = 0;
    const double global = GetGlobalParam(curves[i], params[i], &found);
    if ((orders & 1) && w) w[i] = global;
    if (!forward) continue;

    // The derivatives of t on the given curve: at its end, the next curve has others.
    double t[4] = {0, 0, 0, 0};
    EvalCurveParamsOnCurves(&global, 1, forward, &curves[i], nullptr, &t[1],
                            (forward & 4) ? &t[2] : nullptr, (forward & 8) ? &t[3] : nullptr);
    // A reversed curve has t' < 0: only its magnitude must stay away from zero.
    if (!(std::abs(t[1]) > epsilon)) {
      RaiseUnmappable(
          QelDescribeValue("at global parameter %.17g curve %d moves %g in its own "
                           "parameter per unit, not above %g",
                           global, i + 1, std::abs(t[1]), epsilon));
    }
    const double u = 1 / t[1];
    if ((orders & 2) && firstDerivs) firstDerivs[i] = u;
    // Derivatives of the inverse function: w'' = -t'' / t'^3. With t' = 2 and t'' = 4, w' is 0.5
    // and w'' is -0.5.
    if ((orders & 4) && secondDerivs) secondDerivs[i] = -t[2] * u * u * u;
    if ((orders & 8) && thirdDerivs) {
      // w''' = (3 t''^2 - t' t''') / t'^5. The same numbers with t''' = 0 give 48 / 32 = 1.5.
      thirdDerivs[i] = (3 * t[2] * t[2] - t[3] * t[1]) * std::pow(u, 5);
    }
  }
}

// Does not return, so the callers need no way out after it and go on only with values that passed
// their test.
void QelFrFCompositeCurveMappingCx2::RaiseUnmappable(const std::string& detail, const char* name) {
  throw QelFrFOpeInputError(QelFrFOpeInputError::InvalidInputValue, name, detail);
}

// ---- Traces ----

void QelFrFCompositeCurveMappingCx2::TraceComputation() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  out << "compute"
      << " mapping "
      << "#" << _Serial << " on ccv "
      << "#" << GetCompositeCurveSerial() << " nbcrv=" << CurveCount()
      << " (unscaled)length=" << _Length / _Tolerance->GetScale();
}

void QelFrFCompositeCurveMappingCx2::Dump(int force) const {
  const QelFrFOpeZAP* overrides = GetCurrentFrFOpeZAP();
  // Prints when forced or when the current overrides carry the mapping flag; a missing override
  // set counts as not set.
  if (!force && !(overrides && overrides->mappingFlag)) return;
  if (!_CompositeCurve) return QelVyrnull();
  DumpTables();
  DumpRoundTrips();
}

void QelFrFCompositeCurveMappingCx2::DumpTables() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  const int n = CurveCount();
  const int breaks = static_cast<int>(_Breaks.size());
  // Starts at 1 because entry 0 is where the chain begins, and stops at the shorter of the two
  // tables.
  for (int k = 1; k <= n && k < breaks; ++k) {
    out << " curve " << std::min(CurveOfPiece(k), n - 1) << " bord " << _Breaks[k] << "  length "
        << _CumulatedLengths[k] << "\n";
  }
  out << " CurveIndex Ori _Length _Borders ParamsMin ParamsMax \n";
  for (int j = 1; j <= n && j < breaks; ++j) {
    // Samples are read in pairs: row 2 shows entries 2 and 3. The indexes are held to the last
    // entry of the table.
    const int sample = 2 * j - 1;
    out << std::min(CurveOfPiece(j), n - 1) << " " << _CompositeCurve->GetOrientation(j - 1) << " "
        << _CumulatedLengths[j] << " " << _Breaks[j] << " "
        << _SampleParams[std::min<std::size_t>(2 * j - 2, _SampleParams.size() - 1)] << " "
        << _SampleParams[std::min<std::size_t>(sample, _SampleParams.size() - 1)] << "\n";
  }
  int first = 0, last = 0;
  double start = 0, end = 0;
  GetCurveParam(0, first, start);
  GetCurveParam(1, last, end);
  // Marks a mapping whose two ends have nearly the same curve parameter, which makes the linear
  // ratio in DumpRoundTrips meaningless.
  if (std::abs(start - end) < _Tolerance->GetNoiseLength()) {
    out << " ***** Wdeb = " << start << " = Wfin =" << end << " *****\n";
  }
}

void QelFrFCompositeCurveMappingCx2::DumpRoundTrips() const {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  int curve = 0;
  double start = 0, end = 0;
  GetCurveParam(0, curve, start);
  GetCurveParam(1, curve, end);
  for (int k = 0; k <= 10; ++k) {
    const double w = k / 10.0;
    // The try stands inside the loop, so one sample that raises does not end the trace of the
    // others.
    try {
      double t = 0;
      GetCurveParam(w, curve, t);
      double ratio = 1;
      // Compares t with a straight line from start to end. For start 2, end 6 and t = 3 at w =
      // 0.25 the ratio is 1. At w = 0 it stays 1, and equal ends give infinity instead of a
      // division by zero.
      if (w != 0) ratio = end == start ? QelMathInfinite : ((t - start) / (end - start)) / w;
      out << " eval en " << w << " sur le crv " << curve << " param=" << t
          << " linearratio=" << ratio << "\n";
      // Sends the located parameter back to w; the delta printed below shows how well the two
      // directions agree.
      const double back = GetGlobalParam(curve, t);
      out << " inveval en  w de map " << back << "\n";
      out << " QelFrFCompositeCurveMappingCx7 " << w << " ===> " << back
          << " delta=" << std::abs(back - w) << "\n";
    } catch (const QelError&) {
      // a sample that cannot be inverted is skipped
    }
  }
}

}  // namespace galvorn
