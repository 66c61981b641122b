return setmetatable({ screen = 'vec3 fx_screen(vec2 uv) { return fx_src(uv); }' }, { __index = function(t, k) return k == 'params' and {} or nil end })
