/*
 * Holds the multiforms of a shape result together with optional columns of data, such as tangents
 * or surfaces, that run parallel to them. A column is either absent as a whole or has one entry
 * for each multiform, and entry i belongs to multiform i. `Add`, `DeletePointedObject` and
 * `SetNurbsMultiForm` keep the columns in step with the multiforms through `ForEachColumn`. The
 * arrays are copied but the objects behind the pointers are not, and they live until
 * `DeletePointedObject` removes them.
 */
#include "galvorn/core/results.h"

#include <memory>

#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {
namespace {

/// A copy of the array, or default values for a null one.
template <class T>
std::vector<T> CopyOf(const T* values, int count) {
  // A negative count is treated like zero. A null array with a count of 3 gives three null
  // pointers or empty lists, so the column exists without data.
  if (count <= 0) return {};
  return values ? std::vector<T>(values, values + count) : std::vector<T>(count);
}

template <class Column>
void AppendColumn(Column& own, Column added, bool ownIsEmpty) {
  // A column survives only if both sides have it. Two tangents plus three make five; two tangents
  // plus three multiforms without tangents leave no tangents, because a column of two could not be
  // matched to five multiforms. If there were no multiforms yet, the added column is taken over
  // whole.
  if (!added) {
    own.reset();
  } else if (ownIsEmpty) {
    own = std::move(added);
  } else if (own) {
    own->insert(own->end(), added->begin(), added->end());
  }
}

}  // namespace

// Makes one entry even for a null pointer.
QelFrFMultiFormResult::QelFrFMultiFormResult(QelFrFNurbsMultiForm* multiform)
    : _MultiForms{multiform} {}

QelFrFMultiFormResult::QelFrFMultiFormResult(QelFrFNurbsMultiForm* const* multiforms, int count)
    : _MultiForms(CopyOf(multiforms, count)) {}

QelFrFMultiFormResult::QelFrFMultiFormResult(QelFrFNurbsMultiForm* const* multiforms,
                                             QelMathSetOfPointsND* const* tangents, int count)
    : _MultiForms(CopyOf(multiforms, count)), _Tangents(CopyOf(tangents, count)) {}

QelFrFMultiFormResult::QelFrFMultiFormResult(
    QelFrFNurbsMultiForm* const* multiforms, QelMathSetOfPointsND* const* params,
    QelMathSetOfPointsND* const* tangents, QelMathSetOfPointsND* const* secondDerivs,
    QelMathSetOfPointsND* const* shapeParams, int count, const QelRawCollint* discontinuities,
    const QelRawCollint* discontinuityTypes, QelSurface* surface)
    : _MultiForms(CopyOf(multiforms, count)),
      _ShapeParams(CopyOf(shapeParams, count)),
      _Params(CopyOf(params, count)),
      _Tangents(CopyOf(tangents, count)),
      _SecondDerivs(CopyOf(secondDerivs, count)),
      _Surfaces(std::vector<QelSurface*>(_MultiForms.size(), surface)) {
  // Without discontinuities both columns stay absent, even if types were given. With
  // discontinuities but null types, the types become empty lists.
  if (!discontinuities) return;
  _Discontinuities = CopyOf(discontinuities, count);
  _DiscontinuityTypes = CopyOf(discontinuityTypes, count);
}

template <class Action>
void QelFrFMultiFormResult::ForEachColumn(Action action) {
  // A new column has to be listed here, or the methods that use this loop would leave it at its
  // old length. The action gets a pointer to member and must be generic, as the columns differ in
  // type.
  action(&QelFrFMultiFormResult::_ShapeParams);
  action(&QelFrFMultiFormResult::_Params);
  action(&QelFrFMultiFormResult::_Tangents);
  action(&QelFrFMultiFormResult::_SecondDerivs);
  action(&QelFrFMultiFormResult::_Discontinuities);
  action(&QelFrFMultiFormResult::_DiscontinuityTypes);
  action(&QelFrFMultiFormResult::_Surfaces);
}

void QelFrFMultiFormResult::Add(QelFrFShapeResult* other) {
  const auto* source = dynamic_cast<const QelFrFMultiFormResult*>(other);
  if (!source || source->GetType() != kType) return;

  // Works on a copy, so adding a result to itself is possible and the source keeps its columns
  // when the copy's are moved out. Afterwards both results point to the same objects.
  QelFrFMultiFormResult added = *source;
  // Missing surfaces are filled up with null pointers, so this column is not dropped like the
  // others when the added result lacks it.
  if (_Surfaces && !added._Surfaces) added._Surfaces.emplace(added._MultiForms.size());

  const bool wasEmpty = _MultiForms.empty();
  ForEachColumn(
      [&](auto column) { AppendColumn(this->*column, std::move(added.*column), wasEmpty); });
  _MultiForms.insert(_MultiForms.end(), added._MultiForms.begin(), added._MultiForms.end());
}

void QelFrFMultiFormResult::DeletePointedObject(QelGeoFactory* /*factory*/) {
  // The surfaces are not in this list: their pointers are forgotten below, but the surfaces
  // themselves are not removed.
  for (auto* sets : {&_ShapeParams, &_Params, &_Tangents, &_SecondDerivs}) {
    if (!*sets) continue;
    for (QelMathSetOfPointsND*& set : **sets) Remove(set);
  }
  for (QelFrFNurbsMultiForm*& multiform : _MultiForms) Remove(multiform);
  // The kinds of data carried stay, so that a later `Add` treats them as before.
  _MultiForms.clear();
  ForEachColumn([&](auto column) {
    if (this->*column) (this->*column)->clear();
  });
}

// Takes over the array, which must come from `new[]`, and frees it on return, unless it is the one
// handed out by `GetNurbsMultiForm()`. Columns are cut or padded to the new count: going from 2 to
// 3 adds a null tangent. Multiforms that drop out are not deleted.
void QelFrFMultiFormResult::SetNurbsMultiForm(QelFrFNurbsMultiForm** multiforms, int count) {
  const bool isOwnArray = multiforms == _MultiForms.data();
  const std::unique_ptr<QelFrFNurbsMultiForm*[]> given(isOwnArray ? nullptr : multiforms);
  _MultiForms = CopyOf(multiforms, count);
  ForEachColumn([&](auto column) {
    if (this->*column) (this->*column)->resize(_MultiForms.size());
  });
}

bool QelFrFMultiFormResult::CheckIndex(int index) const {
  if (index >= 0 && index < GetNumberOfMultiForm()) return true;
  QelVyrnull();
  return false;
}

QelMathSetOfPointsND* QelFrFMultiFormResult::SetAt(const Column<QelMathSetOfPointsND*>& sets,
                                                   int index) const {
  // The index is checked first, so a bad one is reported even if the column is absent. An absent
  // column alone gives null without a report.
  return CheckIndex(index) && sets ? (*sets)[index] : nullptr;
}

QelRawCollint QelFrFMultiFormResult::ListAt(const Column<QelRawCollint>& lists, int index) const {
  // Here, unlike in `SetAt`, an absent column is reported, and the index is then not checked.
  if (!lists) QelVyrnull();
  return lists && CheckIndex(index) ? (*lists)[index] : QelRawCollint();
}

QelFrFNurbsMultiForm** QelFrFMultiFormResult::GetNurbsMultiForm() const {
  return _MultiForms.empty() ? nullptr : const_cast<QelFrFNurbsMultiForm**>(_MultiForms.data());
}

QelFrFNurbsMultiForm* QelFrFMultiFormResult::GetNurbsMultiForm(int index) const {
  return CheckIndex(index) ? _MultiForms[index] : nullptr;
}

QelMathSetOfPointsND* QelFrFMultiFormResult::GetParam(int index) const {
  return SetAt(_Params, index);
}

QelMathSetOfPointsND* QelFrFMultiFormResult::GetShapeParam(int index) const {
  return SetAt(_ShapeParams, index);
}

QelMathSetOfPointsND* QelFrFMultiFormResult::GetTang(int index) const {
  return SetAt(_Tangents, index);
}

QelMathSetOfPointsND* QelFrFMultiFormResult::GetSecondDeriv(int index) const {
  return SetAt(_SecondDerivs, index);
}

QelRawCollint QelFrFMultiFormResult::GetDiscontinuity(int index) {
  return ListAt(_Discontinuities, index);
}

QelRawCollint QelFrFMultiFormResult::GetDiscontinuityType(int index) {
  return ListAt(_DiscontinuityTypes, index);
}

}  // namespace galvorn
