return function(ctx) if ctx.two_pads and ctx.has_rows('m') then return 'versus' end return 'ladder' end
