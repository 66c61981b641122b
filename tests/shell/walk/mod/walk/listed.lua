local once = require("walk.once")
local M = {}
function M.listed(v) once("listed row") return true end
function M.text(v) once("row text") return v == 0 and "SLOW WALK" or "FAST WALK" end
function M.changed(v) once("row changed") end
return M
