print(load(string.dump(function() end)))
xpcall(function() while true do end end, function(m) while true do end end)