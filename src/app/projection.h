// projection.h -- the projections live with the models; this name stays for callers that include it here.
#pragma once

#include "model/projection.h"
