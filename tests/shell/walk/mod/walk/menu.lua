-- The main menu's row of the mod: opens the mod's own menu when that has rows. It also keeps
-- the has_rows function past its call, as a careless script may, for the page script to call.
local once = require("walk.once")
return function(ctx)
    once("menu row, own menu " .. (ctx.has_rows("walk") and "has rows" or "is empty"))
    require("walk.kept").has_rows = ctx.has_rows
    return { menu = "walk" }
end
