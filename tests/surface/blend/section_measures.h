#pragma once

// The measure of a geometric blend between the facing supports of a family row against the
// marching's own exact sections between the marched ones, shared by the blend tests that read
// them.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "blend_cases.h"
#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/surface_descent.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/pline.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/surface/blend/geometric_blend_surface.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/marching/marching_operator.h"
#include "joint_measures.h"
#include "support/chains.h"
#include "support/families.h"
#include "surface/blend/geometric_blend_cx2.h"

namespace galvorn::section_measures {

/// The largest distance from the marching's exact sections of a domain of the blend's shape to its
/// surface: 32 sections in each span between the marching's first samples, and 8 in each span of
/// the surface's knots along the march (its u, read as the marching's parameter where their
/// ranges differ), however narrow; on each, 16 stations a knot span of the section, the nearest
/// points found from a scan across, then climbed to from the worst station. The worst section is
/// climbed to along the march between the sections read beside it. Negative where the domain
/// cannot be measured.
inline double MissOfDomain(QelGeoFactory* model, QelMarchingOperator& marching, int domain,
                           const QelNurbsSurface& surface) {
  const QelMathSetOfPointsND* p = marching.GetDomainSampleParameters(domain);
  if (!p || p->GetNumberOfPoints() < 2) return -1;
  const int samples = p->GetNumberOfPoints();
  const double t0 = p->GetPoint(0)[0], t1 = p->GetPoint(samples - 1)[0];
  const QelSurLimits& l = surface.GetLimits();
  std::vector<double> ts;
  for (int k = 0; k + 1 < samples; ++k) {
    const double a = p->GetPoint(k)[0], b = p->GetPoint(k + 1)[0];
    for (int q = 0; q < 32; ++q) ts.push_back(a + (b - a) * q / 32);
  }
  ts.push_back(t1);
  const QelKnotVector& along = *surface.GetKnotVectorU();
  const double u0 = l.GetULow(), u1 = l.GetUHigh();
  for (int k = 0; k + 1 < along.GetNumberOfKnots(); ++k) {
    const double a = along.GetKnots()[k], b = along.GetKnots()[k + 1];
    if (!(b > a) || a < u0 || b > u1) continue;
    for (int q = 1; q < 8; ++q) {
      const double u = a + (b - a) * q / 8;
      ts.push_back(t0 + (t1 - t0) * (u - u0) / (u1 - u0));
    }
  }
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  const auto sectionsAt = [&](const std::vector<double>& at) {
    QelRawColldouble asked;
    for (const double t : at) asked.Append(t);
    return std::unique_ptr<QelFrFMultiFormResult>(marching.GetCubicSectionsAt(domain, asked));
  };
  // The largest distance of each section of a batch from the surface.
  const auto missesOf = [&](const std::vector<double>& at) {
    std::vector<double> misses;
    std::unique_ptr<QelFrFMultiFormResult> sections = sectionsAt(at);
    if (!sections) return misses;
    const QelFrFNurbsMultiForm& forms = *sections->GetNurbsMultiForm(0);
    const QelKnotVector& kv = *forms.GetKnotVector();
    std::vector<double> st;
    for (int k = 0; k + 1 < kv.GetNumberOfKnots(); ++k)
      for (int q = 0; q < 16; ++q)
        st.push_back(kv.GetKnots()[k] + q * (kv.GetKnots()[k + 1] - kv.GetKnots()[k]) / 16);
    st.push_back(kv.GetKnots()[kv.GetNumberOfKnots() - 1]);
    for (int k = 0; k < static_cast<int>(at.size()); ++k) {
      // The foot across, from a scan at the middle station.
      const double vm = st[st.size() / 2];
      const QelMathPoint pm = forms.EvalPoint(vm, k + 1);
      double best = HUGE_VAL, uGuess = u0;
      for (int s = 0; s <= 400; ++s) {
        const double u = u0 + (u1 - u0) * s / 400;
        const double d = surface.EvalPoint(surface.CreateParam(u, vm)).DistanceTo(pm);
        if (d < best) best = d, uGuess = u;
      }
      const auto dist = [&](double v) {
        QelSurParam foot;
        const double d =
            QelDescendToSurface(surface, forms.EvalPoint(v, k + 1), QelSurParam(uGuess, v), foot);
        return std::isfinite(d) ? d : 1e300;
      };
      int top = 0;
      double tw = -1;
      for (int s = 0; s < (int)st.size(); ++s) {
        const double d = dist(st[s]);
        if (d > tw) tw = d, top = s;
      }
      double a = st[std::max(top - 1, 0)], b = st[std::min(top + 1, (int)st.size() - 1)];
      for (int it = 0; it < 40; ++it) {
        const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
        if (dist(m1) > dist(m2))
          b = m2;
        else
          a = m1;
        tw = std::max(tw, std::max(dist(m1), dist(m2)));
      }
      misses.push_back(tw);
    }
    sections->DeletePointedObject(model);
    return misses;
  };
  const std::vector<double> misses = missesOf(ts);
  if (misses.size() != ts.size()) return -1;
  const int top = static_cast<int>(std::max_element(misses.begin(), misses.end()) - misses.begin());
  double worst = misses[top];
  double a = ts[std::max(top - 1, 0)], b = ts[std::min(top + 1, (int)ts.size() - 1)];
  for (int it = 0; it < 30 && b > a; ++it) {
    const double m1 = a + (b - a) * 0.382, m2 = a + (b - a) * 0.618;
    const std::vector<double> two = missesOf({m1, m2});
    if (two.size() != 2) return -1;
    worst = std::max(worst, std::max(two[0], two[1]));
    if (two[0] > two[1])
      b = m2;
    else
      a = m1;
  }
  return worst;
}

/// One row: the family row of that name, along u or v, the blend or the extrapolation, at G1/G2.
struct SectionRow {
  std::string family;
  bool alongU;
  bool extrapolation;
  int continuity;
  /// The continuity of the second side of a blend where it differs from the first's.
  int secondContinuity = -1;
};

/// The run of `MissOf` in a model of the row's scale, which the caller closes.
inline double MissIn(QelGeoFactory* model, const test::FamilyRow& row, const SectionRow& c,
                     short level, std::unique_ptr<QelError>& error) {
  const blend_cases::Supports supports = blend_cases::FacingSupports(*model, row, c.alongU);
  QelSoftwareConfiguration* configuration = GetVyrSoftwareConfiguration(level);
  QelChainRef first = sample_chains::Of({supports.onFirst}, configuration);
  QelChainRef second = sample_chains::Of({supports.onSecond}, configuration);
  const std::unique_ptr<QelGeometricBlendSurface> blend = blend_cases::GeometricBlendOf(
      model, configuration, first.Get(), c.extrapolation ? nullptr : second.Get(), c.continuity);
  if (!c.extrapolation && c.secondContinuity >= 0) blend->SetContinuity(2, c.secondContinuity);
  try {
    blend->Run();
  } catch (const QelError& refusal) {
    error = refusal.Clone();
    blend->BeginningSurface();
    return blend->NextSurface() ? -3 : -1;
  }
  QelFrFGeneratingShape* shapes[1] = {
      dynamic_cast<QelGeometricBlendSurfaceCx2&>(*blend).GetShape()};
  std::unique_ptr<QelMarchingOperator> marching(CreateMarchingOperator(model, 1, shapes));
  marching->SetSoftwareConfiguration(configuration);
  marching->SetBlendMode();
  marching->SetTolerances(model->GetResolution(0), 0.2 * model->GetResolution(1));
  std::unique_ptr<QelFrFMultiFormResult> result(marching->GetCubicResult());
  double worst = 0;
  int domain = 0;
  for (blend->BeginningSurface(); blend->NextSurface(); ++domain) {
    const double miss = MissOfDomain(model, *marching, domain, *blend->GetSurface());
    // A domain that cannot be measured, or an answer without surfaces, is no figure.
    worst = miss < 0 || worst < 0 ? -4 : std::max(worst, miss);
  }
  if (result) result->DeletePointedObject(model);
  if (domain == 0) return -4;
  return worst < 0 ? worst : worst / model->GetResolution(0);
}

/// What a run at `level` answered: -1 when refused (the error in `error`), -2 when no family row
/// has the name, -3 when a refusal left surfaces, -4 when an answer gave no surface or one that
/// could not be measured, else the largest distance measured from the exact sections, in model
/// resolutions.
inline double MissOf(const SectionRow& c, short level, std::unique_ptr<QelError>& error) {
  const std::vector<test::FamilyRow> rows = test::EveryFamilyRow();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const test::FamilyRow& r) { return r.Name() == c.family; });
  if (row == rows.end()) return -2;
  QelGeoFactory* model = VyrCreateRootContainer("QelGeoFactory", test::FamilyScaleCategory(*row));
  const double miss = MissIn(model, *row, c, level, error);
  QelCloseVyrContainer(model);
  return miss;
}

}  // namespace galvorn::section_measures
