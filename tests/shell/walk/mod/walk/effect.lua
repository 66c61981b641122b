-- The attack effect of the mod's dancer: a spark of draw sets while the round runs.
local once = require("walk.once")
local M = {}
function M.init(self, ctx) once("effect init") end
function M.frame(self, ctx, dt)
    once("effect frame")
    if ctx.body then
        local x, y, z = mivo.dancer.point(0, 0, 0, 0, 0)
        if x then once("effect body point") end
    end
end
function M.event(self, ctx, arg, timer, info) once("effect event") return -1 end
function M.active(self) once("effect active") return true end
return M
