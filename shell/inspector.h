// The telegram inspector lives in ui/ (the EN1434 page opens it too).
#pragma once

#include "ui/inspector.h"
