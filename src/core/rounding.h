#pragma once
// IERound and IETrunc live with the runtime stand-ins (the platform's date arithmetic rounds with
// them); the imaging code keeps reaching them through core.
#include "platform/rtl/rounding.h"
