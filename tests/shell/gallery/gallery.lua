-- The picture gallery's automation (tools/gallery): one run of the program takes the pictures of
-- one scene into GALLERY_OUT, each with the UI recorder's boxes beside it. GALLERY_SCENE:
--   battle     the demo round: its intro, a judged step, the result, the prompt after it, and
--              the demo's end (the title it returns to)
--   frontend   the title, the main menu, the options menu and its pages, the slot page, the
--              manual and the calibration page
--   credits    what --credits opens without the disc
--   dview      the Dance View
local out = env("GALLERY_OUT") or "."
local scene = env("GALLERY_SCENE") or "frontend"

local function snap(name)
    wait(2)
    shot(out .. "/" .. name .. ".png")
    wait(2)
end

local function settle(what, f, frames)
    expect(wait_until(f, frames or 1200), what)
end

local function on(screen) return function(s) return s.screen == screen end end

-- A press, then the frames a screen takes to answer it.
local function tap(button, frames)
    press(button)
    wait(frames or 20)
end

if scene == "battle" then
    settle("the demo round runs", function(s) return s.screen == "battle" and s.battle and s.battle.tick > 40 end, 3000)
    snap("battle_intro")
    settle("a step is judged", function(s)
        local b = s.battle
        return b and (b.players[1].score > 0 or b.players[2].score > 0)
    end, 20000)
    snap("battle_step")
    console("end win")
    settle("the round reaches its result", function(s) return s.battle and s.battle.phase >= 2 end, 2000)
    wait(90)
    snap("battle_result")
    settle("the prompt after the round", function(s) return s.screen ~= "battle" end, 6000)
    wait(40)
    snap("battle_after")
    tap("cross", 10)
    settle("the demo returns to the title", on("title"), 3000)
    wait(90)
    snap("battle_end")
elseif scene == "frontend" then
    settle("the title", on("title"), 600)
    wait(150)
    snap("title")
    tap("start", 30)
    settle("the main menu", function(s) return s.screen == "menu" and s.menu and s.menu.name == "main" end)
    wait(120)
    snap("menu_main")
    -- The options row: the cursor moves down until the menu's name changes on a confirm.
    for _ = 1, 8 do
        tap("down", 12)
        tap("cross", 40)
        if state().menu and state().menu.name == "options" then break end
    end
    settle("the options menu", function(s) return s.menu and s.menu.name == "options" end, 60)
    wait(60)
    snap("menu_options")
    -- Each row of the options menu in turn: its page, then back.
    local names = {"page_game", "page_sound", "page_controls", "page_display", "slots", "manual"}
    for i, name in ipairs(names) do
        tap("cross", 40)
        settle(name .. " opens", function(s) return s.screen ~= "menu" end, 120)
        wait(40)
        snap(name)
        if name == "page_sound" then
            -- The calibration page: its row is the sound page's last.
            for _ = 1, 12 do tap("down", 6) end
            tap("cross", 40)
            snap("calibration")
            tap("circle", 30)
        end
        tap("circle", 40)
        settle("back on the options menu", function(s) return s.screen == "menu" end, 120)
        wait(20)
        if i < #names then tap("down", 12) end
    end
elseif scene == "credits" then
    wait(120)
    snap("credits")
elseif scene == "dview" then
    settle("the Dance View", on("dance_view"), 3000)
    wait(120)
    snap("dance_view")
end
quit()
