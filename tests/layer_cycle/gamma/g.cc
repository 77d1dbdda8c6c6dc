// Closes the cycle of three folders that the include check's own test expects it to name.
#include "gamma/g.h"

#include "alpha/a.h"
