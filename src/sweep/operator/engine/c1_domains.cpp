/*
 * Sorts the breaks that the marching reported in each flagged domain into those to keep and those
 * to merge away, then rebuilds the domain as separate surfaces between the kept ones.
 * BuildC1Domains drives this after a marching pass: TestBreakByOffsets sets the break types from
 * the thresholds of MeasureWindows, RemoveBreakSections takes sections out at the merged breaks,
 * and BuildPieceSurface fits each remaining run of sections. The methods share the marched result
 * and edit it in place, so the forms and their point sets must be trimmed together, before the
 * final pieces are built. The pieces and their counts go into the engine's lists, which
 * MapPreviousSurfaces reads.
 */
#include "sweep/operator/engine/c1_domains.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "galvorn/core/results.h"
#include "galvorn/platform/analysis/surface_bending.h"
#include "galvorn/platform/base/debug.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/sweep_surface.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/sweep/interfaces/shape.h"
#include "galvorn/sweep/operator/extruded_sweep_surface.h"
#include "sweep/operator/engine/engine_run.h"
#include "sweep/operator/engine/sweep_engine.h"

namespace galvorn {

namespace {

/// a / b, with +infinity for a zero denominator (0 / 0 too), so that no NaN enters a test.
double Ratio(double a, double b) {
  return b == 0.0 ? std::numeric_limits<double>::infinity() : a / b;
}

/// The points first to last of a set, or null for a null set.
std::unique_ptr<QelMathSetOfPointsND> Cut(const QelMathSetOfPointsND* set, int first, int last,
                                          bool endsOnly) {
  if (set == nullptr) return nullptr;
  auto cut = std::make_unique<QelMathSetOfPointsND>(set->GetDimension());
  for (int k = first; k <= last; ++k) {
    // The points skipped here belong to the sections that BuildPieceSurface skips under the same
    // flag, so each remaining point still pairs with its section.
    if (endsOnly && k != first && k != last) continue;
    cut->AddPoint(set->GetPoint(k));
  }
  return cut;
}

}  // namespace

// The result pointer is read once, here, so the object must be made after the pass has marched and
// must not be used once that result is released.
QelSweepC1Domains::QelSweepC1Domains(QelGeneralizedSweepSurfaceCx2& engine, QelSweepEngineRun& run)
    : _E(engine), _Run(&run), _Result(run.GetResult()) {}

// With `_Run` null, BuildC1Domains raises at once; the other methods work from the engine and the
// result alone.
QelSweepC1Domains::QelSweepC1Domains(QelGeneralizedSweepSurfaceCx2& engine,
                                     QelFrFMultiFormResult* result)
    : _E(engine), _Run(nullptr), _Result(result) {}

// Both answers are set before anything can raise. Without a C1 domain `process` becomes 1 and the
// engine's earlier previous surfaces stay as they are; otherwise those are replaced and `process`
// stays 0.
void QelSweepC1Domains::BuildC1Domains(bool noC1Domain, int& process, int& secondPass) {
  process = 0;
  secondPass = 0;
  if (_Run == nullptr) QelVyrRaiseNull();
  if (noC1Domain) {
    QelVyrOutput::GetOut() << "QelGeneralizedSweep:: Aucun domaine C1" << std::endl;
    process = 1;
    return;
  }
  // The pieces of this Run replace whatever previous surfaces the engine held.
  _E.DropPreviousSurfaces();
  _E._PreviousCounts.RemoveAll();
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "QelGeneralizedSweep:: Domaines C1 construits ";
  for (int flag : _Run->GetC1Flags()) out << flag << " ";
  out << std::endl;

  // `formIndex` is the place in the marched result of the current domain's first form, and `total`
  // counts the breaks kept over all domains.
  int formIndex = 0, total = 0;
  int d = 0;
  for (_E.BeginningExtrudedSweep(); _E.NextExtrudedSweep(); ++d) {
    QelExtrudedSweepSurface** pieces = _E.GetExtrudedSurfaces();
    const int n = _E.GetNumberOfExtrudedSurfaces();
    // A domain starts with the count -1, which MapPreviousSurfaces reads as having no previous
    // surface; only a flagged domain overwrites it below.
    _E._PreviousCounts.Append(-1);
    const bool canonical = _E._CanonicDomains != nullptr && _E._CanonicDomains[d] != 0;
    const QelRawCollint& flags = _Run->GetC1Flags();
    const bool flagged = d < flags.Size() && flags[d + 1] != 0;
    if (canonical) {
      // The result holds forms for a canonical domain only when the Run interpolates every domain.
      // Stepping over forms that are not there would pair all later domains with the wrong ones.
      if (_Run->InterpolatesAll()) formIndex += n;
      continue;
    }
    if (!flagged) {
      formIndex += n;
      continue;
    }
    QelRawCollint breaks = _Result->GetDiscontinuity(formIndex);
    QelRawCollint types = _Result->GetDiscontinuityType(formIndex);
    // The calls share `types`, so a break that one surface's offsets mark 1 stays 1 for the whole
    // domain. All surfaces of a domain must be cut at the same sections.
    for (int j = 0; j < n; ++j) TestBreakByOffsets(formIndex + j, breaks, types);
    // Going from the last break to the first keeps the positions still to be visited valid while
    // entries are removed.
    for (int b = breaks.Size(); b >= 1; --b) {
      if (types[b] == 1) continue;
      const int index = breaks[b];
      for (int j = 0; j < n; ++j) RemoveBreakSections(index - 2, index - 1, formIndex + j);
      breaks.RemovePosition(b);
      types.RemovePosition(b);
      for (int later = b; later <= breaks.Size(); ++later) {
        if (breaks[later] > index - 2) breaks[later] -= 2;
      }
    }
    const int surviving = breaks.Size();
    total += surviving;
    RecordNonC2Parameters(formIndex, pieces[0], breaks);
    // The count of the domain tells how many pieces each of its surfaces became.
    _E._PreviousCounts[_E._PreviousCounts.Size()] = surviving;

    // The slots are laid out piece by piece, with the n surfaces of a piece side by side, in the
    // order MapPreviousSurfaces steps through them. The list counts from 1: with base 0, n = 2 and
    // one kept break there are 4 slots, and piece 1, surface 0 goes to slot 3. A piece that gives
    // no surface leaves its slot null.
    const int base = _E._PreviousSurfaces.Size();
    for (int k = 0; k < (surviving + 1) * n; ++k) _E._PreviousSurfaces.Append(nullptr);
    for (int j = 0; j < n; ++j) {
      const int form = formIndex + j;
      QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
      const int sections = multiForm != nullptr ? multiForm->GetNumberOfForms() : 0;
      int start = 0;
      for (int piece = 0; piece <= surviving; ++piece) {
        // A break is the index, from 0, of the first section after it. With 10 sections and a
        // break at 4 the pieces are sections 0 to 3 and 4 to 9.
        const int end = piece < surviving ? breaks[piece + 1] - 1 : sections - 1;
        QelNurbsSurface* nurbs =
            BuildPieceSurface(_E._Factory, start, end, multiForm, _Result->GetParam(form),
                              _Result->GetTang(form), _Result->GetSecondDeriv(form));
        if (nurbs != nullptr) {
          _E._PreviousSurfaces[base + 1 + piece * n + j] = _Run->Wrap(nurbs);
        }
        start = end + 1;
      }
    }
    formIndex += n;
  }
  // When no break survives in any domain, the Run is asked to march again, and the counts of 0
  // recorded here let it reuse the uncut surfaces. Otherwise both answers stay 0, and MarchingRoad
  // ends without ProcessDomains.
  secondPass = total == 0 ? 1 : 0;
}

void QelSweepC1Domains::TestBreakByOffsets(int form, const QelRawCollint& breaks,
                                           QelRawCollint& types) {
  const int count = breaks.Size();
  // Two neighbouring breaks exactly two sections apart both become 3, so they are merged without
  // an offset test. With breaks 4, 6 and 12, the first two become 3 and only 12 can still be
  // tested.
  for (int b = 1; b < count; ++b) {
    if (breaks[b + 1] - breaks[b] == 2) types[b] = types[b + 1] = 3;
  }
  const QelMathSetOfPointsND* params = _Result->GetShapeParam(form);
  const QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
  if (params == nullptr || multiForm == nullptr) return;
  const int sections = multiForm->GetNumberOfForms();
  const double resolution = _E._Factory->GetResolution(0);
  for (int b = count; b >= 1; --b) {
    if (types[b] == 1 || types[b] == 3) continue;
    const int i = breaks[b];
    // The windows reach from section i - 3 to i + 2. With 10 sections, breaks 3 to 7 can be
    // measured; one nearer an end keeps the type it came with, as does one whose surrounding
    // parameters nearly coincide.
    if (i - 3 < 0 || i + 2 >= sections) continue;
    const double p0 = params->GetPoint(i - 2)[0], p1 = params->GetPoint(i + 1)[0];
    if (p1 - p0 < 0.01 * resolution) continue;
    QelVyrOutput& out = QelVyrOutput::GetOut();
    out << "Test de la surface entre les parametre " << p0 << " et " << p1 << std::endl;
    Offsets offsets;
    MeasureWindows(form, i, offsets);
    // Each ratio compares the threshold across the break with the one on either side, and the
    // larger is taken, so the middle must be the weaker against both sides. With plus thresholds
    // 100, 50 and 80 the ratios are 0.5 and 0.625, and 0.625 keeps the break. One offset direction
    // at 0.8 or less is enough; a side threshold of 0 gives infinity, so that direction cannot
    // keep it.
    const double rPlus =
        std::max(Ratio(offsets.plus[1], offsets.plus[0]), Ratio(offsets.plus[1], offsets.plus[2]));
    const double rMinus = std::max(Ratio(offsets.minus[1], offsets.minus[0]),
                                   Ratio(offsets.minus[1], offsets.minus[2]));
    out << " Comparaison des Offsets " << rPlus << " et " << rMinus << std::endl;
    out << " Off + " << offsets.plus[0] << " " << offsets.plus[1] << " " << offsets.plus[2]
        << std::endl;
    out << " Off - " << offsets.minus[0] << " " << offsets.minus[1] << " " << offsets.minus[2]
        << std::endl;
    if (std::min(rPlus, rMinus) <= 0.8) {
      types[b] = 1;
      out << "Discontinuite conservée sur le critere des offsets [" << p0 << " <-> " << p1 << "]"
          << std::endl;
    } else {
      out << " pas de Discontinuite sur le critere des offsets [" << p0 << " <-> " << p1 << "]"
          << std::endl;
    }
  }
}

/// The offset thresholds of the surfaces left of, across and right of the break at section i,
/// each bounded by 1000 model scales.
void QelSweepC1Domains::MeasureWindows(int form, int i, Offsets& offsets) {
  const double cap = 1000.0 * _E._Factory->GetTolerance()->GetScale();
  std::fill(std::begin(offsets.plus), std::end(offsets.plus), cap);
  std::fill(std::begin(offsets.minus), std::end(offsets.minus), cap);
  // The middle window takes in the sections on both sides of the break, i - 2 to i + 1, while each
  // outer window holds two sections of one side only.
  const int windows[3][2] = {{i - 3, i - 2}, {i - 2, i + 1}, {i + 1, i + 2}};
  std::vector<QelTemporary<QelNurbsSurface>> pieces;
  for (int w = 0; w < 3; ++w) {
    pieces.emplace_back(BuildPieceSurface(_E._Factory, windows[w][0], windows[w][1],
                                          _Result->GetNurbsMultiForm(form), _Result->GetParam(form),
                                          _Result->GetTang(form), _Result->GetSecondDeriv(form)));
  }
  for (int w = 0; w < 3; ++w) {
    QelNurbsSurface* piece = pieces[w].Get();
    if (piece == nullptr) {
      // A missing middle surface keeps the cap, and a missing side surface sets all six values to
      // 1. Either way no ratio falls below 1, so the break is not kept for want of a surface.
      if (w == 1) continue;
      std::fill(std::begin(offsets.plus), std::end(offsets.plus), 1.0);
      std::fill(std::begin(offsets.minus), std::end(offsets.minus), 1.0);
      break;
    }
    QelMaxOffset offset(_E._Factory, _E._Configuration, piece, piece->GetLimits());
    offset.Run();
    // An unbounded direction counts as the cap and a singular one as 0, so the ratios are taken
    // between finite values that are not negative.
    const auto bound = [cap](int flag, double value) {
      if (flag == QelMaxOffset::kUnbounded) return cap;
      if (flag == QelMaxOffset::kSingular) return 0.0;
      return std::min(std::fabs(value), cap);
    };
    offsets.plus[w] = bound(offset.GetPositiveFlag(), offset.GetPositiveThreshold());
    offsets.minus[w] = bound(offset.GetNegativeFlag(), offset.GetNegativeThreshold());
  }
  if (QelCX_NVyr* dump = QelCX_NVyr::GetDebug("Sweep_C1_CritereDOffset")) {
    QelList<QelGeometry*> objects;
    for (auto& piece : pieces) {
      if (piece) objects.Append(piece.Get());
    }
    dump->Save(objects, "Sweep_C1_CritereDOffset");
  }
}

void QelSweepC1Domains::RemoveBreakSections(int first, int last, int form) {
  QelFrFNurbsMultiForm* multiForm = _Result->GetNurbsMultiForm(form);
  if (multiForm == nullptr) return;
  const int sections = multiForm->GetNumberOfForms();
  const int from = first + 1, count = last - first;
  // An empty or out-of-range request leaves the form and its point sets unchanged.
  if (count <= 0 || from < 0 || from + count > sections) return;
  QelMathNurbsMultiForm kept = multiForm->CopyForms(0, from);
  if (from + count < sections)
    kept.AddForms(multiForm->CopyForms(from + count, sections - from - count));
  const int total = _Result->GetNumberOfMultiForm();
  auto** forms = new QelFrFNurbsMultiForm*[total];
  // The result takes its forms as one array, so the pointers of all the others are carried over.
  // The shortened copy replaces the old form in that array before the old one is deleted, and the
  // array is not freed here.
  for (int k = 0; k < total; ++k) forms[k] = _Result->GetNurbsMultiForm(k);
  forms[form] = new QelFrFNurbsMultiForm(kept);
  delete multiForm;
  _Result->SetNurbsMultiForm(forms, total);
  // The point sets are indexed by section, as the forms are, so the same positions leave each of
  // them. A null set, or one too short to hold the range, is left alone.
  for (QelMathSetOfPointsND* set : {_Result->GetShapeParam(form), _Result->GetParam(form),
                                    _Result->GetTang(form), _Result->GetSecondDeriv(form)}) {
    if (set != nullptr && from + count <= set->GetNumberOfPoints()) set->RemovePoints(from, count);
  }
}

QelNurbsSurface* QelSweepC1Domains::BuildPieceSurface(QelGeoFactory* factory, int first, int last,
                                                      const QelFrFNurbsMultiForm* multiForm,
                                                      const QelMathSetOfPointsND* parameters,
                                                      const QelMathSetOfPointsND* tangents,
                                                      const QelMathSetOfPointsND* secondTangents,
                                                      bool endsOnly) {
  if (first >= last || multiForm == nullptr || parameters == nullptr || tangents == nullptr ||
      secondTangents == nullptr || last >= multiForm->GetNumberOfForms()) {
    return nullptr;
  }
  // The sections are copied, so changing the poles below does not touch the marched result.
  QelFrFNurbsMultiForm piece(multiForm->CopyForms(first, 1));
  for (int k = first + 1; k <= last; ++k) {
    if (!endsOnly || k == last) piece.AddForms(multiForm->CopyForms(k, 1));
  }
  const int poles = piece.GetNumberOfCPsByForm();
  // The width of the tangents tells the layout: four values a pole select mode 4, anything else
  // mode 3. With 5 poles, a dimension of 20 gives 4 and one of 15 gives 3.
  const int mode = tangents->GetDimension() == 4 * poles ? 4 : 3;
  if (mode == 4 && piece.IsRational()) {
    // The rational layout: the quintic interpolation takes weighted poles.
    for (int f = 1; f <= piece.GetNumberOfForms(); ++f) {
      for (int p = 1; p <= poles; ++p) {
        const double w = piece.GetOneWeight(p, f);
        const QelMathPoint pole = piece.GetOneControlPoint(p, f);
        piece.SetOneControlPoint(p, f,
                                 QelMathPoint(pole.GetX() * w, pole.GetY() * w, pole.GetZ() * w));
      }
    }
  }
  auto params = Cut(parameters, first, last, endsOnly);
  auto firsts = Cut(tangents, first, last, endsOnly);
  auto seconds = Cut(secondTangents, first, last, endsOnly);
  return piece.QuinticInterpolToNurbsSurface(factory, params.get(), firsts.get(), seconds.get(),
                                             nullptr, mode, nullptr);
}

int QelSweepC1Domains::RecordNonC2Parameters(int form, QelExtrudedSweepSurface* piece,
                                             const QelRawCollint& breaks) {
  const double tol = _E._Factory->GetTolerance()->GetNoiseRatio();
  const double res = _E._Factory->GetResolution(0);
  const QelMathSetOfPointsND* params = _Result->GetShapeParam(form);
  QelFrFSweepShape* shape = piece != nullptr ? piece->GetShape() : nullptr;
  if (params == nullptr || params->GetNumberOfPoints() == 0 || shape == nullptr) return 0;
  // Dividing by the last shape parameter brings the section parameters to the same 0 to 1 scale as
  // the shape's domain, which assumes that they start at 0.
  const double total = params->GetLastPoint()[0];
  const QelMathInterval* domain = shape->GetDomain(piece->GetDomainIndex());
  if (domain == nullptr || total == 0.0) return 0;
  const double s = domain->GetStart(), e = domain->GetEnd();
  QelRawColldouble shapeBreaks;
  // The shape's current domain is switched only to read the break parameters of this piece's
  // domain, then restored for the shape's other users.
  const int saved = shape->GetCurrentDomain();
  shape->SetCurrentDomain(piece->GetDomainIndex());
  shape->GetBreakParameters(shapeBreaks);
  shape->SetCurrentDomain(saved);

  int added = 0;
  for (int i : breaks) {
    if (i < 1 || i >= params->GetNumberOfPoints()) continue;
    const double t0 = params->GetPoint(i - 1)[0] / total, t1 = params->GetPoint(i)[0] / total;
    QelRawColldouble candidates;
    // Where the sections around the break lie far enough apart, the shape's own breaks between
    // them are taken, possibly none. Otherwise the middle is mapped to the domain: with both
    // section parameters at 5 of 10 and a domain from 2 to 6, the candidate is 2 + 0.5 * 4 = 4.
    if ((t1 - t0) * total >= 0.1 * res) {
      for (double p : shapeBreaks) {
        const double normalised = (p - s) / (e - s);
        if (t0 <= normalised && normalised < t1) candidates.Append(p);
      }
    } else {
      candidates.Append(s + (t0 + t1) / 2 * (e - s));
    }
    for (double candidate : candidates) {
      bool known = false;
      // The comparison runs over all parameters the engine already holds, so a break found again
      // through another domain or an earlier call is neither appended nor counted.
      for (double kept : _E._NonC2Parameters) known = known || std::fabs(kept - candidate) <= tol;
      if (!known) {
        _E._NonC2Parameters.Append(candidate);
        ++added;
      }
    }
  }
  return added;
}

}  // namespace galvorn
