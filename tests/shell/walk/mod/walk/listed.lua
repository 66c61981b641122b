local once = require("walk.once")
local kept = require("walk.kept")
local M = {}
function M.listed(v)
    once("listed row")
    if kept.has_rows then
        once("kept has_rows called after its menu call")
        once("kept has_rows answers " .. tostring(kept.has_rows("walk")))
    end
    return true
end
function M.text(v) once("row text") return v == 0 and "SLOW WALK" or "FAST WALK" end
function M.changed(v) once("row changed") end
return M
