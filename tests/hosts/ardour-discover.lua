-- Starts Ardour's engine once, so Ardour notes the VST3 bundles it finds (its scanner indexes them
-- after), and prints the VST3 plug-ins it can load. Usage: ardour7-lua ardour-discover.lua
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
  if plugin.type == ARDOUR.PluginType.VST3 then
    print ("vst3 " .. plugin.name)
  end
end
