-- Loads SPINbrake's VST3 and LV2 into a stereo track of a new Ardour session, without
-- a window or a sound card, and lists the controls Ardour offers for each. Run with
-- Ardour's headless interpreter (Debian package ardour, 7.3 tried), on a scratch HOME
-- holding the plug-ins, after indexing the VST3 as Ardour does on a plug-in scan:
--
--   HOME=$scratch LD_LIBRARY_PATH=/usr/lib/ardour7 \
--       /usr/lib/ardour7/ardour-vst3-scanner $scratch/.vst3/SPINbrake.vst3
--   HOME=$scratch LV2_PATH=$scratch/.lv2 ardour7-lua tools/hosts/ardour-probe.lua
local session_dir = os.getenv ("HOME") .. "/spinbrake-probe-session"

AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (session_dir, "probe", 48000) then
  print ("could not create a session in " .. session_dir)
  return
end

local track = Session:new_audio_track (2, 2, nil, 1, "SPINbrake probe", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()

for _, format in ipairs ({ { "VST3", ARDOUR.PluginType.VST3, "SPINbrake" },
                           { "LV2",  ARDOUR.PluginType.LV2,  "https://loomhaus.audio/plugins/spinbrake" } }) do
  local processor = ARDOUR.LuaAPI.new_plugin (Session, format[3], format[2], "")

  if processor:isnil () then
    print (format[1] .. ": not found")
  else
    local plugin = processor:to_insert ():plugin (0)
    print (format[1] .. ": loaded " .. plugin:name () .. ", inserted: "
           .. tostring (track:add_processor_by_index (processor, 0, nil, true) == 0))

    for i = 0, plugin:parameter_count () - 1 do
      print (string.format ("  %-6s %s", plugin:parameter_is_input (i) and "in" or "out", plugin:parameter_label (i)))
    end
  end
end

close_session ()
