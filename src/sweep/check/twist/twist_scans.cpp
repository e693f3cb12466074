/*
 * Walks the forms of a multiform in successive pairs, k - 1 and k, and asks whether the surface
 * between the two twists. A shared working record carries the mapping to the frame, the
 * derivatives at both ends of the pair and the equations of the last smooth form through the
 * spine, form, mid-section and coherence tests. A suspicion is settled by the analysis that sets
 * _Twisted; the twist then ends the scan with 2 or, depending on _UnTwistMode, is recorded as an
 * area while the scan goes on. The steps for a pair answer a negative value to continue and 0 or
 * more to end.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/sweep/check/twist_detection.h"

// The two scans over the forms of a twist detection: the current one, and the former one that the
// older levels keep. They chain the same tests in different orders.

namespace galvorn {

/// The working data of a scan: the map to the frame, the poles, the derivative buffers, the pair
/// being scanned and the equations of the last smooth form.
struct QelTwistDetectionOnSweep::Scan {
  /// The three equations of a form, owned.
  struct Equations {
    // These delete the functions when the struct goes, so a pointer given to Take must have no
    // other owner.
    std::unique_ptr<QelMathFunctionX> x, y, z;
    // A set counts as present only with all three coordinates; the coherence tests skip a missing
    // previous set through this check.
    explicit operator bool() const { return x && y && z; }
    void Take(QelMathFunctionX* nx, QelMathFunctionX* ny, QelMathFunctionX* nz) {
      x.reset(nx);
      y.reset(ny);
      z.reset(nz);
    }
  };

  // formIndex counts from 0, unlike the control point accessors of the multiform, which count
  // forms and poles from 1.
  static Equations EquationsOf(const QelFrFNurbsMultiForm& multiform, int formIndex) {
    QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
    multiform.GetGlobalEquation(formIndex, x, y, z);
    Equations equations;
    equations.Take(x, y, z);
    return equations;
  }

  // The four buffers stay the caller's. Each must hold `size` doubles, and their contents are
  // overwritten as the scan advances.
  Scan(double frameRatio, double frameStart, double* d1From, double* d1To, double* d2From,
       double* d2To, int size)
      : ratio(frameRatio),
        start(frameStart),
        a(d1From),
        b(d1To),
        c(d2From),
        e2(d2To),
        dimension(size) {}

  double ratio = 0, start = 0;
  std::vector<QelMathPoint> points;
  double* a;
  double* b;
  double* c;
  double* e2;
  int dimension;
  QelMathPoint* poles = nullptr;  ///< the poles read for a form test: `points` unless replaced
  /// The pair of forms k - 1 and k, by their values in Params and NewParams.
  int k = 0;
  // The Params values place the pair on the frame and bound the recorded areas; the NewParams
  // values give the length over which the surface between the two forms is interpolated.
  double pFrom = 0, pTo = 0, nFrom = 0, nTo = 0;
  // Left empty after a sharp form, so that the directions of a collapsed section are not carried
  // into a later comparison.
  Equations previous;
  /// The former scan's copy of a rational form, null where it reads the forms in place.
  QelFrFNurbsMultiForm* work = nullptr;

  /// A := B, B := the derivatives of form k; C := E2, E2 := its second derivatives.
  void Shift(const QelMathSetOfPointsND& deriv, const QelMathSetOfPointsND& deriv2, int form) {
    // The order matters: b must reach a, and e2 must reach c, before they are overwritten. With
    // forms 3 and 4 in a and b, a shift to form 5 leaves forms 4 and 5.
    std::copy_n(b, dimension, a);
    std::copy_n(deriv.GetPoint(form), dimension, b);
    std::copy_n(e2, dimension, c);
    std::copy_n(deriv2.GetPoint(form), dimension, e2);
  }

  void SetPair(int form, const QelMathSetOfPointsND* params, const QelMathSetOfPointsND* news) {
    k = form;
    // The pair needs form >= 1, because the values of form - 1 are read too.
    pFrom = ValueOf(params, form - 1), pTo = ValueOf(params, form);
    nFrom = ValueOf(news, form - 1), nTo = ValueOf(news, form);
  }

  /// The frame parameter of a value in Params.
  double Frame(double p) const { return p * ratio + start; }

  /// The equations of form `form` (from 1) as the former scan reads them.
  Equations FormEquations(const QelTwistDetectionOnSweep& detection, int form,
                          QelTwistDetectionMultiFormPointsCopy_Code copy) const {
    QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
    // `copy` matters only when `work` is set; otherwise the equations are read straight from the
    // multiform and the weights are not touched.
    detection.EnhancedGetGlobalEquation(form, work, copy, x, y, z);
    Equations equations;
    equations.Take(x, y, z);
    return equations;
  }
};

bool QelTwistDetectionOnSweep::TwistEndsScan(double pFrom, double pTo, double ratio, double start) {
  // Reads the verdict that ComputeAndOffsetSurfBetween2Forms left in _Twisted. With _UnTwistMode 0
  // a twist stops the scan; in the other modes its range is recorded and false lets the caller
  // carry on.
  if (!_Twisted) return false;
  if (_UnTwistMode == 0) return true;
  StoreTwistArea(pFrom, pTo, ratio, start);
  return false;
}

bool QelTwistDetectionOnSweep::ConfirmPair(int k, double pFrom, double pTo, double nFrom,
                                           double nTo, double ratio, double start) {
  // The analysis has to come first, since TwistEndsScan only looks at the _Twisted it sets. The
  // NewParams values build the surface, and the Params values bound the recorded area.
  ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
  return TwistEndsScan(pFrom, pTo, ratio, start);
}

// ---- The current scan ----

int QelTwistDetectionOnSweep::RunDetection(double* a, double* b, double* c, double* e2) {
  // Answers -99 when an input is missing, 0 when the scan reaches the last form, 2 when a twist
  // stops it and 3 for a turn-back.
  if (!_Params || !_Deriv || !_Deriv2 || !_MultiForm || !_NewParams) {
    QelVyrnull();
    return -99;
  }
  Scan scan(0, 0, a, b, c, e2, _Dimension);
  const QelMathInterval* interval = nullptr;
  // Ratio and start are written straight into the scan, so its Frame method gives frame parameters
  // only after this call has succeeded.
  if (ChangeParameter(_Params->GetCoords(), scan.ratio, scan.start, interval) != 0) {
    QelVyrnull();
    return -99;
  }
  const double ratio = scan.ratio, start = scan.start;
  const auto p = [&](int k) { return ValueOf(_Params, k); };
  const auto n = [&](int k) { return ValueOf(_NewParams, k); };
  scan.points.resize(_PolesByForm);
  // Taken after the resize, because resizing the vector could move its storage. As the pointer is
  // not null, FillMFPoints writes into this buffer instead of allocating one.
  scan.poles = scan.points.data();
  std::vector<int> coincident(_FormCount, 0);
  // The derivatives of form 0 go into the "to" buffers, so that the first Shift moves them to the
  // "from" side and pair 1 finds forms 0 and 1 in place.
  std::copy_n(_Deriv->GetPoint(0), _Dimension, b);
  std::copy_n(_Deriv2->GetPoint(0), _Dimension, e2);
  // Each form is tested with its own derivatives.
  for (int i = 0; i < _FormCount; ++i) {
    // Sharpness is settled for the whole multiform before the pairs are scanned, since a pair
    // reads the flags of both its forms.
    _SharpForms[i] = IsFormSharp(i, scan.poles, coincident[i], _Deriv->GetPoint(i));
  }
  // A copy of form 0 serves as the scratch mid-section: it brings the knots and the pole layout,
  // and ComputePseudoForm replaces its poles for the pairs that need it.
  const std::unique_ptr<QelFrFNurbsMultiForm> pseudo(_MultiForm->GetOneForm(0));
  if (!pseudo) {
    QelVyrnull();
    return -99;
  }
  scan.previous = Scan::EquationsOf(*_MultiForm, 0);
  if (_RecomputePoints) FillMFPoints(0, scan.poles);
  // No pair has filled the buffer a yet; IsFormTwisted does not read its derivative argument.
  const int first = IsFormTwisted(0, p(0) * ratio + start, _SharpForms.data(), a, scan.poles);
  if (!_SharpForms[0] && !_SharpForms[1] && first != 0) {
    // The suspicion lies on form 0 alone, so the recorded area starts and ends at p(0), while the
    // surface analysed is the one between forms 0 and 1.
    if (ConfirmPair(1, p(0), p(0), n(0), n(1), ratio, start)) return 2;
  }
  for (int k = 1; k < _FormCount; ++k) {
    scan.SetPair(k, _Params, _NewParams);
    // Shifting comes before the discontinuity test. If a skipped pair did not shift, the next pair
    // would find the derivatives of the wrong form on its "from" side.
    scan.Shift(*_Deriv, *_Deriv2, k);
    if (_Discontinuities.Locate(k) != 0) {
      qelvyrerror();
      continue;
    }
    // -1 means that the pair is finished without ending the scan, so only 0 or more is handed
    // back.
    const int answer = ScanPair(scan, *pseudo);
    if (answer >= 0) return answer;
  }
  return 0;
}

int QelTwistDetectionOnSweep::ScanPair(Scan& scan, QelFrFNurbsMultiForm& pseudo) {
  const int k = scan.k;
  const double ratio = scan.ratio, start = scan.start;
  const double pFrom = scan.pFrom, pTo = scan.pTo, nFrom = scan.nFrom, nTo = scan.nTo;
  // A suspicion is confirmed only between two forms that both have some length; a pair with a
  // sharp form still goes through the later steps to keep the scan's state current.
  const bool both = !_SharpForms[k - 1] && !_SharpForms[k];
  int found = 0;
  int pointed = 0;
  if (both) {
    // 0 means no suspicion, 1 a suspicion that the surface analysis did not confirm, 2 a confirmed
    // twist and 3 a turn-back. `pointed` becomes 1 when a pole of the two forms coincides.
    found = IsTwistedInSpineDirection(k, ratio, start, pFrom, pTo, nFrom, nTo, scan.a, scan.b,
                                      scan.c, scan.e2, pointed);
    if (found == 2) {
      if (_UnTwistMode == 0) return 2;
      // After recording the area, found stays 2, which keeps the mid-section and coherence tests
      // below from examining the same pair again.
      StoreTwistArea(pFrom, pTo, ratio, start);
    }
    if (found == 3) return 3;
  }
  int g = pointed;
  // For two smooth forms, the form test is left out once the surface of the pair has been analysed
  // without a twist, or when the pair is pinched at a pole.
  if (!both || (found != 1 && pointed == 0)) {
    if (_RecomputePoints) FillMFPoints(k, scan.poles);
    g = IsFormTwisted(k, scan.Frame(pTo), _SharpForms.data(), scan.b, scan.poles);
    if (g == 1 && both) {
      found = 1;
      if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
    }
  }
  if (found == 0) {
    // Needed by the coherence test as well as by the cusp test: CheckCoherence compares directions
    // only while found is 0, and so only with a mid-section rebuilt for this very pair.
    ComputePseudoForm(k, nFrom, nTo, scan.a, scan.b, scan.c, scan.e2, &pseudo);
    TraceForms(k, pseudo);
    // The second argument is the frame parameter halfway along the pair. With ratio 2, start 10
    // and the pair from 3 to 5, it is 16 + 2 * 2 * 0.5 = 18, the same as Frame(4).
    if (IsPseudoFormCusped(&pseudo, scan.Frame(pFrom) + (pTo - pFrom) * ratio * 0.5) != 0 && both) {
      found = 1;
      if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
    }
  }
  return CheckCoherence(scan, pseudo, both && g == 0, found);
}

int QelTwistDetectionOnSweep::CheckCoherence(Scan& scan, const QelFrFNurbsMultiForm& pseudo,
                                             bool tested, int found) {
  const int k = scan.k;
  Scan::Equations& previous = scan.previous;
  Scan::Equations current;
  if (tested) {
    Scan::Equations middle = Scan::EquationsOf(pseudo, 0);
    // A coherence call that confirmed a twist either ends the scan or records it; 2 and 3 let
    // the next call run as 0 does.
    const auto coherence = [&](Scan::Equations& one, Scan::Equations& two, int& result) {
      // Whichever two sections are compared, k stays the same, so a suspicion leads to the
      // analysis of the full surface between forms k - 1 and k.
      result = CoherenceBetweenProfilDir(k, scan.nFrom, scan.nTo, one.x.get(), one.y.get(),
                                         one.z.get(), two.x.get(), two.y.get(), two.z.get());
      return TwistEndsScan(scan.pFrom, scan.pTo, scan.ratio, scan.start);
    };
    int coherent = 0;
    // The comparison goes from the previous form to the mid-section, then from the mid-section to
    // form k, and last directly between the two forms.
    if (found == 0 && previous && coherence(previous, middle, coherent)) return 2;
    current = Scan::EquationsOf(*_MultiForm, k);
    // A result of 1 means the surface of this pair was just analysed and found untwisted; another
    // comparison could only ask for the same surface again.
    if (coherent != 1 && found == 0 && coherence(middle, current, coherent)) return 2;
    if (coherent != 1 && found == 0 && previous && coherence(previous, current, coherent)) {
      return 2;
    }
  }
  if (_SharpForms[k]) {
    previous = Scan::Equations();
  } else {
    // The equations of form k are moved when the tests have already read them, and read now
    // otherwise, so the next pair finds them either way.
    previous = current ? std::move(current) : Scan::EquationsOf(*_MultiForm, k);
  }
  return -1;
}

// ---- The former scan ----

void QelTwistDetectionOnSweep::MultiFormPointsCopy(const QelFrFNurbsMultiForm* from, int form,
                                                   QelTwistDetectionMultiFormPointsCopy_Code code,
                                                   QelFrFNurbsMultiForm* to, int toForm) {
  // Poles and forms count from 1 here. A missing multiform on either side leaves the target as it
  // was.
  if (!from || !to) return;
  for (int j = 1; j <= from->GetNumberOfCPsByForm(); ++j) {
    const QelMathVector p = from->GetOneControlPoint(j, form) - QelMathPoint();
    const double weight = from->GetOneWeight(j, form);
    QelMathVector copied = p;
    // A zero weight copies the pole unchanged, which avoids the division. For the pole (6, 4, 2)
    // with weight 2, Divide stores (3, 2, 1) and Multiply stores (12, 8, 4).
    if (code == QelTwistDetectionMultiFormPointsCopy_Divide && weight != 0) copied = p / weight;
    if (code == QelTwistDetectionMultiFormPointsCopy_Multiply && weight != 0) copied = p * weight;
    to->SetOneControlPoint(j, toForm, QelMathPoint(copied));
  }
}

void QelTwistDetectionOnSweep::EnhancedGetGlobalEquation(
    int form, QelFrFNurbsMultiForm* work, QelTwistDetectionMultiFormPointsCopy_Code code,
    QelMathFunctionX*& x, QelMathFunctionX*& y, QelMathFunctionX*& z) const {
  // The outputs are cleared first, so a caller that takes ownership after an early return receives
  // null pointers. `form` counts from 1, hence the form - 1 below.
  x = y = z = nullptr;
  if (!work) {
    if (!_MultiForm) {
      QelVyrnull();
      return;
    }
    _MultiForm->GetGlobalEquation(form - 1, x, y, z);
    return;
  }
  // `work` is a scratch multiform: its first form is overwritten at each call, and its equation is
  // then read at index 0.
  MultiFormPointsCopy(_MultiForm, form, code, work, 1);
  work->GetGlobalEquation(0, x, y, z);
}

void QelTwistDetectionOnSweep::NettoyageDetection(int, QelMathFunctionX** functions,
                                                  QelFrFNurbsMultiForm* a,
                                                  QelFrFNurbsMultiForm* b) {
  constexpr int kEquations = 9;  // the previous, current and mid-section equations, x, y, z each
  if (functions) {
    for (int i = 0; i < kEquations; ++i) {
      // The same function may stand in several slots. Searching the slots before i makes sure that
      // it is deleted once only.
      const bool seen = std::find(functions, functions + i, functions[i]) != functions + i;
      if (!seen) delete functions[i];
    }
    // Cleared only once all are deleted, so that a repeated pointer is still recognised.
    std::fill_n(functions, kEquations, nullptr);
  }
  delete a;
  delete b;
}

int QelTwistDetectionOnSweep::RunDetectionOld(double* a, double* b, double* c, double* e2) {
  if (!_Params || !_NewParams || !_MultiForm || !_Factory) {
    QelVyrnull();
    return -99;
  }
  double ratio = 0, start = 0;
  const QelMathInterval* interval = nullptr;
  if (ChangeParameter(_Params->GetCoords(), ratio, start, interval) != 0) {
    QelVyrnull();
    return -99;
  }
  // Unlike the current scan, this one sets the sharpness flags pair by pair as it advances, so
  // those of an earlier run must not remain.
  std::fill(_SharpForms.begin(), _SharpForms.end(), 0);
  // Held by raw pointer, like `work`, and freed only by NettoyageDetection below. A return added
  // in between would leak both.
  QelFrFNurbsMultiForm* pseudo = _MultiForm->GetOneForm(0);
  if (!pseudo) {
    QelVyrnull();
    return -99;
  }
  // The separate copy is made only for a rational multiform and from detection version 5;
  // otherwise the equations are read from the multiform itself.
  QelFrFNurbsMultiForm* work =
      _MultiForm->IsRational() && _DetectionVersion >= 5 ? _MultiForm->GetOneForm(0) : nullptr;
  Scan scan(ratio, start, a, b, c, e2, _Dimension);
  scan.work = work;
  scan.previous = scan.FormEquations(*this, 1, QelTwistDetectionMultiFormPointsCopy_Divide);
  const int result = ScanFormsOld(scan, *pseudo);
  // Whatever the end, the equations still held and the two forms go. The current and mid-section
  // equations of a pair never outlive it.
  QelMathFunctionX* equations[9] = {scan.previous.x.release(), scan.previous.y.release(),
                                    scan.previous.z.release()};
  // The release calls above hand over the ownership, so the scan's destructor does not delete the
  // same equations a second time. The six slots left out of the initialiser are null.
  NettoyageDetection(0, equations, pseudo, work);
  return result;
}

int QelTwistDetectionOnSweep::ScanFormsOld(Scan& scan, QelFrFNurbsMultiForm& pseudo) {
  if (!_Deriv || !_Deriv2) {
    QelVyrnull();
    return -99;
  }
  const double ratio = scan.ratio, start = scan.start;
  const auto p = [&](int k) { return ValueOf(_Params, k); };
  // As in the current scan, form 0 starts in the "to" buffers and the first Shift moves it to the
  // "from" side.
  std::copy_n(_Deriv->GetPoint(0), _Dimension, scan.b);
  std::copy_n(_Deriv2->GetPoint(0), _Dimension, scan.e2);
  int first = 0;
  // The result for form 0 is not acted on here. It travels to FormTestsOld, where the detection
  // version decides which pair it concerns.
  if (_ExtendedTests) {
    std::copy_n(scan.b, _Dimension, scan.a);
    std::vector<QelMathPoint> points(_PolesByForm);
    int coincidence = 0;
    _SharpForms[0] = IsFormSharp(0, points.data(), coincidence, scan.a);
    first = IsFormTwisted(0, p(0) * ratio + start, _SharpForms.data(), scan.a, points.data());
  }
  for (int k = 1; k < _FormCount; ++k) {
    scan.SetPair(k, _Params, _NewParams);
    scan.Shift(*_Deriv, *_Deriv2, k);
    if (_Discontinuities.Locate(k) != 0) {
      qelvyrerror();
      continue;
    }
    // Any answer of 0 or more ends the scan here, including the 0 that _StopAtFirstTwist produces.
    const int answer = ScanPairOld(scan, pseudo, first);
    if (answer >= 0) return answer;
  }
  return 0;
}

void QelTwistDetectionOnSweep::TraceForms(int k, const QelFrFNurbsMultiForm& pseudo) const {
  // The test comes first so that a scan without traces does not pay for extracting form k.
  if (!IsFormTraceOn()) return;
  const std::unique_ptr<QelFrFNurbsMultiForm> form(_MultiForm->GetOneForm(k));
  QelVyrOutput& output = QelVyrOutput::GetOut();
  output << " PseudoForm"
         << "->tag() = " << VisuForm(&pseudo) << '\n';
  output << " _Forms[" << k << "]"
         << "->tag() = " << VisuForm(form.get()) << '\n';
}

int QelTwistDetectionOnSweep::ScanPairOld(Scan& scan, QelFrFNurbsMultiForm& pseudo, int first) {
  const int k = scan.k;
  const double ratio = scan.ratio, start = scan.start;
  const double pFrom = scan.pFrom, pTo = scan.pTo, nFrom = scan.nFrom, nTo = scan.nTo;
  std::vector<QelMathPoint> points(_PolesByForm);
  int coincidence = 0;
  // Form k is read with the derivatives of form k - 1, as this scan always did.
  _SharpForms[k] = IsFormSharp(k, points.data(), coincidence, scan.a);
  // Set when two neighbouring poles of form k coincide, even though the form as a whole may have
  // length.
  const bool pinched = coincidence == 1;
  const bool both = !_SharpForms[k - 1] && !_SharpForms[k];
  int found = 0;
  int pointed = 0;
  // From version 6 a sharp form k is spared the spine test; earlier versions run it whatever the
  // form.
  if (_DetectionVersion < 6 || !_SharpForms[k]) {
    found = IsTwistedInSpineDirection(k, ratio, start, pFrom, pTo, nFrom, nTo, scan.a, scan.b,
                                      scan.c, scan.e2, pointed);
    // Ends the whole scan at the first suspicion, confirmed or not. The answer is 0 even for a
    // confirmed twist, whose range is recorded only when _UnTwistMode is not 0.
    if (_StopAtFirstTwist && found != 0) {
      if (found == 2 && _UnTwistMode != 0) StoreTwistArea(pFrom, pTo, ratio, start);
      return 0;
    }
    if (found == 2) {
      if (_UnTwistMode == 0) return 2;
      StoreTwistArea(pFrom, pTo, ratio, start);
    }
    // Before version 2 a turn-back does not end the scan; found then stays 3, which still rules
    // out the mid-section and coherence tests.
    if (found == 3 && _DetectionVersion >= 2) return 3;
  }
  // Without the extended tests the spine direction is the only criterion, and the equations of the
  // previous form are not kept up to date.
  if (!_ExtendedTests) return -1;
  if (found != 1 && pointed == 0) {
    const int answer = FormTestsOld(scan, pseudo, points.data(), pinched, both, first, found);
    if (answer >= 0) return answer;
  }
  return CheckCoherenceOld(scan, pseudo, both && pointed == 0, found);
}

int QelTwistDetectionOnSweep::FormTestsOld(Scan& scan, QelFrFNurbsMultiForm& pseudo,
                                           QelMathPoint* points, bool pinched, bool both, int first,
                                           int& found) {
  const int k = scan.k;
  const double ratio = scan.ratio, start = scan.start;
  const double pFrom = scan.pFrom, pTo = scan.pTo, nFrom = scan.nFrom, nTo = scan.nTo;
  const int g = IsFormTwisted(k, scan.Frame(pTo), _SharpForms.data(), scan.b, points);
  // From version 3, a pinched form is as suspect as a twisted one, except at the last form.
  if (both && (g == 1 || (_DetectionVersion >= 3 && pinched && k != _FormCount - 1))) {
    found = 1;
    if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
  }
  // Chooses the pair that answers for a suspicion on form 0. With first = 1, version 4 confirms it
  // at k = 2, between forms 1 and 2, while version 5 does so at k = 1, between forms 0 and 1.
  const bool firstRule =
      (_DetectionVersion < 3 && k == 2 && first == 1) ||
      (_DetectionVersion >= 3 && _DetectionVersion <= 4 && k == 2 && first != 0) ||
      (_DetectionVersion >= 5 && k == 1 && first != 0);
  if (both && firstRule) {
    found = 1;
    if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
  }
  // A suspicion raised above has already led to a surface analysis, so the mid-section is built
  // only for pairs that are still clear.
  if (found == 0) {
    ComputePseudoForm(k, nFrom, nTo, scan.a, scan.b, scan.c, scan.e2, &pseudo);
    TraceForms(k, pseudo);
    if (IsPseudoFormCusped(&pseudo, scan.Frame(pFrom) + (pTo - pFrom) * ratio * 0.5) != 0 && both) {
      found = 1;
      if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
    }
  }
  return -1;
}

int QelTwistDetectionOnSweep::CheckCoherenceOld(Scan& scan, const QelFrFNurbsMultiForm& pseudo,
                                                bool tested, int found) {
  const int k = scan.k;
  const auto code = [&] {
    return _PerUseRational ? QelTwistDetectionMultiFormPointsCopy_Divide
                           : QelTwistDetectionMultiFormPointsCopy_Plain;
  };
  Scan::Equations& previous = scan.previous;
  Scan::Equations current;
  if (tested) {
    Scan::Equations middle = Scan::EquationsOf(pseudo, 0);
    const auto coherence = [&](Scan::Equations& one, Scan::Equations& two, int& result) {
      result = CoherenceBetweenProfilDir(k, scan.nFrom, scan.nTo, one.x.get(), one.y.get(),
                                         one.z.get(), two.x.get(), two.y.get(), two.z.get());
      // Only a result of 2 counts here, whereas the current scan consults _Twisted after each
      // comparison.
      return result == 2 && TwistEndsScan(scan.pFrom, scan.pTo, scan.ratio, scan.start);
    };
    int coherent = 0;
    // Versions before 5 do not use the mid-section; they compare the two real forms directly,
    // further below.
    if (found == 0 && _DetectionVersion >= 5 && previous && coherence(previous, middle, coherent)) {
      return 2;
    }
    // FormEquations counts forms from 1, so form k is asked for as k + 1.
    current = scan.FormEquations(*this, k + 1, code());
    if (coherent != 1 && found == 0 && _DetectionVersion >= 5 &&
        coherence(middle, current, coherent)) {
      return 2;
    }
    if (coherent != 1 && found == 0 && previous && coherence(previous, current, coherent)) {
      return 2;
    }
  }
  if (_SharpForms[k]) {
    previous = Scan::Equations();
  } else {
    previous = current ? std::move(current) : scan.FormEquations(*this, k + 1, code());
  }
  return -1;
}

}  // namespace galvorn
