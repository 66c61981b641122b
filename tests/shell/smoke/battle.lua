-- The smoke run's automation: a console battle on the engine's demo content, a pause into the
-- debug freeze with its screenshot, single steps, the round ended from the console and its
-- result awaited. MIVO_AUTO_HEADLESS: no freeze (a headless run never pauses its picture);
-- MIVO_AUTO_FAIL: one expectation fails on purpose (the run must then exit 1).
local headless = env("MIVO_AUTO_HEADLESS") ~= nil
console("battle DEBUG p1 DEMA p2 DEMB single")
expect(wait_until(function(s) return s.screen == "battle" and s.battle and s.battle.tick > 60 end, 1000000),
       "the console battle runs")
local tick = state().battle.tick
console("pause")
wait(3)
if not headless then
    expect(state().screen == "frozen", "the pause freezes the picture")
    shot(env("MIVO_AUTO_SHOT") or "frozen.png")
    wait(2)
    local frozen = state().battle.tick
    console("step 5")
    wait(12)
    expect(state().battle.tick == frozen + 5, "five single steps")
end
console("resume")
expect(wait_until(function(s) return s.screen == "battle" and s.battle.tick > tick + 30 end, 1000000),
       "the battle goes on after the pause")
console("end win")
expect(wait_until(function(s) return s.battle and s.battle.phase >= 2 end, 1000000), "the round reaches its result")
expect(env("MIVO_AUTO_FAIL") == nil, "a failure asked for")
quit()
