#pragma once
// The program's interface language as the view's tools see it: the program installs its lookup at
// start-up (the view sits below the program and cannot reach it); without one, texts stay English.
#include <functional>
#include <string>

void IESetViewTranslation(std::function<std::string(const std::string&)> Translate);
// S in the interface language (S itself when no lookup is installed).
std::string IEViewTranslate(const std::string& S);
