-- Loads the saved test session again and reads the plug-in's parameters
-- back: the values SAVED that session.lua left set, the defaults elsewhere.
--
--   ardour7-lua restore.lua SESSION_DIR SNAPSHOT SAVED DEFAULTS
--
-- SAVED: "INDEX=VALUE ..." (plain values); DEFAULTS: the 14 defaults in
-- order, space-separated. Prints "FAIL ..." for each difference; exit code 1
-- then.

local dir, snapshot, saved, defaults = arg[1], arg[2], arg[3] or "", arg[4] or ""
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("50x Speed")
backend:set_device_name("Silence")
assert(load_session(dir, snapshot), "cannot load the session in " .. dir)

local wanted = {}
local i = 0
for value in defaults:gmatch("[%d.]+") do
  wanted[i] = tonumber(value)
  i = i + 1
end
for index, value in saved:gmatch("(%d+)=([%d.]+)") do wanted[tonumber(index)] = tonumber(value) end

local failures = 0
local fx = Session:route_by_name("T"):nth_plugin(0)
if fx:isnil() then
  print("FAIL the restored session has no plug-in on track T")
  failures = 1
else
  for index = 0, i - 1 do
    local got = ARDOUR.LuaAPI.get_processor_param(fx, index, true)
    if got == nil or math.abs(got - wanted[index]) > 1e-6 then
      print(string.format("FAIL parameter %d restored as %s, saved as %.9g", index, tostring(got), wanted[index]))
      failures = failures + 1
    end
  end
  print(string.format("QE restored %d parameters", i))
end
close_session()
os.exit(failures == 0 and 0 or 1)
