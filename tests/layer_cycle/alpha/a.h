// Part of a cycle of three folders, planted for the include check's own test.
#pragma once

#include "beta/b.h"
