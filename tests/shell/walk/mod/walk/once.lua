-- Prints "walk: <what>" the first time it is asked for each text, so a hook that runs every
-- tick leaves one line in the program's output.
local said = {}
return function(what)
    if said[what] then return end
    said[what] = true
    print("walk: " .. what)
end
