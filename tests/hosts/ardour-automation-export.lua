-- Headless Ardour 7 (Dummy backend) at a chosen buffer size: one mono track of noise into a bus with
-- Tessaravine (the VST3 or the LV2), Source X automated with a ramp and a jump at sample 48,050,
-- Source Direction with a ramp, exported as 32-bit float WAV. The automation is in Ardour's
-- default music time (evaluated at whole ticks, 1/1920 of a beat) or, given "audio", in audio time;
-- given "jump", Source X holds and jumps, and nothing ramps.
-- Usage: ardour7-lua ardour-automation-export.lua SESSION_FOLDER OUT_FOLDER PRESET_ID BUFFER_SIZE vst3|lv2 [music|audio] [jump]
local folder = assert (arg[1], "usage: ardour-automation-export.lua SESSION_FOLDER OUT_FOLDER PRESET_ID BUFFER_SIZE FORMAT")
local out = assert (arg[2], "no output folder")
local preset = assert (arg[3], "no export preset")
local bufferSize = assert (tonumber (arg[4]), "no buffer size")
local format = assert (arg[5], "no format")
local audioTime = arg[6] == "audio"
local jumpOnly = arg[7] == "jump"
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_sample_rate (48000)
AudioEngine:set_buffer_size (bufferSize)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
local session = assert (create_session (folder, "automation", 48000), "no session")
print ("buffer " .. session:get_block_size ())

-- A mono source of noise made from the timeline's sample (tessaravine-test-noise.lua, in Ardour's
-- scripts folder): ACE Noise runs from the engine's start, so exports at other buffer sizes would
-- hear other noise.
local tracks = session:new_audio_track (1, 1, nil, 1, "Source", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local source = tracks:front ()
local noise = ARDOUR.LuaAPI.new_luaproc (session, "Tessaravine Test Noise")
assert (not noise:isnil (), "no noise generator")
source:add_processor_by_index (noise, 0, nil, true)

local buses = session:new_audio_route (2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
local bus = buses:front ()
local name, type = "Tessaravine", ARDOUR.PluginType.VST3
if format == "lv2" then
  name, type = "https://vantolaudio.com/plugins/tessaravine", ARDOUR.PluginType.LV2
end
local plugin
if audioTime then
  plugin = ARDOUR.LuaAPI.new_plugin_with_time_domain (session, name, type, Temporal.TimeDomain.AudioTime, "")
else
  plugin = ARDOUR.LuaAPI.new_plugin (session, name, type, "")
end
assert (not plugin:isnil (), "Ardour found no Tessaravine " .. format)
if os.getenv ("TESSARAVINE_NO_PLUGIN") == nil then
  bus:add_processor_by_index (plugin, 0, nil, true)
end

-- Points as a user draws them: a ramp, then a jump between two adjacent samples, on Source X
-- (parameter 0); a ramp on Source Direction (parameter 2). Values as fractions of each range.
local function automate (index, points)
  local al, cl, pd = ARDOUR.LuaAPI.plugin_automation (plugin, index)
  assert (not al:isnil (), "no automation for parameter " .. index)
  for _, p in ipairs (points) do
    cl:add (Temporal.timepos_t (p[1]), pd.lower + p[2] * (pd.upper - pd.lower), false, false)
  end
  -- The control's number is the plug-in's own for its index-th parameter (an LV2 port's number).
  local number = plugin:to_insert ():plugin (0):nth_parameter (index, true)
  local control = plugin:to_automatable ():automation_control (Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, number), false)
  assert (not control:isnil (), "no control for parameter " .. index)
  control:set_automation_state (ARDOUR.AutoState.Play)
end
if jumpOnly then
  automate (0, { { 0, 0.45 }, { 48049, 0.45 }, { 48050, 0.9 } })
else
  automate (0, { { 0, 0.2 }, { 40000, 0.45 }, { 48049, 0.45 }, { 48050, 0.9 }, { 96000, 0.7 } })
  automate (2, { { 0, 0.3 }, { 90000, 0.7 } })
end

local master = session:master_out ()
-- The Dummy backend's inputs carry a signal of their own: the track hears only its generator.
source:input ():disconnect_all (nil)
source:output ():disconnect_all (nil)
bus:output ():disconnect_all (nil)
for c = 0, 1 do
  source:output ():audio (0):connect (bus:input ():audio (c):name ())
  bus:output ():audio (c):connect (master:input ():audio (c):name ())
end

local export = session:simple_export ()
export:set_folder (out)
export:set_name ("automation")
export:set_range (0, 96000)
assert (export:set_preset (preset), "no such export preset")
assert (export:check_outputs (), "nothing to export")
assert (export:run_export (), "the export failed")
close_session ()
print ("exported")
