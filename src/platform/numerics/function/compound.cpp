/*
 * Carries out the steps shared by functions that are built from other functions: holding operands
 * as borrowed or owned, copying and listing them, and tidying break positions. Ownership lives in
 * the operand's use count, so copies of an owned operand share one function.
 */
#include "platform/numerics/function/compound.h"

#include <algorithm>
#include <unordered_map>

#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/math/invalid_value.h"

namespace galvorn::numerics {

double EvalOrder(const QelMathFunctionX& f, double x, int order) {
  // Orders outside 0 to 3 stop here, so the last branch below can only mean order 3.
  QelMathCheckIndex(order, kHighestOrder + 1);
  if (order == 0) return f.Eval(x);
  if (order == 1) return f.EvalFirstDeriv(x);
  return order == 2 ? f.EvalSecondDeriv(x) : f.EvalThirdDeriv(x);
}

QelMathOperand Hold(const QelMathFunctionX* function, QelMathOwnership ownership) {
  // Sharing with an empty operand yields a pointer whose use count is 0 and which never deletes
  // the function.
  return ownership == QelMathOwnership::Own ? QelMathOperand(function)
                                            : QelMathOperand(QelMathOperand(), function);
}

std::vector<QelMathOperand> HoldAll(int count, const QelMathFunctionX* const* functions,
                                    QelMathOwnership ownership) {
  QelRequireCountedArray(count, functions, "functions");
  std::vector<QelMathOperand> operands;
  operands.reserve(count);
  std::unordered_map<const QelMathFunctionX*, int> firstRanks;
  for (int i = 0; i < count; ++i) {
    // For owned functions f, g, f the first ranks are 0, 1, 0, so the third operand copies the
    // first. Two separate owners would delete f twice. Borrowed ones delete nothing and need no
    // such search.
    const int first = ownership == QelMathOwnership::Own
                          ? firstRanks.try_emplace(functions[i], i).first->second
                          : i;
    operands.push_back(first == i ? Hold(functions[i], ownership) : operands[first]);
  }
  return operands;
}

bool CopyOperands(std::vector<QelMathOperand>& operands, const QelTolerance* tolerance) {
  for (QelMathOperand& operand : operands) {
    // The copy is made before the old operand is let go. A failure leaves the list partly
    // replaced, so pass a list that can be thrown away.
    operand.reset(tolerance ? operand->DeepDuplicateWithTol(*tolerance) : operand->DeepDuplicate());
    if (!operand) return false;
  }
  return true;
}

int ListOperands(const std::vector<QelMathOperand>& operands, int room,
                 const QelMathFunctionGeneral** components) {
  const int count = static_cast<int>(operands.size());
  // The output is filled completely or not at all, while the count is returned either way, so a
  // caller can ask for the size first.
  if (components && count <= room) {
    for (int i = 0; i < count; ++i) components[i] = operands[i].get();
  }
  return count;
}

unsigned char AreStreamable(const std::vector<QelMathOperand>& operands, int version,
                            unsigned char& answer) {
  return answer = std::all_of(operands.begin(), operands.end(), [&](const QelMathOperand& operand) {
           return QelMathFunctionGeneral::IsStreamable(operand.get(), version);
         });
}

void TidyBreaks(const QelMathInterval& interval, std::size_t first, std::vector<double>& breaks) {
  const auto begin = breaks.begin() + static_cast<std::ptrdiff_t>(first);
  const auto end = std::remove_if(begin, breaks.end(), [&](double x) {
    return !(interval.GetStart() < x && x < interval.GetEnd());
  });
  std::sort(begin, end);
  // Erasing up to the real end also drops the leftovers of remove_if. With interval 0 to 10, first
  // = 1 and breaks 7, 5, 12, 3, 5, 0, the result is 7, 3, 5.
  breaks.erase(std::unique(begin, end), breaks.end());
}

}  // namespace galvorn::numerics
