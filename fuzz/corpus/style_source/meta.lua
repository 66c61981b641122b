return setmetatable({ gap = 2 }, { __index = function(t, k) return function(r) mivo.ui.pill(r.x0, r.y, 30, 1) end end })
