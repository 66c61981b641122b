-- The look's walk (look_check.py): every screen a player meets, each taken as the window shows it
-- with the UI recorder's boxes beside it (MIVO_SHOT_WINDOW). MIVO_LOOK_PART names the part of
-- the walk one run takes (the parts run side by side):
--   menus     the title, the main menu (with its help), the options menu on its BACK row, every
--             option page (the game page on ENTERED STEPS), the calibration page, the slot page
--             with its help and without it, the name entry and both of its questions, every page
--             of the manual, and the versus screen without its help and with it
--   practice  a practice round: its level select while the start is called, play, its pause and
--             its result
--   tutorial  the tutorial chosen on the dancer select and every page of its lesson and its duel
--             (the two pages a secret chain opens are not danced)
--   dview     the Dance View (--dview) and its pause
-- A picture's name is what look_check.py knows it by.
local part = env("MIVO_LOOK_PART") or "menus"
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
-- From the title to the main menu, settled.
local function to_main_menu()
    settle("the title", on("title"), 900)
    tap("start", 20)
    settle("the main menu", main_menu)
    wait(60)
end

if part == "menus" then
    settle("the title", on("title"), 900)
    wait(60)
    snap("title")
    tap("start", 20)
    settle("the main menu", main_menu)
    wait(60)
    snap("menu_main")
    -- SELECT switches the menu help on; it stays on through the options menu.
    tap("select", 30)
    snap("menu_main_help")
    choose(4)
    settle("the options menu", options_menu, 120)
    wait(30)
    -- Up from the first row goes round to BACK, the last.
    tap("up", 30)
    snap("options_back")
    tap("down", 12)
    -- Every option page; the game page also on its third row (under its BATTLE heading, ENTERED
    -- STEPS), the sound page's fourth row opens the calibration page.
    local pages = {"page_game", "page_sound", "page_controls", "page_display"}
    for i, name in ipairs(pages) do
        choose(i)
        settle(name .. " opens", function(s) return s.screen ~= "menu" end, 120)
        wait(20)
        snap(name)
        if name == "page_game" then
            tap("down", 8)
            tap("down", 20)
            snap("page_game_steps")
        elseif name == "page_sound" then
            for _ = 1, 3 do tap("down") end
            tap("cross", 30)
            snap("calibration")
            tap("circle", 16)
        end
        back_to(options_menu)
    end
    -- The slot page with its help and without it (its slot's dancers).
    choose(5)
    settle("the slot page", on("saves"), 120)
    wait(30)
    snap("slots_help")
    tap("select", 40)
    snap("slots")
    -- The slot's first action is its name: the name entry, the question on leaving it, and the
    -- question on finishing it.
    tap("cross", 20)
    tap("cross", 30)
    snap("name_entry")
    tap("circle", 20)
    snap("rename_leave")
    tap("circle", 20)
    tap("start", 12)
    tap("cross", 20)
    snap("rename_to")
    -- CIRCLE goes back to the entry, CIRCLE again asks about leaving: YES leaves it.
    tap("circle", 20)
    tap("circle", 20)
    tap("right", 12)
    tap("cross", 30)
    back_to(options_menu)
    -- The manual (the options menu's sixth row): its every page, RIGHT turning to the next and
    -- from a tab's last page to the next tab's first (a turn past the very last stays there).
    choose(6)
    settle("the manual", function(s) return s.screen ~= "menu" end, 120)
    wait(30)
    for page = 1, 6 do
        snap("manual_" .. page)
        tap("right", 30)
    end
    back_to(options_menu)
    back_to(main_menu)
    wait(30)
    -- Versus is the top menu's second row: its cells fly in, then the screen settles.
    choose(2)
    settle("the versus screen", function(s) return s.versus end, 600)
    wait(240)
    snap("versus")
    -- SELECT shows its help.
    tap("select", 40)
    snap("versus_help")
elseif part == "practice" then
    to_main_menu()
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
    tap("start", 30)
    settle("the practice pause", on("pause"), 120)
    wait(20)
    snap("practice_pause")
    tap("circle", 30)
    settle("the practice plays again", on("battle"), 120)
    -- The song's end brought forward: the result follows as after the last bar.
    console("end win")
    settle("the practice's result", function(s) return s.battle and s.battle.phase >= 2 end, 30000)
    wait(200)
    snap("result")
elseif part == "tutorial" then
    -- The tutorial (R1 on the practice's dancer select) and every page it shows, played as a
    -- person plays it: a page waiting for CROSS gets CROSS; the lesson's moves are the prompt row
    -- read from the HUD (its arrows pressed from three tenths into the bar, its face key just before the
    -- bar's confirm beat, the bars' length measured from the confirm beats seen); a page asking for
    -- a dodge or an attack gets the face keys in turn until the one its press line names answers.
    to_main_menu()
    choose(3)
    settle("the practice's dancer select", function(s) return s.select end, 900)
    wait(120)
    tap("r1", 20)
    settle("the tutorial chosen", function(s) return s.select and s.select.tutorial end, 60)
    snap("select_tutorial")
    tap("cross", 20)
    settle("the tutorial's first page", function(s) return s.tutorial and s.tutorial.page >= 0 end, 3000)
    local DIRS = {[16] = "up", [32] = "right", [64] = "down", [128] = "left"}
    local FACES = {[1] = "triangle", [2] = "circle", [4] = "cross", [8] = "square"}
    local CONFIRM_GATE = 2
    local seen, gate_at, bar, move = {}, nil, 100, nil
    for _ = 1, 20000 do
        local s = state()
        local t, b = s.tutorial, s.battle
        if t and t.page >= 0 and t.frozen then
            move = nil
            if t.fade >= 15 and not seen[t.page] then
                seen[t.page] = true
                snap("tutorial_" .. t.page)
                if t.need == 0 then
                    press("cross")
                else
                    for _, k in ipairs({"triangle", "circle", "square", "cross"}) do tap(k, 4) end
                end
                wait(20)
            end
        elseif b and b.phase == 0 and b.players[1] then
            if b.gate & CONFIRM_GATE ~= 0 and b.tick ~= gate_at then
                if gate_at and b.tick - gate_at < 400 then bar = b.tick - gate_at end
                gate_at, move = b.tick, nil
                local row = b.players[1].rows[1]
                if row then
                    move = {arrows = {}, at = b.tick}
                    for _, v in ipairs(row) do
                        if DIRS[v] then move.arrows[#move.arrows + 1] = DIRS[v] elseif FACES[v] then move.face = FACES[v] end
                    end
                end
            end
            if move then
                local dt = b.tick - move.at
                local half = bar * 3 // 10
                if dt >= half and (dt - half) % 4 == 0 and move.arrows[(dt - half) // 4 + 1] then
                    press(move.arrows[(dt - half) // 4 + 1])
                end
                if move.face and dt == bar - 4 then press(move.face) move = nil end
            end
        end
        if seen[10] then break end
        wait(1)
    end
    for page = 0, 10 do expect(seen[page], "the tutorial's page " .. page) end
elseif part == "dview" then
    settle("the Dance View", on("dance_view"), 3000)
    wait(120)
    snap("dance_view")
    tap("start", 30)
    wait(20)
    snap("dance_view_pause")
end
quit()
