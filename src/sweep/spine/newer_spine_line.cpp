/*
 * Sets the tangent of a section whose profile is a line, and decides when the whole spine is
 * straight. The tangent pass calls the first method section by section; the shape decision then
 * calls SpineCanBeALine before and after the full spine computation, and may end with the test on
 * two sections. SpineCanBeALine is more than a query: it can reverse the tangents, move end
 * G-points and set _ChordOrthogonal, which rules out the two-section test. Indices differ:
 * sections are counted from 0, v adds _RelimStartOff, and k counts profiles.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/math/constants.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/profile_factories.h"
#include "galvorn/sweep/interfaces/profile.h"
#include "sweep/spine/newer_spine_data.h"

// Line sections of the newer spine data, and the tests on the whole spine: a straight spine, and
// two nearly parallel profiles that wrap around the line where their planes meet.

namespace galvorn {

namespace {

void Instability(const char* step, const char* detail) {
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (out.IsActive())
    out << "*** instabilite calcul spine QelFrFSpineDataCx10::" << step << " *** " << detail
        << "\n";
  qelvyrerror();
}

}  // namespace

// The present tangent g is compared with the plane spanned by the profile direction c and the mean
// motion s of the neighbours' ends. If g lies near that plane and across c it is kept, turned
// towards u; otherwise u replaces it, less its part along c when the profile is open. A null u
// leaves g in place from the StabilizeSpineForLinearProfiles_4 level on.
void QelFrFSpineDataCx10::ComputeGFstDersForLineProfile(int v, const QelMathVector& u) {
  if (v < 0 || v >= static_cast<int>(_GDiagnosis.size()) || _GDiagnosis[v] != 1)
    return QelVyrnull();
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  const int section = _ReviewSwitch ? v - _RelimStartOff : _Diagnosis.CountEvent(v);
  const int k = ProfileOfSection(section);
  if (k < 0 || k >= _NbCCVs || k >= static_cast<int>(_ProfileDirection.size())) {
    QelVyrOutput& out = QelVyrOutput::GetOut();
    if (out.IsActive())
      out << "QelFrFSpineDataCx10::ComputeGFstDersForLineProfile"
          << " CCVIndexPrec = " << k - 1 << " >= LocalMaxNbCCVs ||"
          << " CCVIndexCour = " << k << " >= LocalMaxNbCCVs = " << _NbCCVs << "\n";
    return;
  }

  // The way the ends of the neighbouring profiles move.
  const auto start = [this](int p) { return _Bases[p]->GetStartPoint(0); };
  const auto end = [this](int p) {
    return _Bases[p]->GetEndPoint(_Bases[p]->GetNumberOfCurves() - 1);
  };
  // At the first and last profile the missing neighbour is replaced by k itself: of three
  // profiles, k = 1 uses 2 minus 0 and k = 0 uses 1 minus 0.
  const int before = k > 0 ? k - 1 : k, after = k + 1 < _NbCCVs ? k + 1 : k;
  QelMathVector starts = start(after) - start(before), ends = end(after) - end(before);
  // Normalised first, both ends count the same; from this level on the end that moves farther
  // weighs more in s.
  if (level < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_4) {
    starts.Normalize();
    ends.Normalize();
  }
  QelMathVector s = starts + ends;
  s.Normalize();

  const QelMathVector& c = _ProfileDirection[k];
  QelMathVector n = s.Cross(c);
  if (n.Norm() < tolerance.GetNoiseRatio())
    Instability("ComputeGFstDersForLineProfile", "NormalNorm");
  n.Normalize();

  QelMathVector g = GetGFstDer(v);
  const bool orthogonal = std::abs(c.Dot(g)) < tolerance.GetFineRatio();
  bool fromChord = true;
  // For a unit g the bound is about 0.293, a lean of some 17 degrees out of the plane of s and c.
  if (std::abs(g.Dot(n)) >= 1 - std::sqrt(2.0) / 2) {
    if (orthogonal) qelvyrerror();
  } else if (orthogonal) {
    qelvyrerror();
    if (g.Dot(u) < tolerance.GetNoiseRatio()) g = -g;
    fromChord = false;
  } else {
    Instability("ComputeGFstDersForLineProfile", "GFstDer");
  }
  if (fromChord && (u.Norm() > 0 ||
                    level < QelVyrVersionLevel_Sweep_SpineData_StabilizeSpineForLinearProfiles_4)) {
    g = u;
    if (IsProfileOpen(k)) g = AcrossProfile(k, g);
  }
  if (g.Norm() < tolerance.GetNoiseRatio())
    Instability("ComputeGFstDersForLineProfile", "GFstDerNorm");
  g.Normalize();
  SetGFstDer(v, g);
}

int QelFrFSpineDataCx10::SpineCanBeALine() {
  if (!_Factory || !GetTolerance()) {
    QelVyrnull();
    return 1;
  }
  const QelTolerance& tolerance = *GetTolerance();
  const int level = GetVyrLevel();
  const int n = std::min<int>(_NbVirtualBases, static_cast<int>(_GFstDers.size()));
  if (n < 2) return 0;

  double alpha = tolerance.GetFineRatio();
  if (_NbGuides > 0) {
    // Half the resolution seen from across the model, or across the largest profile.
    double size = tolerance.GetNoiseLength();
    if (_NbPlanes > 0 || (_NbBases == 0 && level >= QelVyrVersionLevel_Sweep_SecurityStep1)) {
      size = _Factory->GetModelSize();
    } else if (_NbCCVs > 0) {
      for (int k = 0; k < _NbCCVs; ++k)
        if (_Bases[k]) size = std::max(size, _Bases[k]->GetBoxDiagonal());
    }
    // Without the model size, size starts at the noise length, so missing or point-like profiles
    // do not bring the divisor below it. A resolution of 0.001 and a size of 1000 give alpha =
    // 5e-7.
    alpha = 0.5 * tolerance.GetResolution() / size;
  }

  for (int v = 0; v + 1 < n; ++v)
    if (_GFstDers[v].GetAngleTo(_GFstDers[v + 1]) > alpha) return 0;
  // Small turns add up: ten steps of 0.9 alpha in the same sense pass the loop above, yet the last
  // tangent is 9 alpha away from the first.
  if (_GFstDers[0].GetAngleTo(_GFstDers[n - 1]) > alpha) return 0;

  QelMathVector chord;
  ComputeChordDirection(0, 1, chord);
  const double d = _GFstDers[0].Normalized().Dot(chord);
  const bool review = level >= QelVyrVersionLevel_Sweep_SecurityStep1;
  const bool across = std::abs(d) < alpha;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  if (across) {
    if (out.IsActive())
      out << "*** instabilite calcul spine QelFrFSpineDataCx10::"
          << "SpineCanBeALine"
          << " *** "
          << " stabilisation ? " << (review ? 1 : 0) << "\n";
    qelvyrerror();
  }
  // The tangents are parallel by now, so one sign serves them all. When the chord is across them
  // the sign of d is noise, and from SecurityStep1 on it is not acted upon.
  if (d < 0 && !(across && review)) {
    if (across && out.IsActive())
      out << " Dans la detection de droite, on inverse toutes les tangentes GFstDers\n";
    for (int v = 0; v < n; ++v) _GFstDers[v] = -_GFstDers[v];
  }
  if (across) {
    _ChordOrthogonal = 1;
    return 0;
  }
  for (int v = 1; v < n; ++v) {
    ComputeChordDirection(v - 1, v, chord);
    if (chord.Dot(_GFstDers[v].Normalized()) < alpha) return 0;
  }

  if (_NbGuides > 0 && _NbBases > 0) {
    // The end sections onto their guide contacts, each keeping its own direction.
    std::vector<int> ends;
    if (level >= QelVyrVersionLevel_Sweep_SpineData_StabilizeLinearSpineAtBothExtremities) {
      if (_OrderPlanes.empty()) ends = {0, _NbBases - 1};
    } else if (_OrderPlanes.empty() || !_SwitchRecord.onlyPlanesSecondConfiguration) {
      ends = {0};
    }
    if (ends.size() == 2 && ends[1] == 0) ends.pop_back();
    for (int b : ends) {
      const int k = ProfileOfSection(b);
      if (k < 0) continue;
      std::vector<QelMathPoint> points;
      ValidAndCorrectGPoints(k, b, points, GetGFstDer(_RelimStartOff + b));
    }
  }
  return 1;
}

int QelFrFSpineDataCx10::CheckTwo3DTangentProfiles(int i, int j) {
  if (!_Factory || !GetTolerance()) {
    QelVyrnull();
    return 0;
  }
  const int ki = ProfileOfSection(i), kj = ProfileOfSection(j);
  const int vi = _RelimStartOff + i, vj = _RelimStartOff + j;
  if (ki < 0 || kj < 0 || !_Bases[ki] || !_Bases[kj] ||
      std::max(vi, vj) >= static_cast<int>(_GDiagnosis.size()) ||
      std::max(i, j) >= static_cast<int>(_InertiaAxes.size())) {
    QelVyrnull();
    return 0;
  }
  const bool planarI = _GDiagnosis[vi] == 2, planarJ = _GDiagnosis[vj] == 2;
  // Without _ReviewSwitch the first section must be the planar one; with it either will do.
  if (!planarI && !(_ReviewSwitch && planarJ)) return 0;

  const QelMathVector ni = _InertiaAxes[i].GetThirdDirection().Normalized();
  const QelMathVector nj = _InertiaAxes[j].GetThirdDirection().Normalized();
  const double theta = ni.GetAngleTo(nj);
  // Normals that point opposite ways are near 180 degrees apart and fail here, even if the planes
  // are parallel.
  if (theta > 5 * QelDegreeToRadian) return 0;
  QelMathLine line;
  if (QelMathPlane(GetGPoint(vi), ni)
          .Intersect(QelMathPlane(GetGPoint(vj), nj), line, *GetTolerance()) !=
      QelMathPlane::kOneLine)
    return 0;
  const QelMathVector e = line.GetDirection();

  // The angle that the profile spans about the line, from its first point.
  const auto wraps = [&](int k) {
    QelSpineProfilePtr profile(
        CreateProfile(_Factory, GetSoftwareConfiguration(), _Bases[k], -1.0, -1));
    if (!profile) {
      QelVyrnull();
      return false;
    }
    bool first = true;
    QelMathVector reference;
    double low = 0, high = 0;
    for (int f = 0; f < profile->GetNumberOfForms(); ++f) {
      const QelFrFNurbsMultiForm* form = profile->GetMultiForm(f);
      const int count = form ? form->GetNumberOfCPs() : 0;
      for (int p = 0; p < count; ++p) {
        const QelMathPoint& point = form->GetControlPoints()[p];
        // r is perpendicular to the line. For a profile lying exactly in its plane, r can point
        // just one way or the opposite, so the span is 0 or 180 degrees and the test asks whether
        // the line passes between its control points.
        const QelMathVector r = point - line.Project(point);
        if (first) {
          reference = r;
          first = false;
          continue;
        }
        double angle = reference.GetAngleTo(r, e);
        // Brought into the range from -180 to 180 degrees: points at 10 and 350 degrees then span
        // 20 degrees, not 340.
        if (angle >= QelPI) angle -= 2 * QelPI;
        low = std::min(low, angle);
        high = std::max(high, angle);
      }
    }
    return high - low > theta;
  };
  if (planarI && wraps(ki)) return 1;
  if (planarJ && wraps(kj)) return 1;
  return 0;
}

}  // namespace galvorn
