// SPDX-License-Identifier: MIT
#include "high/High.h"
#include "low/Low.h"
#include <QWidget>
#include <sys/stat.h>
#include <vector>
