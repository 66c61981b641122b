// model.h -- the models subsystem's chief header: meshes and their face walk, animation,
// lights, projections and cameras, the scene with its actors, posing and dangles, stages with
// their camera paths, the panorama band and the stage texture animation.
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
#include "model/pano.h"
#include "model/stage_anim.h"
