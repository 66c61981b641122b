-- The mod's own stage: a glTF floor and post made by the walk (the post swaying in the file's
-- animation) and one behaviour. A dancer's stage is the stage of its own code, so both demo
-- dancers get it.
local walk = {
    name = "Walk",
    mesh = "walk_stage.glb",
    unit = 1024,
    data = "walk/chart.mvdt",
    music = "@chart",
    behaviours = { { script = "walk.stage", name = "post" } },
}
return { DEMA = walk, DEMB = walk }
