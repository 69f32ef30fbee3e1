-- Headless Ardour 7 (Dummy backend): one track of noise into two buses, one with Tessaravine.lv2
-- and one with Tessaravine.vst3, each bus's left channel into one side of the master, exported as
-- 32-bit float WAV. Usage: ardour7-lua ardour-export.lua SESSION_FOLDER OUT_FOLDER PRESET_ID
local folder = assert (arg[1], "usage: ardour-export.lua SESSION_FOLDER OUT_FOLDER PRESET_ID")
local out = assert (arg[2], "no output folder")
local preset = assert (arg[3], "no export preset")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
local session = assert (create_session (folder, "formats", 48000), "no session")

local tracks = session:new_audio_track (2, 2, nil, 1, "Source", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local source = tracks:front ()
local noise = ARDOUR.LuaAPI.new_luaproc (session, "ACE Noise")
assert (not noise:isnil (), "no noise generator")
source:add_processor_by_index (noise, 0, nil, true)

local buses = session:new_audio_route (2, 2, nil, 2, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
assert (buses:size () == 2, "no buses")
local lv2Bus = session:route_by_name ("Bus 1")
local vst3Bus = session:route_by_name ("Bus 2")
local lv2 = ARDOUR.LuaAPI.new_plugin (session, "https://vantolaudio.com/plugins/tessaravine", ARDOUR.PluginType.LV2, "")
local vst3 = ARDOUR.LuaAPI.new_plugin (session, "Tessaravine", ARDOUR.PluginType.VST3, "")
assert (not lv2:isnil (), "Ardour found no Tessaravine.lv2")
assert (not vst3:isnil (), "Ardour found no Tessaravine.vst3")
lv2Bus:add_processor_by_index (lv2, 0, nil, true)
vst3Bus:add_processor_by_index (vst3, 0, nil, true)

local master = session:master_out ()
source:output ():disconnect_all (nil)
lv2Bus:output ():disconnect_all (nil)
vst3Bus:output ():disconnect_all (nil)
for c = 0, 1 do
  source:output ():audio (c):connect (lv2Bus:input ():audio (c):name ())
  source:output ():audio (c):connect (vst3Bus:input ():audio (c):name ())
end
lv2Bus:output ():audio (0):connect (master:input ():audio (0):name ())
vst3Bus:output ():audio (0):connect (master:input ():audio (1):name ())

local export = session:simple_export ()
export:set_folder (out)
export:set_name ("formats")
export:set_range (0, 48000)
assert (export:set_preset (preset), "no such export preset")
assert (export:check_outputs (), "nothing to export")
assert (export:run_export (), "the export failed")
close_session ()
print ("exported")
