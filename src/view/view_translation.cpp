/*
 * Keeps one program-wide text lookup in a function-local static, built on first use, so it can be
 * installed during static initialisation.
 */
#include "view/view_translation.h"

#include <utility>

namespace {
std::function<std::string(const std::string&)>& lookup() {
  static std::function<std::string(const std::string&)> f;
  return f;
}
} // namespace

void IESetViewTranslation(std::function<std::string(const std::string&)> Translate) {
  lookup() = std::move(Translate);
}

std::string IEViewTranslate(const std::string& S) {
  return lookup() ? lookup()(S) : S;
}
