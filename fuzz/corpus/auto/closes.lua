local x <close> = setmetatable({}, { __close = function() error('close') end })
wait() env('MIVO_AUTO_X') error('stop')
