#pragma once

#include <optional>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/base/virtual.h"

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathSetOfPointsND;
class QelSurface;

/// What a shape computed: multiforms, each with optional data. Entries count from 0. An index out
/// of range is reported, and gives null or an empty list.
class QelFrFShapeResult : public QelVyrVirtual {
 public:
  /// The kind of result.
  virtual int GetType() const = 0;

  /// Appends the entries of a result of the same kind, and ignores any other.
  virtual void Add(QelFrFShapeResult* other) = 0;

  /// All the multiforms, or one.
  virtual QelFrFNurbsMultiForm** GetNurbsMultiForm() const = 0;
  virtual QelFrFNurbsMultiForm* GetNurbsMultiForm(int index) const = 0;

  /// Deletes the multiforms and the point sets, which the destructor does not. No entry is left.
  virtual void DeletePointedObject(QelGeoFactory* factory) = 0;

  /// The point sets of an entry; null for data that the result does not carry.
  virtual QelMathSetOfPointsND* GetParam(int index) const = 0;
  virtual QelMathSetOfPointsND* GetShapeParam(int index) const = 0;
  virtual QelMathSetOfPointsND* GetTang(int index) const = 0;
  virtual QelMathSetOfPointsND* GetSecondDeriv(int index) const = 0;

  /// The discontinuities of an entry and their types. Asking a result without any is reported.
  virtual QelRawCollint GetDiscontinuity(int index) = 0;
  virtual QelRawCollint GetDiscontinuityType(int index) = 0;
};

/// The usual shape result. It points to its multiforms, point sets and surfaces without owning
/// them, so copies and `Add` share these. A kind of optional data is there for all entries or none.
class QelFrFMultiFormResult : public QelFrFShapeResult {
 public:
  static constexpr int kType = 1;

  /// No entry, and no optional data.
  QelFrFMultiFormResult() = default;
  /// One entry.
  explicit QelFrFMultiFormResult(QelFrFNurbsMultiForm* multiform);
  /// `count` entries copied from the array.
  QelFrFMultiFormResult(QelFrFNurbsMultiForm* const* multiforms, int count);
  /// The same, with a tangent set for each entry.
  QelFrFMultiFormResult(QelFrFNurbsMultiForm* const* multiforms,
                        QelMathSetOfPointsND* const* tangents, int count);

  /// Every array has `count` entries; a null array of sets stands for null entries. Without
  /// `discontinuities` the result carries none. All entries belong to the one surface.
  QelFrFMultiFormResult(QelFrFNurbsMultiForm* const* multiforms,
                        QelMathSetOfPointsND* const* params, QelMathSetOfPointsND* const* tangents,
                        QelMathSetOfPointsND* const* secondDerivs,
                        QelMathSetOfPointsND* const* shapeParams, int count,
                        const QelRawCollint* discontinuities,
                        const QelRawCollint* discontinuityTypes, QelSurface* surface);

  /// Always `kType`.
  int GetType() const override { return kType; }

  /// A kind of data stays only when both results carry it, or this one was empty. Surfaces stay,
  /// with null for the entries that bring none.
  void Add(QelFrFShapeResult* other) override;

  /// The factory is not used. The kinds of data carried stay.
  void DeletePointedObject(QelGeoFactory* factory) override;

  /// Takes over an array made by `new[]`, and frees it at once. The optional data is cut or padded
  /// with nulls to the new count.
  void SetNurbsMultiForm(QelFrFNurbsMultiForm** multiforms, int count);

  /// The number of entries.
  int GetNumberOfMultiForm() const { return static_cast<int>(_MultiForms.size()); }

  /// The data of one entry, from 0; an index out of range is reported.
  QelFrFNurbsMultiForm* GetNurbsMultiForm(int index) const override;
  QelMathSetOfPointsND* GetParam(int index) const override;
  QelMathSetOfPointsND* GetShapeParam(int index) const override;
  QelMathSetOfPointsND* GetTang(int index) const override;
  QelMathSetOfPointsND* GetSecondDeriv(int index) const override;
  QelRawCollint GetDiscontinuity(int index) override;
  QelRawCollint GetDiscontinuityType(int index) override;

  /// The arrays themselves, valid until the count changes; null for data that is not carried.
  QelFrFNurbsMultiForm** GetNurbsMultiForm() const override;
  QelMathSetOfPointsND** GetParam() const { return ArrayOf(_Params); }
  QelMathSetOfPointsND** GetShapeParam() const { return ArrayOf(_ShapeParams); }
  QelMathSetOfPointsND** GetTang() const { return ArrayOf(_Tangents); }
  QelMathSetOfPointsND** GetSecondDeriv() const { return ArrayOf(_SecondDerivs); }
  QelSurface** GetSurface() const { return ArrayOf(_Surfaces); }

 private:
  /// One value for each entry, or nothing when the data is not carried.
  template <class T>
  using Column = std::optional<std::vector<T>>;

  template <class T>
  static T* ArrayOf(const Column<T>& column) {
    return column ? const_cast<T*>(column->data()) : nullptr;
  }

  template <class Action>
  void ForEachColumn(Action action);
  bool CheckIndex(int index) const;
  QelMathSetOfPointsND* SetAt(const Column<QelMathSetOfPointsND*>& sets, int index) const;
  QelRawCollint ListAt(const Column<QelRawCollint>& lists, int index) const;

  std::vector<QelFrFNurbsMultiForm*> _MultiForms;
  Column<QelMathSetOfPointsND*> _ShapeParams;
  Column<QelMathSetOfPointsND*> _Params;
  Column<QelMathSetOfPointsND*> _Tangents;
  Column<QelMathSetOfPointsND*> _SecondDerivs;
  Column<QelRawCollint> _Discontinuities;
  Column<QelRawCollint> _DiscontinuityTypes;
  Column<QelSurface*> _Surfaces;
};

/// The base of operator results that come in a chain. It does not own the next one.
class QelFrFOperatorResult : public QelVyrVirtual {
 public:
  explicit QelFrFOperatorResult(QelFrFOperatorResult* next = nullptr) : _Next(next) {}

  /// Null at the end of the chain.
  virtual QelFrFOperatorResult* GetNext() const { return _Next; }
  virtual void SetNext(QelFrFOperatorResult* next) { _Next = next; }

 private:
  QelFrFOperatorResult* _Next;
};

}  // namespace galvorn
