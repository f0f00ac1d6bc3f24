-- What a musician meets in Ardour: loads SPINbrake's VST3 and LV2 into a new Ardour
-- session without a window or a sound card, at 48 kHz and 256-sample blocks, lists the
-- controls Ardour offers for each with the values it holds, automates Start / Stop and
-- renders the master bus through Ardour's own session export (which runs the session's
-- processing in blocks of the engine's size), then reads the rendered file back.
--
-- Run it with Ardour's headless interpreter (Debian package ardour: ardour7-lua, Ardour
-- 7.3 on Debian 12; ardour8-lua, Ardour 8.12 on Debian 13), on a scratch HOME holding
-- the plug-ins, after indexing the VST3 as Ardour's plug-in scan does (copy with cp -a:
-- Ardour trusts an index only when it is newer than the module):
--
--   HOME=$scratch LD_LIBRARY_PATH=/usr/lib/ardour7 \
--       /usr/lib/ardour7/ardour-vst3-scanner $scratch/.vst3/SPINbrake.vst3
--   HOME=$scratch LV2_PATH=$scratch/.lv2 ardour7-lua tools/hosts/ardour-probe.lua
--
-- (ardour8 in place of ardour7 for Ardour 8) with SPINBRAKE_PROBE set to each job in
-- turn (see below); tools/hosts/ardour-probe.sh does all of that. Lines it prints, per
-- format:
--   FORMAT: loaded NAME                       or   FORMAT: not found
--   FORMAT control: LABEL = VALUE (stepped|sloped)
--   FORMAT ramp 0 to 1 over 2 s: stop begins at T s
--   FORMAT step at S (offset K in its block): ENGAGE|RELEASE heard from H (D samples early|late)
-- The input is a constant 0.5 on both channels (a Lua processor before the plug-in),
-- so a stop shows as the first sample that leaves 0.5 and a restart as the first
-- sample that leaves silence.
io.stdout:setvbuf ("no")

-- One measurement per run (SPINBRAKE_PROBE=FORMAT:ramp or FORMAT:steps, none: the
-- controls only): Ardour 7.3's headless interpreter may crash while an export is torn
-- down, so each export gets a process of its own and prints its result first.
local job = os.getenv ("SPINBRAKE_PROBE") or ""

local home = os.getenv ("HOME")
local rate = 48000
local block = 256
-- Where this version looks for the user's scripts and export presets: each major
-- version has a folder of its own (~/.config/ardour7, ~/.config/ardour8).
local config = ARDOUR.user_config_directory (-1)

local function write_file (path, text)
  local file = assert (io.open (path, "w"))
  file:write (text)
  file:close ()
end

-- The constant input, as a Lua DSP script where Ardour looks for the user's scripts.
os.execute ("mkdir -p '" .. config .. "/scripts' '" .. config .. "/export' '" .. home .. "/spinbrake-probe-out'")
write_file (config .. "/scripts/spinbrake-probe-source.lua", [[
ardour { ["type"] = "dsp", name = "SPINbrake probe source", category = "Utility", license = "MIT",
         author = "SPINbrake", description = "A constant 0.5 on every output channel" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
function dsp_run (ins, outs, n_samples)
  for c = 1, #outs do
    local samples = outs[c]:array ()
    for s = 1, n_samples do samples[s] = 0.5 end
  end
end
]])

-- An export preset for 32-bit float WAV at the session's rate, without dither or
-- normalisation (the format is one Ardour ships), so the file holds what the master
-- bus carried.
local preset_id = "5b0d7a5e-2f7c-4d47-9d55-3c1f2a6e5b01"
write_file (config .. "/export/spinbrake-probe.preset", [[
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. preset_id .. [[" name="SPINbrake probe">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
</ExportPreset>
]])

AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_buffer_size (block)
if not create_session (home .. "/spinbrake-probe-session", "probe", rate) then
  print ("could not create a session in " .. home .. "/spinbrake-probe-session")
  return
end
if job == "" then print (string.format ("session: %d Hz, %d-sample blocks", Session:nominal_sample_rate (), Session:get_block_size ())) end

-- Returns the channels and the first channel's samples of a 32-bit float WAV file.
local function read_wav (path)
  local file = io.open (path, "rb")
  if not file then return nil end
  local data = file:read ("a")
  file:close ()
  local pos, channels = 13, 0
  while pos + 8 <= #data do
    local id, size = string.unpack ("<c4I4", data, pos)
    if id == "fmt " then
      channels = string.unpack ("<I2", data, pos + 10)
    elseif id == "data" then
      local samples = {}
      for i = 0, size // (4 * channels) - 1 do
        samples[i] = string.unpack ("<f", data, pos + 8 + i * 4 * channels)
      end
      return samples, size // (4 * channels)
    end
    pos = pos + 8 + size + size % 2
  end
end

local exports = 0
-- Renders the master bus from 0 to `length` samples; returns the samples (0-based).
local function render (length)
  exports = exports + 1
  local name = "render" .. exports
  local export = Session:simple_export ()
  export:set_folder (home .. "/spinbrake-probe-out")
  export:set_name (name)
  export:set_range (0, length)
  if not export:set_preset (preset_id) or not export:run_export () then
    return nil
  end
  return read_wav (home .. "/spinbrake-probe-out/" .. name .. ".wav")
end

-- The first sample at or after `from` for which `test` holds.
local function first (samples, count, from, test)
  for i = from, count - 1 do
    if test (samples[i]) then return i end
  end
end
local function leaves_input (x) return x ~= 0.5 end
local function leaves_silence (x) return x ~= 0 end

local formats = { { "VST3", ARDOUR.PluginType.VST3, "SPINbrake" },
                  { "LV2",  ARDOUR.PluginType.LV2,  "https://loomhaus.audio/plugins/spinbrake" } }
local tracks = {}

-- One track per format: the constant source, then the plug-in.
for _, format in ipairs (formats) do
  local track = Session:new_audio_track (2, 2, nil, 1, format[1], ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true):front ()
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, format[3], format[2], "")
  if plugin:isnil () then
    if job == "" then print (format[1] .. ": not found") end
  else
    track:add_processor_by_index (ARDOUR.LuaAPI.new_luaproc (Session, "SPINbrake probe source"), 0, nil, true)
    track:add_processor_by_index (plugin, 1, nil, true)
    if job == "" then print (format[1] .. ": loaded " .. plugin:to_insert ():plugin (0):name ()) end
    tracks[#tracks + 1] = { format = format[1], track = track, plugin = plugin }
  end
end

-- The controls Ardour offers for a plug-in (its own Bypass and the hidden latency
-- and enable ports aside), by label.
local function controls (plugin)
  local found, order = {}, {}
  local automatable = plugin:to_automatable ()
  for parameter in automatable:all_automatable_params ():iter () do
    local control = automatable:automation_control (parameter, false)
    local label = control:desc ().label
    if label == "" then label = control:name () end
    if label ~= "hidden" and label ~= "Bypass" and not label:find ("^property%-") then
      found[label] = control
      order[#order + 1] = label
    end
  end
  return found, order
end

for _, entry in ipairs (tracks) do
  local found, order = controls (entry.plugin)
  for _, label in ipairs (order) do
    local control = found[label]
    if job == "" then print (string.format ("%s control: %s = %.4g (%s)", entry.format, label, control:get_value (),
                          control:alist ():interpolation () == Evoral.InterpolationStyle.Discrete and "stepped" or "sloped")) end
  end
  entry.transport = found["Start / Stop"]
  if not entry.transport then print (entry.format .. ": no Start / Stop control") end
end

local function solo (wanted)
  for _, entry in ipairs (tracks) do
    entry.track:set_active (entry == wanted, nil)
  end
end

-- Points on the Start / Stop lane: { sample, value } pairs, played back.
local function automate (control, points)
  local list = control:alist ()
  list:clear_list ()
  for _, point in ipairs (points) do
    -- As the editor adds a point: add () would merge points of equal value.
    list:editor_add (Temporal.timepos_t (point[1]), point[2], false)
  end
  control:set_automation_state (ARDOUR.AutoState.Play)
end

-- Adds the points and returns where the lane holds them: Ardour may move a point onto
-- its own time grid (by up to a few tens of samples here).
local function automate_at (control, points)
  automate (control, points)
  local held = {}
  for event in control:alist ():events ():iter () do
    held[#held + 1] = event.when:samples ()
  end
  return held
end

for _, entry in ipairs (tracks) do
  if entry.transport and job == entry.format .. ":ramp" then
    solo (entry)

    -- The lane as a musician draws it: 0 at 0 s, 1 at 2 s.
    automate (entry.transport, { { 0, 0 }, { 2 * rate, 1 } })
    local samples, count = render (3 * rate)
    local start = samples and first (samples, count, 0, leaves_input)
    print (string.format ("%s ramp 0 to 1 over 2 s: stop begins at %s", entry.format,
                          start and string.format ("%.3f s", start / rate) or "none"))
  end

  if entry.transport and job == entry.format .. ":steps"
     and entry.transport:alist ():interpolation () ~= Evoral.InterpolationStyle.Discrete then
    print (entry.format .. " steps: the lane slopes, so a point is no step in time")
  elseif entry.transport and job == entry.format .. ":steps" then
    solo (entry)

    -- Steps on a stepped lane at chosen places in their blocks: each cycle engages,
    -- lets the stop reach silence (a second; a stop takes 0.75 s), releases and lets
    -- the restart finish. A point goes on a multiple of 125 samples, which the lane
    -- keeps where it is.
    local function on_grid (from, offset)
      local at = from - from % 125
      while at % block ~= offset do at = at + 125 end
      return at
    end
    local points, steps = { { 0, 0 } }, {}
    local at = rate
    for _, offset in ipairs ({ 0, 1, 64, 127, 128, 129, 192, 254, 255 }) do
      local engage = on_grid (at, offset)
      local release = on_grid (engage + rate, offset)
      at = release + rate
      points[#points + 1] = { engage, 1 }
      points[#points + 1] = { release, 0 }
      steps[#steps + 1] = { engage, "engage", leaves_input }
      steps[#steps + 1] = { release, "release", leaves_silence }
    end
    local held = automate_at (entry.transport, points)
    for i, point in ipairs (points) do
      if held[i] ~= point[1] then
        print (string.format ("%s: the lane moved a point from %d to %s", entry.format, point[1], held[i]))
      end
    end
    local samples, count = render (at)
    for _, step in ipairs (steps) do
      local heard = samples and first (samples, count, step[1] - 2 * block, step[3])
      local shift = heard and heard - step[1]
      print (string.format ("%s step at %d (offset %d in its block): %s heard from %s (%s)", entry.format,
                            step[1], step[1] % block, step[2], heard or "nowhere",
                            not shift and "-" or shift <= 0 and (-shift .. " samples early") or (shift .. " samples late")))
    end
  end
end

close_session ()
