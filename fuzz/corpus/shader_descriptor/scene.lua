return { name = 'Warm', description = 'warmer colours',
  shade = 'vec3 fx_shade(vec3 c, vec3 s, vec3 t) { return c; }',
  params = { { id = 'amount', label = 'AMOUNT', values = { 0, 0.5, 1, 2 }, labels = { 'NONE', 'SOME' }, default = 0.7 } } }
