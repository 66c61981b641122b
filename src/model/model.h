// model.h -- the models subsystem's chief header: meshes and their face walk, lights.
#pragma once

#include "model/light.h"
#include "model/mesh.h"
#include "model/anim.h"
