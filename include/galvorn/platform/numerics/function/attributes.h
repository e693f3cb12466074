#pragma once

#include <string>
#include <vector>

namespace galvorn {

class QelTolerance;

/// Name of a `QelMathAttrPointerValue` on a one-dimensional `QelMathSetOfPointsND`: parameters
/// that sampling must hit.
inline constexpr const char* AttrStopParam = "AttrStopParam";
/// Name of a `QelMathAttrString`: the number of even samples of a root search.
inline constexpr const char* AttrFunctionXSamplingPoints = "AttrFunctionXSamplingPoints";
/// Name of a `QelMathAttrDouble`: how near to zero a dip must come to be a touching root.
inline constexpr const char* AttrFunctionXAbsoluteTolerance = "AttrFunctionXAbsoluteTolerance";
/// Asks for the global extremum, which is what the solvers always give.
inline constexpr const char* AttrFunctionXAbsoluteExtremum = "AttrFunctionXAbsoluteExtremum";
/// Asks for a search by sampling, which the solvers always do unless the function is polynomial.
inline constexpr const char* AttrFunctionXDiscretizationMethod =
    "AttrFunctionXDiscretizationMethod";
/// Name of every `QelMathAttrTolObject`.
inline constexpr const char* AttrTolObject = "AttrTolObject";
/// Name of every `QelMathAttrScaleOption`.
inline constexpr const char* AttrScaleOption = "AttrScaleOption";
/// Name of every `QelMathAttrRepartition`.
inline constexpr const char* AttrRepartition = "AttrRepartition";

/// A named option of a solver or a sampler. Names are compared by content; a solver ignores the
/// ones it does not know.
class QelMathAttribute {
 public:
  /// A null name counts as "".
  explicit QelMathAttribute(const char* name) : _Name(name ? name : "") {}
  QelMathAttribute(const QelMathAttribute&) = default;
  QelMathAttribute& operator=(const QelMathAttribute&) = default;
  virtual ~QelMathAttribute();

  /// The name, owned by the attribute.
  const char* GetName() const { return _Name.c_str(); }
  /// Whether the attribute bears that name.
  bool HasName(const char* name) const { return name && _Name == name; }
  /// Marks the value as checked against the model scale; no result depends on the mark.
  void SetOKScaleReviewed() {}

 private:
  std::string _Name;
};

/// A list of options. It owns nothing: the attributes must outlive it.
class QelMathAttrList {
 public:
  virtual ~QelMathAttrList();

  /// Adds an attribute; null is ignored.
  void Append(const QelMathAttribute* attribute);
  /// The first attribute of that name, or null.
  const QelMathAttribute* Find(const char* name) const;

 private:
  std::vector<const QelMathAttribute*> _Attributes;
};

/// A name with an integer.
class QelMathAttrString : public QelMathAttribute {
 public:
  /// The integer is 1 unless given.
  explicit QelMathAttrString(const char* name, int value = 1)
      : QelMathAttribute(name), _Value(value) {}
  /// The integer given.
  int GetValue() const { return _Value; }

 private:
  int _Value;
};

/// A name with a real.
class QelMathAttrDouble : public QelMathAttribute {
 public:
  /// A real under a name.
  QelMathAttrDouble(const char* name, double value) : QelMathAttribute(name), _Value(value) {}
  /// The real given.
  double GetValue() const { return _Value; }

 private:
  double _Value;
};

/// Hands the tolerance object, and so the model scale, to a solver.
class QelMathAttrTolObject : public QelMathAttribute {
 public:
  /// Borrows the tolerance, which must outlive the attribute.
  explicit QelMathAttrTolObject(const QelTolerance& tolerance)
      : QelMathAttribute(AttrTolObject), _Tolerance(&tolerance) {}
  /// The tolerance borrowed.
  const QelTolerance& GetTolerance() const { return *_Tolerance; }

 private:
  const QelTolerance* _Tolerance;
};

/// A name with an address. The object pointed to is never deleted, whatever the flag.
class QelMathAttrPointerValue : public QelMathAttribute {
 public:
  /// Borrows the address; the flag is only kept.
  QelMathAttrPointerValue(const char* name, void* pointer, int flag = 0)
      : QelMathAttribute(name), _Pointer(pointer), _Flag(flag) {}
  /// The address given, still the caller's.
  void* GetPointer() const { return _Pointer; }
  /// The flag given.
  int GetFlag() const { return _Flag; }

 private:
  void* _Pointer;
  int _Flag;
};

/// The powers of the model scale in the values (F) and in the variables (X) of a function:
/// 1 for a length, 0 for a ratio or an angle, -1 for a curvature. A copyable value.
class QelMathAttrScaleOption : public QelMathAttribute {
 public:
  /// One value power and one variable power.
  explicit QelMathAttrScaleOption(int valuePower = 0, int variablePower = 0);
  /// A power for each value, each variable and each further quantity. The arrays are copied.
  QelMathAttrScaleOption(int valueCount, const int* valuePowers, int variableCount,
                         const int* variablePowers, int furtherCount = 0,
                         const int* furtherPowers = nullptr);

  /// The value powers; the array belongs to the option.
  void GetPowerScaleF(int& count, const int*& powers) const;
  /// The variable powers; the array belongs to the option.
  void GetPowerScaleX(int& count, const int*& powers) const;
  /// The further powers; the array belongs to the option.
  void GetFurtherPowers(int& count, const int*& powers) const;
  /// The power of value i. The last power given serves for those beyond it; 0 when none is.
  int GetValuePower(int i = 0) const;
  /// The power of variable i, by the same rule.
  int GetVariablePower(int i = 0) const;

  /// An integer kept for the caller.
  void SetFlag(int flag) { _Flag = flag; }
  /// The integer kept; 0 by default.
  int GetFlag() const { return _Flag; }

 private:
  std::vector<int> _ValuePowers;
  std::vector<int> _VariablePowers;
  std::vector<int> _FurtherPowers;
  int _Flag = 0;
};

/// How densely a function is sampled. Steps are in parameter units.
class QelMathAttrRepartition : public QelMathAttribute {
 public:
  /// The largest sag, in model units, and the bounds of the step. The first step is the greatest.
  QelMathAttrRepartition(double sag, double leastStep, double greatestStep)
      : QelMathAttrRepartition(leastStep, greatestStep, greatestStep, sag, 0) {}
  /// The same with the step to try first. The flag has no effect.
  QelMathAttrRepartition(double leastStep, double firstStep, double greatestStep, double sag,
                         int /*flag*/)
      : QelMathAttribute(AttrRepartition),
        _Sag(sag),
        _LeastStep(leastStep),
        _FirstStep(firstStep),
        _GreatestStep(greatestStep) {}

  /// The largest distance of the function from the chords of its samples.
  double GetSag() const { return _Sag; }
  /// The step below which a sample is always accepted.
  double GetLeastStep() const { return _LeastStep; }
  /// The step tried first.
  double GetFirstStep() const { return _FirstStep; }
  /// The longest step; it wins over the least one.
  double GetGreatestStep() const { return _GreatestStep; }

 private:
  double _Sag;
  double _LeastStep;
  double _FirstStep;
  double _GreatestStep;
};

}  // namespace galvorn
