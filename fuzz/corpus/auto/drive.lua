press('cross') wait(2) hold('up', 'left') key('a') type('hi') console('help')
local s = state() expect(s.screen ~= nil, 'screen') log('loop', s.loop)
touch(10, 20) wait() lift() shot('shots/a.png') release('up') wait_until(function(st) return st.loop ~= nil end, 3) quit()
