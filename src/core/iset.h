#pragma once
// TIESet lives with the runtime stand-ins (the platform's font styles are one); the imaging code
// keeps reaching it through core.
#include "platform/rtl/iset.h"
