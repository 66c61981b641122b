-- The look's walk (look_check.py): the screens where one drawn thing may stand on another, each
-- taken as the window shows it with the UI recorder's boxes beside it (MIVO_SHOT_WINDOW). From the
-- title with the menu help switched on: the options menu on its BACK row, the game page on its
-- ENTERED STEPS row, the slot page with its help and without it (its slot's dancers), the
-- manual's first two pages, a practice round from its level select through play to its result,
-- and the tutorial's first page.
local function settle(what, f, frames) expect(wait_until(f, frames or 1200), what) end
local function on(screen) return function(s) return s.screen == screen end end
local function tap(button, frames) press(button) wait(frames or 8) end
local function cursor() local m = state().menu return m and m.cursor or 0 end
local function snap(name) wait(2) shot(name .. ".png") wait(2) end
local function options_menu(s) return s.screen == "menu" and s.menu and s.menu.name == "options" end
local function main_menu(s) return s.screen == "menu" and s.menu and s.menu.name == "main" end
-- The menu's row (1 = the first) chosen.
local function choose(row)
    for _ = 1, 10 do
        if cursor() == row then break end
        tap("down")
    end
    tap("cross", 20)
end
local function back_to(f)
    for _ = 1, 6 do
        if f(state()) then break end
        tap("circle", 16)
    end
    settle("back", f, 120)
end

settle("the title", on("title"), 900)
tap("start", 20)
settle("the main menu", main_menu)
wait(60)
tap("select", 30)
choose(4)
settle("the options menu", options_menu, 120)
wait(30)
-- Up from the first row goes round to BACK, the last.
tap("up", 30)
snap("options_back")
tap("down", 12)
choose(1)
settle("the game page", function(s) return s.screen ~= "menu" end, 120)
wait(20)
-- The page's third row (under its BATTLE heading) is ENTERED STEPS.
tap("down", 8)
tap("down", 20)
snap("page_game")
back_to(options_menu)
choose(5)
settle("the slot page", on("saves"), 120)
wait(30)
snap("slots_help")
tap("select", 40)
snap("slots")
tap("select", 20)
back_to(options_menu)
-- The manual (the options menu's sixth row): the engine's own, with or without the text faces;
-- its first page and the next.
choose(6)
settle("the manual", function(s) return s.screen ~= "menu" end, 120)
wait(30)
snap("manual")
tap("right", 40)
snap("manual_next")
back_to(options_menu)
back_to(main_menu)
wait(30)
choose(3)
settle("the practice's dancer select", function(s) return s.select end, 900)
wait(120)
for _ = 1, 8 do
    if state().screen ~= "select" then break end
    tap("cross", 30)
end
settle("the practice round", on("battle"), 3000)
-- The level select while the round's start is called (READY, GO!).
for i = 1, 12 do
    wait(8)
    shot("level" .. i .. ".png")
end
settle("the practice plays", function(s) return s.battle and s.battle.tick > 300 end, 6000)
snap("play")
settle("the practice's result", function(s) return s.battle and s.battle.phase >= 2 end, 30000)
wait(200)
snap("result")
-- The result's second choice leaves for the menus; then the tutorial (R1 on the practice's
-- dancer select) and its first page, shown whole.
tap("right", 12)
tap("cross", 60)
settle("the menus after practice", function(s) return s.screen == "menu" or s.screen == "title" end, 3000)
if state().screen == "title" then tap("start", 20) end
settle("the main menu again", main_menu, 600)
wait(30)
choose(3)
settle("the dancer select again", function(s) return s.select end, 900)
wait(120)
tap("r1", 20)
settle("the tutorial chosen", function(s) return s.select and s.select.tutorial end, 60)
tap("cross", 20)
settle("the tutorial's first page, shown whole", function(s)
    return s.tutorial and s.tutorial.page >= 0 and s.tutorial.fade >= 15
end, 3000)
snap("tutorial")
quit()
