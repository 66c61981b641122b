local once = require("walk.once")
local M = {}
function M.listed(v) once("unlisted row") return false end
return M
