-- The engine's own stage, where a round plays when the game's data has no stage for it: a
-- chequered floor, a back wall, four pillars with lamps beside and behind the dancers, a hall
-- with glowing walls and a ceiling around it and a ring of points for the effects, all built here. Its song is the engine's synthesised backing on the chart of studio.mvdt.
local function quad(node, a, b, c, d, rgb, extra)
    local f = { a, b, c, d, node = node, rgb = rgb }
    for k, v in pairs(extra or {}) do f[k] = v end
    return f
end

return {
    name = "Studio",
    data = "studio.mvdt",
    music = "@chart",
    geometry = function(mivo)
        local nodes = { { t = { 0, 0, 0 } } }
        local faces = {}
        -- Upward is +y, the floor at y 0; the audience's side (where the cameras stand) is +z.
        -- The floor: 8 x 8 tiles of 256 units, alternately light and dark, lit from above.
        for i = 0, 7 do
            for j = 0, 7 do
                local x, z = (i - 4) * 256, (j - 4) * 256
                local shade = ((i + j) % 2 == 0) and { 150, 140, 170 } or { 60, 50, 90 }
                faces[#faces + 1] = quad(1, { x, 0, z }, { x, 0, z + 256 }, { x + 256, 0, z + 256 }, { x + 256, 0, z },
                    shade, { normal = { 0, 1, 0 }, floor = true })
            end
        end
        -- The floor's edge down to the ground, so that no gap shows between them.
        local edge = { 40, 32, 70 }
        faces[#faces + 1] = quad(1, { -1024, 0, 1024 }, { 1024, 0, 1024 }, { 1024, -4, 1024 }, { -1024, -4, 1024 }, edge,
            { double = true })
        faces[#faces + 1] = quad(1, { -1024, 0, -1024 }, { 1024, 0, -1024 }, { 1024, -4, -1024 }, { -1024, -4, -1024 },
            edge, { double = true })
        faces[#faces + 1] = quad(1, { 1024, 0, -1024 }, { 1024, 0, 1024 }, { 1024, -4, 1024 }, { 1024, -4, -1024 }, edge,
            { double = true })
        faces[#faces + 1] = quad(1, { -1024, 0, -1024 }, { -1024, 0, 1024 }, { -1024, -4, 1024 }, { -1024, -4, -1024 },
            edge, { double = true })
        -- The hall around the stage, unlit: a dark ground out to the walls, kept a little below
        -- the stage floor, in tiles small enough that those near a camera are not lost whole.
        local reach, tile = 9216, 1024
        for x = -reach, reach - tile, tile do
            for z = -reach, reach - tile, tile do
                if x < -1024 or x >= 1024 or z < -1024 or z >= 1024 then
                    local shade = ((x + z) // tile) % 2 == 0 and { 34, 28, 58 } or { 28, 22, 50 }
                    faces[#faces + 1] = quad(1, { x, -4, z }, { x + tile, -4, z }, { x + tile, -4, z + tile },
                        { x, -4, z + tile }, shade, { double = true })
                end
            end
        end
        -- Its four walls, dark at the foot and brightening to a violet glow above, so that
        -- every camera sees a backdrop rather than black. Their foot reaches below the hall's
        -- ground (4 below the stage floor), the colour of the ground's far tiles: the ground's
        -- edges and the walls' do not share corners, and where they only met the pixels between
        -- them showed the black behind as a seam along the horizon.
        local bands = { { -256, { 30, 24, 60 } }, { 1500, { 60, 40, 110 } }, { 3000, { 110, 70, 170 } },
            { 4500, { 70, 50, 130 } }, { 7000, { 36, 28, 70 } }, { 12000, { 20, 16, 40 } } }
        local function wall(ax, az, bx, bz)
            for k = 0, 11 do
                local t0, t1 = k / 12, (k + 1) / 12
                local x0, z0 = ax + (bx - ax) * t0, az + (bz - az) * t0
                local x1, z1 = ax + (bx - ax) * t1, az + (bz - az) * t1
                for b = 1, #bands - 1 do
                    local y0, c0, y1, c1 = bands[b][1], bands[b][2], bands[b + 1][1], bands[b + 1][2]
                    faces[#faces + 1] = { { x0, y0, z0 }, { x1, y0, z1 }, { x1, y1, z1 }, { x0, y1, z0 }, node = 1,
                        colours = { c0, c0, c1, c1 }, double = true }
                end
            end
        end
        wall(-reach, -reach, reach, -reach)
        wall(reach, -reach, reach, reach)
        wall(reach, reach, -reach, reach)
        wall(-reach, reach, -reach, -reach)
        -- A ceiling over the hall in the walls' top shade: a window taller than wide shows more
        -- above the dancers than the console's screen, up past the walls' top.
        local high = 12000
        for x = -reach, reach - 3 * tile, 3 * tile do
            for z = -reach, reach - 3 * tile, 3 * tile do
                faces[#faces + 1] = quad(1, { x, high, z }, { x + 3 * tile, high, z }, { x + 3 * tile, high, z + 3 * tile },
                    { x, high, z + 3 * tile }, { 20, 16, 40 }, { double = true })
            end
        end
        -- The back wall behind the dancers, unlit, drawn from both sides.
        faces[#faces + 1] = quad(1, { -1024, 0, -1024 }, { 1024, 0, -1024 }, { 1024, 1400, -1024 }, { -1024, 1400, -1024 },
            { 40, 30, 80 }, { double = true })
        -- Four pillars, each a node turned an eighth of a turn, with a lamp node on top: two at
        -- the back corners and two out at the sides, never between a camera and a dancer.
        for p = 0, 3 do
            local px, pz = (p % 2 == 0) and -900 or 900, -900
            if p >= 2 then px, pz = (p % 2 == 0) and -1700 or 1700, -300 end
            nodes[#nodes + 1] = { parent = 1, t = { px, 0, pz }, r = { 0, 512, 0 } }
            local pillar = #nodes
            nodes[#nodes + 1] = { parent = pillar, t = { 0, 1500, 0 }, points = { { 0, 0, 0 }, { 0, 32, 0 } } }
            local lamp = #nodes
            for side = 0, 3 do
                local a, b = side * math.pi / 2, (side + 1) * math.pi / 2
                local x0, z0 = math.floor(48 * math.cos(a) + 0.5), math.floor(48 * math.sin(a) + 0.5)
                local x1, z1 = math.floor(48 * math.cos(b) + 0.5), math.floor(48 * math.sin(b) + 0.5)
                faces[#faces + 1] = quad(pillar, { x0, 0, z0 }, { x0, 1500, z0 }, { x1, 1500, z1 }, { x1, 0, z1 },
                    { 90, 90, 120 }, { normals = { { x0, 0, z0 }, { x0, 0, z0 }, { x1, 0, z1 }, { x1, 0, z1 } } })
            end
            faces[#faces + 1] = { { -40, 0, -40 }, { 40, 0, -40 }, { 0, 60, 0 }, node = lamp,
                colours = { { 255, 220, 120 }, { 255, 160, 60 }, { 255, 255, 200 } }, blend = "add" }
        end
        -- A ring of points around the dancers for the effects.
        local ring = {}
        for k = 0, 15 do
            local a = k * math.pi / 8
            ring[#ring + 1] = { 600 * math.cos(a), 8, 600 * math.sin(a) }
        end
        nodes[#nodes + 1] = { parent = 1, points = ring }
        return { nodes = nodes, faces = faces }
    end,
}
