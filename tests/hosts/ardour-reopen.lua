-- Reopens the session ardour-insert-and-save.lua saved: prints Source X as Ardour reads it and the
-- output's left and right peaks. Usage: ardour7-lua ardour-reopen.lua SESSION_FOLDER
local folder = assert (arg[1], "usage: ardour-reopen.lua SESSION_FOLDER")
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
local session = assert (load_session (folder, "tessaravine"), "the session did not open")
local track = session:route_by_name ("Source")
local plugin = track:nth_plugin (1)
assert (not plugin:isnil (), "no Tessaravine after the noise")
print (string.format ("control 0 %.6f", ARDOUR.LuaAPI.get_processor_param (plugin, 0, true)))
local meter = track:peak_meter ()
ARDOUR.LuaAPI.usleep (2000000)
print (string.format ("peaks-reopened %.2f %.2f", meter:meter_level (0, ARDOUR.MeterType.MeterPeak),
                      meter:meter_level (1, ARDOUR.MeterType.MeterPeak)))
close_session ()
