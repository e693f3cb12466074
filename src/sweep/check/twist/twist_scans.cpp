#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/point.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/sweep/check/twist_detection.h"

// The two scans over the forms of a twist detection: the current one, and the former one that the
// older levels keep. They chain the same tests in different orders.

namespace galvorn {

namespace {

/// The three equations of a form, owned.
struct Equations {
  std::unique_ptr<QelMathFunctionX> x, y, z;
  explicit operator bool() const { return x && y && z; }
  void Take(QelMathFunctionX* nx, QelMathFunctionX* ny, QelMathFunctionX* nz) {
    x.reset(nx);
    y.reset(ny);
    z.reset(nz);
  }
};

Equations EquationsOf(const QelFrFNurbsMultiForm& multiform, int formIndex) {
  QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
  multiform.GetGlobalEquation(formIndex, x, y, z);
  Equations equations;
  equations.Take(x, y, z);
  return equations;
}

}  // namespace

/// The working data of a scan: the map to the frame, the poles and the derivative buffers.
struct QelTwistDetectionOnSweep::Scan {
  double ratio = 0, start = 0;
  std::vector<QelMathPoint> points;
  double* a;
  double* b;
  double* c;
  double* e2;
  int dimension;

  /// A := B, B := the derivatives of form k; C := E2, E2 := its second derivatives.
  void Shift(const QelMathSetOfPointsND& deriv, const QelMathSetOfPointsND& deriv2, int k) {
    std::copy_n(b, dimension, a);
    std::copy_n(deriv.GetPoint(k), dimension, b);
    std::copy_n(e2, dimension, c);
    std::copy_n(deriv2.GetPoint(k), dimension, e2);
  }
};

bool QelTwistDetectionOnSweep::TwistEndsScan(double pFrom, double pTo, double ratio, double start) {
  if (!_Twisted) return false;
  if (_UnTwistMode == 0) return true;
  StoreTwistArea(pFrom, pTo, ratio, start);
  return false;
}

bool QelTwistDetectionOnSweep::ConfirmPair(int k, double pFrom, double pTo, double nFrom,
                                           double nTo, double ratio, double start) {
  ComputeAndOffsetSurfBetween2Forms(k, nFrom, nTo);
  return TwistEndsScan(pFrom, pTo, ratio, start);
}

// ---- The current scan ----

int QelTwistDetectionOnSweep::RunDetection(double* a, double* b, double* c, double* e2) {
  if (!_Params || !_Deriv || !_Deriv2 || !_MultiForm || !_NewParams) {
    QelVyrnull();
    return -99;
  }
  Scan scan{0, 0, {}, a, b, c, e2, _Dimension};
  const QelMathInterval* interval = nullptr;
  if (ChangeParameter(_Params->GetCoords(), scan.ratio, scan.start, interval) != 0) {
    QelVyrnull();
    return -99;
  }
  const double ratio = scan.ratio, start = scan.start;
  const auto p = [&](int k) { return ValueOf(_Params, k); };
  const auto n = [&](int k) { return ValueOf(_NewParams, k); };
  scan.points.resize(_PolesByForm);
  QelMathPoint* points = scan.points.data();
  std::vector<int> coincident(_FormCount, 0);
  std::copy_n(_Deriv->GetPoint(0), _Dimension, b);
  std::copy_n(_Deriv2->GetPoint(0), _Dimension, e2);
  // Each form is tested with its own derivatives.
  for (int i = 0; i < _FormCount; ++i) {
    _SharpForms[i] = IsFormSharp(i, points, coincident[i], _Deriv->GetPoint(i));
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> pseudo(_MultiForm->GetOneForm(0));
  if (!pseudo) {
    QelVyrnull();
    return -99;
  }
  Equations previous = EquationsOf(*_MultiForm, 0);
  if (_RecomputePoints) FillMFPoints(0, points);
  const int first = IsFormTwisted(0, p(0) * ratio + start, _SharpForms.data(), a, points);
  if (!_SharpForms[0] && !_SharpForms[1] && first != 0) {
    if (ConfirmPair(1, p(0), p(0), n(0), n(1), ratio, start)) return 2;
  }
  for (int k = 1; k < _FormCount; ++k) {
    const bool both = !_SharpForms[k - 1] && !_SharpForms[k];
    int found = 0;
    const double pFrom = p(k - 1), pTo = p(k), nFrom = n(k - 1), nTo = n(k);
    const double frameFrom = pFrom * ratio + start;
    scan.Shift(*_Deriv, *_Deriv2, k);
    if (_Discontinuities.Locate(k) != 0) {
      qelvyrerror();
      continue;
    }
    int pointed = 0;
    if (both) {
      found =
          IsTwistedInSpineDirection(k, ratio, start, pFrom, pTo, nFrom, nTo, a, b, c, e2, pointed);
      if (found == 2) {
        if (_UnTwistMode == 0) return 2;
        StoreTwistArea(pFrom, pTo, ratio, start);
      }
      if (found == 3) return 3;
    }
    int g = pointed;
    if (!both || (found != 1 && pointed == 0)) {
      if (_RecomputePoints) FillMFPoints(k, points);
      g = IsFormTwisted(k, pTo * ratio + start, _SharpForms.data(), b, points);
      if (g == 1 && both) {
        found = 1;
        if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
      }
    }
    if (found == 0) {
      ComputePseudoForm(k, nFrom, nTo, a, b, c, e2, pseudo.get());
      if (IsPseudoFormCusped(pseudo.get(), frameFrom + (pTo - pFrom) * ratio * 0.5) != 0 && both) {
        found = 1;
        if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
      }
    }
    Equations current;
    if (both && g == 0) {
      Equations middle = EquationsOf(*pseudo, 0);
      // A coherence call that confirmed a twist either ends the scan or records it; 2 and 3 let
      // the next call run as 0 does.
      const auto coherence = [&](Equations& one, Equations& two, int& result) {
        result = CoherenceBetweenProfilDir(k, nFrom, nTo, one.x.get(), one.y.get(), one.z.get(),
                                           two.x.get(), two.y.get(), two.z.get());
        return TwistEndsScan(pFrom, pTo, ratio, start);
      };
      int coherent = 0;
      if (found == 0 && previous && coherence(previous, middle, coherent)) return 2;
      current = EquationsOf(*_MultiForm, k);
      if (coherent != 1 && found == 0 && coherence(middle, current, coherent)) return 2;
      if (coherent != 1 && found == 0 && previous && coherence(previous, current, coherent)) {
        return 2;
      }
    }
    if (_SharpForms[k]) {
      previous = Equations();
    } else {
      previous = current ? std::move(current) : EquationsOf(*_MultiForm, k);
    }
  }
  return 0;
}

// ---- The former scan ----

void QelTwistDetectionOnSweep::MultiFormPointsCopy(const QelFrFNurbsMultiForm* from, int form,
                                                   QelTwistDetectionMultiFormPointsCopy_Code code,
                                                   QelFrFNurbsMultiForm* to, int toForm) {
  if (!from || !to) return;
  for (int j = 1; j <= from->GetNumberOfCPsByForm(); ++j) {
    const QelMathVector p = from->GetOneControlPoint(j, form) - QelMathPoint();
    const double weight = from->GetOneWeight(j, form);
    QelMathVector copied = p;
    if (code == QelTwistDetectionMultiFormPointsCopy_Divide && weight != 0) copied = p / weight;
    if (code == QelTwistDetectionMultiFormPointsCopy_Multiply && weight != 0) copied = p * weight;
    to->SetOneControlPoint(j, toForm, QelMathPoint(copied));
  }
}

void QelTwistDetectionOnSweep::EnhancedGetGlobalEquation(
    int form, QelFrFNurbsMultiForm* work, QelTwistDetectionMultiFormPointsCopy_Code code,
    QelMathFunctionX*& x, QelMathFunctionX*& y, QelMathFunctionX*& z) const {
  x = y = z = nullptr;
  if (!work) {
    if (!_MultiForm) {
      QelVyrnull();
      return;
    }
    _MultiForm->GetGlobalEquation(form - 1, x, y, z);
    return;
  }
  MultiFormPointsCopy(_MultiForm, form, code, work, 1);
  work->GetGlobalEquation(0, x, y, z);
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
  std::fill(_SharpForms.begin(), _SharpForms.end(), 0);
  const std::unique_ptr<QelFrFNurbsMultiForm> pseudo(_MultiForm->GetOneForm(0));
  if (!pseudo) {
    QelVyrnull();
    return -99;
  }
  const std::unique_ptr<QelFrFNurbsMultiForm> work(
      _MultiForm->IsRational() && _DetectionVersion >= 5 ? _MultiForm->GetOneForm(0) : nullptr);
  const auto code = [&] {
    return _PerUseRational ? QelTwistDetectionMultiFormPointsCopy_Divide
                           : QelTwistDetectionMultiFormPointsCopy_Plain;
  };
  const auto equationsOf = [&](int form, QelTwistDetectionMultiFormPointsCopy_Code copy) {
    QelMathFunctionX *x = nullptr, *y = nullptr, *z = nullptr;
    EnhancedGetGlobalEquation(form, work.get(), copy, x, y, z);
    Equations equations;
    equations.Take(x, y, z);
    return equations;
  };
  Equations previous = equationsOf(1, QelTwistDetectionMultiFormPointsCopy_Divide);
  if (!_Deriv || !_Deriv2) {
    QelVyrnull();
    return -99;
  }
  const auto p = [&](int k) { return ValueOf(_Params, k); };
  const auto n = [&](int k) { return ValueOf(_NewParams, k); };
  std::copy_n(_Deriv->GetPoint(0), _Dimension, b);
  std::copy_n(_Deriv2->GetPoint(0), _Dimension, e2);
  Scan scan{ratio, start, {}, a, b, c, e2, _Dimension};
  int first = 0;
  if (_ExtendedTests) {
    std::copy_n(b, _Dimension, a);
    std::vector<QelMathPoint> points(_PolesByForm);
    int coincidence = 0;
    _SharpForms[0] = IsFormSharp(0, points.data(), coincidence, a);
    first = IsFormTwisted(0, p(0) * ratio + start, _SharpForms.data(), a, points.data());
  }
  for (int k = 1; k < _FormCount; ++k) {
    const double pFrom = p(k - 1), pTo = p(k), nFrom = n(k - 1), nTo = n(k);
    const double frameFrom = pFrom * ratio + start;
    scan.Shift(*_Deriv, *_Deriv2, k);
    if (_Discontinuities.Locate(k) != 0) {
      qelvyrerror();
      continue;
    }
    std::vector<QelMathPoint> points(_PolesByForm);
    int coincidence = 0;
    // Form k is read with the derivatives of form k - 1, as this scan always did.
    _SharpForms[k] = IsFormSharp(k, points.data(), coincidence, a);
    const bool pinched = coincidence == 1;
    const bool both = !_SharpForms[k - 1] && !_SharpForms[k];
    int found = 0;
    int pointed = 0;
    if (_DetectionVersion < 6 || !_SharpForms[k]) {
      found =
          IsTwistedInSpineDirection(k, ratio, start, pFrom, pTo, nFrom, nTo, a, b, c, e2, pointed);
      if (_StopAtFirstTwist && found != 0) {
        if (found == 2 && _UnTwistMode != 0) StoreTwistArea(pFrom, pTo, ratio, start);
        return 0;
      }
      if (found == 2) {
        if (_UnTwistMode == 0) return 2;
        StoreTwistArea(pFrom, pTo, ratio, start);
      }
      if (found == 3 && _DetectionVersion >= 2) return 3;
    }
    if (!_ExtendedTests) continue;
    if (found != 1 && pointed == 0) {
      const int g = IsFormTwisted(k, pTo * ratio + start, _SharpForms.data(), b, points.data());
      if (both && (g == 1 || (_DetectionVersion >= 3 && pinched && k != _FormCount - 1))) {
        found = 1;
        if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
      }
      const bool firstRule =
          (_DetectionVersion < 3 && k == 2 && first == 1) ||
          (_DetectionVersion >= 3 && _DetectionVersion <= 4 && k == 2 && first != 0) ||
          (_DetectionVersion >= 5 && k == 1 && first != 0);
      if (both && firstRule) {
        found = 1;
        if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
      }
      if (found == 0) {
        ComputePseudoForm(k, nFrom, nTo, a, b, c, e2, pseudo.get());
        if (IsPseudoFormCusped(pseudo.get(), frameFrom + (pTo - pFrom) * ratio * 0.5) != 0 &&
            both) {
          found = 1;
          if (ConfirmPair(k, pFrom, pTo, nFrom, nTo, ratio, start)) return 2;
        }
      }
    }
    Equations current;
    if (both && pointed == 0) {
      Equations middle = EquationsOf(*pseudo, 0);
      const auto coherence = [&](Equations& one, Equations& two, int& result) {
        result = CoherenceBetweenProfilDir(k, nFrom, nTo, one.x.get(), one.y.get(), one.z.get(),
                                           two.x.get(), two.y.get(), two.z.get());
        return result == 2 && TwistEndsScan(pFrom, pTo, ratio, start);
      };
      int coherent = 0;
      if (found == 0 && _DetectionVersion >= 5 && previous &&
          coherence(previous, middle, coherent)) {
        return 2;
      }
      current = equationsOf(k + 1, code());
      if (coherent != 1 && found == 0 && _DetectionVersion >= 5 &&
          coherence(middle, current, coherent)) {
        return 2;
      }
      if (coherent != 1 && found == 0 && previous && coherence(previous, current, coherent)) {
        return 2;
      }
    }
    if (_SharpForms[k]) {
      previous = Equations();
    } else {
      previous = current ? std::move(current) : equationsOf(k + 1, code());
    }
  }
  return 0;
}

}  // namespace galvorn
