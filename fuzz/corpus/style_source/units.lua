local M = {} function M.units(c) return c.span > 100 and 2 or 1 end return M
