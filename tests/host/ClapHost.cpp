/*
 * Loads a CLAP plug-in binary with dlopen and drives one instance of it the way a minimal host
 * would, so tests can read and set parameters, save and load state, and process stereo blocks. A
 * reference-counted Library keeps each binary loaded and its entry initialised while any Instance
 * from it lives. The static host extensions reach the owning Instance through the host_data
 * pointer. A thread-local flag marks the calls made in the audio-thread role, so the plug-in's
 * thread checks match CLAP's rules. Parameter cookies are cached at activation, and the per-block
 * event storage is reserved then, so process allocates nothing for up to 64 events.
 */
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace clap_test_host
{
    namespace
    {
        /** A .clap file stays loaded, and its entry initialised once, while any of its
            instances lives, as the CLAP entry's contract asks. */
        struct Library
        {
            // dlopen handle. It is closed in the destructor even when initialisation failed,
            // because a failed openLibrary drops its only reference.
            void* handle = nullptr;
            const clap_plugin_entry* entry = nullptr;

            // Runs entry deinit before dlclose, because deinit is code inside the library. It is
            // skipped when entry is null, which openLibrary sets when init was refused.
            ~Library()
            {
                if (entry != nullptr)
                    entry->deinit();
                if (handle != nullptr)
                    dlclose (handle);
            }
        };

        // Returns the already-loaded library for a path while some instance still holds it, so the
        // entry is initialised once per load. Otherwise it loads and initialises a fresh one. On
        // failure it fills error and returns an empty pointer.
        std::shared_ptr<Library> openLibrary (const std::string& path, std::string& error)
        {
            // Weak references only: once the last instance goes, lock() fails and the next call
            // loads and initialises the binary again.
            static std::map<std::string, std::weak_ptr<Library>> open;

            if (auto existing = open[path].lock())
                return existing;

            auto library = std::make_shared<Library>();
            // RTLD_NOW resolves every symbol at load time, so a missing symbol shows up here and
            // not in the middle of a test. RTLD_LOCAL keeps the plug-in's symbols out of the
            // global namespace.
            library->handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (library->handle == nullptr)
            {
                error = std::string ("cannot load ") + path + ": " + dlerror();
                return {};
            }

            library->entry = static_cast<const clap_plugin_entry*> (dlsym (library->handle, "clap_entry"));
            if (library->entry == nullptr)
            {
                error = path + " has no clap_entry";
                return {};
            }

            if (! clap_version_is_compatible (library->entry->clap_version) || ! library->entry->init (path.c_str()))
            {
                // Cleared so the destructor does not call deinit on an entry whose init did not
                // succeed.
                library->entry = nullptr;
                error = path + ": its entry refused to initialise";
                return {};
            }

            // Registered only on success, so a failed load leaves no live entry behind.
            open[path] = library;
            return library;
        }

        // Holds the owning reference for each live instance, keyed by address, so the library
        // outlives the plug-in objects it created.
        std::map<const Instance*, std::shared_ptr<Library>>& librariesInUse()
        {
            static std::map<const Instance*, std::shared_ptr<Library>> inUse;
            return inUse;
        }

        // Set only around start_processing, stop_processing and process. On that thread
        // isAudioThread then says yes and isMainThread says no.
        thread_local bool onAudioThread = false;

        // What the plug-in sends back (parameter gestures, values it changed itself):
        // accepted and dropped, as a host that records no automation does.
        bool pushOutputEvent (const clap_output_events*, const clap_event_header*) { return true; }
        // Null context: the push callback never reads it.
        const clap_output_events noOutputEvents { nullptr, &pushOutputEvent };

        // Builds a parameter-value event at the given sample offset within the block. Under CLAP's
        // rules, -1 for note id, port, channel and key means the value applies to all of them.
        clap_event_param_value valueEvent (const ValueEvent& e, void* cookie)
        {
            clap_event_param_value event {};
            event.header.size = sizeof (event);
            event.header.time = e.sampleOffset;
            event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            event.header.type = CLAP_EVENT_PARAM_VALUE;
            event.header.flags = 0;
            event.param_id = e.parameter;
            event.cookie = cookie;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = e.value;
            return event;
        }

        // Read and written by the state extension through plain callbacks.
        struct ByteStream
        {
            std::vector<std::uint8_t> bytes;
            std::size_t position = 0;

            // Appends all the bytes it is given and reports them all as written, so the plug-in
            // never has to retry.
            static std::int64_t write (const clap_ostream* s, const void* data, std::uint64_t size)
            {
                auto& self = *static_cast<ByteStream*> (s->ctx);
                const auto* begin = static_cast<const std::uint8_t*> (data);
                self.bytes.insert (self.bytes.end(), begin, begin + size);
                return (std::int64_t) size;
            }

            static std::int64_t read (const clap_istream* s, void* data, std::uint64_t size)
            {
                auto& self = *static_cast<ByteStream*> (s->ctx);
                // Gives at most what remains. Once the stream is used up it returns 0, which CLAP
                // reads as the end of the stream.
                const auto n = std::min<std::size_t> ((std::size_t) size, self.bytes.size() - self.position);
                std::memcpy (data, self.bytes.data() + self.position, n);
                self.position += n;
                return (std::int64_t) n;
            }
        };

        // Per-instance event storage, reserved before processing so that a block with
        // events allocates nothing on the host's side either.
        constexpr std::size_t maximumEventsPerBlock = 64;
    }

    std::uint32_t EventList::size (const clap_input_events* l)
    {
        return (std::uint32_t) static_cast<const EventList*> (l->ctx)->events.size();
    }

    // Out-of-range indices give null and do not read past the vector.
    const clap_event_header* EventList::get (const clap_input_events* l, std::uint32_t index)
    {
        const auto& events = static_cast<const EventList*> (l->ctx)->events;
        return index < events.size() ? &events[index].header : nullptr;
    }

    //==============================================================================
    struct HostCallbacks
    {
        // host_data holds the Instance pointer, set in load.
        static Instance& of (const clap_host* h) { return *static_cast<Instance*> (h->host_data); }

        // The main thread is the one that called load. It stops counting as main while inside an
        // audio-thread call.
        static bool isMainThread (const clap_host* h)
        {
            return ! onAudioThread && std::this_thread::get_id() == of (h).mainThread;
        }

        static bool isAudioThread (const clap_host*) { return onAudioThread; }

        static bool registerTimer (const clap_host* h, std::uint32_t, clap_id* id)
        {
            auto& timers = of (h).timers;
            *id = timers.empty() ? 1 : *std::max_element (timers.begin(), timers.end()) + 1;
            // Ids are one more than the largest live id, starting at 1. For example, with live ids
            // {1, 3} the next one is 4, so an id is never shared with a timer still registered.
            // The requested period is ignored: timers fire only when a test calls runTimers.
            timers.push_back (*id);
            return true;
        }

        static bool unregisterTimer (const clap_host* h, clap_id id)
        {
            auto& timers = of (h).timers;
            const auto found = std::find (timers.begin(), timers.end(), id);
            if (found == timers.end())
                return false;
            timers.erase (found);
            return true;
        }

        static void log (const clap_host*, clap_log_severity severity, const char* message)
        {
            // A plug-in that says the host misbehaved points at a fault in this host,
            // which would make every other result doubtful.
            if (severity == CLAP_LOG_HOST_MISBEHAVING)
                ADD_FAILURE() << "the plug-in reports a host fault: " << message;
            else if (severity >= CLAP_LOG_WARNING)
                std::fprintf (stderr, "CLAP plug-in: %s\n", message);
        }

        // Shared no-op for the host's request callbacks and for the extension entries this host
        // does not act on.
        static void nothing (const clap_host*) {}
        static void rescanParameters (const clap_host*, clap_param_rescan_flags) {}
        static void clearParameter (const clap_host*, clap_id, clap_param_clear_flags) {}

        // Static storage, so the pointers getExtension returns stay valid for the whole process.
        static constexpr clap_host_thread_check threadCheck { &isMainThread, &isAudioThread };
        static constexpr clap_host_timer_support timerSupport { &registerTimer, &unregisterTimer };
        static constexpr clap_host_log logging { &log };
        static constexpr clap_host_params params { &rescanParameters, &clearParameter, &nothing };
        static constexpr clap_host_state state { &nothing };
        static constexpr clap_host_latency latency { &nothing };
    };

    // Offers exactly these six host extensions. Any other id gets null, which a plug-in takes as
    // the extension being unsupported.
    const void* Instance::getExtension (const clap_host*, const char* id)
    {
        const std::string name (id);
        // clang-format off
        if (name == CLAP_EXT_THREAD_CHECK)  return &HostCallbacks::threadCheck;
        if (name == CLAP_EXT_TIMER_SUPPORT) return &HostCallbacks::timerSupport;
        if (name == CLAP_EXT_LOG)           return &HostCallbacks::logging;
        if (name == CLAP_EXT_PARAMS)        return &HostCallbacks::params;
        if (name == CLAP_EXT_STATE)         return &HostCallbacks::state;
        if (name == CLAP_EXT_LATENCY)       return &HostCallbacks::latency;
        // clang-format on
        return nullptr;
    }

    std::unique_ptr<Instance> Instance::load (const std::string& path, std::string& error)
    {
        auto library = openLibrary (path, error);
        if (library == nullptr)
            return nullptr;

        const auto* factory = static_cast<const clap_plugin_factory*> (library->entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        // The tests assume one plug-in per file, so anything else is refused before an instance is
        // made.
        if (factory == nullptr || factory->get_plugin_count (factory) != 1)
        {
            error = path + ": the factory does not describe exactly one plug-in";
            return nullptr;
        }

        std::unique_ptr<Instance> instance (new Instance());
        instance->mainThread = std::this_thread::get_id();
        // host_data points at the Instance itself, which is why the Instance is created before the
        // plug-in.
        instance->host = { CLAP_VERSION, instance.get(), "spinbrake-host-tests", "SPINbrake tests", "", "1.0",
                           &Instance::getExtension,
                           &HostCallbacks::nothing, &HostCallbacks::nothing, &HostCallbacks::nothing };

        const auto* description = factory->get_plugin_descriptor (factory, 0);
        instance->plugin = factory->create_plugin (factory, &instance->host, description->id);
        // A plug-in that was created but failed init is destroyed here. No library reference is
        // registered yet, so the Instance destructor has nothing to erase.
        if (instance->plugin == nullptr || ! instance->plugin->init (instance->plugin))
        {
            if (instance->plugin != nullptr)
                instance->plugin->destroy (instance->plugin);
            instance->plugin = nullptr;
            error = path + ": the plug-in could not be created";
            return nullptr;
        }

        // Registered before the extension checks, so the early return below still destroys the
        // plug-in and releases the library through the Instance destructor.
        librariesInUse()[instance.get()] = library;

        const auto extension = [&] (const char* id) { return instance->plugin->get_extension (instance->plugin, id); };
        instance->params = static_cast<const clap_plugin_params*> (extension (CLAP_EXT_PARAMS));
        instance->state = static_cast<const clap_plugin_state*> (extension (CLAP_EXT_STATE));
        instance->audioPorts = static_cast<const clap_plugin_audio_ports*> (extension (CLAP_EXT_AUDIO_PORTS));
        // Timer support is optional. runTimers does nothing without it.
        instance->timerSupport = static_cast<const clap_plugin_timer_support*> (extension (CLAP_EXT_TIMER_SUPPORT));

        // A missing required extension gives null, and the unique_ptr going out of scope runs the
        // destructor, which destroys the plug-in.
        if (instance->params == nullptr || instance->state == nullptr || instance->audioPorts == nullptr)
        {
            error = path + ": the plug-in lacks the params, state or audio-ports extension";
            return nullptr;
        }

        return instance;
    }

    Instance::~Instance()
    {
        // Stop and deactivate first, and destroy the plug-in before dropping the library
        // reference, which may unload its code.
        if (plugin != nullptr)
        {
            deactivate();
            plugin->destroy (plugin);
        }
        librariesInUse().erase (this);
    }

    std::vector<std::string> Instance::features() const
    {
        std::vector<std::string> result;
        // The descriptor's feature list ends with a null pointer.
        for (auto* f = plugin->desc->features; f != nullptr && *f != nullptr; ++f)
            result.emplace_back (*f);
        return result;
    }

    //==============================================================================
    std::vector<clap_param_info> Instance::parameters() const
    {
        // Sized from count first. An entry whose get_info fails stays zeroed and is reported as a
        // test failure.
        std::vector<clap_param_info> result (params->count (plugin));
        for (std::uint32_t i = 0; i < result.size(); ++i)
            if (! params->get_info (plugin, i, &result[i]))
                ADD_FAILURE() << "no info for parameter " << i;
        return result;
    }

    clap_param_info Instance::parameterNamed (const std::string& name) const
    {
        for (const auto& info : parameters())
            if (name == info.name)
                return info;

        // A missing name gives a zeroed info, whose id and cookie are 0.
        ADD_FAILURE() << "no parameter named " << name;
        return {};
    }

    double Instance::value (clap_id parameter) const
    {
        // Reads as -1 when the plug-in gives no value.
        double v = -1.0;
        if (! params->get_value (plugin, parameter, &v))
            ADD_FAILURE() << "no value for parameter " << parameter;
        return v;
    }

    std::string Instance::text (clap_id parameter, double v) const
    {
        // Zeroed, so a refused conversion returns an empty string.
        char buffer[256] = {};
        if (! params->value_to_text (plugin, parameter, v, buffer, sizeof (buffer)))
            ADD_FAILURE() << "no text for parameter " << parameter;
        return buffer;
    }

    void Instance::flush (const std::vector<ValueEvent>& events)
    {
        // Before any activation the cookies are not cached yet, so flush reads them here.
        if (cachedParameters.empty())
            cachedParameters = parameters();

        EventList in;
        for (const auto& e : events)
            in.events.push_back (valueEvent (e, parameterCookie (e.parameter)));
        params->flush (plugin, &in.list, &noOutputEvents);
    }

    // Linear search of the cached list. An unknown id gets a null cookie, which CLAP allows.
    void* Instance::parameterCookie (clap_id parameter) const
    {
        for (const auto& info : cachedParameters)
            if (info.id == parameter)
                return info.cookie;

        return nullptr;
    }

    //==============================================================================
    std::vector<std::uint8_t> Instance::saveState() const
    {
        ByteStream stream;
        const clap_ostream out { &stream, &ByteStream::write };
        if (! state->save (plugin, &out))
            ADD_FAILURE() << "the plug-in could not save its state";
        return stream.bytes;
    }

    bool Instance::loadState (const std::vector<std::uint8_t>& bytes)
    {
        // Reading starts at the beginning of a copy of the bytes.
        ByteStream stream { bytes, 0 };
        const clap_istream in { &stream, &ByteStream::read };
        return state->load (plugin, &in);
    }

    //==============================================================================
    std::uint32_t Instance::numInputChannels() const
    {
        clap_audio_port_info info {};
        // Reports 0 channels unless there is exactly one port in that direction and its info can
        // be read.
        return audioPorts->count (plugin, true) == 1 && audioPorts->get (plugin, 0, true, &info) ? info.channel_count : 0;
    }

    std::uint32_t Instance::numOutputChannels() const
    {
        clap_audio_port_info info {};
        return audioPorts->count (plugin, false) == 1 && audioPorts->get (plugin, 0, false, &info) ? info.channel_count : 0;
    }

    bool Instance::activate (double sampleRate, std::uint32_t maximumBlockSize)
    {
        // Caches parameter cookies and sizes the input copies and event storage here, so process
        // itself allocates nothing while blocks are no longer than maximumBlockSize and hold at
        // most 64 events.
        cachedParameters = parameters();
        blockEvents.events.reserve (maximumEventsPerBlock);
        inLeft.assign (maximumBlockSize, 0.0f);
        inRight.assign (maximumBlockSize, 0.0f);

        // The minimum block size is 1. On failure processing stays off, and deactivate has nothing
        // to undo.
        active = plugin->activate (plugin, sampleRate, 1, maximumBlockSize);
        if (! active)
            return false;

        // start_processing belongs to the audio thread in CLAP, so the flag is raised for the
        // call.
        onAudioThread = true;
        processing = plugin->start_processing (plugin);
        onAudioThread = false;
        return processing;
    }

    void Instance::deactivate()
    {
        // Undoes activate in reverse order. It can be called more than once.
        if (processing)
        {
            onAudioThread = true;
            plugin->stop_processing (plugin);
            onAudioThread = false;
            processing = false;
        }

        if (active)
            plugin->deactivate (plugin);
        active = false;
    }

    clap_process_status Instance::process (std::vector<float>& left, std::vector<float>& right,
                                           const std::vector<ValueEvent>& events)
    {
        // The block length comes from left. Both vectors must be the same length and no longer
        // than the maximum block size given to activate.
        const auto frames = (std::uint32_t) left.size();
        // Input goes into separate buffers, so the plug-in writes its output into left and right
        // without overwriting the input it is still reading.
        std::copy (left.begin(), left.end(), inLeft.begin());
        std::copy (right.begin(), right.end(), inRight.begin());

        blockEvents.events.clear();
        for (const auto& e : events)
            blockEvents.events.push_back (valueEvent (e, parameterCookie (e.parameter)));

        float* inputs[] = { inLeft.data(), inRight.data() };
        float* outputs[] = { left.data(), right.data() };
        // Two channels, no double-precision data, zero latency and no constant-channel mask.
        clap_audio_buffer input { inputs, nullptr, 2, 0, 0 };
        clap_audio_buffer output { outputs, nullptr, 2, 0, 0 };

        clap_process p {};
        p.steady_time = steadyTime;
        p.frames_count = frames;
        // No transport information is passed.
        p.transport = nullptr;
        p.audio_inputs = &input;
        p.audio_outputs = &output;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = &blockEvents.list;
        p.out_events = &noOutputEvents;

        onAudioThread = true;
        const auto status = plugin->process (plugin, &p);
        onAudioThread = false;

        // steady_time counts the samples processed since this instance was created, so the next
        // block starts where this one ended.
        steadyTime += frames;
        return status;
    }

    void Instance::runTimers()
    {
        // Iterates over a copy of the timer ids, so a timer callback that registers or unregisters
        // a timer does not invalidate the loop.
        if (timerSupport != nullptr)
            for (auto id : std::vector<clap_id> (timers))
                timerSupport->on_timer (plugin, id);
    }
}
