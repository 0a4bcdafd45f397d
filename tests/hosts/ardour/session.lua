-- Loads the recorded test session, inserts the plug-in on track "T", checks
-- what Ardour knows of it, drives its parameters through Ardour's parameter
-- interface and exports one render per case of RENDERS. Leaves the session
-- saved with the plug-in at its default values (or SAVED) for the GUI run.
--
--   ardour7-lua session.lua SESSION_DIR SNAPSHOT PLUGIN_NAME EXPORT_DIR PRESET_ID FRAMES [FORMAT [SAVED]]
--
-- FORMAT: LXVST (the default), the VST 2 module with its normalised values;
-- VST3, the VST 3 bundle, whose plain values are the normalised ones (the
-- switches' steps 0 and 1 too) and whose texts are the plug-in's own; or LV2,
-- the LV2 bundle, whose controls carry the values in the unit the VST 2
-- display shows (ms, %, the speed number, switches in the display's sense).
-- The cases below are written in normalised values in every format.
-- SAVED: "INDEX=VALUE ..." (normalised) left set in the saved session instead
-- of the defaults, for the GUI run to find in the plug-in's window.
--
-- Output lines for the caller:
--   QE render NAME FILE CHECK ARGS...   a render and the measurement it must pass
--   QE ids ROUTE_ID PROCESSOR_ID        ids of the track and of the plug-in insert
--   FAIL ...                            a failed check (the exit code is then 1)

-- Each line reaches the caller at once, also when Ardour crashes later on.
io.stdout:setvbuf("line")

local dir, snapshot, plugin_name, export_dir, preset, frames, format =
  arg[1], arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), arg[7] or "LXVST"
local lv2 = format == "LV2"
local vst3 = format == "VST3"
local saved = arg[8] or ""
if not (dir and snapshot and plugin_name and export_dir and preset and frames) then
  print("FAIL usage: session.lua SESSION_DIR SNAPSHOT PLUGIN_NAME EXPORT_DIR PRESET_ID FRAMES")
  os.exit(2)
end

local UNIQUE_ID = 0x524E4243 -- 'RNBC'
local VST3_CLASS_ID = "5156E7A13B0C4E589A2D61F4C07E3B95"
local NAMES = { " Delay1  ", " Depth1  ", " Speed1  ", "FeedBack1", " Delay2  ", " Depth2  ",
  " Speed2  ", "FeedBack2", " Dry Mix ", " Wet Mix ", "SerialMod", "Neg.Delay", "Rand. Amt",
  " SlowMod " }
local LABELS = { " ms", " ms", " ", " %", " ms", " ms", " ", " %", " %", " %", " ", " ", " %", " " }
local DEFAULTS = { 0.25, 0.75, 0.2, 0.15, 0.15, 0.55, 0.3, 0.25, 0.5, 0.5, 1, 0, 0, 1 }
local DEFAULT_TEXTS = { "12.50", "37.50", "     20", "    -69", "7.50", "27.50", "     30",
  "    -50", "     50", "     50", "on", "on", "      0", "on" }
local DRY, WET, NEG_DELAY = 8, 9, 11
local LV2_URI = "urn:quorvane:ensemble"
local LV2_NAMES = { "Delay1", "Depth1", "Speed1", "FeedBack1", "Delay2", "Depth2", "Speed2",
  "FeedBack2", "Dry Mix", "Wet Mix", "SerialMod", "Neg.Delay", "Rand. Amt", "SlowMod" }
-- How an LV2 control shows a normalised value: milliseconds, percent,
-- percent of -100 ... 100, the speed number, a switch, the inverted switch.
local LV2_UNITS = { "ms", "ms", "100", "bipolar", "ms", "ms", "100", "bipolar", "100", "100",
  "switch", "inverted", "100", "switch" }
local function control_value(index, value)
  if not lv2 then return value end
  local unit = LV2_UNITS[index + 1]
  if unit == "ms" then return value * 50 end
  if unit == "100" then return value * 100 end
  if unit == "bipolar" then return value * 200 - 100 end
  if unit == "inverted" then return 1 - value end
  return value
end

-- Values set one after another and the display text each must then show:
-- truncation of the integer texts, the switch texts in both senses.
local SETTINGS = {
  { 0, 0.5, "25.00" }, { 5, 1.0, "50.00" }, { 2, 0.7, "     69" }, { 3, 0.5, "      0" },
  { 7, 1.0, "    100" }, { 8, 1.0, "    100" }, { 9, 0.0, "      0" }, { 12, 0.29, "     28" },
  { 10, 0.0, "off" }, { 11, 1.0, "off" }, { 13, 0.0, "off" },
}

-- Each render starts from the state the previous one left; `set` lists
-- {index, value} in the order Ardour sends them.
local RENDERS = {
  { name = "default", set = {}, check = "ensemble 0.5" },
  -- Bit for bit where the modulation's phase cannot show (VST 3: the check
  -- demands it; the other formats' runs are held to 1e-6 as before).
  { name = "dry", set = { { DRY, 1 }, { WET, 0 } }, check = "copy 1", vst3_check = "copy 1 exact" },
  -- Half-way polarity silences the wet signal whatever the wet level.
  { name = "polarity-half", set = { { DRY, 0.5 }, { WET, 0.5 }, { NEG_DELAY, 0.5 } },
    check = "copy 0.5", vst_only = true },
  -- Wet only, no feedback, one-sample depth, fast modulation steps (so a new
  -- delay takes effect at once): each channel is its input delayed.
  { name = "delays", set = { { NEG_DELAY, 0 }, { DRY, 0 }, { WET, 1 }, { 1, 0 }, { 5, 0 },
      { 3, 0.5 }, { 7, 0.5 }, { 13, 0 }, { 0, 0.1 }, { 4, 0.3 }, { 2, 1 }, { 6, 1 } },
    check = "delays 0.1 0.3" },
  -- Only the left delay changes.
  { name = "delay1-changed", set = { { 0, 0.3 } }, check = "delays 0.3 0.3" },
  -- The voices side by side instead of in a chain.
  { name = "parallel", set = { { 10, 0 } }, check = "parallel 0.3 0.3" },
}

local failures = 0
local function fail(text)
  print("FAIL " .. text)
  failures = failures + 1
end

-- Ardour shows a plug-in's own text for a value through the control's
-- get_user_string (Ardour asks the plug-in for its display text and label).
-- Ardour 7.3's Lua bindings expose that call only on MPGainControl; since it
-- is virtual, calling it through that binding on a plug-in control runs the
-- plug-in control's own version.
local user_string_binding
for _, meta in pairs(debug.getregistry()) do
  if type(meta) == "table" and rawget(meta, "__type") == "MPGainControl"
      and type(rawget(meta, "get_user_string")) == "function" then
    user_string_binding = meta
    break
  end
end

-- Ardour 7.3 shows the display text without its leading blanks, followed by
-- a blank and the label, of which it keeps one character less than the
-- stripped display text has (the limit of its strncat).
local function ardour_text(display, label)
  local stripped = display:gsub("^%s+", "")
  return stripped .. (" " .. label):sub(1, #stripped - 1)
end

local function user_string(control)
  if not user_string_binding then return nil, "no get_user_string binding in this Ardour" end
  local own = debug.getmetatable(control)
  debug.setmetatable(control, user_string_binding)
  local ok, text = pcall(user_string_binding.get_user_string, control)
  debug.setmetatable(control, own)
  if not ok then return nil, text end
  return text
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
backend:set_driver("50x Speed")
backend:set_device_name("Silence")
assert(load_session(dir, snapshot), "cannot load the session in " .. dir)
local rate = Session:nominal_sample_rate()

local track = Session:route_by_name("T"):to_track()
assert(not track:isnil(), "the session has no track T")
for region in track:playlist():region_list():iter() do
  local audio = region:to_audioregion()
  if audio:fade_in_active() or audio:fade_out_active() then
    fail("the take's region has its fades on: they would shape the input")
  end
end

local plugin_type = ARDOUR.PluginType.LXVST
if lv2 then plugin_type = ARDOUR.PluginType.LV2 end
if vst3 then plugin_type = ARDOUR.PluginType.VST3 end
local fx = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, plugin_type, "")
if fx:isnil() then
  print("FAIL Ardour has no " .. format .. " plug-in named " .. plugin_name ..
        (lv2 and " (LV2_PATH?)" or " (scan cache missing or stale?)"))
  close_session()
  os.exit(1)
end
if track:add_processor_by_index(fx, 0, nil, true) ~= 0 then
  print("FAIL Ardour cannot insert " .. plugin_name .. " on a stereo track")
  close_session()
  os.exit(1)
end
local insert = fx:to_insert()
local plugin = insert:plugin(0)

-- What Ardour made of the plug-in.
print("QE plugin name '" .. plugin:name() .. "' maker '" .. plugin:maker() .. "' id " ..
      plugin:unique_id() .. " parameters " .. plugin:parameter_count())
-- The bundle names the company and offers the default program as a preset.
if lv2 then
  if plugin:maker() ~= "Quorvane" then fail("maker '" .. plugin:maker() .. "', expected 'Quorvane'") end
  local default_preset = plugin:preset_by_label("Quorvane Ensemble")
  if not default_preset then fail("Ardour lists no preset 'Quorvane Ensemble'")
  else print("QE preset '" .. default_preset.label .. "' " .. default_preset.uri) end
end
local wanted_id = lv2 and LV2_URI or vst3 and VST3_CLASS_ID or tostring(UNIQUE_ID)
if plugin:unique_id() ~= wanted_id then
  fail("unique id " .. plugin:unique_id() .. ", expected " .. wanted_id)
end
local ins, outs = insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio()
if ins ~= 2 or outs ~= 2 then fail("the insert has " .. ins .. " inputs and " .. outs .. " outputs") end
-- An LV2 plug-in counts its audio ports among its parameters; Ardour lists a
-- VST 3 plug-in's bypass as a parameter and keeps its program list for itself.
local wanted_count = lv2 and #NAMES + 4 or vst3 and #NAMES + 1 or #NAMES
if plugin:parameter_count() ~= wanted_count then
  fail(plugin:parameter_count() .. " parameters, expected " .. wanted_count)
end

local function control(index)
  return insert:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index), false)
end

-- Reads a parameter back through Ardour and compares value and text. An LV2
-- control's text is Ardour's own formatting of the value and its unit.
local function expect(index, value, text)
  local got = ARDOUR.LuaAPI.get_processor_param(fx, index, true)
  local wanted_value = control_value(index, value)
  if got == nil or math.abs(got - wanted_value) > 1e-6 then
    fail(string.format("parameter %d reads back %s, expected %.9g", index, tostring(got),
                       wanted_value))
  end
  if lv2 then return end
  local shown, err = user_string(control(index))
  -- A VST 3 plug-in's text is shown as it comes, units apart. Ardour asks for
  -- it with its own copy of the value, which follows a change a moment later
  -- (its process thread hands values back): asked again until it settles.
  local wanted = vst3 and text or ardour_text(text, LABELS[index + 1])
  local tries = 0
  while vst3 and shown ~= wanted and tries < 50 do
    ARDOUR.LuaAPI.usleep(10000)
    shown, err = user_string(control(index))
    tries = tries + 1
  end
  if shown == nil then
    fail(string.format("no display text for parameter %d: %s", index, err))
  elseif shown ~= wanted then
    fail(string.format("parameter %d at %.9g shows '%s', expected '%s'", index, value, shown, wanted))
  end
end

local function set(index, value)
  if not ARDOUR.LuaAPI.set_processor_param(fx, index, control_value(index, value)) then
    fail(string.format("Ardour refuses to set parameter %d to %.9g", index, value))
  end
end

-- The parameter table as Ardour shows it.
for i = 0, plugin:parameter_count() - 1 do
  local shown = user_string(control(i))
  print(string.format("QE parameter %d '%s' %s '%s'", i, plugin:parameter_label(i),
                      tostring(ARDOUR.LuaAPI.get_processor_param(fx, i, true)), tostring(shown)))
end
for i = 0, #NAMES - 1 do
  local name = plugin:parameter_label(i)
  local wanted_name = (lv2 or vst3) and LV2_NAMES[i + 1] or NAMES[i + 1]
  if name ~= wanted_name then fail(string.format("parameter %d is named '%s', expected '%s'", i, name, wanted_name)) end
  expect(i, DEFAULTS[i + 1], DEFAULT_TEXTS[i + 1])
end

for _, render in ipairs(RENDERS) do
  -- Half-way polarity is a value between the two states of the LV2 switch
  -- and of the VST 3 switch's steps.
  if (lv2 or vst3) and render.vst_only then goto next_render end
  for _, change in ipairs(render.set) do set(change[1], change[2]) end
  for _, change in ipairs(render.set) do
    local got = ARDOUR.LuaAPI.get_processor_param(fx, change[1], true)
    if math.abs(got - control_value(change[1], change[2])) > 1e-6 then
      fail(string.format("render %s: parameter %d reads back %.9g after setting %.9g", render.name,
                         change[1], got, change[2]))
    end
  end
  -- A fresh export each time: a second run of the same one writes no frames.
  local export = Session:simple_export()
  assert(export:set_preset(preset), "Ardour does not know the export preset " .. preset)
  export:set_folder(export_dir)
  export:set_name(render.name)
  export:set_range(0, frames)
  if export:run_export() then
    print("QE render " .. render.name .. " " .. export_dir .. "/" .. render.name .. ".wav " ..
          (vst3 and render.vst3_check or render.check))
  else
    fail("the export of render " .. render.name .. " failed")
  end
  -- Each export's objects go while the session lives: collected only when
  -- the session is destroyed, Ardour 7.3 frees them twice and crashes.
  export = nil
  collectgarbage("collect")
  ::next_render::
end

for _, setting in ipairs(SETTINGS) do
  set(setting[1], setting[2])
  expect(setting[1], setting[2], setting[3])
end

-- Back to the default values, as the GUI run expects them.
for i = 0, #NAMES - 1 do set(i, DEFAULTS[i + 1]) end
for i = 0, #NAMES - 1 do expect(i, DEFAULTS[i + 1], DEFAULT_TEXTS[i + 1]) end
for index, value in saved:gmatch("(%d+)=([%d.]+)") do set(tonumber(index), tonumber(value)) end

-- A VST 3 processor takes the values the host queued at its next cycle, and
-- the saved state is the processor's: a moment for the engine to run first,
-- as between a user's last change and saving.
if vst3 then ARDOUR.LuaAPI.usleep(500000) end
print("QE ids " .. track:to_stateful():id():to_s() .. " " .. fx:to_stateful():id():to_s())
print("QE rate " .. rate)
Session:save_state("", false, false, false, false, false)
print("QE saved")
close_session()
os.exit(failures == 0 and 0 or 1)
