-- Headless Ardour 7 (Dummy backend): a track with noise into Tessaravine.lv2. Prints each control
-- as Ardour reads it after insert and the output's left and right peaks, sets Source X to 0.75 and
-- saves the session. Usage: ardour7-lua ardour-insert-and-save.lua SESSION_FOLDER
local folder = assert (arg[1], "usage: ardour-insert-and-save.lua SESSION_FOLDER")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
local session = assert (create_session (folder, "tessaravine", 48000), "no session")
local tracks = session:new_audio_track (2, 2, nil, 1, "Source", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local plugin = ARDOUR.LuaAPI.new_plugin (session, "https://vantolaudio.com/plugins/tessaravine", ARDOUR.PluginType.LV2, "")
assert (not plugin:isnil (), "Ardour found no Tessaravine.lv2")
track:add_processor_by_index (plugin, 0, nil, true)
local noise = ARDOUR.LuaAPI.new_luaproc (session, "ACE Noise")
assert (not noise:isnil (), "no noise generator")
track:add_processor_by_index (noise, 0, nil, true)

for i = 0, 7 do
  print (string.format ("control %d %.6f", i, ARDOUR.LuaAPI.get_processor_param (plugin, i, true)))
end
function peaks (label)
  local meter = track:peak_meter ()
  -- The meter falls back slowly from what it showed before: give it time to settle.
  ARDOUR.LuaAPI.usleep (2000000)
  print (string.format ("%s %.2f %.2f", label, meter:meter_level (0, ARDOUR.MeterType.MeterPeak),
                        meter:meter_level (1, ARDOUR.MeterType.MeterPeak)))
end
peaks ("peaks-at-default")
assert (ARDOUR.LuaAPI.set_processor_param (plugin, 0, 0.75))
session:save_state ("", false, false, false, false, false)
close_session ()
print ("saved")
