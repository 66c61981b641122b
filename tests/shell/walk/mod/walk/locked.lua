local once = require("walk.once")
local M = {}
function M.locked(v) once("locked row") return "THE WALK KEEPS ITS GAIT" end
return M
