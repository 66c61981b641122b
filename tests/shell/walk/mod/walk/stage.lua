-- The behaviour of the mod's stage: every hook once, and the camera placed by the script.
local once = require("walk.once")
local M = {}
function M.init(self, ctx) once("stage init, mesh of " .. mivo.mesh.node_count() .. " nodes") end
function M.tick(self, ctx) once("stage tick") end
function M.frame(self, ctx, dt) once("stage frame") end
function M.before_lights(self, ctx) once("stage before_lights") end
function M.after_lights(self, ctx) once("stage after_lights") end
function M.draw(self, ctx) once("stage draw") end
function M.late_draw(self, ctx) once("stage late_draw") end
function M.camera(self, ctx)
    once("stage camera")
    return 0, 1300, 5200, 0, 800, 0, 0
end
return M
