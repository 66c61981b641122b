-- The picture gallery's automation (tools/gallery): one run of the program takes the pictures of
-- one scene into its working folder (the gallery moves them to their place). MIVO_AUTO_GALLERY_SCENE:
--   battle     the demo round: its intro, a judged step, the result of a lost round, the prompt
--              after it, and where its second answer leads (the menu)
--   frontend   the title (its prompt shown), the main menu (also with its help shown, SELECT), the
--              options menu and its pages (the system page also with a change to apply), the
--              slot page, the manual and the calibration page
--   versus     the versus screen, its cells landed
--   tutorial   the practice's dancer select with the tutorial chosen, and the tutorial's first page
--   practice   a practice round's pause (its middle row the manual)
--   pick_slot  the slot page that --pick-slot opens at start, and its first slot's name entry
--   credits    what --credits opens without the disc
--   dview      the Dance View
--   volume     the volume bar after the sound page's music volume was raised, back on the menu
--   touch      the touch controls of the mobile simulation (--touch-sim): a battle and its pause
--   touch_tab  an option page's second tab tapped on the simulated touch screen (--touch-sim)
--   no_pad     the pause a missing controller opens (MIVO_FAKE_PAD_LOSS unplugs it)
--   mod        with the walk's test mod (tools/gallery's MIVO_GALLERY_MOD): its menu, opened by
--              its script row on the main menu, and its row on the game page changed
local scene = env("MIVO_AUTO_GALLERY_SCENE") or "frontend"

local function snap(name)
    wait(2)
    shot(name .. ".png")
    wait(2)
end

local function settle(what, f, frames)
    expect(wait_until(f, frames or 1200), what)
end

local function on(screen) return function(s) return s.screen == screen end end

-- The title's picture with its blinking prompt: taken on the frame after the prompt comes on, and
-- again until the frame taken shows it (a busy machine runs several ticks between two frames);
-- the state of the frame after a shot is asked for is the picture's.
local function snap_title(name)
    for _ = 1, 8 do
        settle("the prompt blinks off", function(s) return not s.title_prompt end, 600)
        settle("the prompt shows", function(s) return s.title_prompt end, 120)
        shot(name .. ".png")
        wait(1)
        if state().title_prompt then break end
    end
    wait(2)
end

-- The menu's cursor row (1 = the first), or 0 off the menu.
local function cursor()
    local m = state().menu
    return m and m.cursor or 0
end

-- A press, then the frames a screen takes to answer it.
local function tap(button, frames)
    press(button)
    wait(frames or 8)
end

-- From the title: START, then the main menu once it has settled.
local function main_menu()
    tap("start", 20)
    settle("the main menu", function(s) return s.screen == "menu" and s.menu and s.menu.name == "main" end)
    wait(90)
end

-- The menu's row (1 = the first) chosen: the cursor moved down to it, then CROSS.
local function choose(row)
    for _ = 1, 6 do
        if cursor() == row then break end
        tap("down")
    end
    tap("cross", 20)
end

-- From the title to the practice's dancer select (the top menu's third row), settled.
local function practice_select()
    settle("the title", on("title"), 600)
    main_menu()
    choose(3)
    settle("the dancer select", function(s) return s.select end, 900)
    wait(120)
end

if scene == "battle" then
    settle("the demo round runs", function(s) return s.screen == "battle" and s.battle and s.battle.tick > 40 end, 3000)
    snap("battle_intro")
    settle("a step is judged", function(s)
        local b = s.battle
        return b and (b.players[1].score > 0 or b.players[2].score > 0)
    end, 20000)
    snap("battle_step")
    -- The round lost, as a player who stops pressing loses it: the result, then the prompt. The
    -- run goes one game frame a loop (tools/gallery), and the round ends and each picture is
    -- taken at a set tick of the battle's clock, so that every back end shows the same moments
    -- (at this speed the result waits set ticks for the losing voice, not the sound's end, so it
    -- begins at one tick everywhere, with the same camera cut). The banner shows while the
    -- dancers react, before the prompt.
    local function at_tick(t) return function(s) return s.battle and s.battle.tick >= t end end
    settle("the round's last tick", at_tick(224), 600)
    console("end lose")
    settle("the round reaches its result", function(s) return s.battle and s.battle.phase >= 2 end, 2000)
    settle("the result's picture tick", at_tick(320), 600)
    snap("battle_result")
    settle("the prompt after the round", function(s) return s.screen == "loss_prompt" end, 3000)
    settle("the prompt's picture tick", at_tick(470), 600)
    snap("battle_prompt")
    -- Its second answer leaves the round for the menu.
    tap("down", 10)
    tap("cross", 10)
    settle("the demo returns to the menu", function(s) return s.screen == "menu" or s.screen == "title" end, 3000)
    wait(120)
    snap("battle_end")
elseif scene == "frontend" then
    settle("the title", on("title"), 600)
    snap_title("title")
    main_menu()
    snap("menu_main")
    -- SELECT switches the menu help on: the story row's help slides in; SELECT again switches it
    -- off before the pages.
    tap("select", 30)
    snap("menu_main_help")
    tap("select", 30)
    -- The options row is the top menu's fourth.
    choose(4)
    settle("the options menu", function(s) return s.menu and s.menu.name == "options" end, 120)
    wait(30)
    snap("menu_options")
    -- Each row of the options menu in turn: its page, then back.
    local function options_menu(s) return s.screen == "menu" and s.menu and s.menu.name == "options" end
    local names = {"page_game", "page_sound", "page_controls", "page_display", "slots", "manual"}
    -- A page's second picture: its cursor moved down, a press (with the frames it takes), the
    -- picture, and the press that undoes it.
    local second = {
        -- The calibration page: the sound page's fourth row; back leaves it for the page.
        page_sound = {down = 3, press = "cross", frames = 30, shot = "calibration", undo = "circle", undo_frames = 16},
        -- A change waiting to be applied: VSYNC (the fifth row) stepped, the page with its apply
        -- band; then stepped back, so that the page leaves with nothing to apply.
        page_display = {down = 4, press = "right", frames = 12, shot = "page_apply", undo = "left", undo_frames = 12},
    }
    for i, name in ipairs(names) do
        for _ = 1, 10 do
            if cursor() == i then break end
            tap("down")
        end
        tap("cross", 12)
        -- Every row opens its page, the manual too (the engine's own, in the built-in font
        -- without the text faces).
        settle(name .. " opens", function(s) return s.screen ~= "menu" end, 60)
        snap(name)
        local s2 = second[name]
        if s2 then
            for _ = 1, s2.down do tap("down") end
            tap(s2.press, s2.frames)
            snap(s2.shot)
            tap(s2.undo, s2.undo_frames)
        end
        for _ = 1, 4 do
            if options_menu(state()) then break end
            tap("circle", 16)
        end
        settle("back on the options menu", options_menu, 60)
    end
elseif scene == "versus" then
    settle("the title", on("title"), 600)
    main_menu()
    -- Versus is the top menu's second row.
    choose(2)
    settle("the versus screen", function(s) return s.versus end, 600)
    -- The cells fly in pair by pair, then the screen shakes and settles.
    wait(240)
    snap("versus")
elseif scene == "tutorial" then
    -- R1 on the practice's dancer select switches it to the tutorial.
    practice_select()
    tap("r1", 20)
    settle("the tutorial chosen", function(s) return s.select and s.select.tutorial end, 60)
    snap("select_tutorial")
    tap("cross", 20)
    settle("the tutorial's first page, shown whole", function(s)
        return s.tutorial and s.tutorial.page >= 0 and s.tutorial.fade >= 15
    end, 3000)
    snap("tutorial")
elseif scene == "practice" then
    -- The dancer chosen, its round starts.
    practice_select()
    for _ = 1, 8 do
        if state().screen ~= "select" then break end
        tap("cross", 60)
    end
    settle("the practice round runs", function(s) return s.screen == "battle" and s.battle and s.battle.tick > 40 end, 3000)
    tap("start", 30)
    settle("the practice pause", on("pause"), 120)
    wait(20)
    snap("practice_pause")
elseif scene == "pick_slot" then
    settle("the slot page", on("saves"), 600)
    wait(60)
    snap("slots_at_start")
    -- The first slot's name entry (its first action): every letter and digit of the lettering
    -- in a grid, each recorded in a box of its own for the gallery's letter check.
    tap("cross", 20)
    tap("cross", 30)
    snap("name_entry")
elseif scene == "credits" then
    -- Without the disc the title opens instead, its notice saying why (for seven seconds).
    settle("the title", on("title"), 600)
    snap_title("credits")
elseif scene == "volume" then
    settle("the title", on("title"), 600)
    main_menu()
    choose(4)
    settle("the options menu", function(s) return s.menu and s.menu.name == "options" end, 120)
    wait(30)
    -- The sound page is the options menu's second row; its first row is the music volume.
    for _ = 1, 10 do
        if cursor() == 2 then break end
        tap("down")
    end
    tap("cross", 12)
    settle("the sound page opens", function(s) return s.screen ~= "menu" end, 60)
    wait(30)
    -- The bar stays a second and a half after the change; the page's plain look (no disc) is
    -- written over the finished picture, so the bar is taken over the options menu it returns to.
    -- A busy machine may let that time pass before the shot: then the change is made again
    -- (down and up in turn) until the frame taken shows the bar whole.
    for try = 1, 6 do
        tap(try % 2 == 1 and "right" or "left", 4)
        tap("circle", 12)
        shot("volume_bar.png")
        wait(1)
        if state().volume_bar then break end
        settle("back on the options menu", function(s) return s.screen == "menu" end, 60)
        tap("cross", 12)
        settle("the sound page opens again", function(s) return s.screen ~= "menu" end, 60)
        wait(10)
    end
    wait(2)
elseif scene == "touch" then
    settle("the demo round runs", function(s) return s.screen == "battle" and s.battle and s.battle.tick > 40 end, 3000)
    snap("touch_battle")
    tap("start", 20)
    settle("the pause", on("pause"), 120)
    wait(20)
    snap("touch_pause")
elseif scene == "touch_tab" then
    -- The simulated touch screen: the system page's second tab tapped (touch() takes the frame's
    -- units, as the hit list keeps them).
    settle("the title", on("title"), 600)
    main_menu()
    choose(4)
    settle("the options menu", function(s) return s.menu and s.menu.name == "options" end, 120)
    wait(30)
    for _ = 1, 10 do
        if cursor() == 4 then break end
        tap("down")
    end
    tap("cross", 12)
    settle("the system page opens", function(s) return s.screen ~= "menu" end, 60)
    wait(30)
    -- The tabs stand in a row across the middle, the first one chosen: taps along the row
    -- right of the middle until one lands on the next tab.
    local v = state().view
    local row_y = 41 - math.max(v.top, 0)  -- the middle of the tab row ("list.tabs": 34, 14 high; a
    -- page starts at the top of a view taller than the console screen)
    for dx = -40, 80, 8 do
        if state().page_tab ~= 0 then break end
        touch(v.w // 2 + dx, row_y)
        wait(2)
        lift()
        wait(6)
    end
    -- Without the game's lettering the page is the plain look: its tabs are the title's "<" and
    -- ">", the one after standing from the ">" to the frame's right edge, at the title's height.
    for _, base in ipairs(v.top ~= 0 and {0, v.top, -v.top} or {0}) do
        for dy = 0, 40, 4 do
            if state().page_tab ~= 0 then break end
            touch(v.w - 8, base + dy)
            wait(2)
            lift()
            wait(6)
        end
    end
    expect(state().page_tab == 1, "a tap switches the page to its second tab")
    wait(20)
    snap("touch_tab")
elseif scene == "no_pad" then
    settle("the pause for the missing controller", on("pause"), 3000)
    wait(20)
    snap("no_pad_pause")
elseif scene == "mod" then
    settle("the title", on("title"), 600)
    main_menu()
    -- The walk's test mod puts a script row after the main menu's own (the options row is the
    -- last of those on a new slot); it opens the mod's menu, whose row opens the game page.
    choose(5)
    settle("the mod's menu", function(s) return s.menu and s.menu.name == "walk" end, 120)
    wait(30)
    snap("mod_menu")
    choose(1)
    settle("the game page opens", function(s) return s.screen ~= "menu" end, 60)
    wait(30)
    -- Up from the first row goes round to the back row; two more reach the row before the last
    -- (the mod's first row, above the one it locks) and right changes it.
    tap("up", 12)
    tap("up", 12)
    tap("up", 12)
    tap("right", 12)
    snap("mod_row")
elseif scene == "dview" then
    settle("the Dance View", on("dance_view"), 3000)
    wait(120)
    snap("dance_view")
end
quit()
