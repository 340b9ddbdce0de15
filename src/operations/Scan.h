#pragma once
// The bus scan files each detector that answers under its family by serial number.

#include "device/Family.h"
