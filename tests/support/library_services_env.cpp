// Every test executable but the program's and the library's own: the tests see the services a
// started library hands over, whether or not they start the library themselves.
#include "support/library_services.h"
