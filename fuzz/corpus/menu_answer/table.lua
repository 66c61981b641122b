return function(ctx) return { menu = 'sub', action = 'saves' } end
