-- The attack effect of the mod's dancer: a draw set of one billboard kept at the dancer while the
-- round runs.
local once = require("walk.once")
local M = {}
function M.init(self, ctx) once("effect init") end
function M.frame(self, ctx, dt)
    once("effect frame")
    if not self.set then
        self.set = mivo.draw.billboards(1)
        if self.set then once("effect draw set") end
    end
    local x, y, z = mivo.dancer.point(0, 0, 0, 0, 0)
    if x then
        once("effect body point")
        if self.set then mivo.draw.billboard(self.set, 1, x, y - 600, z, 0, 0, 64, 64, 4096, 128, 0) end
    end
end
function M.event(self, ctx, arg, timer, info) once("effect event") return -1 end
function M.active(self) once("effect active") return true end
return M
