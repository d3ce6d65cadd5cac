-- One step of a session in headless Ardour 7.3 (ardour7-lua), driven by the harness of
-- ardour_session.cpp, which runs each step in a process of its own with a private HOME:
--
--   session.lua create FOLDER FRAMES [TYPE UNIQUE-ID [INDEX=VALUE ...]]
--   session.lua bounce FOLDER FRAMES NAME
--   session.lua export FOLDER EXPORT-FOLDER EXPORT-NAME EXPORT-PRESET-ID
--   session.lua reload FOLDER
--
-- What the harness reads back is printed on lines starting "harness: "; the last one, "harness:
-- done", says the step finished. A failure raises a Lua error, which ardour7-lua reports on stderr.
local command, folder = arg[1], arg[2]
local kName = "harness"
local kRate = 48000

local function say(...)
  print("harness: " .. table.concat({...}, " "))
end

-- The dummy backend is hidden from the list unless asked for; it needs no sound card, no JACK
-- server and no real-time rights, so tests running at once share nothing.
local function use_dummy_backend()
  ARDOUR.config():set_hide_dummy_backend(false)
  assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
end

local function load(path)
  use_dummy_backend()
  assert(load_session(path, kName), "cannot load the session in " .. path)
end

local function the_track()
  return assert(Session:route_by_name("Input"), "no track Input"):to_track()
end

-- The track's plug-in inserts, in order.
local function plugin_inserts()
  local track = the_track()
  local inserts = {}
  while true do
    local processor = track:nth_plugin(#inserts)
    if processor:isnil() then break end
    inserts[#inserts + 1] = processor
  end
  return inserts
end

-- Each insert's count of plug-in instances (Ardour runs one instance per channel of a mono plug-in
-- on a stereo track) and every parameter's value, asked of the plug-in itself.
local function report_inserts()
  for n, processor in ipairs(plugin_inserts()) do
    local insert = processor:to_plugininsert()
    local plugin = insert:plugin(0)
    say("insert", n, "instances", insert:get_count(), "name", plugin:name())
    for i = 0, plugin:parameter_count() - 1 do
      local value, references = ARDOUR.LuaAPI.get_plugin_insert_param(insert, i, false)
      if references[3] then say("parameter", n, i, string.format("%.9g", value)) end
    end
  end
end

if command == "create" then
  local frames = assert(tonumber(arg[3]), "FRAMES")
  use_dummy_backend()
  assert(create_session(folder, kName, kRate), "cannot create a session in " .. folder)
  -- The harness writes the input's channels in this format (Ardour's default; set so that no
  -- other configuration changes it).
  Session:cfg():set_native_file_data_format(ARDOUR.SampleFormat.Float)
  Session:cfg():set_native_file_header_format(ARDOUR.HeaderFormat.WAVE)

  local track = Session:new_audio_track(2, 2, nil, 1, "Input", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  -- Headless Ardour imports no files, but a track bounces: with nothing on it, the bounce of a
  -- range is a silent region of that length with one source file per channel, whose files the
  -- harness then replaces with the input's channels. nil_proc: no processing.
  local region = track:bounce_range(0, frames, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(),
                                    false, "input")
  assert(not region:isnil(), "the bounce made no region")
  -- A region fades in and out over 64 samples by default, which would shape the input.
  local audio = region:to_audioregion()
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  for source in audio:master_sources():iter() do say("source", source:to_filesource():path()) end

  -- No binding makes the session range (nor a Location, nor sets its flags): a range marker named
  -- "session" over the region stands in, and the harness makes it the session range in the file.
  Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(frames)):set_name("session")

  if arg[4] then
    local type = assert(ARDOUR.PluginType[arg[4]], "plug-in type " .. arg[4])
    local processor = ARDOUR.LuaAPI.new_plugin(Session, arg[5], type, "")
    assert(not processor:isnil(), "Ardour has no " .. arg[4] .. " plug-in " .. arg[5] ..
                                  " (a session finds only plug-ins in its scan cache)")
    assert(track:add_processor_by_index(processor, 0, nil, true) == 0, "cannot insert the plug-in")
    for i = 6, #arg do
      local index, value = arg[i]:match("^(%d+)=(.+)$")
      assert(index, "INDEX=VALUE: " .. arg[i])
      assert(ARDOUR.LuaAPI.set_processor_param(processor, tonumber(index), tonumber(value)),
             "cannot set parameter " .. index)
    end
    -- A VST 3 plug-in hears of a value set here only in its next process call (the change goes
    -- to the audio thread as a queue point), and the session saves what the plug-in holds: a
    -- few engine cycles first, or the save keeps the old value.
    assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 5000), "the engine runs no cycles")
    -- Saved inactive. Ardour runs an active plug-in on silence for as long as a loaded session
    -- sits idle (the engine runs in real time, the transport stopped), so a plug-in whose
    -- generators run on, as Varnix's do, would start a render from a state that depends on how
    -- many engine cycles happened to pass. Inactive, it is created and restored but not run
    -- until a step activates it.
    processor:deactivate()
  end
  report_inserts()
  assert(Session:save_state("", false, false, false) == 0, "cannot save")
  close_session()

elseif command == "bounce" then
  -- The render the harness compares bit for bit: the engine is stopped first, so no engine cycle
  -- runs the plug-in, then the track bounces through its last insert, offline in this thread.
  -- The plug-in processes exactly the range, from the state in which the session left it.
  local frames = assert(tonumber(arg[3]), "FRAMES")
  load(folder)
  report_inserts()
  AudioEngine:stop()
  assert(not AudioEngine:running(), "the engine still runs")
  local inserts = plugin_inserts()
  local endpoint = ARDOUR.LuaAPI.nil_proc()
  for _, processor in ipairs(inserts) do
    processor:activate()
    endpoint = processor
  end
  local region = the_track():bounce_range(0, frames, ARDOUR.InterThreadInfo(), endpoint,
                                          #inserts > 0, arg[4])
  assert(not region:isnil(), "the bounce made no region")
  for source in region:to_audioregion():master_sources():iter() do
    say("rendered", source:to_filesource():path())
  end
  close_session()

elseif command == "export" then
  -- The session range through the master bus, as a user exports it. The plug-in has run on
  -- silence for however many engine cycles passed before the export starts (see "create"), so
  -- for Varnix the lowest bits of this file differ from run to run.
  load(folder)
  for _, processor in ipairs(plugin_inserts()) do processor:activate() end
  report_inserts()
  local range = assert(Session:locations():session_range_location(), "no session range")
  say("range", range:start():samples(), range:_end():samples())
  local export = Session:simple_export()
  assert(export:set_preset(arg[5]), "no export preset " .. arg[5])
  export:set_folder(arg[3])
  export:set_name(arg[4])
  assert(export:check_outputs(), "the master bus has no outputs to export")
  assert(export:run_export(), "the export failed")
  say("exported")
  close_session()

elseif command == "reload" then
  -- Loading creates each plug-in anew and restores it from the session file; saving asks the
  -- restored instances for their state again, which the harness compares with the first save.
  load(folder)
  report_inserts()
  assert(Session:save_state("", false, false, false) == 0, "cannot save")
  close_session()

else
  error("unknown step " .. tostring(command))
end
say("done")
