return { post_file = 'stage.glsl', screen_file = '../x.glsl', params = { { id = 'a', values = { 1 } }, 5, { values = {} } } }
