// SPDX-License-Identifier: MIT
#include "high/High.h"
