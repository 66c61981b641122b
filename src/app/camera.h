// camera.h -- the cameras live with the models; this name stays for callers that include it here.
#pragma once

#include "model/camera.h"
