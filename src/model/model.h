// model.h -- the models subsystem's chief header: meshes and their face walk, animation,
// lights, projections and cameras, and the scene with its actors.
#pragma once

#include "model/light.h"
#include "model/mesh.h"
#include "model/anim.h"
#include "model/projection.h"
#include "model/camera.h"
#include "model/scene.h"
#include "model/pose.h"
#include "model/stage.h"
#include "model/dangle.h"
