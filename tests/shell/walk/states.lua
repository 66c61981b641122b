-- The sanitizer walk's runs across reloads, failed loads and erased slots (walk.sh), one run a
-- scene, MIVO_AUTO_WALK_SCENE:
--   mod_reload    an option page open over the menus when a mod is installed from the console:
--                 the content and the slots load again under the page, and the console's Lua
--                 lines of the frames after run in the new state; a row of the page is changed
--                 and the page left
--   failed_round  a round that loads, then one that cannot (a dancer of the test's broken mod),
--                 then the calibration page, whose clap is a cue of the sound player in use
--   erase_slot    the only slot erased on the slot page, the page left and the run quit
-- MIVO_AUTO_WALK_MOD is the folder the mod_reload scene installs.
local scene = env("MIVO_AUTO_WALK_SCENE") or "mod_reload"

local function settle(what, f, frames)
    expect(wait_until(f, frames or 1200), what)
end

local function on(screen) return function(s) return s.screen == screen end end

local function tap(button, frames)
    press(button)
    wait(frames or 8)
end

local function cursor()
    local m = state().menu
    return m and m.cursor or 0
end

-- The menu's row (1 = the first) chosen: the cursor moved down to it, then CROSS.
local function choose(row)
    for _ = 1, 8 do
        if cursor() == row then break end
        tap("down")
    end
    tap("cross", 20)
end

local function options_menu(s) return s.screen == "menu" and s.menu and s.menu.name == "options" end

-- From the title or the main menu: the options menu (the main menu's fourth row on a new slot).
local function to_options()
    if state().screen == "title" then tap("start", 20) end
    settle("the main menu", function(s) return s.screen == "menu" and s.menu and s.menu.name == "main" end)
    wait(60)
    choose(4)
    settle("the options menu", options_menu, 120)
    wait(20)
end

-- Back out of pages and questions to the options menu.
local function leave_to_options()
    for _ = 1, 6 do
        if options_menu(state()) then break end
        tap("circle", 16)
    end
    settle("back on the options menu", options_menu, 120)
end

settle("the title", on("title"), 600)
if scene == "mod_reload" then
    to_options()
    choose(1)
    settle("the game page opens", on("page"), 120)
    wait(10)
    console("mod install " .. env("MIVO_AUTO_WALK_MOD"))
    wait(1)
    -- Each frame after the install: the reload ran in the pump between two of them.
    for i = 1, 4 do
        console("lua return " .. i .. " * 7")
        wait(1)
    end
    wait(10)
    tap("right", 12)
    leave_to_options()
    wait(10)
elseif scene == "failed_round" then
    console("battle single p1 DEMA p2 DEMA")
    settle("the first round runs", function(s) return s.screen == "battle" and s.battle and s.battle.tick > 20 end, 6000)
    console("battle single p1 DEMA p2 DEMB")
    settle("the broken round gives up on the menu", on("menu"), 6000)
    wait(30)
    to_options()
    -- The sound page, then its fourth row: the calibration page.
    choose(2)
    settle("the sound page opens", on("page"), 120)
    wait(10)
    for _ = 1, 3 do tap("down") end
    tap("cross", 40)
    tap("circle", 16)
    leave_to_options()
elseif scene == "erase_slot" then
    to_options()
    choose(5)
    settle("the slot page opens", on("saves"), 120)
    wait(10)
    -- The current slot's actions are rename, erase and cancel: erase, then yes.
    tap("cross", 12)
    tap("down", 12)
    tap("cross", 12)
    tap("right", 12)
    tap("cross", 12)
    tap("circle", 20)
    settle("the page left", function(s) return s.screen ~= "saves" end, 120)
    wait(10)
end
quit()
