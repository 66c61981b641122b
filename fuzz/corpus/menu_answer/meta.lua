return function(ctx) return setmetatable({}, { __index = function(t, k) if k == 'action' then return 'game' end end }) end
