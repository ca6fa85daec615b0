/*
 * Holds the throwing side of the checked arithmetic: the two-operand templates pass their operands
 * already as text, while the list form multiplies here and spells out its factors on overflow.
 */
#include "core/checked_math.h"

#include "platform/rtl/errors.h"

void IERaiseOverflow(const std::string& What, const std::string& A, char Op, const std::string& B) {
  throw EIEException(What + " overflows: " + A + " " + Op + " " + B);
}

int64_t IECheckedMul(std::initializer_list<int64_t> Factors, const std::string& What) {
  int64_t r = 0;
  if (IETryMul(Factors, r)) return r;
  std::string text;
  for (const int64_t f : Factors)
    text += (text.empty() ? "" : " x ") + std::to_string(f);
  throw EIEException(What + " overflows: " + text);
}
