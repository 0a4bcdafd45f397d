-- Creates the test session and records a stereo take of at least FRAMES
-- frames on track "T", so that the session has a region whose two mono
-- source files can then be overwritten with the test input (Ardour's
-- interpreter has no file import).
--
--   ardour7-lua record.lua SESSION_DIR SNAPSHOT RATE FRAMES
--
-- Prints "QE take LEFT_PATH" and "QE take RIGHT_PATH" for the take's files.
-- Exit code 3: the capture came out in more than one region.

local dir, snapshot, rate, frames = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
if not (dir and snapshot and rate and frames) then
  print("FAIL usage: record.lua SESSION_DIR SNAPSHOT RATE FRAMES")
  os.exit(2)
end

local function wait_until(what, limit_ms, done)
  local waited = 0
  while not done() do
    if waited >= limit_ms then error("timed out waiting for " .. what) end
    ARDOUR.LuaAPI.usleep(10000)
    waited = waited + 10
  end
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy audio backend")
backend:set_driver("50x Speed")
backend:set_device_name("Silence")
assert(create_session(dir, snapshot, rate), "cannot create a session in " .. dir)
print("QE rate " .. Session:nominal_sample_rate() .. " block " .. Session:get_block_size())

local track = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
assert(not track:isnil(), "cannot add a stereo track")
-- Without the panner each channel goes straight to the same master channel.
track:panner_shell():set_bypassed(true)

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- A little more than needed, so the take can hold the whole input.
wait_until("the recording", 60000, function()
  return Session:transport_sample() > frames + rate / 10
end)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait_until("the transport to stop", 10000, function() return not Session:transport_rolling() end)
Session:disable_record(false, false)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)

local regions = track:playlist():region_list()
if regions:size() ~= 1 then
  -- A busy machine can make the dummy backend miss a cycle, and Ardour then
  -- splits the capture; the caller records again.
  print("QE split take: " .. regions:size() .. " regions")
  close_session()
  os.exit(3)
end
for region in regions:iter() do
  local audio = region:to_audioregion()
  assert(audio:n_channels() == 2, "the take has " .. audio:n_channels() .. " channels")
  -- The default fades would shape the first and last 64 frames of the input.
  -- Saved off with the session, so that no read of the take ever applies them.
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  for c = 0, 1 do print("QE take " .. region:source(c):to_filesource():path()) end
end

Session:save_state("", false, false, false, false, false)
close_session()
