-- completion.lua -- how far a slot's game has come, for the slot page. The disc's full set has
-- the engine's own figure (`builtin`), which is kept; any other roster, such as the engine's two
-- demo dancers, is counted the same way over the dancers it has: each dancer earns its share
-- when cleared, and a dancer that must first be opened counts twice, once for opening it and
-- once for clearing it. A roster without dancers answers nothing, and the page shows the
-- percentage as unknown.
return function(slot)
    if slot.builtin then return slot.builtin end
    local earned, have = 0, 0
    for _, d in ipairs(slot.dancers) do
        if d.cleared then earned = earned + 1 end
        if d.locked then
            if d.cleared or d.open then earned = earned + 1 end
            have = have + 2
        else
            have = have + 1
        end
    end
    if have == 0 then return nil end
    return earned * 100 // have
end
